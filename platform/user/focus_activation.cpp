// The active window, the keyboard focus, the enabled state and the pointer
// capture, with the messages each change sends.
#include <cstdlib>

#include "platform/user/window.h"
#include "platform/user/window_system_impl.h"

namespace user {
namespace {

bool isInside(HWND hwnd, HWND container) {
    return hwnd && (hwnd == container || IsChild(container, hwnd));
}

// A window that may become active when another leaves: visible, enabled, not
// minimised, and neither being destroyed nor owned by a window that is.
bool canTakeActivation(const Window& w, HWND leaving) {
    if (w.handle == leaving || !w.visibleStyle() || !w.enabledStyle() || (w.style & WS_MINIMIZE))
        return false;
    for (const Window* o = &w; o; o = findWindow(o->owner)) {
        if (o->destroying || o->handle == leaving)
            return false;
    }
    return true;
}

void killFocusWithin(HWND container) {
    WindowSystem::Impl& sys = *currentImpl();
    if (isInside(sys.focus, container)) {
        HWND old = sys.focus;
        sys.focus = nullptr;
        SendMessage(old, WM_KILLFOCUS, 0, 0);
    }
}

void deactivate(HWND hwnd, HWND next) {
    killFocusWithin(hwnd);
    SendMessage(hwnd, WM_NCACTIVATE, FALSE, reinterpret_cast<LPARAM>(next));
    SendMessage(hwnd, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(next));
}

void rememberActivePopup(Window& w) {
    for (Window* o = findWindow(w.owner); o; o = findWindow(o->owner))
        o->lastActivePopup = w.handle;
    w.lastActivePopup = w.handle;
}

}  // namespace

void activateWindow(HWND hwnd, ActivationCause cause) {
    WindowSystem::Impl& sys = *currentImpl();
    Window* w = findWindow(hwnd);
    if (!w)
        return;
    w = topLevelOf(*w);
    hwnd = w->handle;
    if (w->destroying)
        return;
    bringToTop(*w);
    HWND old = sys.active;
    if (old == hwnd)
        return;
    sys.active = hwnd;
    rememberActivePopup(*w);
    if (findWindow(old))
        deactivate(old, hwnd);
    if (sys.active != hwnd || !findWindow(hwnd))
        return;
    flushScreenState();
    sys.screen->setFocus(windowIdOf(hwnd));
    SendMessage(hwnd, WM_NCACTIVATE, TRUE, reinterpret_cast<LPARAM>(old));
    const WORD how = cause == ActivationCause::Click ? WA_CLICKACTIVE : WA_ACTIVE;
    const BOOL minimized = IsIconic(hwnd);
    SendMessage(hwnd, WM_ACTIVATE, MAKEWPARAM(how, static_cast<WORD>(minimized)),
                reinterpret_cast<LPARAM>(old));
}

void activateNextWindow(HWND leaving, WhenNoneCanBeActive rule) {
    WindowSystem::Impl& sys = *currentImpl();
    Window* w = findWindow(leaving);
    HWND next = nullptr;
    if (Window* owner = w ? findWindow(w->owner) : nullptr;
        owner && canTakeActivation(*owner, leaving))
        next = owner->handle;
    for (HWND h : topLevelZOrder()) {
        if (next)
            break;
        if (const Window* c = findWindow(h); c && canTakeActivation(*c, leaving))
            next = h;
    }
    if (next) {
        activateWindow(next, ActivationCause::Programmatic);
        return;
    }
    if (sys.active == leaving && rule == WhenNoneCanBeActive::ClearActive) {
        sys.active = nullptr;
        if (w)
            deactivate(leaving, nullptr);
    }
}

void forgetWindowInInputState(Window& window) {
    WindowSystem::Impl& sys = *currentImpl();
    HWND hwnd = window.handle;
    if (sys.active == hwnd)
        sys.active = nullptr;
    if (sys.focus == hwnd)
        sys.focus = nullptr;
    if (sys.capture == hwnd) {
        sys.capture = nullptr;
        sys.screen->grabPointer(0);
    }
    if (sys.tracking.window == hwnd)
        sys.tracking = PointerTracking{};
    if (sys.lastClick.window == hwnd)
        sys.lastClick = {};
}

}  // namespace user

