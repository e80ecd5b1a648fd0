// Regression inputs that once crashed, hung or gave a wrong result keep, beside
// them in fuzz/regressions/TARGET/NAME.expected, the outcome they must give:
// the compiler's first diagnostic (or "compiles"), the tool's exit status and
// message, or whether a cache file is taken. Passing the target's check is not
// enough for those: the fault was a wrong answer as often as a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/cache_checks.h"
#include "fuzz/rc_file_checks.h"
#include "fuzz/rc_generator.h"
#include "fuzz/targets.h"

namespace {

namespace fs = std::filesystem;

using Outcome = std::function<std::string(fuzz::Bytes)>;

// Reduces a compilation to one comparable line. Only the message of the error is used, not its
// formatted form, so an expectation holds the bare diagnostic text. The script is compiled under
// the path and options the fuzz helpers supply for the source tree.
std::string compilerOutcome(std::string_view script) {
    const rc::CompileResult result = rc::compileSource(script, fuzz::scriptPath(TAMSERY_SOURCE_DIR),
                                                       fuzz::scriptOptions(TAMSERY_SOURCE_DIR));
    return result.error ? result.error->message : "compiles";
}

// The keys are the folder names under fuzz/regressions, which the test looks up directly. A new
// folder holding an .expected file needs an entry here, or the test stops at its assertion.
const std::map<std::string, Outcome>& outcomes() {
    static const std::map<std::string, Outcome> table = {
        {"rc_frontend_fuzz", [](fuzz::Bytes data) { return compilerOutcome(fuzz::asText(data)); }},
        {"rc_structure_fuzz",
         [](fuzz::Bytes data) {
             return compilerOutcome(fuzz::generateScript(data, fuzz::fullScale()));
         }},
        {"rc_files_fuzz",
         [](fuzz::Bytes data) {
             fuzz::RcFilesRun run = fuzz::runRcFiles(data);
             // One final newline is dropped here, just as the test drops one from the expectation,
             // so both sides compare alike.
             if (run.error.ends_with('\n'))
                 run.error.pop_back();
             // The status stands alone when there is no message: status 0 gives "0", while status
             // 1 with the message "bad" gives "1 bad".
             return std::to_string(run.status) + (run.error.empty() ? "" : " " + run.error);
         }},
        {"glyph_cache_fuzz",
         [](fuzz::Bytes data) {
             const int pixelSize = gfx::dialogFontRequest().pixelSize;
             // The same identity and pixel size go into building the file and into parsing it, so
             // both sides work from the same expected font.
             const std::string identity = gfx::glyphCacheIdentity(
                 {fuzz::CacheFolder::instance().regularFace(), 0}, pixelSize);
             const std::string file = fuzz::glyphCacheFile(fuzz::asText(data), identity);
             return gfx::parseGlyphCache(file, identity, pixelSize) ? "accepted" : "refused";
         }},
    };
    return table;
}

// Binary mode hands the input over byte for byte, without newline translation. A file that cannot
// be opened reads as an empty string.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Walks the expectations rather than the inputs, so a regression without an .expected file is
// passed over here. A missing table entry or input ends the whole test, while a wrong outcome is
// recorded and the remaining files are still tried.
TEST(FuzzRegressions, EachKeptFaultGivesItsExpectedOutcome) {
    const fs::path root = fs::path(TAMSERY_SOURCE_DIR) / "fuzz" / "regressions";
    std::size_t checked = 0;
    for (const fs::directory_entry& target : fs::directory_iterator(root)) {
        for (const fs::directory_entry& file : fs::directory_iterator(target.path())) {
            if (file.path().extension() != ".expected")
                continue;
            SCOPED_TRACE(file.path().string());
            const auto outcome = outcomes().find(target.path().filename().string());
            ASSERT_NE(outcome, outcomes().end()) << "no outcome is known for this target";
            fs::path input = file.path();
            // Called without an argument, this removes only the last extension: "case.rc.expected"
            // becomes "case.rc", the input lying beside it.
            input.replace_extension();
            ASSERT_TRUE(fs::is_regular_file(input)) << "the expectation has no input";
            const std::string bytes = readText(input);
            std::string expected = readText(file.path());
            if (expected.ends_with('\n'))
                expected.pop_back();
            EXPECT_EQ(outcome->second(
                          {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}),
                      expected);
            ++checked;
        }
    }
    // Without this the test would pass having compared nothing, for instance if the expectations
    // were moved or renamed.
    EXPECT_GT(checked, 0u) << "no regression has an expected outcome";
}

}  // namespace
