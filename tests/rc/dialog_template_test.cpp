// The DLGTEMPLATE parser: the project's templates read exactly, hand-built
// templates with every name form, and truncated or inconsistent bytes rejected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/resfmt/dialog_template.h"
#include "tests/rc/rc_test_support.h"
#include "tools/rc/compiler.h"

namespace {

using resfmt::DialogItem;
using resfmt::DialogTemplate;
using resfmt::Name;

const std::filesystem::path sourceDir = TAMSERY_SOURCE_DIR;

Name ordinal(std::uint16_t value) {
    return Name::fromOrdinal(value);
}
Name text(std::string value) {
    return Name::fromString(std::move(value));
}

// The bytes of the first dialog of the project's script, template 101.
std::vector<std::byte> modalTemplateBytes() {
    // The template is compiled here rather than stored as bytes, so an edit to the script's first
    // dialog must be matched in ReadsTheModalTemplate.
    const rc::CompileResult result =
        rc::compileFile(sourceDir / "resources/tamsery.rc", {{sourceDir / "platform/base"}});
    // ASSERT_FALSE cannot be used because it returns without a value. After a failed compilation
    // the function carries on, and at(1) throws if fewer than two entries were decoded.
    EXPECT_FALSE(result.error);
    // Entry 0 is the empty entry that opens a .res file, so index 1 is the first dialog. The entry
    // is copied because the decoded vector is a temporary; its offsets count from the start of
    // result.res.
    const rc_test::ResEntry entry = rc_test::decodeRes(result.res).at(1);
    return {result.res.begin() + static_cast<std::ptrdiff_t>(entry.dataOffset),
            result.res.begin() + static_cast<std::ptrdiff_t>(entry.dataOffset + entry.dataSize)};
}

TEST(DialogTemplateParser, ReadsTheModalTemplate) {
    std::string error;
    const auto parsed = resfmt::parseDialogTemplate(modalTemplateBytes(), &error);
    ASSERT_TRUE(parsed) << error;

    // Members not set below, such as x, y, the menu and the dialog's class, keep their defaults,
    // and the final comparison checks those too.
    DialogTemplate expected;
    expected.style = 0x80C800C0;
    expected.cx = 186;
    expected.cy = 90;
    expected.caption = "Modal Dialog";
    expected.fontPointSize = 8;
    expected.fontFace = "MS Sans Serif";
    DialogItem ok;
    ok.style = 0x50010001;
    ok.x = 129;
    ok.y = 7;
    ok.cx = 50;
    ok.cy = 14;
    ok.id = 1;
    ok.windowClass = ordinal(0x0080);
    ok.title = text("OK");
    DialogItem cancel = ok;
    cancel.style = 0x50010000;
    cancel.y = 24;
    cancel.id = 2;
    cancel.title = text("Cancel");
    expected.items = {ok, cancel};
    EXPECT_EQ(*parsed, expected);
}

TEST(DialogTemplateParser, EveryTruncationIsRejected) {
    const std::vector<std::byte> bytes = modalTemplateBytes();
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        // A copy of just the prefix, so that a read past it is a heap overflow
        // under the sanitizers.
        const std::vector<std::byte> prefix(bytes.begin(),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(length));
        std::string error;
        EXPECT_FALSE(resfmt::parseDialogTemplate(prefix, &error)) << length << " bytes";
        // Asking for this word makes sure the cut itself is reported and is not mistaken for
        // another inconsistency.
        EXPECT_NE(error.find("truncated"), std::string::npos) << error;
    }
}

// Builds templates word by word.
struct TemplateBuilder {
    // Alignment is measured by the size of this vector, so it must hold the template from its
    // first byte with nothing in front.
    std::vector<std::byte> bytes;

    // Stores the low byte first: 0xABCD becomes CD AB, the order the creation data check expects.
    TemplateBuilder& word(std::uint16_t v) {
        bytes.push_back(static_cast<std::byte>(v & 0xFF));
        bytes.push_back(static_cast<std::byte>(v >> 8));
        return *this;
    }
    // Low word first, so 0xFFFF0001 puts the word 1 ahead of 0xFFFF; that pair at the start marks
    // an extended template.
    TemplateBuilder& dword(std::uint32_t v) {
        return word(static_cast<std::uint16_t>(v & 0xFFFF))
            .word(static_cast<std::uint16_t>(v >> 16));
    }
    // Writes the UTF-16 units unchecked and ends with a zero word. An empty string is thus a
    // single zero word, the same bytes as an absent menu or class.
    TemplateBuilder& str(std::u16string_view s) {
        for (char16_t unit : s) {
            word(unit);
        }
        return word(0);
    }
    TemplateBuilder& align() {
        while (bytes.size() % 4 != 0) {
            bytes.push_back(std::byte{0});
        }
        return *this;
    }
    // The fixed header: style, no extended style, `count` items, at (1, 2) 30 x 40.
    TemplateBuilder& header(std::uint32_t style, std::uint16_t count) {
        // These are 18 bytes. The menu, class and caption that come next, and the font if the
        // style has bit 0x40, are left to the caller.
        return dword(style).dword(0).word(count).word(1).word(2).word(30).word(40);
    }
    // An item's fixed part: style 0x50000000, at (3, 4) 5 x 6, ID 7.
    TemplateBuilder& item() {
        // Aligns first because an item starts on a DWORD boundary. The caller must then add the
        // class, title and creation data size, in that order.
        return align().dword(0x50000000).dword(0).word(3).word(4).word(5).word(6).word(7);
    }
};

