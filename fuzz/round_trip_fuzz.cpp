// Scripts the compiler accepts come back unchanged through the run-time reader.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::abortOnProblem(fuzz::checkRoundTrip({data, size}, TAMSERY_SOURCE_DIR));
    return 0;
}
