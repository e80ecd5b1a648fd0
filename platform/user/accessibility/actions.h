// What assistive tools can do to windows: click a button and move the
// keyboard focus, each exactly as the user's own input would.
#pragma once

#include "platform/user/types.h"

namespace user::accessibility {

// Whether the window would take a click or the focus now: shown, and
// neither it nor an ancestor disabled (a window blocked by a modal dialog
// refuses both).
bool takesInput(HWND window);

// A left click on the middle of the button, routed through the window
// system's pointer input as one from the mouse, but aimed at the button
// whatever lies above it: a blocked button does what a click on it does
// (the dialog that blocks it is activated) and nothing more. To be run
// outside any message handler; the click itself arrives through the queue.
void click(HWND button);

// Gives the window the keyboard focus as a click would, activating its
// top-level window.
void focus(HWND window);

}  // namespace user::accessibility