using user::findWindow;
using user::Window;

HWND SetFocus(HWND hwnd) {
    user::WindowSystem::Impl* sys = user::currentImpl();
    if (!sys)
        return nullptr;
    HWND old = sys->focus;
    if (!hwnd) {
        user::killFocusWithin(old);
        return old;
    }
    Window* w = findWindow(hwnd);
    if (!w || !user::isReallyEnabled(*w))
        return nullptr;
    HWND top = user::topLevelOf(*w)->handle;
    if (sys->active != top) {
        user::activateWindow(top, user::ActivationCause::Programmatic);
        old = sys->focus;
        if (!findWindow(hwnd))
            return nullptr;
    }
    if (old == hwnd)
        return old;
    sys->focus = hwnd;
    if (findWindow(old))
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (sys->focus == hwnd)
        SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return findWindow(old) ? old : nullptr;
}

HWND GetFocus() {
    user::WindowSystem::Impl* sys = user::currentImpl();
    return sys ? sys->focus : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
    user::WindowSystem::Impl* sys = user::currentImpl();
    Window* w = findWindow(hwnd);
    if (!sys || !w)
        return nullptr;
    HWND old = sys->active;
    user::activateWindow(hwnd, user::ActivationCause::Programmatic);
    return old;
}

HWND GetActiveWindow() {
    user::WindowSystem::Impl* sys = user::currentImpl();
    return sys ? sys->active : nullptr;
}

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
    if (static_cast<bool>(enable) == !wasDisabled)
        return wasDisabled;
    user::WindowSystem::Impl& sys = *user::currentImpl();
    if (enable) {
        w->style &= ~WS_DISABLED;
    } else {
        w->style |= WS_DISABLED;
        // A disabled window takes no input: it loses the focus and the pointer.
        SendMessage(hwnd, WM_CANCELMODE, 0, 0);
        if (user::isInside(sys.capture, hwnd))
            ReleaseCapture();
        user::killFocusWithin(hwnd);
    }
    if ((w = findWindow(hwnd)) && !w->parent)
        user::pushState(*w);
    SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

HWND SetCapture(HWND hwnd) {
    user::WindowSystem::Impl* sys = user::currentImpl();
    Window* w = findWindow(hwnd);
    if (!sys || !w)
        return nullptr;
    HWND old = sys->capture;
    if (sys->tracking.kind != user::PointerTracking::Kind::None && sys->tracking.window != hwnd)
        sys->tracking = {};
    sys->capture = hwnd;
    user::flushScreenState();
    sys->screen->grabPointer(user::windowIdOf(user::topLevelOf(*w)->handle));
    if (old && old != hwnd && findWindow(old))
        SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

HWND GetCapture() {
    user::WindowSystem::Impl* sys = user::currentImpl();
    return sys ? sys->capture : nullptr;
}

BOOL ReleaseCapture() {
    user::WindowSystem::Impl* sys = user::currentImpl();
    if (!sys)
        return FALSE;
    HWND old = sys->capture;
    sys->tracking = {};
    sys->capture = nullptr;
    sys->screen->grabPointer(0);
    if (old && findWindow(old))
        SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

BOOL GetCursorPos(POINT* point) {
    user::WindowSystem::Impl* sys = user::currentImpl();
    if (!sys || !point)
        return FALSE;
    *point = POINT{sys->pointer.x, sys->pointer.y};
    return TRUE;
}

short GetKeyState(int virtualKey) {
    user::WindowSystem::Impl* sys = user::currentImpl();
    if (!sys)
        return 0;
    bool down = sys->keysDown.count(static_cast<unsigned>(virtualKey)) != 0;
    switch (static_cast<UINT>(virtualKey)) {
        case VK_SHIFT:
            down = down || (sys->modifiers & display::ModShift);
            break;
        case VK_CONTROL:
            down = down || (sys->modifiers & display::ModControl);
            break;
        case VK_MENU:
            down = down || (sys->modifiers & display::ModAlt);
            break;
        default:
            break;
    }
    return down ? static_cast<short>(0x8000) : 0;
}
