// The predefined "Button" class: push buttons (BS_PUSHBUTTON, BS_DEFPUSHBUTTON)
// in the classic 3D look, clicked by the mouse or the space bar, notifying
// their parent with WM_COMMAND / BN_CLICKED.
#include <string>

#include "platform/gfx/painter.h"
#include "platform/user/controls.h"
#include "platform/user/dialog_proc.h"
#include "platform/user/fonts.h"
#include "platform/user/metrics.h"
#include "platform/user/painting.h"
#include "platform/user/window.h"

namespace user {
namespace {

// Window extra bytes of a button: its font and its state bits.
constexpr int fontIndex = 0;
constexpr int stateIndex = static_cast<int>(sizeof(LONG_PTR));
// Two pointer-sized slots, the font first and the state after it: on a 64-bit build they lie at 0
// and 8 and take 16 bytes. The class must be registered with this size, since the handlers below
// read and write both slots.
constexpr int buttonExtraBytes = 2 * static_cast<int>(sizeof(LONG_PTR));

// State bits beyond the classic BST_PUSHED and BST_FOCUS.
constexpr UINT stateTracking = 0x0100;  // the left button went down on it
// Both private bits lie above BST_PUSHED and BST_FOCUS in the same word, so BM_GETSTATE has to
// mask them out of its answer.
constexpr UINT stateSpace = 0x0200;     // the space bar went down on it

// How a push button's frame is drawn, and what is drawn inside it.
enum class ButtonFrame { Normal, Default, Pressed };
enum class ButtonFocus { Hidden, Shown };
enum class ButtonText { Enabled, Disabled };

struct ButtonAppearance {
    ButtonFrame frame = ButtonFrame::Normal;
    ButtonFocus focus = ButtonFocus::Hidden;
    ButtonText text = ButtonText::Enabled;
};

UINT stateOf(HWND button) {
    return static_cast<UINT>(GetWindowLongPtr(button, stateIndex));
}

// Changes the given bits and keeps the rest. It does not repaint, so a caller whose change shows
// on screen must invalidate the button itself, as setPressed does.
void setStateBits(HWND button, UINT bits, bool on) {
    UINT state = stateOf(button);
    UINT next = on ? (state | bits) : (state & ~bits);
    if (next != state)
        SetWindowLongPtr(button, stateIndex, static_cast<LONG_PTR>(next));
}

// Shows the button pressed or released, repainting only on a change.
void setPressed(HWND button, bool pressed) {
    bool was = (stateOf(button) & BST_PUSHED) != 0;
    if (was == pressed)
        return;
    setStateBits(button, BST_PUSHED, pressed);
    InvalidateRect(button, nullptr, FALSE);
}

// The button type is a number in the low style bits, not a flag. Testing the BS_DEFPUSHBUTTON bit
// alone (value 1) would also match BS_AUTOCHECKBOX (value 3), so the whole field is compared.
bool isDefaultStyle(HWND button) {
    return (GetWindowLongPtr(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

// The position is in client coordinates and is read as signed: with the mouse captured, the
// pointer can be left of or above the button and give negative values. The right and bottom edges
// count as outside.
bool pointInside(HWND button, LPARAM position) {
    RECT client;
    GetClientRect(button, &client);
    return PtInRect(&client, POINT{GET_X_LPARAM(position), GET_Y_LPARAM(position)}) != FALSE;
}

// The click: the parent hears of it. Nothing of the button is touched after
// the notification, since the parent may destroy it.
void click(HWND button) {
    HWND parent = GetParent(button);
    if (!parent)
        return;
    // WM_COMMAND carries the control id in its low word, so only 16 bits of the id reach the
    // parent.
    auto id = static_cast<WORD>(GetDlgCtrlID(button));
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

std::string windowText(HWND hwnd) {
    // One character more than the length leaves room for the terminator, and the resize then drops
    // it: "OK" gets a buffer of 3, GetWindowText returns 2, and the string ends with size 2.
    std::string text(static_cast<size_t>(GetWindowTextLength(hwnd)) + 1, '\0');
    text.resize(
        static_cast<size_t>(GetWindowText(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The classic push button face inside `bounds`.
void paintPushButton(gfx::Painter& painter, const gfx::Rect& bounds, const ButtonAppearance& look,
                     std::string_view text, const gfx::Font& font) {
    constexpr gfx::BevelColors colors = bevelColors();
    painter.fillRect(bounds, colors.face);

    gfx::Rect bevel = bounds;
    switch (look.frame) {
        case ButtonFrame::Normal:
            painter.drawEdge(bevel, gfx::Edge::Raised, colors);
            break;
        case ButtonFrame::Default:
            // Default frame: one black line around the raised edge.
            painter.frameRect(bounds, colors.darkShadow);
            bevel = bounds.inflated(-1, -1);
            painter.drawEdge(bevel, gfx::Edge::Raised, colors);
            break;
        case ButtonFrame::Pressed:
            // Pressed outline: black outside, a flat shadow line inside it.
            painter.frameRect(bounds, colors.darkShadow);
            bevel = bounds.inflated(-1, -1);
            painter.frameRect(bevel, colors.shadow);
            break;
    }

    // The text box follows the bevel, which the default and pressed frames have moved in by one.
    // For a face of 0,0 to 75,23 a normal button gets 2,2 to 73,21; a pressed one gets 3,3 to
    // 72,20, then shifted to 4,4 to 73,21, so the caption seems to sink.
    gfx::Rect textBox = bevel.inflated(-2, -2);
    if (look.frame == ButtonFrame::Pressed)
        textBox = textBox.translated(1, 1);
    if (look.text == ButtonText::Enabled) {
        painter.drawText(textBox, text, font, sysColor(COLOR_BTNTEXT), gfx::TextAlign::Center,
                         gfx::TextVAlign::Center);
    } else {
        // Embossed text: a highlight copy one pixel down-right under the shadow.
        painter.drawText(textBox.translated(1, 1), text, font, colors.highlight,
                         gfx::TextAlign::Center, gfx::TextVAlign::Center);
        painter.drawText(textBox, text, font, colors.shadow, gfx::TextAlign::Center,
                         gfx::TextVAlign::Center);
    }

    // Measured from the bevel and not from the text box, so the focus rectangle does not take part
    // in the pressed shift of the text.
    if (look.focus == ButtonFocus::Shown)
        painter.drawFocusRect(bevel.inflated(-3, -3));
}

ButtonAppearance appearanceOf(HWND button) {
    UINT state = stateOf(button);
    ButtonAppearance look;
    // Pressed wins over default: a default button that is held down shows the pressed outline, and
    // its black line returns on release.
    if (state & BST_PUSHED)
        look.frame = ButtonFrame::Pressed;
    else if (isDefaultStyle(button))
        look.frame = ButtonFrame::Default;
    look.focus = (state & BST_FOCUS) ? ButtonFocus::Shown : ButtonFocus::Hidden;
    look.text = IsWindowEnabled(button) ? ButtonText::Enabled : ButtonText::Disabled;
    return look;
}

LRESULT onPaint(HWND button) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(button, &paint);
    // Without a painter the drawing is skipped, but EndPaint must still run to match BeginPaint.
    if (gfx::Painter* painter = painterOf(dc)) {
        RECT client;
        GetClientRect(button, &client);
        auto font = fontOf(reinterpret_cast<HFONT>(GetWindowLongPtr(button, fontIndex)));
        paintPushButton(*painter, gfx::Rect{client.left, client.top, client.right, client.bottom},
                        appearanceOf(button), windowText(button), *font);
    }
    EndPaint(button, &paint);
    return 0;
}

LRESULT onButtonDown(HWND button) {
    // With the capture, moves and the release reach this button even when the pointer has left it,
    // which onMouseMove and onButtonUp depend on.
    SetCapture(button);
    if (GetFocus() != button)
        SetFocus(button);
    setStateBits(button, stateTracking, true);
    setPressed(button, true);
    return 0;
}

LRESULT onMouseMove(HWND button, LPARAM position) {
    // During a mouse press the look follows the pointer: dragging off the button releases it,
    // dragging back presses it again. Moves without a press are ignored.
    if (stateOf(button) & stateTracking)
        setPressed(button, pointInside(button, position));
    return 0;
}

LRESULT onButtonUp(HWND button, LPARAM position) {
    if (!(stateOf(button) & stateTracking))
        return 0;
    bool inside = pointInside(button, position);
    // The tracking bit goes before ReleaseCapture, because that call brings WM_CAPTURECHANGED back
    // here and onCaptureLost would otherwise take this normal release for an abandoned press. The
    // click comes last, when no state is left to update.
    setStateBits(button, stateTracking, false);
    setPressed(button, false);
    ReleaseCapture();
    if (inside)
        click(button);
    return 0;
}

// Capture taken away mid-press (another window grabbed it, or the button was
// disabled): the press is abandoned without a click.
LRESULT onCaptureLost(HWND button) {
    // Also reached from onFocusChange, which releases the capture with the tracking bit still set
    // and leaves it to this handler to clear it.
    if (stateOf(button) & stateTracking) {
        setStateBits(button, stateTracking, false);
        setPressed(button, false);
    }
    return 0;
}

LRESULT onKeyDown(HWND button, WPARAM key, LPARAM flags, UINT message) {
    if (key != VK_SPACE)
        return DefWindowProc(button, message, key, flags);
    // The space bar is ignored while the mouse holds the button, so one press cannot end in two
    // clicks. Auto-repeat is harmless: the bit is already set and setPressed sees no change.
    if (!(stateOf(button) & stateTracking)) {
        setStateBits(button, stateSpace, true);
        setPressed(button, true);
    }
    return 0;
}

LRESULT onKeyUp(HWND button, WPARAM key, LPARAM flags, UINT message) {
    if (key != VK_SPACE)
        return DefWindowProc(button, message, key, flags);
    // Only a space bar that went down on this button clicks it. If the focus arrived while the key
    // was held elsewhere, the bit is clear and the release does nothing.
    if (stateOf(button) & stateSpace) {
        setStateBits(button, stateSpace, false);
        setPressed(button, false);
        click(button);
    }
    return 0;
}

LRESULT onFocusChange(HWND button, bool focused) {
    setStateBits(button, BST_FOCUS, focused);
    if (!focused) {
        // Losing the focus abandons a space press, so a later key release finds no bit and makes
        // no click.
        setStateBits(button, stateSpace, false);
        if (stateOf(button) & stateTracking)
            ReleaseCapture();
        setPressed(button, false);
    }
    InvalidateRect(button, nullptr, FALSE);
    if (focused)
        controlFocused(button);
    return 0;
}

LRESULT onSetStyle(HWND button, WPARAM style, LPARAM redraw) {
    LONG_PTR old = GetWindowLongPtr(button, GWL_STYLE);
    // Only the type field is replaced: 0x50010000 with BS_DEFPUSHBUTTON becomes 0x50010001, and
    // the visible, child and tab stop bits stay.
    LONG_PTR next =
        (old & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | (static_cast<LONG_PTR>(style) & BS_TYPEMASK);
    if (next != old) {
        SetWindowLongPtr(button, GWL_STYLE, next);
        if (redraw)
            InvalidateRect(button, nullptr, FALSE);
    }
    return 0;
}

LRESULT onSetFont(HWND button, WPARAM font, LPARAM redraw) {
    SetWindowLongPtr(button, fontIndex, static_cast<LONG_PTR>(font));
    if (redraw)
        InvalidateRect(button, nullptr, FALSE);
    return 0;
}

LRESULT buttonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            return onPaint(button);
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT fills the whole face
        case WM_LBUTTONDOWN:
        // As the class has CS_DBLCLKS, the second of two quick presses arrives as this message.
        // Without this case fast clicking would lose every other click.
        case WM_LBUTTONDBLCLK:
            return onButtonDown(button);
        case WM_MOUSEMOVE:
            return onMouseMove(button, lParam);
        case WM_LBUTTONUP:
            return onButtonUp(button, lParam);
        case WM_CAPTURECHANGED:
            return onCaptureLost(button);
        case WM_KEYDOWN:
            return onKeyDown(button, wParam, lParam, message);
        case WM_KEYUP:
            return onKeyUp(button, wParam, lParam, message);
        case WM_SETFOCUS:
            return onFocusChange(button, true);
        case WM_KILLFOCUS:
            return onFocusChange(button, false);
        case WM_ENABLE:
            InvalidateRect(button, nullptr, FALSE);
            return 0;
        case WM_SETTEXT: {
            // The default procedure stores the text first, so the repaint shows the new caption.
            // For a child window it does not repaint by itself.
            LRESULT result = DefWindowProc(button, message, wParam, lParam);
            InvalidateRect(button, nullptr, FALSE);
            return result;
        }
        case WM_SETFONT:
            return onSetFont(button, wParam, lParam);
        case WM_GETFONT:
            return GetWindowLongPtr(button, fontIndex);
        case WM_GETDLGCODE:
            return DLGC_BUTTON |
                   (isDefaultStyle(button) ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
        case BM_GETSTATE:
            return stateOf(button) & (BST_PUSHED | BST_FOCUS);
        // Changes the look only: neither private bit is set, so no click follows from it.
        case BM_SETSTATE:
            setPressed(button, wParam != 0);
            return 0;
        case BM_SETSTYLE:
            return onSetStyle(button, wParam, lParam);
        case BM_CLICK:
            if (IsWindowEnabled(button))
                click(button);
            return 0;
        default:
            return DefWindowProc(button, message, wParam, lParam);
    }
}

}  // namespace

void registerButtonClass() {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = buttonProc;
    wc.cbWndExtra = buttonExtraBytes;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // A class background may be a system colour index plus one, the one keeping index 0 apart from
    // a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_3DFACE + 1));
    wc.lpszClassName = "Button";
    RegisterClass(&wc);
}

}  // namespace user
