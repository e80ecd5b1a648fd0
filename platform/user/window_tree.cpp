// Windows and their tree: creation and destruction, parents and owners,
// relations, text, identifiers and the window longs.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/user/window_tree.h"

#include "platform/user/focus_activation.h"
#include "platform/user/iconic_bars.h"
#include "platform/user/input.h"
#include "platform/user/message_queue.h"
#include "platform/user/monitors.h"
#include "platform/user/painting.h"
#include "platform/user/screen_mirror.h"
#include "platform/user/window.h"
#include "platform/user/window_class.h"
#include "platform/user/window_observer.h"
#include "platform/user/window_system.h"
#include "platform/user/window_table.h"

namespace user {
namespace {

// A handle is in a list once at most: found and erased without shifting
// element by element.
void eraseHandle(std::vector<HWND>& list, HWND hwnd) {
    // A handle that is not in the list leaves it unchanged, so callers need not check first.
    if (const auto it = std::find(list.begin(), list.end(), hwnd); it != list.end())
        list.erase(it);
}

// A copy of a child list to walk while the windows in it may change the list.
// A few handles, as most windows have, are kept inside: destroying a dialog
// and its controls then allocates nothing for the walk.
class HandleSnapshot {
  public:
    // The size is stored apart because the inline array does not know how much of it is in use.
    // Eight handles still fit inside; a ninth sends the whole list to the heap, not just the
    // overflow.
    explicit HandleSnapshot(const std::vector<HWND>& list) : m_size(list.size()) {
        if (m_size > std::size(m_inline))
            m_heap.assign(list.begin(), list.end());
        else
            std::copy(list.begin(), list.end(), m_inline);
    }
    // An empty heap vector means the handles are inline. That holds for an empty list too, where
    // begin and end then meet at the start of the inline array.
    const HWND* begin() const { return m_heap.empty() ? m_inline : m_heap.data(); }
    const HWND* end() const { return begin() + m_size; }

