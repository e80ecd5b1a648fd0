// The resource compiler's output, decoded field by field from the bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rc/rc_test_support.h"
#include "tools/rc/compiler.h"

namespace {

using rc_test::decodeDialog;
using rc_test::decodeRes;
using rc_test::ResEntry;

// Runs resource scripts through the compiler and compares what comes out with literal values. Most
// tests hand a short script to compileOk or compileOneDialog, which turn a compile error into a
// test failure, and then look at the fields that decodeRes and decodeDialog read back from the
// bytes. Two tests call rc::compileFile instead, because they depend on where the script lies on
// disk. The output begins with an empty entry, so the real resources are counted from index 1.
// Decoded names and classes are strings in which "#5" stands for the ordinal 5, so one comparison
// covers both numbers and text.
const std::filesystem::path sourceDir = TAMSERY_SOURCE_DIR;

// The directory holds styles.h, which compileOneDialog and the project's own script include;
// without it those scripts stop at the #include.
rc::CompileOptions projectOptions() {
    return rc::CompileOptions{{sourceDir / "platform/base"}};
}

// Compiles a script that must succeed and returns the .res bytes.
std::vector<std::byte> compileOk(const std::string& script,
                                 const rc::CompileOptions& options = projectOptions(),
                                 const std::string& fileName = "test.rc") {
    // The check is EXPECT because a fatal gtest assertion cannot be used in a function that
    // returns a value. The message is evaluated only when the check fails, so the error is
    // dereferenced only when there is one.
    const rc::CompileResult result = rc::compileSource(script, fileName, options);
    EXPECT_FALSE(result.error) << result.error->format();
    return result.res;
}

// The one dialog of a script: its header entry and decoded body.
struct OneDialog {
    // Kept beside the body so that tests can compare the header's dataSize with the length the
    // decoder walked.
    ResEntry entry;
    rc_test::DecodedDialog dialog;
};

// The #include sits on a line of its own in front of the script, so the WS_, SS_ and similar names
// can be used in it.
OneDialog compileOneDialog(const std::string& script) {
    const std::vector<std::byte> res = compileOk("#include \"styles.h\"\n" + script);
    const std::vector<ResEntry> entries = decodeRes(res);
    // Two entries are expected: the empty one and the dialog. On a mismatch the caller gets a
    // default OneDialog and goes on, which is why callers that index items assert the item count
    // first.
    if (entries.size() != 2) {
        ADD_FAILURE() << "expected one resource, found " << entries.size() - 1;
        return {};
    }
    // The template is decoded from its offset within the whole output; item offsets inside the
    // decoded dialog count from the start of the template.
    return {entries[1], decodeDialog(res, entries[1].dataOffset)};
}

// Pins down each header and template field of the project's script, so a change to the compiler's
// defaults or to the script shows up here. The two dialogs differ only in name and caption.
TEST(ResourceCompiler, TamseryScriptGivesTheTwoTemplatesExactly) {
    const rc::CompileResult result =
        rc::compileFile(sourceDir / "resources/tamsery.rc", projectOptions());
    ASSERT_FALSE(result.error) << result.error->format();
    const std::vector<std::byte>& res = result.res;
    // Entries are padded to a DWORD, so the total length is a multiple of four as well.
    ASSERT_EQ(res.size() % 4, 0u);
    const std::vector<ResEntry> entries = decodeRes(res);
    ASSERT_EQ(entries.size(), 3u);

    // The leading entry that marks a 32-bit resource file: a header with no data, whose type and
    // name are both ordinal 0.
    const ResEntry& empty = entries[0];
    EXPECT_EQ(empty.offset, 0u);
    EXPECT_EQ(empty.dataSize, 0u);
    // 8 bytes for the two sizes, 4 each for an ordinal type and an ordinal name, and 16 for the
    // remaining fixed fields make 32. A header with a text name would have another size.
    EXPECT_EQ(empty.headerSize, 32u);
    EXPECT_EQ(empty.type, "#0");
    EXPECT_EQ(empty.name, "#0");
    EXPECT_EQ(empty.memoryFlags, 0u);
    EXPECT_EQ(empty.language, 0u);

    const struct {
        const char* name;
        const char* caption;
    } expected[] = {{"#101", "Modal Dialog"}, {"#102", "Modeless Dialog"}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].caption);
        const ResEntry& entry = entries[i + 1];
        EXPECT_EQ(entry.offset % 4, 0u);
        EXPECT_EQ(entry.headerSize, 32u);
        // Ordinal 5 is RT_DIALOG.
        EXPECT_EQ(entry.type, "#5");
        EXPECT_EQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.dataVersion, 0u);
        // 0x1000 discardable, 0x0020 pure and 0x0010 moveable: the flags a dialog gets when its
        // statement names no memory options.
        EXPECT_EQ(entry.memoryFlags, 0x1030u);
        // The sublanguage sits above the low ten bits: (2 << 10) | 9 = 0x0809, British English.
        EXPECT_EQ(entry.language, 0x0809u);
        EXPECT_EQ(entry.version, 0u);
        EXPECT_EQ(entry.characteristics, 0u);

        const rc_test::DecodedDialog dialog = decodeDialog(res, entry.dataOffset);
        // The decoder must end exactly where the header says the data ends, so stray or missing
        // bytes at the end of the template are noticed.
        EXPECT_EQ(dialog.length, entry.dataSize);
        // WS_POPUP 0x80000000, WS_CAPTION 0x00C00000, WS_SYSMENU 0x00080000, DS_MODALFRAME 0x80
        // and DS_SETFONT 0x40. The last one tells a reader that a point size and a face follow the
        // caption.
        EXPECT_EQ(dialog.style, 0x80C800C0u);
        EXPECT_EQ(dialog.exStyle, 0u);
        EXPECT_EQ(dialog.count, 2u);
        EXPECT_EQ(dialog.x, 0);
        EXPECT_EQ(dialog.y, 0);
        EXPECT_EQ(dialog.cx, 186);
        EXPECT_EQ(dialog.cy, 90);
        EXPECT_EQ(dialog.menu, "");
        EXPECT_EQ(dialog.windowClass, "");
        EXPECT_EQ(dialog.caption, expected[i].caption);
        EXPECT_EQ(dialog.pointSize, 8u);
        EXPECT_EQ(dialog.face, "MS Sans Serif");
        ASSERT_EQ(dialog.items.size(), 2u);
        // Both buttons are visible children with a tab stop, 0x50010000; the low bit on OK is
        // BS_DEFPUSHBUTTON.
        const struct {
            std::uint16_t id;
            const char* title;
            std::uint32_t style;
            std::int16_t y;
        } items[] = {{1, "OK", 0x50010001, 7}, {2, "Cancel", 0x50010000, 24}};
        for (std::size_t k = 0; k < 2; ++k) {
            const rc_test::DecodedItem& item = dialog.items[k];
            EXPECT_EQ(item.offset % 4, 0u);
            EXPECT_EQ(item.id, items[k].id);
            EXPECT_EQ(item.title, items[k].title);
            EXPECT_EQ(item.style, items[k].style);
            EXPECT_EQ(item.exStyle, 0u);
            EXPECT_EQ(item.x, 129);
            EXPECT_EQ(item.y, items[k].y);
            EXPECT_EQ(item.cx, 50);
            EXPECT_EQ(item.cy, 14);
            EXPECT_EQ(item.windowClass, "#128");
            EXPECT_EQ(item.creationDataSize, 0u);
        }
    }
}

