// Arbitrary text as AFX.INI for the trace switches.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::abortOnProblem(fuzz::checkAfxIni({data, size}));
    return 0;
}