  private:
    std::size_t m_size;
    HWND m_inline[8];
    std::vector<HWND> m_heap;
};

// The default position and size of an overlapped window given CW_USEDEFAULT:
// cascaded from the work area's corner, three quarters of its size.
gfx::Rect defaultRect(int x, int y, int width, int height, DWORD style) {
    // The first monitor supplies the work area, so the monitor list must not be empty here.
    const gfx::Rect work = monitorList().front().workArea;
    const bool overlapped = !(style & (WS_CHILD | WS_POPUP));
    if (x == CW_USEDEFAULT) {
        if (overlapped) {
            // The offsets run 0, 26, 52 up to 182, and the ninth such window starts at the corner
            // again. The counter lives in the window table and advances only when an overlapped
            // window asks for a default position.
            const int step = 26 * (windowTable().cascade++ % 8);
            x = work.left + step;
            y = work.top + step;
        } else {
            x = 0;
            y = 0;
        }
    }
    // CW_USEDEFAULT as the width replaces the height as well, just as it does for x and y above.
    // Child and popup windows get an empty size instead of a share of the work area.
    if (width == CW_USEDEFAULT) {
        width = overlapped ? work.width() * 3 / 4 : 0;
        height = overlapped ? work.height() * 3 / 4 : 0;
    }
    // Negative sizes are clamped to zero, so right and bottom never end up before left and top.
    return {x, y, x + std::max(width, 0), y + std::max(height, 0)};
}

// Enters a window into the list that siblingListOf names for it. The window needs its handle
// first, since the lists hold handles, and a child's parent must still be found in the table.
void linkIntoTree(Window& w) {
    if (w.parent) {
        // New children go to the bottom.
        findWindow(w.parent)->branch().children.push_back(w.handle);
        return;
    }
    std::vector<HWND>& list = siblingListOf(w);
    // Unlike children, a top-level window goes to the front of its owner's list, or of the roots
    // when it has no owner.
    list.insert(list.begin(), w.handle);
    topLevelLinked(w);
}

void unlinkFromTree(Window& w) {
    // An owner being destroyed drops its whole list once its owned windows are
    // gone; until then its stale handles find no window. Erasing each from the
    // front of that list would make destroying n owned windows quadratic.
    const Window* owner = findWindow(w.owner());
    // A child, an unowned window and a window whose owner lives on are all erased at once. Only a
    // window outlived by an owner in destruction leaves its handle behind.
    if (!owner || !owner->destroying)
        eraseHandle(siblingListOf(w), w.handle);
    TopLevelState* top = w.topLevel();
    if (!top)
        return;
    topLevelUnlinked(w);
    // Windows it still owns (created while it was being destroyed) become unowned.
    std::vector<HWND>& roots = windowTable().roots;
    // The list may still hold handles of owned windows already destroyed, which the lookup skips.
    // The survivors need both steps: without an owner, siblingListOf looks for them in the roots,
    // so they have to be there.
    for (HWND owned : top->ownedWindows()) {
        if (Window* o = findWindow(owned)) {
            o->topLevel()->owner = nullptr;
            roots.insert(roots.begin(), owned);
        }
    }
    top->owned.reset();
}

// WM_DESTROY to the window, then its children are destroyed, then
// WM_NCDESTROY: so children receive WM_NCDESTROY before their parent.
void destroyTree(Window& w) {
    callWindowProc(w, WM_DESTROY, 0, 0);
    // The walk uses a snapshot because each child erases itself from this window's list in
    // unlinkFromTree, and handlers may create or destroy siblings meanwhile.
    for (HWND child : HandleSnapshot(w.children())) {
        const WindowRef c = keepWindow(child);
        // A child that a handler has destroyed since the snapshot is no longer found, and one
        // already marked is being destroyed further up the call stack. Marking it here makes a
        // DestroyWindow call from its own handlers return FALSE.
        if (c && !c->destroying) {
            c->destroying = true;
            destroyTree(*c);
        }
    }
    callWindowProc(w, WM_NCDESTROY, 0, 0);
    forgetWindowInFocus(w);
    forgetWindowInInput(w);
    // Unlinking looks up the parent or owner by handle. Children are finished before their parent
    // releases its slot, so that lookup still succeeds for them.
    unlinkFromTree(w);
    if (!w.parent) {
        screen().destroy(windowIdOf(w.handle));
        forgetPendingPaint(w.handle);
    }
    // The slot goes last: until then the handle resolves, so handlers of WM_DESTROY and
    // WM_NCDESTROY can still use it.
    releaseWindowSlot(w.handle);
}

// Hides the window, and hands activation on when it is the active one (also
// when it was hidden already and stayed active for want of another window):
// so it is deactivated, and loses the focus, before it gets WM_DESTROY.
void hideForDestruction(Window& w) {
    if (w.visibleStyle()) {
        w.style &= ~WS_VISIBLE;
        if (w.parent) {
            if (Window* p = findWindow(w.parent)) {
                // The child's rectangle is in its parent's client coordinates, so it can be passed
                // on as it is to repaint the area the child covered.
                gfx::Rect r = w.rect;
                invalidateClient(*p, &r, true);
            }
            return;
        }
        pushState(w);
    }
    // The style bit is cleared before this point, so the window already counts as hidden when the
    // next one to activate is chosen.
    if (!w.parent && focusState().active == w.handle)
        activateNextWindow(w.handle, WhenNoneCanBeActive::ClearActive);
}

// Returns null unless a whole LONG_PTR fits at the byte offset. With 16 extra bytes and an 8-byte
// LONG_PTR, index 8 is the last one accepted and 9 is refused.
unsigned char* extraSlot(Window& w, int index) {
    if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG_PTR) > w.extraSize)
        return nullptr;
    return w.extraBytes() + index;
}

