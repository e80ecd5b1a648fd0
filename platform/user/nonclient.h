// The non-client area of a window: one layout computed from the style and the
// metrics, used by hit testing and by painting alike so they cannot disagree.
#pragma once

#include "platform/gfx/geometry.h"
#include "platform/gfx/painter.h"
#include "platform/user/messages.h"
#include "platform/user/types.h"

namespace user {

enum class FrameKind { None, Thin, Dialog, Sizing };
enum class CaptionState { Inactive, Active };
enum class BoxState { Normal, Pressed };
enum class IconPresence { None, Shown };

// Rectangles in window coordinates ((0, 0) is the window's top-left corner).
// A part the style does not have is an empty rectangle.
struct NonClientLayout {
    gfx::Rect window;
    FrameKind frameKind = FrameKind::None;
    int frame = 0;  // thickness of the outer frame on each side
    gfx::Rect caption;
    gfx::Rect icon;
    gfx::Rect minimizeBox;
    gfx::Rect maximizeBox;
    gfx::Rect closeBox;
    gfx::Rect clientEdge;  // the outer rectangle of the 2 px sunken edge
    gfx::Rect client;
};

NonClientLayout computeNonClientLayout(DWORD style, DWORD exStyle, gfx::Size size,
                                       IconPresence icon);
// The HT* code of `point` (window coordinates). A maximised window has no
// sizing borders.
LRESULT hitTestNonClient(const NonClientLayout& layout, DWORD style, gfx::Point point);

// What the frame painter needs besides the layout.
struct FramePaintState {
    CaptionState caption = CaptionState::Inactive;
    LRESULT pressedBox = HTNOWHERE;  // HTCLOSE, HTMINBUTTON or HTMAXBUTTON while held down
    DWORD style = 0;
    const char* title = "";
};
// Paints frame, caption and client edge in window coordinates.
void paintFrame(gfx::Painter& painter, const NonClientLayout& layout, const FramePaintState& state);
// The 16 x 16 default application icon at `position`.
void drawApplicationIcon(gfx::Painter& painter, gfx::Point position);

}  // namespace user
