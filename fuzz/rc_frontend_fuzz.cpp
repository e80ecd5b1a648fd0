// Resource scripts through the compiler's preprocessor and parser.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::abortOnProblem(fuzz::checkRcFrontEnd({data, size}, TAMSERY_SOURCE_DIR));
    return 0;
}
