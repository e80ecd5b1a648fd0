// Arbitrary bytes as the module's .res file, then every resource looked up.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::abortOnProblem(fuzz::checkResReader({data, size}));
    return 0;
}