// Each control statement with its class, default style and text.
TEST(ResourceCompiler, ControlStatementsHaveTheClassicDefaults) {
    // Styles start from WS_CHILD | WS_VISIBLE, 0x50000000, plus the statement's own defaults. A
    // given style is combined with these, and NOT takes bits away: for PUSHBUTTON, 0x50010000
    // without WS_TABSTOP (0x10000) and with WS_GROUP (0x20000) is 0x50020000.
    const struct {
        const char* statement;
        std::uint32_t style;
        std::uint32_t exStyle;
        // Predefined classes come out as ordinals whatever the case of their name, so "sTaTiC"
        // gives #130; another class name stays text with its case kept.
        const char* windowClass;
        // A number in place of the text becomes an ordinal, as in "#7". An unquoted icon name is
        // uppercased, a quoted one is left as written.
        const char* title;
    } cases[] = {
        {"LTEXT \"a\", 10, 1, 2, 3, 4", 0x50020000, 0, "#130", "a"},
        {"RTEXT \"a\", 10, 1, 2, 3, 4", 0x50020002, 0, "#130", "a"},
        {"CTEXT \"a\", 10, 1, 2, 3, 4", 0x50020001, 0, "#130", "a"},
        {"PUSHBUTTON \"a\", 10, 1, 2, 3, 4", 0x50010000, 0, "#128", "a"},
        {"DEFPUSHBUTTON \"a\", 10, 1, 2, 3, 4", 0x50010001, 0, "#128", "a"},
        {"GROUPBOX \"a\", 10, 1, 2, 3, 4", 0x50000007, 0, "#128", "a"},
        {"EDITTEXT 10, 1, 2, 3, 4", 0x50810000, 0, "#129", ""},
        {"PUSHBUTTON \"a\", 10, 1, 2, 3, 4, NOT WS_TABSTOP | WS_GROUP", 0x50020000, 0, "#128", "a"},
        {"PUSHBUTTON \"a\", 10, 1, 2, 3, 4, WS_DISABLED, WS_EX_CLIENTEDGE", 0x58010000, 0x200,
         "#128", "a"},
        {"EDITTEXT 10, 1, 2, 3, 4, ES_NUMBER | NOT WS_BORDER", 0x50012000, 0, "#129", ""},
        {"CONTROL \"a\", 10, \"Button\", BS_AUTOCHECKBOX | WS_TABSTOP, 1, 2, 3, 4", 0x50010003, 0,
         "#128", "a"},
        {"CONTROL \"a\", 10, \"sTaTiC\", SS_CENTER, 1, 2, 3, 4, WS_EX_STATICEDGE", 0x50000001,
         0x20000, "#130", "a"},
        {"CONTROL \"a\", 10, \"MyClass\", NOT WS_VISIBLE, 1, 2, 3, 4", 0x40000000, 0, "MyClass",
         "a"},
        {"CONTROL 7, 10, 0x82, SS_ICON, 1, 2, 3, 4", 0x50000003, 0, "#130", "#7"},
        {"CHECKBOX \"a\", 10, 1, 2, 3, 4", 0x50010002, 0, "#128", "a"},
        {"AUTOCHECKBOX \"a\", 10, 1, 2, 3, 4", 0x50010003, 0, "#128", "a"},
        {"RADIOBUTTON \"a\", 10, 1, 2, 3, 4", 0x50010004, 0, "#128", "a"},
        {"AUTORADIOBUTTON \"a\", 10, 1, 2, 3, 4", 0x50010009, 0, "#128", "a"},
        {"STATE3 \"a\", 10, 1, 2, 3, 4", 0x50010005, 0, "#128", "a"},
        {"AUTO3STATE \"a\", 10, 1, 2, 3, 4, WS_GROUP, WS_EX_STATICEDGE", 0x50030006, 0x20000,
         "#128", "a"},
        {"LISTBOX 10, 1, 2, 3, 4", 0x50800001, 0, "#131", ""},
        {"LISTBOX 10, 1, 2, 3, 4, LBS_SORT | WS_VSCROLL", 0x50A00003, 0, "#131", ""},
        {"COMBOBOX 10, 1, 2, 3, 4", 0x50010001, 0, "#133", ""},
        {"COMBOBOX 10, 1, 2, 3, 4, CBS_DROPDOWNLIST | NOT WS_TABSTOP", 0x50000003, 0, "#133", ""},
        {"SCROLLBAR 10, 1, 2, 3, 4", 0x50000000, 0, "#132", ""},
        {"SCROLLBAR 10, 1, 2, 3, 4, SBS_VERT", 0x50000001, 0, "#132", ""},
        {"ICON \"app\", 10, 1, 2, 3, 4", 0x50000003, 0, "#130", "app"},
        {"ICON 7, 10, 1, 2, 3, 4", 0x50000003, 0, "#130", "#7"},
        {"ICON AppIcon, 10, 1, 2, 3, 4, SS_ICON, WS_EX_CLIENTEDGE", 0x50000003, 0x200, "#130",
         "APPICON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        // Each statement gets a dialog of its own, with the same id 10 and rectangle 1, 2, 3, 4,
        // so the checks below hold for the whole table.
        const OneDialog one = compileOneDialog(std::string("1 DIALOG 0, 0, 50, 50\nBEGIN\n") +
                                               c.statement + "\nEND\n");
        ASSERT_EQ(one.dialog.items.size(), 1u);
        const rc_test::DecodedItem& item = one.dialog.items[0];
        EXPECT_EQ(item.style, c.style);
        EXPECT_EQ(item.exStyle, c.exStyle);
        EXPECT_EQ(item.windowClass, c.windowClass);
        EXPECT_EQ(item.title, c.title);
        EXPECT_EQ(item.id, 10u);
        EXPECT_EQ(item.x, 1);
        EXPECT_EQ(item.y, 2);
        EXPECT_EQ(item.cx, 3);
        EXPECT_EQ(item.cy, 4);
        EXPECT_EQ(one.dialog.length, one.entry.dataSize);
    }
}

// An icon takes its size from the icon: width and height may be left out.
TEST(ResourceCompiler, IconControlWithoutASize) {
    const OneDialog one =
        compileOneDialog("1 DIALOG 0, 0, 50, 50\nBEGIN\n  ICON \"app\", 10, 5, 6\nEND\n");
    ASSERT_EQ(one.dialog.items.size(), 1u);
    const rc_test::DecodedItem& item = one.dialog.items[0];
    EXPECT_EQ(item.x, 5);
    EXPECT_EQ(item.y, 6);
    // The omitted size is written as zeros; the template keeps its fixed layout, so the fields are
    // still there.
    EXPECT_EQ(item.cx, 0);
    EXPECT_EQ(item.cy, 0);
    EXPECT_EQ(item.style, 0x50000003u);
    EXPECT_EQ(item.title, "app");
}

// Dialog statements, memory options and names, each on a minimal dialog.
TEST(ResourceCompiler, DialogHeaderStatements) {
    const struct {
        const char* script;
        // Names are uppercased whether quoted or not, and a keyword such as "begin" may serve as a
        // name when it stands where a name is expected.
        const char* name;
        // FIXED and IMPURE clear the default 0x1030 altogether, discardable bit included, and
        // PRELOAD adds 0x0040.
        std::uint16_t memoryFlags;
        // Without a LANGUAGE statement the entry is US English, 0x0409. A LANGUAGE inside the
        // dialog overrides the one before it: the German script line gives way to French, (1 <<
        // 10) | 0x0C = 0x040C.
        std::uint16_t language;
        std::uint32_t style;
        std::uint32_t exStyle;
        // An unquoted menu name is uppercased like a resource name, while a quoted class keeps its
        // case; numbers for either become ordinals.
        const char* menu;
        const char* windowClass;
        const char* caption;
    } cases[] = {
        // Without STYLE a dialog is a bordered popup with a system menu.
        {"1 DIALOG 0, 0, 9, 9 BEGIN END", "#1", 0x1030, 0x0409, 0x80880000, 0, "", "", ""},
        // CAPTION adds WS_CAPTION to the given style.
        {"1 DIALOG 0, 0, 9, 9 STYLE WS_POPUP CAPTION \"c\" BEGIN END", "#1", 0x1030, 0x0409,
         0x80C00000, 0, "", "", "c"},
        {"dlg DIALOG FIXED IMPURE PRELOAD 0, 0, 9, 9 STYLE WS_CHILD { }", "DLG", 0x0040, 0x0409,
         0x40000000, 0, "", "", ""},
        {"\"My Dlg\" DIALOG MOVEABLE LOADONCALL 0, 0, 9, 9 STYLE 0 BEGIN END", "MY DLG", 0x1030,
         0x0409, 0, 0, "", "", ""},
        {"LANGUAGE LANG_GERMAN, SUBLANG_GERMAN\n7 DIALOG 0, 0, 9, 9 STYLE 0\n"
         "LANGUAGE LANG_FRENCH, SUBLANG_DEFAULT\nEXSTYLE WS_EX_TOPMOST | WS_EX_TOOLWINDOW\n"
         "MENU 12\nCLASS \"DlgClass\"\nBEGIN END",
         "#7", 0x1030, 0x040C, 0, 0x88, "#12", "DlgClass", ""},
        {"begin DIALOG discardable 0, 0, 9, 9 style 0 menu MainMenu class 33 begin end", "BEGIN",
         0x1030, 0x0409, 0, 0, "MAINMENU", "#33", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const OneDialog one = compileOneDialog(c.script);
        EXPECT_EQ(one.entry.type, "#5");
        EXPECT_EQ(one.entry.name, c.name);
        EXPECT_EQ(one.entry.memoryFlags, c.memoryFlags);
        EXPECT_EQ(one.entry.language, c.language);
        EXPECT_EQ(one.dialog.style, c.style);
        EXPECT_EQ(one.dialog.exStyle, c.exStyle);
        EXPECT_EQ(one.dialog.menu, c.menu);
        EXPECT_EQ(one.dialog.windowClass, c.windowClass);
        EXPECT_EQ(one.dialog.caption, c.caption);
        // An empty body is valid, written as BEGIN END or as braces.
        EXPECT_EQ(one.dialog.count, 0u);
        EXPECT_EQ(one.dialog.length, one.entry.dataSize);
    }
}

// The STYLE field serves as the probe, since nothing else in these scripts adds bits to it. Values
// wrap to 32 unsigned bits, so -1 and ~0 both read back as 0xFFFFFFFF.
TEST(ResourceCompiler, IntegerAndStyleExpressions) {
    const struct {
        const char* expression;
        // NOT clears bits from what stands to its left: 0x80C00000 without WS_BORDER (0x00800000)
        // is 0x80400000. Placed first it has nothing to clear, and the later WS_CAPTION brings the
        // border bit in, giving 0x00C00000. Precedence follows C: 7 / 2 + 7 % 2 is 3 + 1.
        std::uint32_t value;
    } cases[] = {
        {"0x10 | 1", 0x11},
        {"10L + 0x20L - 2", 40},
        {"(1 + 2) * 3", 9},
        {"~0", 0xFFFFFFFF},
        {"-1", 0xFFFFFFFF},
        {"0xF0 & ~0x30", 0xC0},
        {"WS_OVERLAPPEDWINDOW", 0x00CF0000},
        {"WS_POPUP | WS_CAPTION | NOT WS_BORDER", 0x80400000},
        {"NOT WS_BORDER | WS_CAPTION", 0x00C00000},
        {"1 << 4 | 017", 0x1F},
        {"7 / 2 + 7 % 2", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        const OneDialog one = compileOneDialog(std::string("1 DIALOG 0, 0, 9, 9 STYLE ") +
                                               c.expression + "\nBEGIN END");
        EXPECT_EQ(one.dialog.style, c.value);
    }
}

// The caption tells which text survived preprocessing. A skipped branch still has its nested #if
// and #endif paired, but its unbalanced quotes raise no error.
TEST(ResourceCompiler, ConditionalsMacrosAndComments) {
    const struct {
        const char* text;
        const char* caption;
    } cases[] = {
        {"#define A\n#ifdef A\nCAPTION \"yes\"\n#else\nCAPTION \"no\"\n#endif", "yes"},
        {"#ifndef A\nCAPTION \"yes\"\n#else\nCAPTION \"no\"\n#endif", "yes"},
        {"#define A 2\n#if A == 1\nCAPTION \"one\"\n#elif defined(A) && A > 1\nCAPTION \"more\"\n"
         "#else\nCAPTION \"none\"\n#endif",
         "more"},
        {"#if 0\n#if 1\nCAPTION \"inner\"\n#endif\n' unbalanced \"prose\n#else\nCAPTION \"outer\"\n"
         "#endif",
         "outer"},
        {"#define A\n#undef A\n#ifdef A\nCAPTION \"defined\"\n#endif\nCAPTION \"undefined\"",
         "undefined"},
        {"#define TEXT \"macro\"\n#define INDIRECT TEXT\nCAPTION INDIRECT", "macro"},
        {"/* a block\n   comment */ CAPTION // a line comment\n \"after\"", "after"},
        {"#pragma code_page(65001)\nCAPTION \"tab\\there \"\"quoted\"\"\"",
         "tab\\u0009here \"quoted\""},
        {"CAPTION L\"wide\"", "wide"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The newlines on both sides matter: a directive has to start its line, and a closing
        // #endif must not swallow BEGIN.
        const OneDialog one =
            compileOneDialog(std::string("1 DIALOG 0, 0, 9, 9\n") + c.text + "\nBEGIN END");
        EXPECT_EQ(one.dialog.caption, c.caption);
    }
}

TEST(ResourceCompiler, StringsAreWrittenAsUtf16) {
    // The literal is split after \x9F because the following "e" is a hex digit and would be read
    // as part of the escape.
    const OneDialog one = compileOneDialog(
        "1 DIALOG 0, 0, 9, 9 CAPTION \"Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC\xF0\x9F\x98\x80\"\n"
        "BEGIN LTEXT \"\\x41\\101\", 1, 0, 0, 1, 1 END");
    // The euro sign takes one UTF-16 unit; U+1F600 lies above U+FFFF and becomes the surrogate
    // pair D83D DE00.
    EXPECT_EQ(one.dialog.caption, "Gr\\u00FC\\u00DFe \\u20AC\\uD83D\\uDE00");
    ASSERT_EQ(one.dialog.items.size(), 1u);
    // Hex 41 and octal 101 are both 65, the letter A.
    EXPECT_EQ(one.dialog.items[0].title, "AA");
}

// Items follow strings of odd and even lengths; each must start on a DWORD
// boundary of the template with its padding bytes zero.
TEST(ResourceCompiler, ItemsAreDwordAligned) {
    // An item here takes 18 fixed bytes, 4 for the class, its title and 2 for the creation data
    // size. Title "x" (4 bytes with its terminator) gives 28 and needs no padding; "xy" gives 30
    // and needs two bytes, so both cases occur.
    const std::vector<std::byte> res = compileOk(
        "1 DIALOG 0, 0, 9, 9 CAPTION \"odd\" FONT 8, \"ab\"\nBEGIN\n"
        "LTEXT \"x\", 1, 0, 0, 1, 1\nLTEXT \"xy\", 2, 0, 0, 1, 1\nLTEXT \"\", 3, 0, 0, 1, 1\n"
        "CONTROL \"\", 4, \"c\", 0, 0, 0, 1, 1\nEND\n"
        "2 DIALOG 0, 0, 9, 9 CAPTION \"even\" BEGIN END\n");
    const std::vector<ResEntry> entries = decodeRes(res);
    ASSERT_EQ(entries.size(), 3u);
    const rc_test::DecodedDialog dialog = decodeDialog(res, entries[1].dataOffset);
    ASSERT_EQ(dialog.items.size(), 4u);
    for (std::size_t i = 0; i < dialog.items.size(); ++i) {
        const rc_test::DecodedItem& item = dialog.items[i];
        EXPECT_EQ(item.offset % 4, 0u) << "item " << item.id;
        if (i > 0) {
            const std::size_t previousEnd = dialog.items[i - 1].end;
            // The difference is unsigned: an item overlapping the one before would wrap to a huge
            // value and fail here too.
            EXPECT_LT(item.offset - previousEnd, 4u) << "item " << item.id;
            for (std::size_t pad = previousEnd; pad < item.offset; ++pad) {
                // Item offsets count from the template, so the entry's dataOffset is added to
                // index the whole output.
                EXPECT_EQ(res[entries[1].dataOffset + pad], std::byte{0});
            }
        }
    }
    EXPECT_EQ(dialog.items[3].windowClass, "c");
    EXPECT_EQ(dialog.length, entries[1].dataSize);
    // The second resource starts on a DWORD boundary after the first's padding.
    EXPECT_EQ(entries[2].offset % 4, 0u);
    // Adding 3 and dividing rounds up to a multiple of four: data that starts at 64 and is 154
    // bytes long ends at 218, so the next entry starts at 220.
    EXPECT_EQ(entries[2].offset, (entries[1].dataOffset + entries[1].dataSize + 3) / 4 * 4);
}

// The dialog's name is the probe: SHARED_ID expands to (LOCAL_ID + 1), which is 6 only if both
// headers were found.
TEST(ResourceCompiler, IncludesResolveRelativeToTheFileThenIncludeDirs) {
    rc_test::ScratchDir dir;
    dir.write("scripts/local.h", "#define LOCAL_ID 5\n");
    // "../local.h" resolves from scripts/sub, the directory of the including file. Taken from the
    // main script's directory it would point outside scripts, where no such file exists.
    dir.write("scripts/sub/nested.rc", "#include \"../local.h\"\n");
    dir.write("inc/shared.h",
              "#ifndef SHARED_H\n#define SHARED_H\n/* C declarations are ignored in headers */\n"
              "int shared_function(void);\n#define SHARED_ID \\\n  (LOCAL_ID + 1)\n#endif\n");
    // shared.h lies only in inc, so the quoted form has to fall back to the include directories.
    // Including it twice also exercises its guard.
    const std::filesystem::path script =
        dir.write("scripts/main.rc",
                  "#include \"sub/nested.rc\"\n#include <shared.h>\n#include \"shared.h\"\n"
                  "SHARED_ID DIALOG 0, 0, 9, 9 BEGIN END\n");
    const rc::CompileResult result = rc::compileFile(script, {{dir.path() / "inc"}});
    ASSERT_FALSE(result.error) << result.error->format();
    const std::vector<ResEntry> entries = decodeRes(result.res);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "#6");
}

}  // namespace
