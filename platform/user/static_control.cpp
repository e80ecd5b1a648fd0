// The predefined "Static" class: one line of text, left, centred or right
// aligned (SS_LEFT, SS_CENTER, SS_RIGHT), on the 3D face colour. It never
// takes the focus.
#include <string>

#include "platform/gfx/painter.h"
#include "platform/user/controls.h"
#include "platform/user/fonts.h"
#include "platform/user/metrics.h"
#include "platform/user/painting.h"
#include "platform/user/window.h"

namespace user {
namespace {

// Registers a window class whose procedure paints from the window's current style, text, enabled
// state and font. The class itself keeps just the font handle, in the window's extra bytes at this
// offset. Text, enable and font messages invalidate the client area, and the next WM_PAINT redraws
// it.
constexpr int fontIndex = 0;
constexpr LONG_PTR alignmentMask = 0x1F;  // SS_LEFT .. SS_ICON and the other kinds

// Compares the whole masked value, not single bits, so a kind that is neither centre nor right
// falls back to left.
gfx::TextAlign alignmentOf(HWND control) {
    switch (GetWindowLongPtr(control, GWL_STYLE) & alignmentMask) {
        case SS_CENTER:
            return gfx::TextAlign::Center;
        case SS_RIGHT:
            return gfx::TextAlign::Right;
        default:
            return gfx::TextAlign::Left;
    }
}

LRESULT onPaint(HWND control) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(control, &paint);
    if (gfx::Painter* painter = painterOf(dc)) {
        RECT client;
        GetClientRect(control, &client);
        gfx::Rect box{client.left, client.top, client.right, client.bottom};
        // One extra byte leaves room for the terminator GetWindowText writes; the resize below
        // cuts the string to the count copied.
        std::string text(static_cast<size_t>(GetWindowTextLength(control)) + 1, '\0');
        text.resize(static_cast<size_t>(
            GetWindowText(control, text.data(), static_cast<int>(text.size()))));
        auto font = fontOf(reinterpret_cast<HFONT>(GetWindowLongPtr(control, fontIndex)));
        int textColor = IsWindowEnabled(control) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT;
        painter->fillRect(box, sysColor(COLOR_3DFACE));
        painter->drawText(box, text, *font, sysColor(textColor), alignmentOf(control));
    }
    // Runs even without a painter, since each BeginPaint must be paired with an EndPaint.
    EndPaint(control, &paint);
    return 0;
}

LRESULT staticProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            return onPaint(control);
        case WM_ERASEBKGND:
            // Claims the erase as done, because onPaint fills the whole client area itself.
            return 1;
        case WM_SETTEXT: {
            LRESULT result = DefWindowProc(control, message, wParam, lParam);
            InvalidateRect(control, nullptr, FALSE);
            return result;
        }
        case WM_ENABLE:
            InvalidateRect(control, nullptr, FALSE);
            return 0;
        case WM_SETFONT:
            SetWindowLongPtr(control, fontIndex, static_cast<LONG_PTR>(wParam));
            // lParam is the sender's redraw flag; when zero, the new font shows at the next paint.
            if (lParam)
                InvalidateRect(control, nullptr, FALSE);
            return 0;
        case WM_GETFONT:
            return GetWindowLongPtr(control, fontIndex);
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        default:
            return DefWindowProc(control, message, wParam, lParam);
    }
}

}  // namespace

void registerStaticClass() {
    WNDCLASS wc{};
    wc.lpfnWndProc = staticProc;
    // Reserves room for one font handle per window, which the reads and writes at fontIndex depend
    // on.
    wc.cbWndExtra = static_cast<int>(sizeof(LONG_PTR));
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = "Static";
    RegisterClass(&wc);
}

}  // namespace user
