// Scripts built to recurse, include or expand without end stop at a bound with
// the diagnostic that names it, while a large real script stays far inside
// every bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rc/rc_test_support.h"
#include "tools/rc/compiler.h"
#include "tools/rc/preprocessor.h"

namespace {

namespace fs = std::filesystem;

std::string repeated(std::string_view text, int count) {
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// Every recursive construct is counted: the branches of ?:, parentheses and
// unary operators, in resource statements and in #if lines alike.
TEST(ResourceCompilerLimits, EveryKindOfNestingIsBounded) {
    const struct {
        const char* what;
        std::string script;
    } cases[] = {
        {"?: in a statement", "1 DIALOG 0,0," + repeated("0?0:", 5000) + "1,1\nBEGIN\nEND\n"},
        {"?: in the middle branch",
         "1 DIALOG 0,0," + repeated("1?", 5000) + "1" + repeated(":0", 5000) + ",1\nBEGIN\nEND\n"},
        {"?: in #if", "#if " + repeated("0?0:", 5000) + "1\n#endif\n"},
        {"parentheses in #if",
         "#if " + repeated("(", 5000) + "1" + repeated(")", 5000) + "\n#endif\n"},
        {"unary minus in #elif", "#if 0\n#elif " + repeated("-", 5000) + "1\n#endif\n"},
        {"NOT in a style list",
         "1 DIALOG 0,0,1,1 STYLE NOT " + repeated("~", 5000) + "1\nBEGIN\nEND\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const rc::CompileResult result = rc::compileSource(c.script, "deep.rc", {});
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->message, "expression nested too deeply");
    }
    // Real nesting is well inside the bound.
    const rc::CompileResult shallow =
        rc::compileSource("#if " + repeated("(", 60) + "1" + repeated(")", 60) + " && " +
                              repeated("0?0:", 60) + "1\n1 DIALOG 0,0," + repeated("1?", 60) + "9" +
                              repeated(":0", 60) + ",9 BEGIN END\n#endif\n",
                          "shallow.rc", {});
    EXPECT_FALSE(shallow.error) << shallow.error->format();
}

// Headers that each include the next one twice make 2^N inclusions from N
// small files: the total is bounded, not only the depth.
TEST(ResourceCompilerLimits, TotalInclusionsAreBounded) {
    rc_test::ScratchDir dir;
    for (int i = 0; i < 31; ++i) {
        const std::string next = "h" + std::to_string(i + 1) + ".h";
        dir.write("h" + std::to_string(i) + ".h",
                  "#include \"" + next + "\"\n#include \"" + next + "\"\n");
    }
    dir.write("h31.h", "#define LEAF 1\n");
    const fs::path script = dir.write("s.rc", "#include \"h0.h\"\n");
    const rc::CompileResult result = rc::compileFile(script, {});
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message, "more than 20000 inclusions in one compilation");
}

// The bounds that hold over a whole run, each counting only what it names,
// with limits small enough to reach quickly.
TEST(ResourceCompilerLimits, WorkOverTheWholeRunIsBounded) {
    rc_test::ScratchDir dir;
    dir.write("big.h", std::string(2999, 'x') + "\n");
    rc::PreprocessorLimits limits;
    limits.inputBytes = 20000;
    limits.inclusions = 1000;
    limits.outputTokens = 5000;
    limits.expansionWork = 50000;
    limits.expansionBytes = 200000;
    const std::string bigBody = "#define BIG " + repeated("1+", 1000) + "1\n";
    const struct {
        const char* what;
        std::string script;
        std::string message;
    } cases[] = {
        // A body of 2,001 tokens on 100 #if lines: each line expands it again.
        {"one macro on many #if lines", bigBody + repeated("#if BIG\n#endif\n", 100),
         "macro expansion too large: more than 50000 macro uses and tokens from macros in all"},
        {"macros expanding to nothing",
         "#define E\n#define E4 E E E E\n#define E16 E4 E4 E4 E4\n" +
             repeated("E16 E16 E16 E16\n", 1000),
         "macro expansion too large: more than 50000 macro uses and tokens from macros in all"},
        // Few uses and tokens, but each use copies a long string.
        {"one long string in a macro used many times",
         "#define S \"" + std::string(10000, 'x') + "\"\n#define T S S S S S S S S S S\n" +
             repeated("T\n", 3),
         "macro expansion too large: more than 200000 bytes of text from macros in all"},
        {"plain tokens", repeated("1 ", 5001),
         "script too large: more than 5000 tokens after preprocessing"},
        {"the same header again and again", repeated("#include \"big.h\"\n", 7),
         "the script and the files it includes come to more than 20000 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rc::Preprocessor preprocessor({}, limits);
        try {
            preprocessor.run((dir.path() / "s.rc").string(), c.script);
            ADD_FAILURE() << "no limit was reached";
        } catch (const rc::CompileError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
    // Tokens written in the script are no macro expansion, and a macro used
    // once costs its body once.
    rc::Preprocessor preprocessor({}, limits);
    EXPECT_EQ(preprocessor.run("s.rc", repeated("1 ", 4000)).size(), 4001u);
    EXPECT_NO_THROW(preprocessor.run("s.rc", bigBody + repeated("#if BIG\n#endif\n", 20)));
}

// 2,999 dialogs of 40 buttons, about 3.3 MB without macros: a real script of
// that size compiles under the default limits.
TEST(ResourceCompilerLimits, ALargeRealScriptCompiles) {
    std::string script;
    script.reserve(3'400'000);
    for (int d = 1; d <= 2999; ++d) {
        script += std::to_string(d) + " DIALOG 0, 0, 300, 200\nCAPTION \"Dialog " +
                  std::to_string(d) + "\"\nBEGIN\n";
        for (int b = 0; b < 40; ++b) {
            script += "  PUSHBUTTON \"Button " + std::to_string(b) + "\", " +
                      std::to_string(1000 + b) + ", " + std::to_string(b % 5 * 55) + ", " +
                      std::to_string(b / 5 * 20) + ", 50, 14\n";
        }
        script += "END\n";
    }
    ASSERT_GT(script.size(), 3'000'000u);
    const rc::CompileResult result = rc::compileSource(script, "large.rc", {});
    ASSERT_FALSE(result.error) << result.error->format();
    EXPECT_EQ(rc_test::decodeRes(result.res).size(), 3000u);
}

}  // namespace
