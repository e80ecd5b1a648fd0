// The compiler run as the tool on folders of small files, FIFOs and links.
#include <cstddef>
#include <cstdint>

#include "fuzz/rc_file_checks.h"
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::abortOnProblem(fuzz::checkRcFiles({data, size}));
    return 0;
}
