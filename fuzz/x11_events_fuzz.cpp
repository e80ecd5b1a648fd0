// A hostile X client's events, properties and requests, decoded by the X11
// backend on a private Xvfb and handed on to a window system.
#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"
#include "fuzz/x11_checks.h"
#include "platform/gfx/font.h"

// fontconfig's configuration, loaded on the font library's first use and
// freed only at exit, holds blocks that the leak check libFuzzer runs between
// inputs cannot reach. It is loaded here, before any input, and those blocks
// are left out of the check.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __lsan::ScopedDisabler disabled;
    gfx::FontLibrary::create({})->open(gfx::dialogFontRequest());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::abortOnProblem(fuzz::checkX11Events({data, size}));
    return 0;
}
