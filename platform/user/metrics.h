// The system's colours as the renderer's colours.
#pragma once

#include "platform/gfx/painter.h"
#include "platform/user/types.h"

namespace user {

// A COLORREF (0x00BBGGRR) as a renderer colour (0x00RRGGBB).
constexpr gfx::Color toColor(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
// The system colour `index` (COLOR_*) as a renderer colour.
gfx::Color sysColor(int index);

}  // namespace user
