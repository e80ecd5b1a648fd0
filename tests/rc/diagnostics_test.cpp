// Malformed scripts: each error class gives its positioned diagnostic, and the
// tool exits non-zero without leaving an output file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rc/rc_test_support.h"
#include "tools/rc/compiler.h"

namespace {

// Feeds the compiler and its command-line tool input that must be refused. The first tests call
// the library and check the file, line, column and message of the error it returns; the later ones
// run the tool with runTool and check its exit status, its output streams and the files it leaves.
// Scripts that need a real path, for includes or for output, are written to a ScratchDir.
const std::filesystem::path sourceDir = TAMSERY_SOURCE_DIR;

TEST(ResourceCompilerDiagnostics, EachErrorClassIsReportedAtItsPosition) {
    const struct {
        // A std::string and not a C string, because one script contains a NUL byte, which would
        // end a C string early.
        std::string script;
        // Lines and columns count from 1. A block that is still open at the end of the input is
        // reported there, on the line after the last newline, while the message names the line of
        // its BEGIN.
        int line;
        // The column is that of the offending token: in "1 DIALOG 0 0, 9, 9" the second 0 stands
        // at column 12, where a comma was expected. For a division by zero it is the operator, for
        // a bad escape the backslash inside the string.
        int column;
        // Only a part of the message, found by searching, so the wording around it may vary.
        const char* message;
    } cases[] = {
        {"1 DIALOG 0, 0, 9, 9 BEGIN END\nFOO BAR\n", 2, 5,
         "unknown resource type or statement 'BAR'"},
        {"STRINGTABLE\nBEGIN\n  1, \"a\"\n  1, \"b\"\nEND\n", 4, 3,
         "duplicate string 1 (first defined at line 3)"},
        {"STRINGTABLE CAPTION \"x\" BEGIN END\n", 1, 13, "unknown STRINGTABLE statement 'CAPTION'"},
        {"STRINGTABLE\nBEGIN\n  1 \"a\"\n", 4, 1,
         "unterminated block: END missing for the BEGIN at line 2"},
        {"STRINGTABLE BEGIN 7 \"" + std::string(65536, 'x') + "\" END\n", 1, 19,
         "string 7 is longer than 65535 UTF-16 code units"},
        {"STRINGTABLE BEGIN 7 8 END\n", 1, 21, "expected a string for string 7"},
        {"1 DIALOGEX 0, 0, 9, 9 BEGIN END\n", 1, 3, "resource type DIALOGEX is not supported"},
        {"1 DIALOG 0, 0, 9, 9\nCOLOUR 5\nBEGIN END\n", 2, 1, "unknown dialog statement 'COLOUR'"},
        {"1 DIALOG 0, 0, 9, 9\nBEGIN\n  TOGGLE \"a\", 1, 0, 0, 1, 1\nEND\n", 3, 3,
         "unknown control statement 'TOGGLE'"},
        {"1 DIALOG 0, 0, 9, 9\nCAPTION \"abc\nBEGIN END\n", 2, 9, "unterminated string"},
        {"1 DIALOG 0, 0, 9, 9\nBEGIN\n  LTEXT \"a\", 1, 0, 0, 1, 1\n", 4, 1,
         "unterminated block: END missing for the BEGIN at line 2"},
        {"1 DIALOG 0, 0, 9, 9\nBEGIN\n  PUSHBUTTON \"a\", IDFOO, 0, 0, 1, 1\nEND\n", 3, 19,
         "undefined name 'IDFOO'"},
        {"1 DIALOG 0, 0, 9, 0x\nBEGIN END\n", 1, 19, "bad number '0x'"},
        {"1 DIALOG 0, 0, 12ab, 9\nBEGIN END\n", 1, 16, "bad number '12ab'"},
        {"1 DIALOG 09, 0, 9, 9\nBEGIN END\n", 1, 10, "bad number '09'"},
        {"1 DIALOG 0, 0, 9, 9 STYLE 0x100000000\nBEGIN END\n", 1, 27, "does not fit in 32 bits"},
        {"1 DIALOG 0, 0, 40000, 9\nBEGIN END\n", 1, 16, "dialog width 40000 is out of range"},
        {"1 DIALOG 0, 0, 9, 9\nSTYLE 0xFFFF0001\nBEGIN END\n", 2, 1,
         "reads as the signature of an extended dialog template"},
        {"1 DIALOG 0 0, 9, 9\nBEGIN END\n", 1, 12, "expected ',' after the dialog's x"},
        {"1 DIALOG 0, 0, 9, 9 STYLE (1 | 2\nBEGIN END\n", 2, 1, "expected ')'"},
        {"1 DIALOG 0, 0, 9, 9 STYLE 1 / 0\nBEGIN END\n", 1, 29, "division by zero"},
        {"1 DIALOG 0, 0, 9, 9 FONT 8, \"a\", 400\nBEGIN END\n", 1, 32,
         "FONT in a DIALOG takes only a size and a face"},
        {"1 DIALOG 0, 0, 9, 9 CAPTION 5\nBEGIN END\n", 1, 29, "expected a string for CAPTION"},
        {"1 DIALOG 0, 0, 9, 9 BEGIN END\n1 DIALOG 0, 0, 9, 9 BEGIN END\n", 2, 1,
         "duplicate dialog resource"},
        {"#include \"missing.h\"\n", 1, 1, "cannot open include file 'missing.h'"},
        {"#include missing.h\n", 1, 1, "#include expects \"file\" or <file>"},
        {"/* never closed\n1 DIALOG 0, 0, 9, 9 BEGIN END\n", 1, 1, "unterminated comment"},
        {"#ifdef X\n1 DIALOG 0, 0, 9, 9 BEGIN END\n", 1, 1, "unterminated #ifdef"},
        {"#endif\n", 1, 1, "#endif without #if"},
        {"#if 1\n#else\n#elif 1\n#endif\n", 3, 1, "#elif after #else"},
        {"#define F(x) x\n", 1, 9, "function-like macro 'F' is not supported"},
        {"#frobnicate\n", 1, 2, "unknown directive '#frobnicate'"},
        {"#error stop here\n", 1, 1, "#error stop here"},
        {"#if\n#endif\n", 1, 2, "#if with no expression"},
        {"1 DIALOG 0, 0, 9, 9 CAPTION \"\xFF\"\nBEGIN END\n", 1, 29, "not valid UTF-8"},
        {"1 DIALOG 0, 0, 9, 9 @\nBEGIN END\n", 1, 21, "unexpected character '@'"},
        {"1 DIALOG 0, 0, 9, 9 CAPTION \"\\q\"\nBEGIN END\n", 1, 30, "unknown escape sequence"},
        {"1 DIALOG 0, 0, 9, 9 BEGIN LTEXT \"\xEF\xBF\xBFx\", 1, 0, 0, 1, 1 END\n", 1, 33,
         "a name may not start with U+FFFF"},
        {"1 DIALOG 0, 0, 9, 9 CAPTION \"a\\0b\"\nBEGIN END\n", 1, 29, "contains a NUL character"},
        {std::string("1 DIALOG 0, 0, 9, 9 CAPTION \"a\0b\"\nBEGIN END\n", 41), 1, 29,
         "contains a NUL character"},
        {"1 DIALOG 0, 0, 9, 9 BEGIN CONTROL \"\", 1, \"\", 0, 0, 0, 1, 1 END\n", 1, 42,
         "CONTROL needs a class name"},
        {"LANGUAGE 0x400, 1\n", 1, 10, "primary language 1024 is out of range"},
        {"1 DIALOG 0, 0, 9, 9 STYLE 0\n", 2, 1, "expected BEGIN or a dialog statement"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const rc::CompileResult result = rc::compileSource(c.script, "bad.rc", {});
        // Fatal, because the checks below dereference the error.
        ASSERT_TRUE(result.error);
        EXPECT_TRUE(result.res.empty());
        EXPECT_EQ(result.error->file, "bad.rc");
        EXPECT_EQ(result.error->line, c.line);
        EXPECT_EQ(result.error->column, c.column);
        EXPECT_NE(result.error->message.find(c.message), std::string::npos)
            << result.error->message;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. The first case must begin with "bad.rc:2:5: error: ".
        EXPECT_EQ(result.error->format().rfind("bad.rc:" + std::to_string(c.line) + ":" +
                                                   std::to_string(c.column) + ": error: ",
                                               0),
                  0u)
            << result.error->format();
    }
}

TEST(ResourceCompilerDiagnostics, ErrorsInsideAnIncludedFileNameThatFile) {
    rc_test::ScratchDir dir;
    // BAD is not used by the script: its value is already rejected where the macro is defined, at
    // column 13 of the header's second line.
    dir.write("ids.h", "#define GOOD 1\n#define BAD 0x\n");
    const std::filesystem::path script =
        dir.write("main.rc", "#include \"ids.h\"\nGOOD DIALOG 0, 0, 9, 9 BEGIN END\n");
    const rc::CompileResult result = rc::compileFile(script, {});
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->file, (dir.path() / "ids.h").string());
    EXPECT_EQ(result.error->line, 2);
    EXPECT_EQ(result.error->column, 13);
}

// Input built to recurse or multiply without end stops at a limit with a
// diagnostic instead of exhausting the stack, the memory or the time.
TEST(ResourceCompilerDiagnostics, RunawayInputStopsAtLimits) {
    rc_test::ScratchDir dir;
    // Each macro expands to two of the one before, so A40 stands for 2 to the power 40 copies of
    // A0. A0 is empty, so the resulting text stays empty too, and a limit on its length alone
    // would not stop this.
    std::string doubling;
    for (int i = 1; i <= 40; ++i) {
        doubling += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" +
                    std::to_string(i - 1) + "\n";
    }
    const struct {
        const char* what;
        std::string script;
        const char* message;
    } cases[] = {
        {"a file including itself", "#include \"loop.rc\"\n", "#include nested too deeply"},
        {"empty macros doubling", "#define A0\n" + doubling + "A40\n", "macro expansion too large"},
        {"deep parentheses",
         "1 DIALOG 0, 0, 9, " + std::string(100000, '(') + "1" + std::string(100000, ')'),
         "expression nested too deeply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each script is saved as loop.rc, the name the first case includes, so that the file
        // really includes itself.
        const rc::CompileResult result = rc::compileFile(dir.write("loop.rc", c.script), {});
        ASSERT_TRUE(result.error);
        EXPECT_NE(result.error->message.find(c.message), std::string::npos)
            << result.error->message;
    }
}

using rc_test::runTool;
using rc_test::ToolRun;

TEST(ResourceCompilerTool, WritesTheResFileOnlyOnSuccess) {
    rc_test::ScratchDir dir;
    const std::filesystem::path good = dir.write("good.rc", "1 DIALOG 0, 0, 9, 9 BEGIN END\n");
    // The first dialog is complete and the second lacks its END, so the run fails after a valid
    // resource has already been read.
    const std::filesystem::path bad =
        dir.write("bad.rc", "1 DIALOG 0, 0, 9, 9 BEGIN END\n2 DIALOG 0, 0, 9, 9 BEGIN\n");
    const std::filesystem::path output = dir.path() / "out.res";

    const ToolRun ok = runTool({good.string(), "-o", output.string()});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, "");
    // The tool must write the same bytes the library returns for that script.
    EXPECT_EQ(rc_test::readBytes(output), rc::compileFile(good, {}).res);

    // A failed run reports on standard error and leaves the earlier output
    // exactly as it was, and no temporary file.
    const std::vector<std::byte> earlier = rc_test::readBytes(output);
    // Uses the output path of the successful run, so there is an earlier file that the failure
    // could damage.
    const ToolRun failed = runTool({bad.string(), "-o", output.string()});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err.rfind(bad.string() + ":3:1: error: unterminated block", 0), 0u)
        << failed.err;
    EXPECT_EQ(rc_test::readBytes(output), earlier);
    // The three entries are good.rc, bad.rc and out.res; a leftover temporary file would make a
    // fourth.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              3);

