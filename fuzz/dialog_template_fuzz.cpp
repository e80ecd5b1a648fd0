// Arbitrary bytes as a DLGTEMPLATE: accepted templates survive being written again.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::abortOnProblem(fuzz::checkDialogTemplate({data, size}));
    return 0;
}