void setOwner(Window& w, HWND newOwner) {
    if (w.parent || w.owner() == newOwner)
        return;
    // The order matters, because siblingListOf picks the list from the current owner. The handle
    // is erased while the old owner is still set and inserted after the new one is; otherwise it
    // would stay in the old list as well.
    eraseHandle(siblingListOf(w), w.handle);
    w.topLevel()->owner = newOwner;
    std::vector<HWND>& list = siblingListOf(w);
    list.insert(list.begin(), w.handle);
    topLevelOrderChanged();
    pushState(w);
}

// Visits each child before that child's own descendants. The false of a callback that wants to
// stop travels up through all levels, while an unknown parent counts as a finished walk.
bool enumDescendants(HWND parent, WNDENUMPROC callback, LPARAM param) {
    const Window* p = findWindow(parent);
    if (!p)
        return true;
    for (HWND child : HandleSnapshot(p->children())) {
        // The callback may have destroyed windows that are still in the snapshot.
        if (!findWindow(child))
            continue;
        if (!callback(child, param))
            return false;
        if (!enumDescendants(child, callback, param))
            return false;
    }
    return true;
}

}  // namespace

// The one place that decides which list holds a window: the parent's children, the owner's owned
// list or the roots. An owner handle that no longer resolves falls through to the roots. A child's
// parent must exist, as it is not checked.
std::vector<HWND>& siblingListOf(Window& window) {
    if (window.parent)
        return findWindow(window.parent)->branch().children;
    if (Window* owner = findWindow(window.owner()))
        return owner->topLevel()->ownedList();
    return windowTable().roots;
}

// Follows parents only, never owners, so an owned dialog is its own top level. If a parent is no
// longer found, the last window reached is returned, and the result is never null.
Window* topLevelOf(Window& window) {
    Window* w = &window;
    while (w->parent) {
        Window* p = findWindow(w->parent);
        if (!p)
            break;
        w = p;
    }
    return w;
}

// A window shows only if it and its whole parent chain carry the visible style. Owners play no
// part.
bool isReallyVisible(const Window& window) {
    for (const Window* w = &window; w; w = findWindow(w->parent)) {
        if (!w->visibleStyle())
            return false;
    }
    return true;
}

bool isReallyEnabled(const Window& window) {
    for (const Window* w = &window; w; w = findWindow(w->parent)) {
        if (!w->enabledStyle())
            return false;
    }
    return true;
}

NonClientLayout layoutOf(const Window& window) {
    // The caption icon needs a system menu, a class icon and a top-level window; a child never
    // gets one.
    const bool icon = (window.style & WS_SYSMENU) && window.windowClass->icon && !window.parent;
    const IconPresence presence = icon ? IconPresence::Shown : IconPresence::None;
    if (showsIconicBar(window))
        return iconicBarLayout(window, presence);
    return computeNonClientLayout(window.style, window.exStyle, window.rect.size(), presence);
}

// A child's rectangle is relative to its parent's client area, so this and clientScreenOrigin call
// each other up to the top level. With a top-level window at (100, 50), a client area starting at
// (4, 23) inside it and a child at (10, 10), the child's origin is (114, 83).
gfx::Point windowScreenOrigin(const Window& window) {
    if (!window.parent)
        return window.rect.origin();
    const Window* parent = findWindow(window.parent);
    const gfx::Point base = parent ? clientScreenOrigin(*parent) : gfx::Point{};
    return {base.x + window.rect.left, base.y + window.rect.top};
}

gfx::Point clientScreenOrigin(const Window& window) {
    const gfx::Point origin = windowScreenOrigin(window);
    const gfx::Rect client = layoutOf(window).client;
    return {origin.x + client.left, origin.y + client.top};
}

// Gives the offset from the top-level window's own corner, frame included, not from its client
// area. A child at (10, 10) in a top-level window whose client area starts at (4, 23) yields (14,
// 33); a top-level window yields (0, 0).
gfx::Point originInTopLevel(const Window& window) {
    gfx::Point origin{0, 0};
    const Window* w = &window;
    while (w->parent) {
        const Window* p = findWindow(w->parent);
        if (!p)
            break;
        const gfx::Rect client = layoutOf(*p).client;
        origin.x += w->rect.left + client.left;
        origin.y += w->rect.top + client.top;
        w = p;
    }
    return origin;
}

