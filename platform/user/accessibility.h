// Accessibility: the window system's windows and controls published to
// assistive tools (screen readers) over the AT-SPI 2 accessibility bus.
#pragma once

#include "platform/user/window_system.h"

namespace user {

// Makes the window system's windows visible to assistive tools whenever the
// desktop has an accessibility bus. Nothing is looked for until the message
// loop first waits; with no bus the program runs exactly as without this.
void startAccessibility(WindowSystem& system);

}  // namespace user
