// The default window procedure: one small function per message it handles,
// and a dispatcher that only routes.
#include <algorithm>
#include <cstring>

#include "platform/user/gdi.h"
#include "platform/user/iconic_bars.h"
#include "platform/user/input.h"
#include "platform/user/message_queue.h"
#include "platform/user/painting.h"
#include "platform/user/screen_mirror.h"
#include "platform/user/system_menu.h"
#include "platform/user/window.h"
#include "platform/user/window_class.h"
#include "platform/user/window_observer.h"
#include "platform/user/window_table.h"
#include "platform/user/window_tree.h"

namespace user {
namespace {

// The edges run from WMSZ_LEFT (1) to WMSZ_BOTTOMRIGHT (8) in the same order as the hit codes
// HTLEFT (10) to HTBOTTOMRIGHT (17), so adding or taking away 9 converts between them.
constexpr UINT sizeEdgeMask = 0x000F;  // the WMSZ_ edge in the low bits of SC_SIZE
constexpr LRESULT firstSizingHit = HTLEFT;
constexpr LRESULT lastSizingHit = HTBOTTOMRIGHT;

LRESULT onNcHitTest(Window& w, LPARAM lParam) {
    // The message carries screen coordinates and the layout is relative to the window: with the
    // origin at 100,50 a pointer at 103,60 is tested as 3,10.
    const gfx::Point origin = windowScreenOrigin(w);
    const gfx::Point p{GET_X_LPARAM(lParam) - origin.x, GET_Y_LPARAM(lParam) - origin.y};
    return hitTestNonClient(layoutOf(w), w.style, p);
}

LRESULT onNcActivate(Window& w, WPARAM wParam) {
    // Recorded even when the window is hidden, so that the state is right whenever the caption is
    // next painted.
    w.captionActive = wParam != 0;
    if (isReallyVisible(w))
        paintCaptionNow(w);
    return TRUE;
}

LRESULT onActivate(HWND hwnd, WPARAM wParam) {
    // The high word is set for a minimized window, which does not get the focus when it is
    // activated.
    if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam))
        SetFocus(hwnd);
    return 0;
}

LRESULT onMouseActivate(Window& w, WPARAM wParam, LPARAM lParam) {
    // The parent is asked first, and its own default asks its parent in turn, so the question
    // climbs the chain. The first nonzero answer wins, and MA_ACTIVATE holds when nobody objects.
    if (w.parent) {
        if (const LRESULT answer = SendMessage(w.parent, WM_MOUSEACTIVATE, wParam, lParam))
            return answer;
    }
    return MA_ACTIVATE;
}

// The class's cursor over the client area, the double arrows over the
// sizing borders and corners, the arrow over the rest of the frame.
LRESULT onSetCursor(Window& w, WPARAM wParam, LPARAM lParam) {
    if (w.parent && SendMessage(w.parent, WM_SETCURSOR, wParam, lParam))
        return TRUE;
    // The hit code is the low word taken as signed, since codes such as HTTRANSPARENT (-1) are
    // negative.
    const auto hit =
        static_cast<LRESULT>(static_cast<short>(LOWORD(static_cast<UINT_PTR>(lParam))));
    const char* stock = IDC_ARROW;
    switch (hit) {
        case HTCLIENT:
            SetCursor(w.windowClass->cursor);
            return TRUE;
        case HTLEFT:
        case HTRIGHT:
            stock = IDC_SIZEWE;
            break;
        case HTTOP:
        case HTBOTTOM:
            stock = IDC_SIZENS;
            break;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT:
            stock = IDC_SIZENWSE;
            break;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT:
            stock = IDC_SIZENESW;
            break;
        default:
            break;
    }
    SetCursor(LoadCursor(nullptr, stock));
    // FALSE for the plain arrow, although it has been set: a child that asked its parent then goes
    // on to choose its own cursor.
    return stock != IDC_ARROW;
}

LRESULT onEraseBackground(Window& w, WPARAM wParam) {
    HBRUSH brush = w.windowClass->background;
    bool isNull = false;
    brushColor(brush, &isNull);
    // A class with a null brush leaves the background alone, and 0 tells the sender that nothing
    // was erased.
    if (isNull)
        return 0;
    RECT client;
    GetClientRect(w.handle, &client);
    FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
    return 1;
}

