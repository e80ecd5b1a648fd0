// Position, size, z-order and show state of windows.
#pragma once

#include "platform/gfx/geometry.h"
#include "platform/user/types.h"

namespace user {

struct Window;

// Moves `window`'s owner group to the top, with `window` and the windows it
// owns above the rest of the group.
void bringToTop(Window& window);
// Moves and sizes a window, sending the position messages.
void setWindowRect(Window& window, const gfx::Rect& rect, UINT swpFlags);

}  // namespace user