void runDeferredDestruction() {
    std::vector<HWND>& later = windowTable().destroyLater;
    while (!later.empty()) {
        HWND hwnd = later.front();
        // The handle leaves the queue before its window is destroyed, because handlers run inside
        // DestroyWindow and may queue more. Those land at the end and are handled by this same
        // loop. A handle whose window is gone by now is refused by DestroyWindow and does no harm.
        later.erase(later.begin());
        DestroyWindow(hwnd);
    }
}

void destroyWindowLater(HWND window) {
    if (!findWindow(window))
        return;
    std::vector<HWND>& later = windowTable().destroyLater;
    // Queued once at most, however often it is asked for.
    if (std::find(later.begin(), later.end(), window) == later.end())
        later.push_back(window);
}

void setWindowModal(HWND window, bool modal) {
    Window* w = findWindow(window);
    if (w && !w->parent) {
        w->topLevel()->modal = modal;
        notifyWindowChange(WindowChange::Modal, window);
        pushState(*w);
    }
}

bool isWindowModal(HWND window) {
    const Window* w = findWindow(window);
    return w && w->modal();
}

}  // namespace user

using user::findWindow;
using user::Window;

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                    int x, int y, int width, int height, HWND parentOrOwner, HMENU menuOrId,
                    HINSTANCE instance, void* param) {
    if (!user::currentWindowTable())
        return nullptr;
    const auto cls = user::findWindowClass(className);
    if (!cls)
        return nullptr;
    // The desktop as parent means no parent. A popup is then unowned, while a WS_CHILD window
    // fails below for lack of a real parent.
    if (parentOrOwner == user::desktopHandle())
        parentOrOwner = nullptr;
    Window* relative = findWindow(parentOrOwner);
    const bool child = (style & WS_CHILD) != 0;
    if ((child && !relative) || (parentOrOwner && !relative))
        return nullptr;

    // This reference keeps the object usable while the handlers below run, even if one of them
    // destroys the window. Whether the window still exists is therefore asked of the handle,
    // through findWindow, after the messages.
    const user::WindowRef w(user::makeWindow(user::windowTable().pool,
                                             child ? parentOrOwner : nullptr,
                                             static_cast<std::size_t>(cls->windowExtra)));
    w->windowClass = cls;
    // Overlapped windows always have a caption.
    if (!child && !(style & WS_POPUP))
        style |= WS_CAPTION | WS_CLIPSIBLINGS;
    // Visibility and the minimised / maximised states are applied after
    // WM_CREATE, through ShowWindow.
    const DWORD initialShow = style & (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    // Only the window's own style loses these bits. The local style keeps them, so the
    // CREATESTRUCT below reports what the caller asked for.
    w->style = style & ~initialShow;
    w->exStyle = exStyle;
    w->text = windowName ? windowName : "";
    // A child with its parent's instance does not store it again.
    if (!child || instance != relative->instance())
        w->setInstance(instance);
    if (child) {
        // For a child the menu argument carries its identifier.
        w->id = static_cast<int>(reinterpret_cast<std::intptr_t>(menuOrId));
    } else {
        user::TopLevelState& top = *w->topLevel();
        top.userTime = user::inputState().lastInputTime;
        // Owners are always top-level: naming a child as owner makes the window at the root of its
        // tree the owner.
        if (relative)
            top.owner = user::topLevelOf(*relative)->handle;
    }
    w->rect = user::defaultRect(x, y, width, height, style);
    if (!child)
        w->branchState->restoreRect = w->rect;

    // From here on the handle resolves. If no slot is free, the window is not linked anywhere yet,
    // so dropping the reference is all the cleanup needed.
    HWND hwnd = user::allocateWindowSlot(*w);
    if (!hwnd)
        return nullptr;
    user::linkIntoTree(*w);
    if (!child)
        user::pushState(*w);

    // Position and size are the resolved ones, never CW_USEDEFAULT, and the fields run height,
    // width, top, left.
    CREATESTRUCT cs{param,         instance,          menuOrId,
                    parentOrOwner, w->rect.height(),  w->rect.width(),
                    w->rect.top,   w->rect.left,      static_cast<LONG>(style),
                    windowName,    cls->name.c_str(), exStyle};
    // Zero refuses the window here, whereas WM_CREATE refuses it with -1. In both cases the window
    // is already linked, so it has to go through DestroyWindow.
    if (!user::callWindowProc(*w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // A handler may have destroyed the window and still reported success.
    if (!findWindow(hwnd))
        return nullptr;
    if (user::callWindowProc(*w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!findWindow(hwnd))
        return nullptr;
    const gfx::Rect client = user::layoutOf(*w).client;
    user::callWindowProc(
        *w, WM_SIZE, SIZE_RESTORED,
        MAKELPARAM(static_cast<WORD>(client.width()), static_cast<WORD>(client.height())));
    // The client corner is in the parent's client coordinates for a child and in screen
    // coordinates for a top-level window.
    const gfx::Point origin{w->rect.left + client.left, w->rect.top + client.top};
    user::callWindowProc(*w, WM_MOVE, 0,
                         MAKELPARAM(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
    if (!findWindow(hwnd))
        return nullptr;

    user::notifyWindowChange(user::WindowChange::Created, hwnd);
    // Minimised wins over maximised when both bits are set, and either one covers WS_VISIBLE, so
    // ShowWindow is called once at most.
    if (initialShow & WS_MINIMIZE)
        ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
    else if (initialShow & WS_MAXIMIZE)
        ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    else if (initialShow & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOW);
    // Showing the window runs handlers too, so it may be gone by now.
    return findWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    const user::WindowRef w = user::keepWindow(hwnd);
    if (!w || w->destroying)
        return FALSE;
    // Set before anything else runs: the notification and the handlers below may call
    // DestroyWindow again for this window, and that call must return FALSE. It also tells
    // unlinkFromTree to leave this window's owned list alone.
    w->destroying = true;
    user::notifyWindowChange(user::WindowChange::Destroying, hwnd);
    // The screen hears of the whole destruction once, owned windows included.
    const user::ScreenBatch batch;
    user::hideForDestruction(*w);
    // Owned windows go first, each completely.
    if (const user::TopLevelState* top = w->topLevel()) {
        // Each owned window takes the full path through DestroyWindow, with its own hiding and its
        // own owned windows. The list is copied because handlers may change it during the walk.
        for (HWND owned : std::vector<HWND>(top->ownedWindows()))
            DestroyWindow(owned);
    }
    user::destroyTree(*w);
    // Sent while the batch is still open, after the tree has reached its final order.
    user::pushStacking();
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    // The desktop has no entry that findWindow could return, so it is recognised by its handle,
    // and only while a window table exists.
    return findWindow(hwnd) || (hwnd == user::desktopHandle() && user::currentWindowTable());
}

BOOL IsWindowVisible(HWND hwnd) {
    const Window* w = findWindow(hwnd);
    return w && user::isReallyVisible(*w);
}

BOOL IsWindowEnabled(HWND hwnd) {
    const Window* w = findWindow(hwnd);
    // Looks at the window's own style only; isReallyEnabled also asks the parents.
    return w && w->enabledStyle();
}

BOOL IsIconic(HWND hwnd) {
    const Window* w = findWindow(hwnd);
    return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND hwnd) {
    const Window* w = findWindow(hwnd);
    return w && (w->style & WS_MAXIMIZE);
}

// Any depth counts, but a window is not its own child, and ownership does not make one.
BOOL IsChild(HWND parent, HWND hwnd) {
    const Window* w = findWindow(hwnd);
    while (w && w->parent) {
        if (w->parent == parent)
            return TRUE;
        w = findWindow(w->parent);
    }
    return FALSE;
}

BOOL SetWindowText(HWND hwnd, const char* text) {
    return static_cast<BOOL>(SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int GetWindowText(HWND hwnd, char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    // If the message is not answered, the caller still gets an empty string rather than whatever
    // the buffer held.
    buffer[0] = '\0';
    return static_cast<int>(
        SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hwnd) {
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

int GetDlgCtrlID(HWND hwnd) {
    const Window* w = findWindow(hwnd);
    // The id of a top-level window is not reported, even if one was set through GWLP_ID.
    return w && w->parent ? w->id : 0;
}

HWND GetDlgItem(HWND dialog, int id) {
    const Window* d = findWindow(dialog);
    if (!d)
        return nullptr;
    // Only direct children are searched. With duplicate ids the one nearest the front of the list
    // wins.
    for (HWND child : d->children()) {
        const Window* c = findWindow(child);
        if (c && c->id == id)
            return child;
    }
    return nullptr;
}

HWND GetParent(HWND hwnd) {
    const Window* w = findWindow(hwnd);
    if (!w)
        return nullptr;
    return w->parent ? w->parent : w->owner();
}

HWND GetWindow(HWND hwnd, UINT relation) {
    Window* w = findWindow(hwnd);
    if (!w)
        return nullptr;
    if (relation == GW_OWNER)
        return w->owner();
    if (relation == GW_CHILD)
        return w->children().empty() ? nullptr : w->children().front();
    if (relation == GW_ENABLEDPOPUP) {
        for (HWND h : user::topLevelOrder()) {
            const Window* o = findWindow(h);
            if (o->owner() == hwnd && o->visibleStyle() && o->enabledStyle())
                return h;
        }
        return nullptr;
    }
    if (!w->parent) {
        // Top-levels by their level, counted from the bottom: no search.
        const std::vector<HWND>& bottomUp = user::topLevelsBottomUp();
        // The highest level is the topmost window, so next, which means further down, is one level
        // less. In a stack A, B, C from the bottom, B is at level 1: its next is A and its
        // previous is C. C has no previous and A has no next.
        const std::size_t level = user::stackLevel(*w);
        switch (relation) {
            case GW_HWNDFIRST:
                return bottomUp.back();
            case GW_HWNDLAST:
                return bottomUp.front();
            case GW_HWNDNEXT:
                return level > 0 ? bottomUp[level - 1] : nullptr;
            case GW_HWNDPREV:
                return level + 1 < bottomUp.size() ? bottomUp[level + 1] : nullptr;
            default:
                return nullptr;
        }
    }
    // Child lists run the other way, topmost first, so next is one position further on.
    const std::vector<HWND>& siblings = findWindow(w->parent)->children();
    const auto it = std::find(siblings.begin(), siblings.end(), hwnd);
    switch (relation) {
        case GW_HWNDFIRST:
            return siblings.front();
        case GW_HWNDLAST:
            return siblings.back();
        case GW_HWNDNEXT:
            return it + 1 < siblings.end() ? *(it + 1) : nullptr;
        case GW_HWNDPREV:
            return it != siblings.begin() ? *(it - 1) : nullptr;
        default:
            return nullptr;
    }
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    Window* w = findWindow(hwnd);
    if (!w)
        return nullptr;
    switch (flags) {
        case GA_PARENT:
            // A top-level window answers with the desktop even when it has an owner; GetParent
            // would give the owner.
            return w->parent ? w->parent : user::desktopHandle();
        case GA_ROOT:
            return user::topLevelOf(*w)->handle;
        case GA_ROOTOWNER: {
            Window* r = user::topLevelOf(*w);
            // Climbs from owner to owner. Each owner is itself top-level, so there are no parents
            // to follow in between.
            while (Window* o = findWindow(r->owner()))
                r = o;
            return r->handle;
        }
        default:
            return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    if (!hwnd || hwnd == user::desktopHandle()) {
        const std::vector<HWND>& bottomUp = user::topLevelsBottomUp();
        return bottomUp.empty() ? nullptr : bottomUp.back();
    }
    return GetWindow(hwnd, GW_CHILD);
}

HWND GetLastActivePopup(HWND owner) {
    Window* w = findWindow(owner);
    if (!w || w->parent)
        return nullptr;
    // The remembered popup may have been destroyed, hidden or disabled since, or now belong to
    // another owner. The owner itself is the answer unless the popup passes every check, ending
    // with the walk up its owners.
    const Window* popup = findWindow(w->topLevel()->lastActivePopup);
    if (!popup || popup == w || !popup->visibleStyle() || !popup->enabledStyle())
        return owner;
    for (const Window* o = findWindow(popup->owner()); o; o = findWindow(o->owner())) {
        if (o == w)
            return popup->handle;
    }
    return owner;
}

HWND GetDesktopWindow() {
    return user::desktopHandle();
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    Window* w = findWindow(hwnd);
    if (!w)
        return 0;
    switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc());
        case GWLP_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(w->instance());
        case GWLP_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner());
        case GWLP_ID:
            return w->id;
        case GWL_STYLE:
            return static_cast<LONG_PTR>(w->style);
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(w->exStyle);
        case GWLP_USERDATA:
            return w->userData();
        default: {
            const unsigned char* slot = user::extraSlot(*w, index);
            if (!slot)
                return 0;
            LONG_PTR value;
            // Copied byte by byte because the index is a byte offset and need not be aligned for a
            // LONG_PTR.
            std::memcpy(&value, slot, sizeof value);
            return value;
        }
    }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    Window* w = findWindow(hwnd);
    if (!w)
        return 0;
    // Read before the switch changes anything, as the previous value is the result.
    const LONG_PTR old = GetWindowLongPtr(hwnd, index);
    switch (index) {
        case GWLP_WNDPROC: {
            user::BranchState& branch = w->branch();
            branch.proc = reinterpret_cast<WNDPROC>(value);
            branch.subclassed = true;
            break;
        }
        case GWLP_HINSTANCE:
            w->setInstance(reinterpret_cast<HINSTANCE>(value));
            break;
        case GWLP_HWNDPARENT: {
            HWND target = reinterpret_cast<HWND>(value);
            Window* t = findWindow(target);
            // A child as target stands for its top-level window, and an unknown or null handle
            // removes the owner. For a window that has a parent, setOwner changes nothing.
            user::setOwner(*w, t ? user::topLevelOf(*t)->handle : nullptr);
            break;
        }
        case GWLP_ID:
            w->id = static_cast<int>(value);
            break;
        case GWL_STYLE:
            w->style = static_cast<DWORD>(value);
            // Only top-level windows have their state pushed to the screen.
            if (!w->parent)
                user::pushState(*w);
            break;
        case GWL_EXSTYLE:
            w->exStyle = static_cast<DWORD>(value);
            break;
        case GWLP_USERDATA:
            // Clearing the value on a window without branch state is skipped, so branch state is
            // not asked for just to hold a zero.
            if (value || w->branchState)
                w->branch().userData = value;
            break;
        default: {
            unsigned char* slot = user::extraSlot(*w, index);
            if (!slot)
                return 0;
            std::memcpy(slot, &value, sizeof value);
            break;
        }
    }
    return old;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM param) {
    if (!callback)
        return FALSE;
    for (HWND hwnd : user::topLevelZOrder()) {
        // Windows that an earlier callback destroyed are passed over. A false from the callback
        // ends the walk and becomes the result.
        if (findWindow(hwnd) && !callback(hwnd, param))
            return FALSE;
    }
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM param) {
    if (!callback)
        return FALSE;
    return user::enumDescendants(parent, callback, param) ? TRUE : FALSE;
}
