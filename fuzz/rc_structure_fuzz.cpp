// Generated scripts of deep nesting and great length through the compiler,
// at the fuzzing scale.
#include <cstddef>
#include <cstdint>

#include "fuzz/rc_generator.h"
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::GeneratorScale scale = fuzz::fuzzingScale();
    fuzz::abortOnProblem(fuzz::checkGeneratedScript({data, size}, scale));
    return 0;
}
