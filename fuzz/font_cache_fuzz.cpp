// Face-file cache files read by the font library.
#include <cstddef>
#include <cstdint>

#include "fuzz/cache_checks.h"
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::abortOnProblem(fuzz::checkFontCache({data, size}));
    return 0;
}
