// A hostile X client's events, properties and requests, decoded by the X11
// backend on a private Xvfb and handed on to a window system.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"
#include "fuzz/x11_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::abortOnProblem(fuzz::checkX11Events({data, size}));
    return 0;
}