LRESULT onPaint(HWND hwnd) {
    PAINTSTRUCT ps;
    // The empty paint validates the update region. Without it the window would stay invalid and
    // WM_PAINT would keep coming.
    if (BeginPaint(hwnd, &ps))
        EndPaint(hwnd, &ps);
    return 0;
}

LRESULT onSetText(Window& w, LPARAM lParam) {
    const char* text = reinterpret_cast<const char*>(lParam);
    // Null text counts as empty. The text is stored before the notification, so an observer that
    // reads it back gets the new one.
    w.text = text ? text : "";
    notifyWindowChange(WindowChange::Text, w.handle);
    // A child window stops here: it has no title to pass on, and repainting a changed caption is
    // left to the control's own procedure.
    if (w.parent)
        return TRUE;
    w.topLevel()->titleChanged = true;
    pushState(w);
    if (!layoutOf(w).caption.isEmpty() && isReallyVisible(w))
        paintFrameNow(w);
    return TRUE;
}

LRESULT onGetText(const Window& w, WPARAM wParam, LPARAM lParam) {
    char* buffer = reinterpret_cast<char*>(lParam);
    if (!buffer || wParam == 0)
        return 0;
    // The size in wParam includes the terminator: "Cancel" with a size of 4 copies 3 characters,
    // "Can", adds the zero and returns 3. The check for a size of 0 above keeps the subtraction
    // from wrapping round.
    const std::size_t n = std::min<std::size_t>(w.text.size(), wParam - 1);
    std::memcpy(buffer, w.text.data(), n);
    buffer[n] = '\0';
    return static_cast<LRESULT>(n);
}

