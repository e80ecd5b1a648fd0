// Input routing: screen events become messages for the right window. The
// filtering of input for disabled windows happens here, once: their input is
// dropped, and a click on a blocked window activates the popup that blocks it.
// Caption drags, border resizes and caption-box presses are tracked here
// too, and the capture, the pointer position and the key state kept.
#include "platform/user/input.h"

#include <algorithm>
#include <cstdlib>

#include "platform/user/focus_activation.h"
#include "platform/user/iconic_bars.h"
#include "platform/user/message_queue.h"
#include "platform/user/metrics.h"
#include "platform/user/monitors.h"
#include "platform/user/nonclient.h"
#include "platform/user/painting.h"
#include "platform/user/screen_mirror.h"
#include "platform/user/window.h"
#include "platform/user/window_class.h"
#include "platform/user/window_observer.h"
#include "platform/user/window_pos.h"
#include "platform/user/window_system.h"
#include "platform/user/window_table.h"
#include "platform/user/window_tree.h"

namespace user {
namespace {

constexpr int doubleClickDistance = metric(SM_CXDOUBLECLK);
constexpr int minTrackWidth = metric(SM_CXMINTRACK);
constexpr int minTrackHeight = metric(SM_CYMINTRACK);

// The casts keep the low 16 bits, so a negative coordinate travels as two's complement: (-5, 10)
// becomes 0x000AFFFB. Whoever unpacks it must sign-extend each half.
LPARAM pointParam(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

// Reads the modifiers stored by the latest event. onButtonDown and onButtonUp have already added
// or removed their own button there, so a left press carries MK_LBUTTON and its release does not.
WPARAM mouseKeyState() {
    const InputState& input = inputState();
    WPARAM state = 0;
    if (input.modifiers & display::ModButtonLeft)
        state |= MK_LBUTTON;
    if (input.modifiers & display::ModButtonRight)
        state |= MK_RBUTTON;
    if (input.modifiers & display::ModButtonMiddle)
        state |= MK_MBUTTON;
    if (input.modifiers & display::ModShift)
        state |= MK_SHIFT;
    if (input.modifiers & display::ModControl)
        state |= MK_CONTROL;
    return state;
}

// Descends through the first child in list order that holds the point, and answers with `w` itself
// when the point is on its frame or on no eligible child. A disabled child is passed over, so its
// input falls to a sibling or the parent under it.
Window* deepestChildAt(Window& w, gfx::Point p) {
    const gfx::Point client = clientScreenOrigin(w);
    const gfx::Rect clientRect = gfx::Rect::fromSize(client, layoutOf(w).client.size());
    // Children are clipped to the client area: a child reaching past it cannot be hit on the part
    // outside.
    if (!clientRect.contains(p))
        return &w;
    for (HWND h : w.children()) {
        Window* c = findWindow(h);
        if (!c || !c->visibleStyle() || !c->enabledStyle())
            continue;
        // Child rectangles are relative to the parent's client origin, so they are moved to screen
        // coordinates before the test.
        if (c->rect.translated(client.x, client.y).contains(p))
            return deepestChildAt(*c, p);
    }
    return &w;
}

// Messages of one mouse button: client down, up, double click; non-client
// down, up, double click.
struct ButtonMessages {
    UINT down, up, doubleClick, ncDown, ncUp, ncDoubleClick;
};

ButtonMessages messagesOf(display::MouseButton button) {
    switch (button) {
        case display::MouseButton::Right:
            // The last entry repeats WM_NCRBUTTONDOWN, so the second press of a right double-click
            // on the frame arrives as another plain press.
            return {WM_RBUTTONDOWN,   WM_RBUTTONUP,   WM_RBUTTONDBLCLK,
                    WM_NCRBUTTONDOWN, WM_NCRBUTTONUP, WM_NCRBUTTONDOWN};
        case display::MouseButton::Middle:
            // Zero stands for no message: postMouseMessage posts nothing for the middle button
            // outside the client area.
            return {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, 0, 0, 0};
        case display::MouseButton::Left:
            break;
    }
    return {WM_LBUTTONDOWN,   WM_LBUTTONUP,   WM_LBUTTONDBLCLK,
            WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_NCLBUTTONDBLCLK};
}

unsigned buttonModifier(display::MouseButton button) {
    switch (button) {
        case display::MouseButton::Right:
            return display::ModButtonRight;
        case display::MouseButton::Middle:
            return display::ModButtonMiddle;
        case display::MouseButton::Left:
            break;
    }
    return display::ModButtonLeft;
}

unsigned buttonKey(display::MouseButton button) {
    switch (button) {
        case display::MouseButton::Right:
            return VK_RBUTTON;
        case display::MouseButton::Middle:
            return VK_MBUTTON;
        case display::MouseButton::Left:
            break;
    }
    return VK_LBUTTON;
}

// Where pointer input goes: the capture window, else the window under the
// pointer, with its hit-test code (always HTCLIENT under capture).
struct MouseTarget {
    HWND window = nullptr;
    LRESULT hit = HTNOWHERE;
};

MouseTarget mouseTargetAt(gfx::Point p) {
    InputState& input = inputState();
    // A capture handle whose window is gone does not count; the pointer position then decides. A
    // live capture window gets no WM_NCHITTEST at all.
    if (findWindow(input.capture))
        return {input.capture, HTCLIENT};
    Window* w = windowAtPoint(p);
    if (!w)
        return {};
    // The handle is kept because the WM_NCHITTEST handler may destroy the window, after which `w`
    // must not be used.
    HWND hwnd = w->handle;
    const LRESULT hit = SendMessage(hwnd, WM_NCHITTEST, 0, pointParam(p.x, p.y));
    if (!findWindow(hwnd))
        return {};
    return {hwnd, hit};
}

// The enabled window that blocks a disabled top-level: the popup last active
// of its disabled owners, as a modal dialog blocks the frame and every
// modeless dialog the frame owns. Null when none does.
HWND blockerOf(Window& top) {
    // Say modeless dialog D and modal dialog M are both owned by frame F, and D and F are
    // disabled. D offers no other popup, so the walk goes on to F, whose last active popup M is
    // enabled and is returned. An enabled owner ends the walk.
    for (Window* o = &top; o && !o->enabledStyle(); o = findWindow(o->owner())) {
        HWND popup = GetLastActivePopup(o->handle);
        if (popup && popup != o->handle && IsWindowEnabled(popup))
            return popup;
    }
    return nullptr;
}

// The blocking rule: input for a disabled window is dropped; a click on it
// activates the window that blocks it and brings it to the top, on the screen
// too, where another client may have raised the clicked window over it.
bool isBlocked(Window& w, UINT buttonDown) {
    // A zero `buttonDown` marks a move or a release, which is dropped without activating anything;
    // a press passes its down message.
    if (isReallyEnabled(w))
        return false;
    if (buttonDown) {
        if (HWND popup = blockerOf(*topLevelOf(w))) {
            activateWindow(popup, ActivationCause::Click);
            // Activation sends messages that may destroy the blocker, so it is looked up again
            // before it is raised.
            if (Window* blocker = findWindow(popup)) {
                bringToTop(*blocker);
                flushScreenState();
                screen().raise(windowIdOf(popup));
            }
        }
    }
    return true;
}

// Client messages carry client coordinates and the key state; non-client ones carry screen
// coordinates and the hit code. With the client origin at (100, 50), a pointer at (110, 70) is
// posted as (10, 20) in the client case. Under capture the hit is HTCLIENT even outside the
// window, so the coordinates may be negative.
void postMouseMessage(HWND hwnd, LRESULT hit, UINT clientMessage, UINT ncMessage, gfx::Point p) {
    if (hit == HTCLIENT) {
        POINT c{p.x, p.y};
        ScreenToClient(hwnd, &c);
        postInput(hwnd, clientMessage, mouseKeyState(), pointParam(c.x, c.y));
    } else if (ncMessage && hit != HTNOWHERE && hit != HTERROR) {
        postInput(hwnd, ncMessage, static_cast<WPARAM>(hit), pointParam(p.x, p.y));
    }
}

// Activates the window that takes a click, unless it asks not to be; false
// when the click itself is to be eaten.
bool activateOnClick(HWND hwnd, LRESULT hit, UINT message) {
    // `hwnd` must be a live window, since the result is used without a test; onButtonDown looks it
    // up just before the call.
    Window* w = findWindow(hwnd);
    HWND top = topLevelOf(*w)->handle;
    if (focusState().active == top)
        return true;
    // The answer decides two things separately: whether to activate, and whether the click goes
    // on. MA_NOACTIVATE lets the click through without activation, while MA_ACTIVATEANDEAT
    // activates and swallows it. A window that is already active is not asked.
    const LRESULT answer =
        SendMessage(hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                    MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(message)));
    if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT)
        activateWindow(top, ActivationCause::Click);
    return answer != MA_ACTIVATEANDEAT && answer != MA_NOACTIVATEANDEAT;
}

// The second press must match the first in window and button, and be close enough in time and on
// both axes. Limits are inclusive, so a press exactly at the distance limit still counts.
bool isDoubleClick(HWND hwnd, const display::Event& e) {
    const auto& last = inputState().lastClick;
    return last.valid && last.window == hwnd && last.button == e.button &&
           e.time - last.time <= doubleClickMilliseconds &&
           std::abs(e.position.x - last.position.x) <= doubleClickDistance &&
           std::abs(e.position.y - last.position.y) <= doubleClickDistance;
}

// --- pointer tracking (caption drag, border resize, caption box press)

gfx::Rect trackedRect(const PointerTracking& t, gfx::Point p) {
    // Offsets are taken from where the drag began, not from the last move, so size limits do not
    // add up: after dragging past the minimum and back, the border is under the pointer again. A
    // start at (100, 100) and a pointer at (130, 90) give 30 and -10.
    const int dx = p.x - t.start.x;
    const int dy = p.y - t.start.y;
    if (t.kind == PointerTracking::Kind::Move)
        return t.startRect.translated(dx, dy);
    return resizedRect(t.startRect, t.hit, dx, dy);
}

// The box of a state the window is already in restores it. An iconic title bar depends on this, as
// its restore box reports HTMINBUTTON. Codes other than the three boxes give 0.
WPARAM boxCommand(const Window& w, LRESULT hit) {
    switch (hit) {
        case HTCLOSE:
            return SC_CLOSE;
        case HTMINBUTTON:
            return (w.style & WS_MINIMIZE) ? SC_RESTORE : SC_MINIMIZE;
        case HTMAXBUTTON:
            return (w.style & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE;
        default:
            return 0;
    }
}

bool boxUnderPointer(Window& w, LRESULT box, gfx::Point p) {
    // The hit test works in window coordinates, so the window's screen origin is subtracted from
    // the pointer position.
    const gfx::Point origin = windowScreenOrigin(w);
    return hitTestNonClient(layoutOf(w), w.style, {p.x - origin.x, p.y - origin.y}) == box;
}

void trackPointerMove(gfx::Point p) {
    InputState& input = inputState();
    PointerTracking& t = input.tracking;
    Window* w = findWindow(t.window);
    // The window can vanish during a drag; tracking is then dropped, so that later pointer events
    // are routed normally again.
    if (!w) {
        t = {};
        return;
    }
    if (t.kind == PointerTracking::Kind::CaptionBox) {
        const bool inside = boxUnderPointer(*w, t.hit, p);
        // The frame is repainted just when the pointer crosses the edge of the box, not on each
        // move.
        if (inside != t.boxPressed) {
            t.boxPressed = inside;
            paintFrameNow(*w);
        }
        return;
    }
    setWindowRect(*w, trackedRect(t, p), SWP_NOZORDER | SWP_NOACTIVATE);
}

void trackButtonUp(gfx::Point p) {
    InputState& input = inputState();
    // A copy is taken because ReleaseCapture also resets the tracking and sends WM_CAPTURECHANGED,
    // while the rest of this function still needs the old values.
    const PointerTracking t = input.tracking;
    input.tracking = {};
    ReleaseCapture();
    Window* w = findWindow(t.window);
    if (!w)
        return;
    if (t.kind == PointerTracking::Kind::CaptionBox) {
        paintFrameNow(*w);
        // The command is posted if the button comes up over the same box. Sliding off before
        // releasing therefore cancels the press.
        if (boxUnderPointer(*w, t.hit, p))
            postInput(t.window, WM_SYSCOMMAND, boxCommand(*w, t.hit), pointParam(p.x, p.y));
        return;
    }
    // The release point may differ from the last move seen, so the rectangle is set once more
    // before WM_EXITSIZEMOVE closes the sequence that beginMoveSize opened.
    setWindowRect(*w, trackedRect(t, p), SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessage(t.window, WM_EXITSIZEMOVE, 0, 0);
}

bool tracking() {
    return inputState().tracking.kind != PointerTracking::Kind::None;
}

// Codes that name no border or corner, such as the caption, give Move. beginMoveSize relies on
// this to tell a drag from a resize.
display::MoveResize moveResizeOf(LRESULT hit) {
    switch (hit) {
        case HTLEFT:
            return display::MoveResize::SizeLeft;
        case HTRIGHT:
            return display::MoveResize::SizeRight;
        case HTTOP:
            return display::MoveResize::SizeTop;
        case HTBOTTOM:
            return display::MoveResize::SizeBottom;
        case HTTOPLEFT:
            return display::MoveResize::SizeTopLeft;
        case HTTOPRIGHT:
            return display::MoveResize::SizeTopRight;
        case HTBOTTOMLEFT:
            return display::MoveResize::SizeBottomLeft;
        case HTBOTTOMRIGHT:
            return display::MoveResize::SizeBottomRight;
        default:
            return display::MoveResize::Move;
    }
}

// --- one function per screen event

void onPointerMove(const display::Event& e) {
    InputState& input = inputState();
    // Position and modifiers are stored before routing, so GetCursorPos and GetKeyState are up to
    // date in the handlers called below. The button functions do the same.
    input.pointer = e.position;
    input.modifiers = e.modifiers;
    // While a drag or box press is tracked, moves feed the tracking and no window gets a mouse
    // message for them.
    if (tracking()) {
        trackPointerMove(e.position);
        return;
    }
    const MouseTarget target = mouseTargetAt(e.position);
    Window* w = findWindow(target.window);
    if (!w || isBlocked(*w, 0))
        return;
    SendMessage(target.window, WM_SETCURSOR, reinterpret_cast<WPARAM>(target.window),
                MAKELPARAM(static_cast<WORD>(target.hit), static_cast<WORD>(WM_MOUSEMOVE)));
    // WM_SETCURSOR is sent and runs window code at once, so the target may be gone before the move
    // can be posted.
    if (findWindow(target.window))
        postMouseMessage(target.window, target.hit, WM_MOUSEMOVE, WM_NCMOUSEMOVE, e.position);
}

void onButtonDown(const display::Event& e) {
    InputState& input = inputState();
    input.pointer = e.position;
    // The pressed button is added whatever the event's modifiers say, so that the down message
    // reports its own button as held.
    input.modifiers = e.modifiers | buttonModifier(e.button);
    input.keysDown.insert(buttonKey(e.button));
    // A press during tracking is recorded in the key state above but goes to no window.
    if (tracking())
        return;
    const ButtonMessages messages = messagesOf(e.button);
    MouseTarget target = mouseTargetAt(e.position);
    Window* w = findWindow(target.window);
    if (!w || isBlocked(*w, messages.down))
        return;
    // The steps run in a fixed order: blocking, activation, cursor, then the click itself.
    // Activation and WM_SETCURSOR both run window code, so the target is looked up again after
    // each.
    if (!activateOnClick(target.window, target.hit, messages.down) ||
        !(w = findWindow(target.window)))
        return;
    SendMessage(target.window, WM_SETCURSOR, reinterpret_cast<WPARAM>(target.window),
                MAKELPARAM(static_cast<WORD>(target.hit), static_cast<WORD>(messages.down)));
    if (!(w = findWindow(target.window)))
        return;
    const bool doubleClick = isDoubleClick(target.window, e);
    // A double click is stored as not valid, so it cannot be the first half of another one. Four
    // quick presses come out as down, double, down, double.
    input.lastClick = {target.window, e.time, e.position, e.button, !doubleClick};
    UINT client = messages.down;
    UINT nonClient = messages.ncDown;
    if (doubleClick) {
        // A class without CS_DBLCLKS gets the second press as an ordinary down message. On the
        // frame the double-click message is used whatever the class style.
        if (w->windowClass->style & CS_DBLCLKS)
            client = messages.doubleClick;
        nonClient = messages.ncDoubleClick;
    }
    postMouseMessage(target.window, target.hit, client, nonClient, e.position);
}

void onButtonUp(const display::Event& e) {
    InputState& input = inputState();
    input.pointer = e.position;
    input.modifiers = e.modifiers & ~buttonModifier(e.button);
    input.keysDown.erase(buttonKey(e.button));
    if (tracking()) {
        // The left button alone ends tracking; the release of another button is recorded and
        // otherwise swallowed.
        if (e.button == display::MouseButton::Left)
            trackButtonUp(e.position);
        return;
    }
    const ButtonMessages messages = messagesOf(e.button);
    const MouseTarget target = mouseTargetAt(e.position);
    Window* w = findWindow(target.window);
    if (!w || isBlocked(*w, 0))
        return;
    postMouseMessage(target.window, target.hit, messages.up, messages.ncUp, e.position);
}

void onKey(const display::Event& e) {
    InputState& input = inputState();
    input.modifiers = e.modifiers;
    const bool down = e.type == display::EventType::KeyDown;
    if (down)
        input.keysDown.insert(e.virtualKey);
    else
        input.keysDown.erase(e.virtualKey);
    const FocusState& focus = focusState();
    // With no live focus window the key goes to the active window, so keys still arrive when
    // nothing has the focus.
    HWND target = findWindow(focus.focus) ? focus.focus : focus.active;
    Window* w = findWindow(target);
    if (!w || !isReallyEnabled(*w))
        return;
    const bool alt = (e.modifiers & display::ModAlt) != 0;
    const bool system = alt || e.virtualKey == VK_F10 || e.virtualKey == VK_MENU;
    // The low bits hold a repeat count of 1, bit 29 says Alt is held, bit 30 that the key was down
    // before, bit 31 that it is released. A first press with Alt gives 0x20000001, a release
    // without Alt 0xC0000001.
    LPARAM lParam = 1;
    if (alt)
        lParam |= LPARAM{1} << 29;
    if (!down || e.repeat)
        lParam |= LPARAM{1} << 30;
    // The bit passes through an unsigned 32-bit value, so where LPARAM is 64 bits wide it gets bit
    // 31 alone, with no sign extension above it.
    if (!down)
        lParam |= static_cast<LPARAM>(static_cast<std::uint32_t>(1u << 31));
    UINT message;
    if (down)
        message = system ? WM_SYSKEYDOWN : WM_KEYDOWN;
    else
        message = system ? WM_SYSKEYUP : WM_KEYUP;
    postInput(target, message, e.virtualKey, lParam);
    // This must directly follow postInput: the time is read from the back of the input queue,
    // which is taken to be the key message just posted.
    if (down && e.character)
        rememberCharacter(target, lParam, messageQueue().input.back().time, e.character, alt);
}

void onCloseRequest(const display::Event& e) {
    Window* w = findWindow(handleOfWindowId(e.window));
    if (!w || !isReallyEnabled(*w))
        return;
    // The request is posted as a system command rather than closing anything here, so the window
    // can still decide. A disabled window, such as one behind a modal dialog, has already been
    // passed over.
    postInput(w->handle, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void onConfigured(const display::Event& e) {
    Window* w = findWindow(handleOfWindowId(e.window));
    if (!w || w->parent)
        return;
    // The screen already shows this rectangle: do not tell it back. A size
    // beyond the largest a window may have (whatever the server or another
    // client claims) is taken as that largest, and told back.
    if (auto& pushed = w->topLevel()->pushed)
        pushed->rect = e.rect;
    // Left and top are kept and just the far edges are pulled in. If the largest width were 4000,
    // a left of 10 and a width of 5000 would give a right edge of 4010, and the difference from
    // `e.rect` triggers the push below.
    gfx::Rect rect = e.rect;
    rect.right = rect.left + std::min(rect.width(), GetSystemMetrics(SM_CXMAXTRACK));
    rect.bottom = rect.top + std::min(rect.height(), GetSystemMetrics(SM_CYMAXTRACK));
    // setWindowRect may lead to the window's destruction, so the handle is kept for looking it up
    // again.
    const HWND hwnd = w->handle;
    setWindowRect(*w, rect, SWP_NOZORDER | SWP_NOACTIVATE);
    // The window may have that size already: the screen is told it all the same.
    if (rect != e.rect)
        if (Window* again = findWindow(hwnd))
            pushState(*again);
}

// Its native window was destroyed from outside: the window goes as
// DestroyWindow makes it go, so losing the frame ends the program as closing
// it does.
void onNativeDestroyed(const display::Event& e) {
    if (HWND hwnd = handleOfWindowId(e.window))
        DestroyWindow(hwnd);
}

void onShowChanged(const display::Event& e) {
    Window* w = findWindow(handleOfWindowId(e.window));
    if (!w || w->parent)
        return;
    // The new state is noted as already on the screen before ShowWindow runs, as onConfigured does
    // with the rectangle.
    if (auto& pushed = w->topLevel()->pushed)
        pushed->show = e.show;
    switch (e.show) {
        case display::ShowState::Minimized:
            ShowWindow(w->handle, SW_MINIMIZE);
            break;
        case display::ShowState::Maximized:
            ShowWindow(w->handle, SW_SHOWMAXIMIZED);
            break;
        case display::ShowState::Normal:
            ShowWindow(w->handle, SW_RESTORE);
            break;
    }
}

void onFocusIn(const display::Event& e) {
    Window* w = findWindow(handleOfWindowId(e.window));
    if (!w)
        return;
    // A disabled window takes no focus: it goes to the window that blocks it.
    const HWND target = w->enabledStyle() ? w->handle : blockerOf(*w);
    // `target` is null when nothing blocks a disabled window; activation then stays as it was.
    if (target && IsWindowEnabled(target))
        activateWindow(target, ActivationCause::Programmatic);
}

void onFocusOut(const display::Event& e) {
    FocusState& focus = focusState();
    HWND hwnd = handleOfWindowId(e.window);
    // A focus loss for a window that is no longer the active one is ignored. Activation may
    // already have moved to another window of the program, and a late event must not clear it.
    if (!hwnd || focus.active != hwnd)
        return;
    // Both handles are cleared before their messages go out, so a handler that activates or
    // focuses a window is not overruled afterwards. The order matches an ordinary deactivation:
    // focus, frame, then WM_ACTIVATE with no successor.
    focus.active = nullptr;
    notifyWindowChange(WindowChange::Activation, nullptr);
    if (focus.focus && (focus.focus == hwnd || IsChild(hwnd, focus.focus))) {
        HWND old = focus.focus;
        focus.focus = nullptr;
        notifyWindowChange(WindowChange::Focus, nullptr);
        SendMessage(old, WM_KILLFOCUS, 0, 0);
    }
    SendMessage(hwnd, WM_NCACTIVATE, FALSE, 0);
    SendMessage(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
}

void onExposed(const display::Event& e) {
    if (Window* w = findWindow(handleOfWindowId(e.window)))
        invalidateWindowArea(*w, e.rect);
}

}  // namespace

// Moves the edges named by `hit` and keeps the opposite ones fixed; a corner matches one
// horizontal and one vertical test. The minimum size stops the moving edge: with left 100, right
// 300 and a minimum width of 120, a `dx` of 150 gives a left of min(250, 180), so 180. Other codes
// return the rectangle unchanged.
gfx::Rect resizedRect(const gfx::Rect& rect, LRESULT hit, int dx, int dy) {
    gfx::Rect r = rect;
    const LRESULT h = hit;
    if (h == HTLEFT || h == HTTOPLEFT || h == HTBOTTOMLEFT)
        r.left = std::min(r.left + dx, r.right - minTrackWidth);
    if (h == HTRIGHT || h == HTTOPRIGHT || h == HTBOTTOMRIGHT)
        r.right = std::max(r.right + dx, r.left + minTrackWidth);
    if (h == HTTOP || h == HTTOPLEFT || h == HTTOPRIGHT)
        r.top = std::min(r.top + dy, r.bottom - minTrackHeight);
    if (h == HTBOTTOM || h == HTBOTTOMLEFT || h == HTBOTTOMRIGHT)
        r.bottom = std::max(r.bottom + dy, r.top + minTrackHeight);
    return r;
}

Window* windowAtPoint(gfx::Point p) {
    // `below` limits the search to windows under that stack level. It starts above the whole stack
    // and drops to the level of each minimised window that shows no bar, so the pointer reaches
    // what lies beneath it.
    std::size_t below = topLevelsBottomUp().size();
    while (Window* w = topLevelAt(p, below)) {
        if (!(w->style & WS_MINIMIZE))
            return deepestChildAt(*w, p);
        if (showsIconicBar(*w))
            return w;  // all frame and caption
        below = stackLevel(*w);
    }
    return nullptr;
}

void routeEvent(const display::Event& e) {
    InputState& input = inputState();
    // Pointer, button and key events alone count as user input. The time is stored before routing,
    // so code run by the event already sees it.
    switch (e.type) {
        case display::EventType::PointerMove:
        case display::EventType::ButtonDown:
        case display::EventType::ButtonUp:
        case display::EventType::KeyDown:
        case display::EventType::KeyUp:
            input.lastInputTime = e.time;
            break;
        default:
            break;
    }
    switch (e.type) {
        case display::EventType::PointerMove:
            onPointerMove(e);
            break;
        case display::EventType::ButtonDown:
            onButtonDown(e);
            break;
        case display::EventType::ButtonUp:
            onButtonUp(e);
            break;
        case display::EventType::KeyDown:
        case display::EventType::KeyUp:
            onKey(e);
            break;
        case display::EventType::CloseRequest:
            onCloseRequest(e);
            break;
        case display::EventType::Configured:
            onConfigured(e);
            break;
        case display::EventType::ShowChanged:
            onShowChanged(e);
            break;
        case display::EventType::FocusIn:
            onFocusIn(e);
            break;
        case display::EventType::FocusOut:
            onFocusOut(e);
            break;
        case display::EventType::Exposed:
            onExposed(e);
            break;
        case display::EventType::MonitorsChanged:
            // The monitor list is replaced first, because the iconic bars are then placed by the
            // work areas of the monitors.
            monitors().list = screen().monitors();
            keepIconicBarsInWorkAreas();
            break;
        case display::EventType::DescriptorReady:
            descriptorReady();
            break;
        case display::EventType::Destroyed:
            onNativeDestroyed(e);
            break;
    }
}

void beginMoveSize(Window& w, LRESULT hit) {
    InputState& input = inputState();
    // A maximised window is neither moved nor resized from its frame.
    if (w.style & WS_MAXIMIZE)
        return;
    const display::MoveResize how = moveResizeOf(hit);
    flushScreenState();
    // When the screen accepts the drag it runs it by itself, and no tracking starts here. A child
    // window, or a refusal by the screen, falls through to the tracking below.
    if (!w.parent && screen().beginMoveResize(windowIdOf(w.handle), how, input.pointer))
        return;
    HWND hwnd = w.handle;
    SendMessage(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    Window* again = findWindow(hwnd);
    if (!again)
        return;
    // SetCapture throws away tracking that belongs to another window, so the new tracking is
    // stored after it. The start rectangle comes from `again`, as the WM_ENTERSIZEMOVE handler may
    // have moved the window.
    SetCapture(hwnd);
    input.tracking = PointerTracking{how == display::MoveResize::Move ? PointerTracking::Kind::Move
                                                                      : PointerTracking::Kind::Size,
                                     hwnd,
                                     hit,
                                     input.pointer,
                                     again->rect,
                                     false};
}

// The box starts out pressed, so a first move that stays inside it changes nothing. The frame is
// painted at once to show the press instead of waiting for that move.
void beginCaptionBoxPress(Window& w, LRESULT hit) {
    InputState& input = inputState();
    SetCapture(w.handle);
    input.tracking = PointerTracking{
        PointerTracking::Kind::CaptionBox, w.handle, hit, input.pointer, w.rect, true};
    paintFrameNow(w);
}

void forgetWindowInInput(const Window& window) {
    InputState& input = inputState();
    HWND hwnd = window.handle;
    // The capture is cleared directly, without ReleaseCapture, so the window being destroyed is
    // sent no WM_CAPTURECHANGED. The pointer grab still has to be given back.
    if (input.capture == hwnd) {
        input.capture = nullptr;
        screen().grabPointer(0);
    }
    if (input.tracking.window == hwnd)
        input.tracking = PointerTracking{};
    if (input.lastClick.window == hwnd)
        input.lastClick = {};
}

// Ends a drag or box press without applying it: no command is posted, and a dragged window stays
// where the last move put it.
void cancelPointerTracking() {
    InputState& input = inputState();
    if (input.tracking.kind == PointerTracking::Kind::None)
        return;
    HWND hwnd = input.tracking.window;
    input.tracking = {};
    // The capture may have passed to another window in the meantime, which must keep it.
    if (input.capture == hwnd)
        ReleaseCapture();
    if (Window* w = findWindow(hwnd))
        paintFrameNow(*w);
}

}  // namespace user

using user::findWindow;
using user::Window;

HWND SetCapture(HWND hwnd) {
    Window* w = findWindow(hwnd);
    if (!w)
        return nullptr;
    user::InputState* sys = &user::inputState();
    HWND old = sys->capture;
    // Tracking belongs to the window holding the capture, so a capture taken by another window
    // ends it. Taking it again for the tracked window leaves the tracking alone.
    if (sys->tracking.kind != user::PointerTracking::Kind::None && sys->tracking.window != hwnd)
        sys->tracking = {};
    sys->capture = hwnd;
    user::flushScreenState();
    // The grab is made on the top-level's screen window even when a child takes the capture;
    // mouseTargetAt then directs the input to the child.
    user::screen().grabPointer(user::windowIdOf(user::topLevelOf(*w)->handle));
    // The previous holder is told who took over, but not when it is the same window asking again.
    if (old && old != hwnd && findWindow(old))
        SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

HWND GetCapture() {
    return user::WindowSystem::current() ? user::inputState().capture : nullptr;
}

// Also ends any tracking, and returns TRUE even when no window had the capture.
BOOL ReleaseCapture() {
    if (!user::WindowSystem::current())
        return FALSE;
    user::InputState* sys = &user::inputState();
    HWND old = sys->capture;
    sys->tracking = {};
    // Cleared before WM_CAPTURECHANGED is sent, so a handler that calls ReleaseCapture again finds
    // no holder and the message does not repeat.
    sys->capture = nullptr;
    user::screen().grabPointer(0);
    if (old && findWindow(old))
        SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

BOOL GetCursorPos(POINT* point) {
    if (!user::WindowSystem::current() || !point)
        return FALSE;
    const user::InputState* sys = &user::inputState();
    *point = POINT{sys->pointer.x, sys->pointer.y};
    return TRUE;
}

// Reports just the held state, in the top bit: a held key gives 0x8000 as a short, which is
// negative, so a test for less than zero works. The toggle bit stays 0.
short GetKeyState(int virtualKey) {
    if (!user::WindowSystem::current())
        return 0;
    const user::InputState* sys = &user::inputState();
    bool down = sys->keysDown.count(static_cast<unsigned>(virtualKey)) != 0;
    // For these keys the modifiers of the latest input event count as well, which covers a key
    // whose press was not delivered here.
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

HCURSOR SetCursor(HCURSOR cursor) {
    if (!user::WindowSystem::current())
        return nullptr;
    user::InputState& input = user::inputState();
    HCURSOR old = input.cursor;
    input.cursor = cursor;
    // A cursor with no stock shape is still recorded and returned by the next call, but the screen
    // keeps the shape it had.
    if (const std::optional<display::Cursor> shape = user::stockCursorShape(cursor))
        user::screen().setCursor(*shape);
    return old;
}
