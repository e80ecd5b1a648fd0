// Arbitrary bytes as the template of a dialog created on a headless screen:
// creation succeeds or fails cleanly, and a created dialog can be destroyed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/display/headless/headless_screen.h"
#include "platform/user/dialog.h"
#include "platform/user/window.h"
#include "platform/user/window_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static user::WindowSystem windows(std::make_unique<display::HeadlessScreen>());
    const auto bytes = std::as_bytes(std::span(data, size));
    if (HWND dialog = CreateDialogIndirectSized(nullptr, bytes, nullptr, nullptr, 0)) {
        DestroyWindow(dialog);
    }
    if (windows.liveWindowCount() != 0)
        __builtin_trap();
    return 0;
}
