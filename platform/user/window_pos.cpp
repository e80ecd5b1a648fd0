// Position, size, z-order and show state of windows.
#include "platform/user/window_pos.h"

#include <algorithm>

#include "platform/user/focus_activation.h"
#include "platform/user/iconic_bars.h"
#include "platform/user/input.h"
#include "platform/user/monitors.h"
#include "platform/user/painting.h"
#include "platform/user/rects.h"
#include "platform/user/screen_mirror.h"
#include "platform/user/window.h"
#include "platform/user/window_observer.h"
#include "platform/user/window_system.h"
#include "platform/user/window_table.h"
#include "platform/user/window_tree.h"

namespace user {
namespace {

// The calls here change a window's rectangle, stacking and show state: each looks up the handle,
// then helpers update the Window, send its messages, invalidate what needs painting and push
// top-level changes to the screen. Rectangle changes pass through setWindowRect, which lets the
// window adjust them first. Minimising and maximising keep the normal rectangle in the window's
// branch state, where restoring finds it. A message handler may destroy the window it is sent to,
// which is why helpers hold on to the handle and look the window up again after sending.
enum class Activation { No, Yes };

// Both say whether the list changed.
bool moveToFront(std::vector<HWND>& list, HWND hwnd) {
    const auto it = std::find(list.begin(), list.end(), hwnd);
    if (it == list.end() || it == list.begin())
        return false;
    // The rotation keeps the order of the others: moving C in A, B, C gives C, A, B.
    std::rotate(list.begin(), it, it + 1);
    return true;
}

bool moveToBack(std::vector<HWND>& list, HWND hwnd) {
    const auto it = std::find(list.begin(), list.end(), hwnd);
    if (it == list.end() || it + 1 == list.end())
        return false;
    // The mirror case: moving A in A, B, C gives B, C, A.
    std::rotate(it, it + 1, list.end());
    return true;
}

WPARAM sizeKind(const Window& w) {
    if (w.style & WS_MINIMIZE)
        return SIZE_MINIMIZED;
    if (w.style & WS_MAXIMIZE)
        return SIZE_MAXIMIZED;
    return SIZE_RESTORED;
}

void sendSize(Window& w) {
    const gfx::Rect client = layoutOf(w).client;
    SendMessage(w.handle, WM_SIZE, sizeKind(w),
                MAKELPARAM(static_cast<WORD>(client.width()), static_cast<WORD>(client.height())));
}

// Hides or shows again the visible popups a minimised owner takes with it.
void hideOwnedPopups(Window& owner) {
    // The list is copied because ShowWindow sends messages, and their handlers may create or
    // destroy owned windows during the loop.
    for (HWND h : std::vector<HWND>(owner.topLevel()->ownedWindows())) {
        Window* o = findWindow(h);
        if (!o || !o->visibleStyle())
            continue;
        // The mark separates popups hidden here from those hidden already, so that showOwnedPopups
        // brings back only the former.
        o->topLevel()->hiddenByOwner = true;
        ShowWindow(h, SW_HIDE);
    }
}

void showOwnedPopups(Window& owner) {
    // leaveMinimized calls this for child windows too, but owned windows are kept in the top-level
    // state.
    if (owner.parent)
        return;
    for (HWND h : std::vector<HWND>(owner.topLevel()->ownedWindows())) {
        Window* o = findWindow(h);
        if (!o || !o->topLevel()->hiddenByOwner)
            continue;
        o->topLevel()->hiddenByOwner = false;
        // SW_SHOWNA makes the popup visible without activating it and without changing a minimised
        // or maximised state.
        ShowWindow(h, SW_SHOWNA);
    }
}

void showWindow(Window& w, Activation activation) {
    HWND hwnd = w.handle;
    if (!w.visibleStyle()) {
        // The message goes out before the style changes, so its handler still finds the window
        // hidden. A window already visible gets no message and goes on to the activation.
        SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
        Window* again = findWindow(hwnd);
        if (!again)
            return;
        again->style |= WS_VISIBLE;
        notifyWindowChange(WindowChange::Shown, hwnd);
        invalidateAll(*again);
        if (!again->parent)
            pushState(*again);
    }
    Window* again = findWindow(hwnd);
    if (again && !again->parent && activation == Activation::Yes)
        activateWindow(hwnd, ActivationCause::Programmatic);
}

void hideWindow(Window& w) {
    HWND hwnd = w.handle;
    if (!w.visibleStyle())
        return;
    SendMessage(hwnd, WM_SHOWWINDOW, FALSE, 0);
    Window* again = findWindow(hwnd);
    if (!again)
        return;
    again->style &= ~WS_VISIBLE;
    notifyWindowChange(WindowChange::Hidden, hwnd);
    // A hidden window must not go on holding the mouse capture, nor may a descendant that
    // disappears with it.
    const HWND capture = inputState().capture;
    if (capture && (capture == hwnd || IsChild(hwnd, capture)))
        ReleaseCapture();
    if (again->parent) {
        if (Window* p = findWindow(again->parent)) {
            // A child's rectangle is in its parent's client coordinates, so it names the area of
            // the parent that is now uncovered.
            const gfx::Rect r = again->rect;
            invalidateClient(*p, &r, true);
        }
        return;
    }
    pushState(*again);
    // The activation moves on only after the style is cleared and the screen has been told.
    if (focusState().active == hwnd)
        activateNextWindow(hwnd, WhenNoneCanBeActive::KeepLeaving);
}

gfx::Rect maximizedRect(const Window& w) {
    // The monitor is chosen by the normal rectangle, not the current one, which may be that of an
    // iconic bar. Growing by the frame puts the borders outside the work area: a work area of 0, 0
    // to 1920, 1040 with a frame of 4 gives -4, -4 to 1924, 1044.
    const gfx::Rect work = monitorForRect(w.restoreRect()).workArea;
    const int frame = layoutOf(w).frame;
    return work.inflated(frame, frame);
}

void leaveMinimized(Window& w) {
    w.style &= ~WS_MINIMIZE;
    notifyWindowChange(WindowChange::Restored, w.handle);
    showOwnedPopups(w);
}

void minimize(Window& w) {
    if (w.style & WS_MINIMIZE)
        return;
    BranchState& branch = w.branch();
    // Restoring must lead back to the maximised state if the window came from there. In that case
    // the normal rectangle was kept when it was maximised, and saving the current one would
    // overwrite it.
    branch.restoreMaximized = (w.style & WS_MAXIMIZE) != 0;
    if (!branch.restoreMaximized)
        branch.restoreRect = w.rect;
    w.style = (w.style & ~WS_MAXIMIZE) | WS_MINIMIZE;
    notifyWindowChange(WindowChange::Minimized, w.handle);
    // A child only takes the style: it gets no bar, no push to the screen and no WM_SIZE from
    // here.
    if (w.parent)
        return;
    HWND hwnd = w.handle;
    // Only a window that shows an iconic bar changes its rectangle; others keep theirs while
    // minimised.
    if (showsIconicBar(w)) {
        invalidateAll(w);
        setWindowRect(w, iconicBarPlace(w), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Window* again = findWindow(hwnd);
    if (!again)
        return;
    pushState(*again);
    hideOwnedPopups(*again);
    sendSize(*again);
}

// Takes the maximised style and rectangle; the restore rectangle is already kept.
void enterMaximized(Window& w) {
    w.style |= WS_MAXIMIZE;
    invalidateFrame(w);
    const gfx::Rect target = w.parent ? w.rect : maximizedRect(w);
    // setWindowRect stops early when the rectangle stays the same, so the push and WM_SIZE have to
    // come from here. This is the path of every child, whose target is its present rectangle.
    if (target == w.rect) {
        if (!w.parent)
            pushState(w);
        sendSize(w);
    } else {
        setWindowRect(w, target, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void maximize(Window& w) {
    if (w.style & WS_MAXIMIZE)
        return;
    // A minimised window may have the rectangle of its iconic bar, so the restore rectangle saved
    // earlier is left alone.
    if (w.style & WS_MINIMIZE)
        leaveMinimized(w);
    else
        w.branch().restoreRect = w.rect;
    enterMaximized(w);
}

void restore(Window& w) {
    if (w.style & WS_MINIMIZE) {
        leaveMinimized(w);
        // A window that was maximised, then minimised, becomes maximised again here; a second
        // restore takes it to its normal rectangle.
        if (w.branch().restoreMaximized) {
            enterMaximized(w);
            return;
        }
        invalidateAll(w);
        if (!w.parent && w.rect != w.restoreRect()) {
            // From an iconic title bar back to where it was.
            HWND hwnd = w.handle;
            setWindowRect(w, w.restoreRect(), SWP_NOZORDER | SWP_NOACTIVATE);
            if (Window* again = findWindow(hwnd))
                sendSize(*again);
            return;
        }
        // The rectangle did not change while minimised, so no setWindowRect call will push the new
        // state.
        if (!w.parent)
            pushState(w);
        sendSize(w);
        return;
    }
    // A window neither minimised nor maximised is left untouched, so SW_SHOWNORMAL then merely
    // shows and activates it.
    if (w.style & WS_MAXIMIZE) {
        w.style &= ~WS_MAXIMIZE;
        invalidateFrame(w);
        setWindowRect(w, w.restoreRect(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void applyZOrder(Window& w, HWND insertAfter) {
    std::vector<HWND>& list = siblingListOf(w);
    // A top-level goes through bringToTop because its owners have to come forward with it; a child
    // moves only among its siblings.
    if (insertAfter == HWND_TOP) {
        if (w.parent)
            moveToFront(list, w.handle);
        else
            bringToTop(w);
    } else if (insertAfter == HWND_BOTTOM) {
        if (moveToBack(list, w.handle) && !w.parent)
            topLevelOrderChanged();
    } else {
        const auto self = std::find(list.begin(), list.end(), w.handle);
        // The window to insert after must be in the same list; a child of another parent, for
        // instance, leaves the order as it was.
        if (self == list.end() || std::find(list.begin(), list.end(), insertAfter) == list.end())
            return;
        list.erase(self);
        list.insert(std::find(list.begin(), list.end(), insertAfter) + 1, w.handle);
        if (!w.parent)
            topLevelOrderChanged();
    }
    if (w.parent)
        invalidateAll(w);
    else
        pushStacking();
}

}  // namespace

void bringToTop(Window& window) {
    // The screen is told the stacking only when a top-level moved: a window
    // on top already (the active one, activated again) costs no walk of
    // every top-level.
    bool moved = false;
    Window* w = &window;
    while (w) {
        if (moveToFront(siblingListOf(*w), w->handle) && !w->parent) {
            topLevelOrderChanged();
            moved = true;
        }
        // The walk goes up the owner chain, so raising a dialog also brings its owner ahead of
        // unrelated top-levels. It ends at a window with no owner.
        w = findWindow(w->owner());
    }
    if (moved)
        pushStacking();
}

void setWindowRect(Window& w, const gfx::Rect& wanted, UINT flags) {
    HWND hwnd = w.handle;
    WINDOWPOS pos{hwnd, nullptr, wanted.left, wanted.top, wanted.width(), wanted.height(), flags};
    // The handler gets a pointer to pos and may change the place or size, so the new rectangle is
    // built from pos afterwards and not from the wanted one.
    SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    Window* again = findWindow(hwnd);
    if (!again)
        return;
    const gfx::Rect old = again->rect;
    // A negative width or height counts as zero: x 10 with cx -5 gives a right edge of 10.
    const gfx::Rect rect{pos.x, pos.y, pos.x + std::max(pos.cx, 0), pos.y + std::max(pos.cy, 0)};
    // With nothing changed there is no repaint, no push and no WM_WINDOWPOSCHANGED.
    if (rect == old)
        return;
    // Stored before the calls below, which work from the window's current rectangle.
    again->rect = rect;
    if (old.size() != rect.size())
        invalidateAll(*again);
    if (again->parent) {
        if (Window* p = findWindow(again->parent); p && again->visibleStyle()) {
            // A moved child uncovers part of its parent at the old place and needs painting at the
            // new one. A hidden child needs neither.
            invalidateClient(*p, &old, true);
            invalidateAll(*again);
        }
    } else {
        pushState(*again);
    }
    // The flags tell the handler what really stayed the same: going from 10, 10 to 20, 10 at an
    // equal size adds SWP_NOSIZE but not SWP_NOMOVE. They start from the caller's flags, so a
    // change the earlier handler made to pos.flags is dropped.
    pos.flags = flags | (old.origin() == rect.origin() ? SWP_NOMOVE : 0) |
                (old.size() == rect.size() ? SWP_NOSIZE : 0);
    SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

}  // namespace user

using user::findWindow;
using user::Window;

BOOL ShowWindow(HWND hwnd, int command) {
    Window* w = findWindow(hwnd);
    if (!w)
        return FALSE;
    // The result is the visibility before the command, not success: showing a hidden window
    // returns FALSE. It is taken first because the commands change the style.
    const BOOL wasVisible = w->visibleStyle() ? TRUE : FALSE;
    using user::Activation;
    switch (command) {
        case SW_HIDE:
            user::hideWindow(*w);
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            // The state is restored before the window is shown, so that it first appears at its
            // final place.
            user::restore(*w);
            user::showWindow(*w, Activation::Yes);
            break;
        case SW_SHOWNOACTIVATE:
            user::restore(*w);
            user::showWindow(*w, Activation::No);
            break;
        // Unlike SW_RESTORE, this leaves a minimised window minimised.
        case SW_SHOW:
            user::showWindow(*w, Activation::Yes);
            break;
        case SW_SHOWNA:
            user::showWindow(*w, Activation::No);
            break;
        case SW_SHOWMINIMIZED:
            user::minimize(*w);
            user::showWindow(*w, Activation::Yes);
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            user::minimize(*w);
            user::showWindow(*w, Activation::No);
            // SW_MINIMIZE passes the activation on to another window, while SW_SHOWMINNOACTIVE
            // leaves it where it is.
            if (command == SW_MINIMIZE && user::focusState().active == hwnd)
                user::activateNextWindow(hwnd, user::WhenNoneCanBeActive::KeepLeaving);
            break;
        case SW_SHOWMAXIMIZED:
            user::maximize(*w);
            user::showWindow(*w, Activation::Yes);
            break;
        default:
            return wasVisible;
    }
    return wasVisible;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    // SWP_NOZORDER makes the null insertAfter meaningless, so the stacking stays as it is.
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    Window* w = findWindow(hwnd);
    if (!w)
        return FALSE;
    // Starting from the current rectangle lets each flag keep its half: 10, 10 to 110, 60 with
    // SWP_NOMOVE and a size of 200 by 80 becomes 10, 10 to 210, 90.
    gfx::Rect rect = w->rect;
    if (!(flags & SWP_NOMOVE))
        rect = rect.translated(x - rect.left, y - rect.top);
    if (!(flags & SWP_NOSIZE))
        rect = {rect.left, rect.top, rect.left + std::max(cx, 0), rect.top + std::max(cy, 0)};
    user::setWindowRect(*w, rect, flags);
    // The position messages may have destroyed the window; the call still reports success.
    if (!(w = findWindow(hwnd)))
        return TRUE;
    if (!(flags & SWP_NOZORDER))
        user::applyZOrder(*w, insertAfter);
    if (flags & SWP_FRAMECHANGED) {
        user::invalidateAll(*w);
        user::pushState(*w);
    }
    if (flags & SWP_HIDEWINDOW)
        user::hideWindow(*w);
    // Hiding sends a message, so the handle is looked up again. With both flags given, the window
    // is hidden and then shown.
    if ((w = findWindow(hwnd)) && (flags & SWP_SHOWWINDOW))
        user::showWindow(*w,
                         (flags & SWP_NOACTIVATE) ? user::Activation::No : user::Activation::Yes);
    return TRUE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
    const Window* w = findWindow(hwnd);
    if (!w || !placement)
        return FALSE;
    placement->flags = 0;
    placement->showCmd = (w->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                         : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                    : SW_SHOWNORMAL;
    placement->ptMinPosition = {-1, -1};
    placement->ptMaxPosition = {-1, -1};
    // While minimised or maximised the window reports the rectangle it would restore to: one
    // maximised from 100, 100 to 500, 400 still reports that.
    placement->rcNormalPosition =
        user::toRECT((w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->restoreRect() : w->rect);
    return TRUE;
}

BOOL BringWindowToTop(HWND hwnd) {
    Window* w = findWindow(hwnd);
    if (!w)
        return FALSE;
    // A child only changes its place among its siblings; for a top-level the raising is left to
    // activation.
    if (w->parent)
        return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    user::activateWindow(hwnd, user::ActivationCause::Programmatic);
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    if (!rect)
        return FALSE;
    // The desktop takes its bounds from the first monitor in the list, not from all of them
    // together.
    if (hwnd == user::desktopHandle() && user::WindowSystem::current()) {
        *rect = user::toRECT(user::monitorList().front().bounds);
        return TRUE;
    }
    // A child's own rectangle is relative to its parent, so only the size comes from it and the
    // origin is worked out in screen coordinates.
    const Window* w = findWindow(hwnd);
    if (!w)
        return FALSE;
    *rect = user::toRECT(gfx::Rect::fromSize(user::windowScreenOrigin(*w), w->rect.size()));
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (!rect)
        return FALSE;
    if (hwnd == user::desktopHandle() && user::WindowSystem::current()) {
        const gfx::Rect b = user::monitorList().front().bounds;
        *rect = RECT{0, 0, b.width(), b.height()};
        return TRUE;
    }
    const Window* w = findWindow(hwnd);
    if (!w)
        return FALSE;
    const gfx::Rect client = user::layoutOf(*w).client;
    *rect = RECT{0, 0, client.width(), client.height()};
    return TRUE;
}

namespace {
// The screen position of a window's client origin; the desktop's is (0, 0).
bool clientOrigin(HWND hwnd, gfx::Point& origin) {
    if (!hwnd || hwnd == user::desktopHandle()) {
        origin = {0, 0};
        return true;
    }
    const Window* w = findWindow(hwnd);
    if (!w)
        return false;
    origin = user::clientScreenOrigin(*w);
    return true;
}
}  // namespace

BOOL ClientToScreen(HWND hwnd, POINT* point) {
    gfx::Point origin;
    // clientOrigin alone would take a null handle as the screen, so the window look-up comes first
    // to refuse it.
    if (!point || !findWindow(hwnd) || !clientOrigin(hwnd, origin))
        return FALSE;
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    gfx::Point origin;
    if (!point || !findWindow(hwnd) || !clientOrigin(hwnd, origin))
        return FALSE;
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    gfx::Point a;
    gfx::Point b;
    if (!clientOrigin(from, a) || !clientOrigin(to, b))
        return 0;
    // Adding the first origin gives screen coordinates, and subtracting the second gives the
    // target's. With origins 100, 50 and 30, 20 the shift is 70, 30, so the point 5, 5 becomes 75,
    // 35.
    const int dx = a.x - b.x;
    const int dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // The shift is returned with x in the low word and y in the high word, even when points is
    // null. Zero can mean a bad handle or two equal origins.
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

HWND WindowFromPoint(POINT screenPoint) {
    const Window* w = user::windowAtPoint({screenPoint.x, screenPoint.y});
    return w ? w->handle : nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT clientPoint) {
    const Window* p = findWindow(parent);
    if (!p)
        return nullptr;
    const gfx::Rect client = user::layoutOf(*p).client;
    if (!gfx::Rect{0, 0, client.width(), client.height()}.contains({clientPoint.x, clientPoint.y}))
        return nullptr;
    // Children are tried from the front, so the topmost of two overlapping ones wins. Only direct
    // children count, and hidden ones are not passed over.
    for (HWND child : p->children()) {
        const Window* c = findWindow(child);
        if (c && c->rect.contains({clientPoint.x, clientPoint.y}))
            return child;
    }
    // The point is inside the client area but on no child, unlike the null returned for a point
    // outside it.
    return parent;
}
