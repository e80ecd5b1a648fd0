// What the window system's own controls and non-client code use to paint: the
// renderer behind a device context and the fonts behind font handles.
#pragma once

#include <memory>

#include "platform/gfx/font.h"
#include "platform/gfx/painter.h"
#include "platform/user/types.h"

namespace user {

// The painter of a device context from BeginPaint / GetDC, in the window's
// client (or, for GetWindowDC, window) coordinates; null for an invalid one.
gfx::Painter* painterOf(HDC dc);
// The font behind a handle; a null handle is the system font.
std::shared_ptr<const gfx::Font> fontOf(HFONT font);
// A font handle for `request`, shared by every caller asking for the same.
HFONT fontHandle(const gfx::FontRequest& request);
// A COLORREF (0x00BBGGRR) as a renderer colour (0x00RRGGBB).
constexpr gfx::Color toColor(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
// The system colour `index` (COLOR_*) as a renderer colour.
gfx::Color sysColor(int index);

}  // namespace user
