// The active window, the keyboard focus and the enabled state, with the
// messages each change sends.
#include "platform/user/focus_activation.h"

#include "platform/user/input.h"
#include "platform/user/screen_mirror.h"
#include "platform/user/window.h"
#include "platform/user/window_observer.h"
#include "platform/user/window_pos.h"
#include "platform/user/window_system.h"
#include "platform/user/window_table.h"
#include "platform/user/window_tree.h"

namespace user {
namespace {

// The container counts as inside itself, and a null `hwnd` is inside nothing, so callers can pass
// an empty focus or capture without testing it first.
bool isInside(HWND hwnd, HWND container) {
    return hwnd && (hwnd == container || IsChild(container, hwnd));
}

// A window that may become active when another leaves: visible, enabled, not
// minimised, and neither being destroyed nor owned by a window that is.
bool canTakeActivation(const Window& w, HWND leaving) {
    if (w.handle == leaving || !w.visibleStyle() || !w.enabledStyle() || (w.style & WS_MINIMIZE))
        return false;
    // The walk begins at the window itself, so its own `destroying` flag is tested together with
    // those of its owners. A popup whose owner's owner is leaving is refused too.
    for (const Window* o = &w; o; o = findWindow(o->owner())) {
        if (o->destroying || o->handle == leaving)
            return false;
    }
    return true;
}

void killFocusWithin(HWND container) {
    FocusState& state = focusState();
    if (isInside(state.focus, container)) {
        HWND old = state.focus;
        // The focus is cleared before WM_KILLFOCUS goes out, so a handler that asks for the focus
        // sees none, and one that sets a new focus does not have it wiped afterwards.
        state.focus = nullptr;
        notifyWindowChange(WindowChange::Focus, nullptr);
        SendMessage(old, WM_KILLFOCUS, 0, 0);
    }
}

// Takes the focus away first, while `hwnd` still shows an active frame, then sends WM_NCACTIVATE
// and WM_ACTIVATE. `next` is the window gaining activation, null when there is none.
void deactivate(HWND hwnd, HWND next) {
    killFocusWithin(hwnd);
    SendMessage(hwnd, WM_NCACTIVATE, FALSE, reinterpret_cast<LPARAM>(next));
    SendMessage(hwnd, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(next));
}

// Each owner up the chain notes this window as its latest popup. The window notes itself as well,
// which replaces a popup it had noted earlier.
void rememberActivePopup(Window& w) {
    for (Window* o = findWindow(w.owner()); o; o = findWindow(o->owner()))
        o->topLevel()->lastActivePopup = w.handle;
    if (TopLevelState* top = w.topLevel())
        top->lastActivePopup = w.handle;
}

}  // namespace

// Accepts a child handle too: activation goes to its top-level window. The new state is stored
// before the messages are sent, so each handler already sees the new active window.
void activateWindow(HWND hwnd, ActivationCause cause) {
    FocusState& state = focusState();
    Window* w = findWindow(hwnd);
    if (!w)
        return;
    w = topLevelOf(*w);
    hwnd = w->handle;
    if (w->destroying)
        return;
    // Raising comes before the test for an already active window, so activating the active window
    // again still brings it to the top, without messages.
    bringToTop(*w);
    HWND old = state.active;
    if (old == hwnd)
        return;
    state.active = hwnd;
    notifyWindowChange(WindowChange::Activation, hwnd);
    rememberActivePopup(*w);
    if (findWindow(old))
        deactivate(old, hwnd);
    // The old window's handlers may have activated another window or destroyed this one. Going on
    // would then announce an activation that no longer holds.
    if (state.active != hwnd || !findWindow(hwnd))
        return;
    flushScreenState();
    screen().setFocus(windowIdOf(hwnd));
    SendMessage(hwnd, WM_NCACTIVATE, TRUE, reinterpret_cast<LPARAM>(old));
    const WORD how = cause == ActivationCause::Click ? WA_CLICKACTIVE : WA_ACTIVE;
    const BOOL minimized = IsIconic(hwnd);
    SendMessage(hwnd, WM_ACTIVATE, MAKEWPARAM(how, static_cast<WORD>(minimized)),
                reinterpret_cast<LPARAM>(old));
}

void activateNextWindow(HWND leaving, WhenNoneCanBeActive rule) {
    Window* w = findWindow(leaving);
    HWND next = nullptr;
    if (Window* owner = w ? findWindow(w->owner()) : nullptr;
        owner && canTakeActivation(*owner, leaving))
        next = owner->handle;
    // The loop just picks a candidate and has no turns left to use once the owner qualified.
    // Activation sends messages and reorders windows, so it waits until the loop is over.
    for (HWND h : topLevelOrder()) {
        if (next)
            break;
        if (const Window* c = findWindow(h); c && canTakeActivation(*c, leaving))
            next = h;
    }
    if (next) {
        activateWindow(next, ActivationCause::Programmatic);
        return;
    }
    FocusState& state = focusState();
    // With KeepLeaving nothing changes here and `leaving` stays active. If it was not the active
    // window, there is nothing to clear under either rule.
    if (state.active == leaving && rule == WhenNoneCanBeActive::ClearActive) {
        state.active = nullptr;
        notifyWindowChange(WindowChange::Activation, nullptr);
        if (w)
            deactivate(leaving, nullptr);
    }
}

void forgetWindowInFocus(const Window& window) {
    FocusState& state = focusState();
    if (state.active == window.handle)
        state.active = nullptr;
    if (state.focus == window.handle)
        state.focus = nullptr;
}

}  // namespace user

