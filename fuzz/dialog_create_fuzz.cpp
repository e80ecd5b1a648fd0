// Arbitrary bytes as the template of a dialog created on a headless screen.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/targets.h"
#include "platform/display/headless/headless_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static user::WindowSystem windows(std::make_unique<display::HeadlessScreen>());
    fuzz::abortOnProblem(fuzz::checkDialogCreate({data, size}));
    return 0;
}
