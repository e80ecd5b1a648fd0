// Minimised top-level windows on a screen with no window manager to show
// them: the window system shows each as an iconic title bar (icon, caption,
// restore and close boxes), parked side by side along the bottom of the work
// area of its monitor, from the left; a click on it restores the window.
#pragma once

#include "platform/gfx/geometry.h"
#include "platform/user/nonclient.h"

namespace user {

struct Window;

inline constexpr gfx::Size iconicBarSize{160, 24};

// Whether `window` is shown as an iconic title bar now.
bool showsIconicBar(const Window& window);
// Where a bar for `window` goes: the first place of the bottom row from the
// left, then of the rows above it, that no other bar takes, on the monitor
// of the window's normal rectangle.
gfx::Rect iconicBarPlace(const Window& window);
// After the monitors changed: each bar no longer inside its work area moves
// to a free place in it.
void keepIconicBarsInWorkAreas();
// The bar's non-client layout: a fixed frame, the caption across it, and the
// restore box (HTMINBUTTON) beside the close box.
NonClientLayout iconicBarLayout(const Window& window, IconPresence icon);

}  // namespace user
