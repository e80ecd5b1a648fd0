// Arbitrary bytes as a string-table block: accepted blocks survive being written again.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::abortOnProblem(fuzz::checkStringBlock({data, size}));
    return 0;
}
