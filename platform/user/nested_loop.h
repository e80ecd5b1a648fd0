// The one nested message loop: what a modal dialog, the window menu and the
// keyboard move and size modes run while the loop outside waits under them.
#pragma once

#include "platform/user/types.h"
#include "platform/user/window.h"

namespace user {

enum class LoopEnd { Finished, Quit };

// Runs until `finished()`, asked before every message, says the loop is
// done. Each turn `pumpOne(msg)` takes one message into `msg` and handles
// it, or returns false when the message it took is WM_QUIT: that message
// belongs to the loop outside, so it is posted again, once, and the loop
// ends.
template <typename Finished, typename PumpOne>
LoopEnd runUntil(MSG& msg, Finished&& finished, PumpOne&& pumpOne) {
    while (!finished()) {
        if (!pumpOne(msg)) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return LoopEnd::Quit;
        }
    }
    return LoopEnd::Finished;
}

}  // namespace user
