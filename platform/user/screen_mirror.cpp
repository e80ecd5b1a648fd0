// The screen mirror: each top-level window's state and the stacking told to
// the screen once per loop turn, and only where they differ from what it was
// told last.
#include "platform/user/screen_mirror.h"

#include <algorithm>
#include <utility>

#include "platform/user/system_menu.h"
#include "platform/user/window.h"
#include "platform/user/window_class.h"
#include "platform/user/window_system.h"
#include "platform/user/window_table.h"

namespace user {
namespace {

display::WindowType windowTypeOf(Window& w) {
    using ClassKind = Window::ClassKind;
    if (w.classKind == ClassKind::Unknown) {
        const std::string className = lowerCase(w.windowClass->name.c_str());
        w.classKind = className == systemMenuClass ? ClassKind::PopupMenu
                      : className == "#32770"      ? ClassKind::Dialog
                                                   : ClassKind::Other;
    }
    if (w.classKind == ClassKind::PopupMenu)
        return display::WindowType::PopupMenu;
    if (w.classKind == ClassKind::Dialog || ((w.style & WS_POPUP) && w.owner()))
        return display::WindowType::Dialog;
    return display::WindowType::Normal;
}

// What of a state the next push is compared with.
PushedState comparedPart(const display::WindowState& state) {
    return {state.rect,    state.restoreRect, state.owner,       state.userTime,
            state.show,    state.type,        state.visible,     state.modal,
            state.enabled, state.sizable,     state.minimizeBox, state.maximizeBox};
}

// Tells the screen the window's state when it differs from what it was last
// told; true when that may change the stacking (a new window, a change of
// visibility or owner).
bool sendState(Window& w) {
    TopLevelState& top = *w.topLevel();
    display::WindowState state;
    state.rect = w.rect;
    state.title = w.text;
    state.visible = w.visibleStyle();
    state.show = (w.style & WS_MINIMIZE)   ? display::ShowState::Minimized
                 : (w.style & WS_MAXIMIZE) ? display::ShowState::Maximized
                                           : display::ShowState::Normal;
    state.type = windowTypeOf(w);
    state.owner = top.owner ? windowIdOf(top.owner) : 0;
    state.modal = top.modal;
    state.enabled = w.enabledStyle();
    state.userTime = top.userTime;
    state.restoreRect = (w.style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w.restoreRect() : w.rect;
    state.sizable = (w.style & WS_THICKFRAME) != 0;
    state.minimumSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    state.minimizeBox = (w.style & WS_MINIMIZEBOX) != 0;
    state.maximizeBox = (w.style & WS_MAXIMIZEBOX) != 0;
    const PushedState compared = comparedPart(state);
    std::optional<PushedState>& pushed = top.pushed;
    if (pushed && *pushed == compared && !top.titleChanged)
        return false;
    const bool restack =
        !pushed || pushed->visible != state.visible || pushed->owner != state.owner;
    pushed = compared;
    top.titleChanged = false;
    screen().update(windowIdOf(w.handle), state);
    return restack;
}

// Below the lowest level where a window came, went, or was shown or hidden,
// the stacking is as told: only what lies above it is gathered again, so a
// dialog opened over a thousand others costs no walk of them.
void sendStacking(ScreenMirror& mirror) {
    const std::vector<HWND>& order = topLevelsBottomUp();
    const std::size_t from =
        std::min(takeOrderChangedFrom(), std::exchange(mirror.shownFrom, WindowTable::noLevel));
    if (from == WindowTable::noLevel)
        return;
    std::vector<display::WindowId>& told = mirror.toldStacking;
    std::vector<std::uint32_t>& levels = mirror.toldLevels;
    std::size_t keep = levels.size();
    while (keep > 0 && levels[keep - 1] >= from)
        --keep;
    const auto kept = static_cast<std::ptrdiff_t>(keep);
    mirror.retold.assign(told.begin() + kept, told.end());
    told.resize(keep);
    levels.resize(keep);
    for (std::size_t level = from; level < order.size(); ++level) {
        const Window* w = findWindow(order[level]);
        if (w && w->visibleStyle()) {
            told.push_back(windowIdOf(order[level]));
            levels.push_back(static_cast<std::uint32_t>(level));
        }
    }
    if (std::equal(told.begin() + kept, told.end(), mirror.retold.begin(), mirror.retold.end()))
        return;
    mirror.screen->restack(told, keep);
}

}  // namespace

void pushState(Window& w) {
    if (w.parent)
        return;
    topLevelPlaceChanged(w);
    ScreenMirror& mirror = screenMirror();
    if (!w.topLevel()->stateDirty) {
        w.topLevel()->stateDirty = true;
        mirror.dirtyWindows.push_back(w.handle);
    }
    if (mirror.batchDepth == 0)
        flushScreenState();
}

void pushEnabled(Window& w) {
    if (w.parent)
        return;
    TopLevelState& top = *w.topLevel();
    if (!top.pushed || top.stateDirty) {
        pushState(w);
        return;
    }
    top.pushed->enabled = w.enabledStyle();
    screen().setEnabled(windowIdOf(w.handle), top.pushed->enabled);
}

void pushStacking() {
    ScreenMirror& mirror = screenMirror();
    mirror.stackingDirty = true;
    if (mirror.batchDepth == 0)
        flushScreenState();
}

void flushScreenState() {
    ScreenMirror& mirror = screenMirror();
    // A window's update may not add more, but take the list first all the same.
    std::vector<HWND> dirty;
    dirty.swap(mirror.dirtyWindows);
    for (HWND h : dirty) {
        if (Window* w = findWindow(h)) {
            w->topLevel()->stateDirty = false;
            if (sendState(*w)) {
                mirror.stackingDirty = true;
                mirror.shownFrom = std::min(mirror.shownFrom, stackLevel(*w));
            }
        }
    }
    if (mirror.stackingDirty) {
        mirror.stackingDirty = false;
        sendStacking(mirror);
    }
    // Keep the list's storage for the next turn.
    dirty.clear();
    if (mirror.dirtyWindows.empty())
        mirror.dirtyWindows.swap(dirty);
}

}  // namespace user
