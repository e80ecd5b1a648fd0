// What the dialog manager and the framework need from the window system
// beyond the classic API.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/user/types.h"

namespace user {

// Marks a dialog as running modally (the screen shows it as a modal dialog).
void setWindowModal(HWND window, bool modal);
// The screen time of the last input event the window system received (0: none yet).
std::uint32_t lastInputTime();
// Destroys `window` once the outermost message dispatch now running returns,
// or at the next message retrieval when no dispatch runs (e.g. the message
// came through IsDialogMessage). Safe to call from the window's own handlers.
void destroyWindowLater(HWND window);
// Windows that exist in the current window system (0 when there is none).
std::size_t liveWindowCount();

}  // namespace user