using user::findWindow;
using user::Window;

// Returns the previous focus window, or null when there was none, when `hwnd` is refused, or when
// a handler destroyed a window involved.
HWND SetFocus(HWND hwnd) {
    if (!user::WindowSystem::current())
        return nullptr;
    user::FocusState& state = user::focusState();
    HWND old = state.focus;
    if (!hwnd) {
        user::killFocusWithin(old);
        return old;
    }
    Window* w = findWindow(hwnd);
    if (!w || !user::isReallyEnabled(*w))
        return nullptr;
    HWND top = user::topLevelOf(*w)->handle;
    if (state.active != top) {
        user::activateWindow(top, user::ActivationCause::Programmatic);
        // Activation runs window code that may move the focus, so the old focus is read again. If
        // a handler already gave it to `hwnd`, the test below returns without a second
        // WM_SETFOCUS.
        old = state.focus;
        if (!findWindow(hwnd))
            return nullptr;
    }
    if (old == hwnd)
        return old;
    state.focus = hwnd;
    user::notifyWindowChange(user::WindowChange::Focus, hwnd);
    if (findWindow(old))
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The WM_KILLFOCUS handler may have moved the focus elsewhere; then `hwnd` must not be told
    // that it has it.
    if (state.focus == hwnd)
        SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return findWindow(old) ? old : nullptr;
}

HWND GetFocus() {
    return user::WindowSystem::current() ? user::focusState().focus : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
    if (!findWindow(hwnd))
        return nullptr;
    HWND old = user::focusState().active;
    user::activateWindow(hwnd, user::ActivationCause::Programmatic);
    return old;
}

HWND GetActiveWindow() {
    return user::WindowSystem::current() ? user::focusState().active : nullptr;
}

// TRUE means that the window exists; a handler may still have passed activation on to another
// window by the time this returns.
BOOL SetForegroundWindow(HWND hwnd) {
    if (!findWindow(hwnd))
        return FALSE;
    user::activateWindow(hwnd, user::ActivationCause::Programmatic);
    return TRUE;
}

HWND GetForegroundWindow() {
    return GetActiveWindow();
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    Window* w = findWindow(hwnd);
    if (!w)
        return FALSE;
    const BOOL wasDisabled = w->enabledStyle() ? FALSE : TRUE;
    // Enabling an enabled window: `wasDisabled` is FALSE, both sides are true, and the call
    // returns FALSE with no message sent.
    if (static_cast<bool>(enable) == !wasDisabled)
        return wasDisabled;
    if (enable) {
        w->style &= ~WS_DISABLED;
    } else {
        w->style |= WS_DISABLED;
        // A disabled window takes no input: it loses the focus and the pointer.
        SendMessage(hwnd, WM_CANCELMODE, 0, 0);
        // The capture or the focus may be held by a child, so both are given up when they lie
        // anywhere inside the disabled window.
        if (user::isInside(user::inputState().capture, hwnd))
            ReleaseCapture();
        user::killFocusWithin(hwnd);
    }
    // The messages sent while disabling may have destroyed the window, so the pointer is looked up
    // again.
    if ((w = findWindow(hwnd)))
        user::pushEnabled(*w);
    user::notifyWindowChange(enable ? user::WindowChange::Enabled : user::WindowChange::Disabled,
                             hwnd);
    SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}
