// Glyph cache files (what follows their identity) served through the font
// library and drawn.
#include <cstddef>
#include <cstdint>

#include "fuzz/cache_checks.h"
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::abortOnProblem(fuzz::checkGlyphCache({data, size}));
    return 0;
}
