// The monitors of the screen as the window system last asked for them.
#pragma once

#include <vector>

#include "platform/display/screen.h"
#include "platform/gfx/geometry.h"

namespace user {

struct Monitors {
    std::vector<display::Monitor> list;
};

// The current window system's monitors (one exists).
Monitors& monitors();

// The screen's monitors, asked for afresh (never empty).
const std::vector<display::Monitor>& monitorList();
const display::Monitor& primaryMonitor();
// The monitor sharing most area with `rect`, else the nearest.
const display::Monitor& monitorForRect(const gfx::Rect& rect);

}  // namespace user
