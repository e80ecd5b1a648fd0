// Strings and line ends as the lexer reads them, seen in the compiled caption.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rc/rc_test_support.h"
#include "tools/rc/compiler.h"

namespace {

// The caption of the one dialog `script` defines, as decoded from the .res
// bytes ("\uXXXX" for code units outside ASCII).
std::string captionOf(const std::string& script) {
    const rc::CompileResult result = rc::compileSource(script, "s.rc", {});
    if (result.error) {
        ADD_FAILURE() << result.error->format();
        return {};
    }
    const std::vector<rc_test::ResEntry> entries = rc_test::decodeRes(result.res);
    return rc_test::decodeDialog(result.res, entries.at(1).dataOffset).caption;
}

std::string withCaption(const std::string& literal) {
    return "1 DIALOG 0, 0, 9, 9 CAPTION " + literal + "\nBEGIN END\n";
}

TEST(ResourceScriptStrings, NumericEscapes) {
    const struct {
        const char* literal;
        const char* caption;
    } cases[] = {
        // In a narrow string \x takes two digits at most: one byte.
        {R"("\x263A")", "&3A"},
        {R"("\x41\x4a\x4")", "AJ\\u0004"},
        {R"("\101\0601")", "A01"},
        // Bytes of UTF-8, the script's code page, make one character.
        {R"("\xE2\x98\xBA")", "\\u263A"},
        // In a wide string \x takes up to four digits: one UTF-16 unit.
        {R"(L"\x263A")", "\\u263A"},
        {R"(L"\x41\x263")", "A\\u0263"},
        {R"(L"\xD83D\xDE00!")", "\\uD83D\\uDE00!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(captionOf(withCaption(c.literal)), c.caption);
    }
}

TEST(ResourceScriptStrings, EscapesThatCannotBeWrittenAreErrors) {
    const struct {
        const char* literal;
        int column;
        const char* message;
    } cases[] = {
        {R"(L"\xD800")", 31, "\\xD800 is a high surrogate without a low surrogate escape after it"},
        {R"(L"\xD800\x41")", 31,
         "\\xD800 is a high surrogate without a low surrogate escape after it"},
        {R"(L"a\xDE00")", 32, "\\xDE00 is a low surrogate without a high surrogate before it"},
        {R"("\xE9")", 29,
         "string is not valid UTF-8 (a numeric escape in a narrow string is one byte of UTF-8, the "
         "script's code page; use L\"\\x263A\" for a character)"},
        {R"("\777")", 30, "octal escape larger than one byte in a narrow string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        const rc::CompileResult result = rc::compileSource(withCaption(c.literal), "s.rc", {});
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->message, c.message);
        EXPECT_EQ(result.error->line, 1);
        EXPECT_EQ(result.error->column, c.column);
    }
}

// LF, CR LF and a lone CR all end a line, so directives and line numbers
// work whichever a script uses.
TEST(ResourceScriptLines, EveryLineEndEndsALine) {
    rc_test::ScratchDir dir;
    dir.write("ids.h", "#define ID 5\r#define TEXT \"cr\"\r");
    for (const char* end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        const std::string e = end;
        const std::string script = "#include \"ids.h\"" + e + "#if ID == 5" + e +
                                   "ID DIALOG 0, 0, 9, 9 CAPTION TEXT" + e + "BEGIN END" + e +
                                   "#endif" + e + "2 DIALOG 0, 0, 9, 9 BEGIN" + e;
        const rc::CompileResult result = rc::compileFile(dir.write("s.rc", script), {});
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->message, "unterminated block: END missing for the BEGIN at line 6");
        EXPECT_EQ(result.error->line, 7);
        const rc::CompileResult good =
            rc::compileFile(dir.write("good.rc", script + "END" + e), {});
        ASSERT_FALSE(good.error) << good.error->format();
        const std::vector<rc_test::ResEntry> entries = rc_test::decodeRes(good.res);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[1].name, "#5");
        EXPECT_EQ(rc_test::decodeDialog(good.res, entries[1].dataOffset).caption, "cr");
    }
}

}  // namespace