TEST(DialogTemplateParser, NameFormsFontAndCreationData) {
    // Ordinal menu, string class, no DS_SETFONT; a string-class item with an
    // ordinal title and creation data; an item with an empty title after an
    // odd-length string, so that it needs padding.
    TemplateBuilder b;
    // 0xFFFF announces an ordinal, so the menu is 12. The style lacks bit 0x40, so the items
    // follow the caption with no point size or face between.
    b.header(0x80000000, 2).word(0xFFFF).word(12).str(u"DlgClass").str(u"Gr\u00FC\U0001F600");
    b.item().str(u"MyControl").word(0xFFFF).word(33).word(6).word(0xABCD).word(0x1234);
    // The last two words are an empty title and a creation data size of 0, which stands for no
    // data although a size otherwise counts its own word.
    b.item().word(0xFFFF).word(0x0082).word(0).word(0);
    std::string error;
    const auto parsed = resfmt::parseDialogTemplate(b.bytes, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->x, 1);
    EXPECT_EQ(parsed->cy, 40);
    EXPECT_EQ(parsed->menu, ordinal(12));
    EXPECT_EQ(parsed->windowClass, text("DlgClass"));
    EXPECT_EQ(parsed->caption, "Gr\xC3\xBC\xF0\x9F\x98\x80");
    EXPECT_EQ(parsed->fontPointSize, 0);
    EXPECT_EQ(parsed->fontFace, "");
    ASSERT_EQ(parsed->items.size(), 2u);
    const DialogItem& first = parsed->items[0];
    EXPECT_EQ(first.style, 0x50000000u);
    EXPECT_EQ(first.x, 3);
    EXPECT_EQ(first.cy, 6);
    EXPECT_EQ(first.id, 7);
    EXPECT_EQ(first.windowClass, text("MyControl"));
    EXPECT_EQ(first.title, ordinal(33));
    // The size counts itself; the data is the four bytes after it.
    EXPECT_EQ(first.creationData, (std::vector<std::byte>{std::byte{0xCD}, std::byte{0xAB},
                                                          std::byte{0x34}, std::byte{0x12}}));
    EXPECT_EQ(parsed->items[1].windowClass, ordinal(0x0082));
    EXPECT_EQ(parsed->items[1].title, text(""));
    EXPECT_TRUE(parsed->items[1].creationData.empty());
}

TEST(DialogTemplateParser, InconsistentTemplatesAreRejected) {
    // The builder is held by value because a chain returns a reference to a temporary. Creation
    // data size 1 is impossible as the size word alone takes 2 bytes; size 10 asks for 8 more
    // where 2 are left.
    const struct {
        const char* what;
        TemplateBuilder bytes;
        const char* message;
    } cases[] = {
        {"extended template",
         TemplateBuilder().dword(0xFFFF0001).dword(0).dword(0).dword(0x80000000), "DLGTEMPLATEEX"},
        {"caption without terminator", TemplateBuilder().header(0, 0).word(0).word(0).word('A'),
         "truncated in the caption"},
        {"font face without terminator",
         TemplateBuilder().header(0x40, 0).word(0).word(0).word(0).word(8).word('A'),
         "truncated in the font face"},
        {"lone surrogate in the caption",
         TemplateBuilder().header(0, 0).word(0).word(0).word(0xDC00).word(0), "not valid UTF-16"},
        {"more items declared than present",
         TemplateBuilder()
             .header(0, 2)
             .word(0)
             .word(0)
             .word(0)
             .item()
             .word(0xFFFF)
             .word(0x80)
             .word(0)
             .word(0),
         "truncated in item 2"},
        {"item without a class",
         TemplateBuilder().header(0, 1).word(0).word(0).word(0).item().word(0).word(0).word(0),
         "item 1 has no window class"},
        {"creation data size 1",
         TemplateBuilder()
             .header(0, 1)
             .word(0)
             .word(0)
             .word(0)
             .item()
             .word(0xFFFF)
             .word(0x80)
             .word(0)
             .word(1),
         "impossible creation data size"},
        {"creation data past the end",
         TemplateBuilder()
             .header(0, 1)
             .word(0)
             .word(0)
             .word(0)
             .item()
             .word(0xFFFF)
             .word(0x80)
             .word(0)
             .word(10)
             .word(0),
         "truncated in item 1 creation data"},
        {"ordinal menu cut short", TemplateBuilder().header(0, 0).word(0xFFFF),
         "truncated in the menu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(resfmt::parseDialogTemplate(c.bytes.bytes, &error));
        // Matching part of the message shows that the template failed for the intended reason and
        // not at an earlier check.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// A template claiming 65535 items in a few bytes fails at the first missing one.
TEST(DialogTemplateParser, HugeItemCountInASmallBuffer) {
    TemplateBuilder b;
    // The three zero words mean no menu, no class and an empty caption. They end at byte 24,
    // already aligned, so item 1 would start exactly at the end of the buffer.
    b.header(0, 0xFFFF).word(0).word(0).word(0);
    std::string error;
    EXPECT_FALSE(resfmt::parseDialogTemplate(b.bytes, &error));
    EXPECT_NE(error.find("truncated in item 1"), std::string::npos) << error;
}

}  // namespace