// The screen point a pointer message carries.
gfx::Point pointOf(LPARAM lParam) {
    return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

LRESULT onSysCommand(Window& w, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = w.handle;
    // The low four bits are not part of the command. SC_MOVE | HTCAPTION is 0xF012, which splits
    // into 0xF010 (SC_MOVE) and the detail 2.
    const WPARAM command = wParam & 0xFFF0;
    // The low bits say who asked: none for the keyboard (the menu, Alt+Space),
    // the hit-test code or the sizing edge for the pointer.
    const WPARAM pointerDetail = wParam & sizeEdgeMask;
    switch (command) {
        case SC_CLOSE:
            // Sent as a message and not carried out directly, so the window's procedure can ask
            // the user or refuse. The default for WM_CLOSE is what destroys it.
            SendMessage(hwnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(hwnd, SW_SHOWMAXIMIZED);
            break;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            break;
        case SC_MOVE:
            if (pointerDetail)
                beginMoveSize(w, HTCAPTION);
            else
                trackKeyboardMoveSize(hwnd, KeyboardTracking::Move);
            break;
        case SC_SIZE:
            // Turns the edge back into a hit code: edge 8 gives 10 - 1 + 8 = 17, HTBOTTOMRIGHT.
            // With no edge the keyboard picks the direction.
            if (pointerDetail)
                beginMoveSize(w, firstSizingHit - 1 + static_cast<LRESULT>(pointerDetail));
            else
                trackKeyboardMoveSize(hwnd, KeyboardTracking::Size);
            break;
        case SC_KEYMENU:
            // Alt+Space; other letters would open a menu bar, which no window has.
            if (lParam == ' ')
                trackSystemMenu(hwnd, MenuOpening::Keyboard, {});
            break;
        case SC_MOUSEMENU:
            trackSystemMenu(hwnd, MenuOpening::IconClick, pointOf(lParam));
            break;
        default:
            break;
    }
    return 0;
}

bool boxEnabled(const Window& w, LRESULT hit) {
    switch (hit) {
        case HTCLOSE:
            return true;
        case HTMINBUTTON:
            // A minimized window answers on this box even when it lacks WS_MINIMIZEBOX.
            return (w.style & (WS_MINIMIZEBOX | WS_MINIMIZE)) != 0;
        case HTMAXBUTTON:
            return (w.style & WS_MAXIMIZEBOX) != 0;
        default:
            return false;
    }
}

LRESULT onNcLButtonDown(Window& w, WPARAM hit, LPARAM lParam) {
    const auto h = static_cast<LRESULT>(hit);
    // This empty branch must come before the general caption branch, or a press on an iconic bar
    // would start a move. onNcLButtonUp does the restore.
    if (h == HTCAPTION && showsIconicBar(w)) {
        // An iconic title bar restores when the click ends on it.
    } else if (h == HTCAPTION) {
        SendMessage(w.handle, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
    } else if (h >= firstSizingHit && h <= lastSizingHit) {
        // The hit code becomes an edge from 1 to 8, never 0, because onSysCommand reads 0 as a
        // request from the keyboard: HTTOP (12) gives 12 - 10 + 1 = 3, WMSZ_TOP.
        SendMessage(w.handle, WM_SYSCOMMAND, SC_SIZE + static_cast<WPARAM>(h - firstSizingHit + 1),
                    lParam);
    } else if (h == HTSYSMENU) {
        SendMessage(w.handle, WM_SYSCOMMAND, SC_MOUSEMENU | HTSYSMENU, lParam);
    } else if (boxEnabled(w, h)) {
        beginCaptionBoxPress(w, h);
    }
    return 0;
}

LRESULT onNcLButtonUp(Window& w, WPARAM hit) {
    if (static_cast<LRESULT>(hit) == HTCAPTION && showsIconicBar(w))
        SendMessage(w.handle, WM_SYSCOMMAND, SC_RESTORE, 0);
    return 0;
}

// A right click on the caption or its icon opens the window menu at the pointer.
LRESULT onNcRButtonUp(Window& w, WPARAM hit, LPARAM lParam) {
    const auto h = static_cast<LRESULT>(hit);
    if (h == HTCAPTION || h == HTSYSMENU)
        trackSystemMenu(w.handle, MenuOpening::AtPointer, pointOf(lParam));
    return 0;
}

// A second click on a caption box within the double-click time presses it
// again, as the first one did.
LRESULT onNcLButtonDoubleClick(Window& w, WPARAM hit) {
    const auto h = static_cast<LRESULT>(hit);
    // The caption toggles between maximized and restored only if the window has a maximize box.
    // Otherwise a double click on it falls through the other tests and does nothing.
    if (h == HTCAPTION && (w.style & WS_MAXIMIZEBOX)) {
        SendMessage(w.handle, WM_SYSCOMMAND, (w.style & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE, 0);
    } else if (h == HTSYSMENU) {
        SendMessage(w.handle, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (boxEnabled(w, h)) {
        beginCaptionBoxPress(w, h);
    }
    return 0;
}

LRESULT onSysKeyDown(Window& w, WPARAM key, LPARAM lParam) {
    // Bit 29 of a key message tells that Alt is held. A system key can also arrive without it,
    // when no window has the focus.
    const bool alt = (static_cast<UINT_PTR>(lParam) & (1u << 29)) != 0;
    // The key goes to the focused window, often a control, so the close is sent to the top-level
    // window that holds it.
    if (alt && key == VK_F4)
        SendMessage(topLevelOf(w)->handle, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
}

// Alt+Space, from whichever window has the focus, is the top-level window's menu.
LRESULT onSysChar(Window& w, WPARAM character, LPARAM lParam) {
    const bool alt = (static_cast<UINT_PTR>(lParam) & (1u << 29)) != 0;
    // The space in lParam is what the SC_KEYMENU case looks for before it opens the menu.
    if (alt && character == ' ')
        SendMessage(topLevelOf(w)->handle, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    return 0;
}

LRESULT onWindowPosChanged(Window& w, LPARAM lParam) {
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
    HWND hwnd = w.handle;
    // Copied before any message is sent, because a WM_MOVE handler may destroy the window and `w`
    // with it.
    const gfx::Rect client = layoutOf(w).client;
    if (!pos || !(pos->flags & SWP_NOMOVE)) {
        // The position of the client area: a window at 100,50 whose client area starts at 4,23
        // reports 104,73. A negative coordinate survives the cast as 16 bits and must be read back
        // as signed.
        SendMessage(hwnd, WM_MOVE, 0,
                    MAKELPARAM(static_cast<WORD>(w.rect.left + client.left),
                               static_cast<WORD>(w.rect.top + client.top)));
    }
    // Looked up again by handle, since `w` may be gone after WM_MOVE. A null WINDOWPOS counts as
    // both moved and sized.
    Window* again = findWindow(hwnd);
    if (again && (!pos || !(pos->flags & SWP_NOSIZE))) {
        const WPARAM kind = (again->style & WS_MAXIMIZE)   ? SIZE_MAXIMIZED
                            : (again->style & WS_MINIMIZE) ? SIZE_MINIMIZED
                                                           : SIZE_RESTORED;
        SendMessage(
            hwnd, WM_SIZE, kind,
            MAKELPARAM(static_cast<WORD>(client.width()), static_cast<WORD>(client.height())));
    }
    return 0;
}

LRESULT onControlColor(WPARAM hdc) {
    SetTextColor(reinterpret_cast<HDC>(hdc), GetSysColor(COLOR_WINDOWTEXT));
    // A system colour brush belongs to the system, so the control that receives it must not delete
    // it.
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_3DFACE));
}

// The messages with a handler of their own: apart from defWindowProc, so
// that the messages with little or nothing to do by default (every modal run
// sends WM_CANCELMODE and WM_ENABLE to each window it disables) pass without
// the frame the handlers need.
[[gnu::noinline]] LRESULT handleByDefault(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND hwnd = w.handle;
    switch (message) {
        case WM_NCCREATE:
            // Zero would make the creation of the window fail.
            return TRUE;
        case WM_NCHITTEST:
            return onNcHitTest(w, lParam);
        case WM_NCPAINT:
            paintFrameNow(w);
            return 0;
        case WM_NCACTIVATE:
            return onNcActivate(w, wParam);
        case WM_ACTIVATE:
            return onActivate(hwnd, wParam);
        case WM_MOUSEACTIVATE:
            return onMouseActivate(w, wParam, lParam);
        case WM_SETCURSOR:
            return onSetCursor(w, wParam, lParam);
        case WM_ERASEBKGND:
            return onEraseBackground(w, wParam);
        case WM_PAINT:
            return onPaint(hwnd);
        case WM_SETTEXT:
            return onSetText(w, lParam);
        case WM_GETTEXT:
            return onGetText(w, wParam, lParam);
        case WM_GETTEXTLENGTH:
            // The length leaves out the terminator, so a caller adds one for its buffer.
            return static_cast<LRESULT>(w.text.size());
        case WM_CLOSE:
            // `w` may no longer exist after this call, so nothing but the return may follow.
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            return onSysCommand(w, wParam, lParam);
        case WM_NCLBUTTONDOWN:
            return onNcLButtonDown(w, wParam, lParam);
        case WM_NCLBUTTONUP:
            return onNcLButtonUp(w, wParam);
        case WM_NCLBUTTONDBLCLK:
            return onNcLButtonDoubleClick(w, wParam);
        case WM_NCRBUTTONUP:
            return onNcRButtonUp(w, wParam, lParam);
        case WM_SYSKEYDOWN:
            return onSysKeyDown(w, wParam, lParam);
        case WM_SYSCHAR:
            return onSysChar(w, wParam, lParam);
        case WM_WINDOWPOSCHANGED:
            return onWindowPosChanged(w, lParam);
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
            return onControlColor(wParam);
        default:
            return 0;
    }
}

}  // namespace

LRESULT defWindowProc(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ENABLE:
            return 0;
        case WM_CANCELMODE:
            cancelPointerTracking();
            // Only this window's own capture is released, so a drag in another window goes on. The
            // release sends WM_CAPTURECHANGED, which lets a control such as a held button give up
            // its press.
            if (GetCapture() == w.handle)
                ReleaseCapture();
            return 0;
        default:
            return handleByDefault(w, message, wParam, lParam);
    }
}

}  // namespace user

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A handle that is unknown or already destroyed gets 0, so the handlers behind this call can
    // take the window by reference without testing it.
    user::Window* w = user::findWindow(hwnd);
    return w ? user::defWindowProc(*w, message, wParam, lParam) : 0;
}
