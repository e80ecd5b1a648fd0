// Focus and activation: the active top-level window and the window with the
// keyboard focus, and the messages each change sends.
#pragma once

#include "platform/user/types.h"

namespace user {

struct Window;

struct FocusState {
    HWND active = nullptr;
    HWND focus = nullptr;
};

// The current window system's focus state (one exists).
FocusState& focusState();

enum class ActivationCause { Programmatic, Click };
void activateWindow(HWND hwnd, ActivationCause cause);
// Activates another window when `leaving` stops being a candidate (hidden,
// minimised, destroyed): its owner when that can be, else the topmost one.
// When none can be, a hidden window stays active (as classically, so a modal
// loop that hides its dialog before enabling the owner can hand activation
// back), while a destroyed one leaves no active window.
enum class WhenNoneCanBeActive { KeepLeaving, ClearActive };
void activateNextWindow(HWND leaving, WhenNoneCanBeActive rule);
// Drops a window being destroyed as the active or the focus window, with no message.
void forgetWindowInFocus(const Window& window);

}  // namespace user
