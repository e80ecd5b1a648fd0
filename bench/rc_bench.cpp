// Compiling the project's resource script, and finding and parsing a template
// in the result, as the build and the dialog manager do.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/resfmt/dialog_template.h"
#include "platform/user/messages.h"
#include "platform/user/resource.h"
#include "tools/rc/compiler.h"

namespace {

const std::filesystem::path sourceDir = TAMSERY_SOURCE_DIR;

// The list names the include folder handed to the compiler. The static local is built on the first
// call and shared by both benchmarks, so later iterations don't pay for building the paths.
const rc::CompileOptions& projectOptions() {
    static const rc::CompileOptions options{{sourceDir / "platform/base"}};
    return options;
}

void BM_CompileTamseryScript(benchmark::State& state) {
    for (auto _ : state) {
        rc::CompileResult result =
            rc::compileFile(sourceDir / "resources/tamsery.rc", projectOptions());
        // SkipWithError only marks the run as failed and doesn't leave the loop, hence the break.
        if (result.error) {
            state.SkipWithError(result.error->format().c_str());
            break;
        }
        benchmark::DoNotOptimize(result.res.data());
    }
}
BENCHMARK(BM_CompileTamseryScript);

void BM_FindAndParseTemplate(benchmark::State& state) {
    // Compiled once before the timed loop, so that only lookup and parsing are measured. The
    // result stays alive until the loop has ended.
    const rc::CompileResult compiled =
        rc::compileFile(sourceDir / "resources/tamsery.rc", projectOptions());
    if (compiled.error || !SetModuleResources(compiled.res)) {
        state.SkipWithError("the resource script did not compile");
        return;
    }
    for (auto _ : state) {
        // Dialog 102 is looked up by number, in language 0x0809 (British English), on every
        // iteration.
        const HRSRC found = FindResourceEx(nullptr, RT_DIALOG, MAKEINTRESOURCE(102), 0x0809);
        const auto* data =
            static_cast<const std::byte*>(LockResource(LoadResource(nullptr, found)));
        auto parsed = resfmt::parseDialogTemplate(std::span(data, SizeofResource(nullptr, found)));
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_FindAndParseTemplate);

}  // namespace