    // Errors name the path as given and the reason.
    const std::string missing = (dir.path() / "no/such/dir/out.res").string();
    // The script itself compiles; the run fails only on writing, because the output's directory
    // does not exist.
    const ToolRun unwritable = runTool({good.string(), "-o", missing});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err,
              "tamsery-rc: error: cannot write '" + missing + "': No such file or directory\n");
}

// The project's script includes styles.h, which lies in another directory, so the same command
// succeeds or fails depending on -I alone.
TEST(ResourceCompilerTool, IncludeDirectoriesFromTheCommandLine) {
    rc_test::ScratchDir dir;
    const std::filesystem::path output = dir.path() / "tamsery.res";
    const ToolRun run =
        runTool({"-I", (sourceDir / "platform/base").string(),
                 (sourceDir / "resources/tamsery.rc").string(), "-o", output.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // The empty leading entry and the two dialogs.
    EXPECT_EQ(rc_test::decodeRes(rc_test::readBytes(output)).size(), 3u);

    const ToolRun withoutInclude =
        runTool({(sourceDir / "resources/tamsery.rc").string(), "-o", output.string()});
    EXPECT_EQ(withoutInclude.status, 1);
    EXPECT_NE(withoutInclude.err.find("cannot open include file 'styles.h'"), std::string::npos);
}

TEST(ResourceCompilerTool, UsageErrors) {
    const struct {
        std::vector<std::string> args;
        // 0 for help, 2 for a command line that cannot be used, 1 when the arguments are fine but
        // the work fails, as with a script that cannot be read.
        int status;
        const char* message;
    } cases[] = {
        {{"--help"}, 0, ""},
        {{}, 2, "no script given"},
        {{"a.rc"}, 2, "no output file given"},
        {{"a.rc", "-o"}, 2, "option -o needs an argument"},
        {{"a.rc", "b.rc", "-o", "x.res"}, 2, "more than one script"},
        {{"--frobnicate", "a.rc", "-o", "x.res"}, 2, "unknown option '--frobnicate'"},
        {{"/nonexistent/a.rc", "-o", "/nonexistent/x.res"},
         1,
         "/nonexistent/a.rc: error: cannot read the script: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, c.status);
        // An empty message is found in any text, so this check says nothing about the --help case.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Help that was asked for goes to standard output, the usage text after a bad command line
        // to standard error. With status 1 the usage text is not checked.
        if (c.status == 0) {
            EXPECT_NE(run.out.find("usage: tamsery-rc [-I DIR]... SCRIPT -o OUTPUT.res"),
                      std::string::npos);
        } else if (c.status == 2) {
            EXPECT_NE(run.err.find("usage:"), std::string::npos);
        }
    }
}

}  // namespace
