// The format library's writers: templates and .res files laid out as the
// format says (checked with the decoder written from the format alone), read
// back by the library's readers to the same values, and refusals of what the
// format cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/styles.h"
#include "platform/resfmt/dialog_template.h"
#include "platform/resfmt/res_file.h"
#include "tests/rc/rc_test_support.h"

namespace {

using resfmt::DialogItem;
using resfmt::DialogTemplate;
using resfmt::Name;

std::vector<std::byte> bytesOf(std::initializer_list<unsigned> values) {
    std::vector<std::byte> bytes;
    for (unsigned value : values) {
        bytes.push_back(static_cast<std::byte>(value));
    }
    return bytes;
}

// Every name form, a font, creation data of odd length and an item after an
// odd-length string, so that each alignment rule is needed.
DialogTemplate sampleTemplate() {
    DialogTemplate dialog;
    // DS_SETFONT has to stay while the font members are set: without it a template has no font
    // fields, and the values would not read back.
    dialog.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
    dialog.exStyle = WS_EX_TOPMOST;
    dialog.x = -3;
    dialog.y = 4;
    dialog.cx = 100;
    dialog.cy = 50;
    dialog.menu = Name::fromOrdinal(12);
    dialog.windowClass = Name::fromString("DlgClass");
    dialog.caption = "Gr\xC3\xBC\xC3\x9F";
    dialog.fontPointSize = 8;
    dialog.fontFace = "Face";
    DialogItem first;
    first.style = WS_CHILD | WS_VISIBLE;
    first.x = 1;
    first.y = 2;
    first.cx = 3;
    first.cy = 4;
    // The largest 16-bit ID is also the value that marks an ordinal in a name, so the two must not
    // be confused.
    first.id = 0xFFFF;
    first.windowClass = Name::fromString("Custom");
    first.title = Name::fromOrdinal(33);
    first.creationData = bytesOf({0xAB, 0xCD, 0xEF});
    DialogItem second;
    second.id = 7;
    second.windowClass = Name::fromOrdinal(resfmt::classStatic);
    second.title = Name::fromString("abc");
    dialog.items = {first, second};
    return dialog;
}

TEST(FormatWriter, TemplateIsLaidOutAsTheFormatSaysAndReadsBack) {
    const DialogTemplate dialog = sampleTemplate();
    const std::vector<std::byte> bytes = resfmt::writeDialogTemplate(dialog);

    const rc_test::DecodedDialog decoded = rc_test::decodeDialog(bytes, 0);
    EXPECT_EQ(decoded.style, dialog.style);
    EXPECT_EQ(decoded.exStyle, dialog.exStyle);
    EXPECT_EQ(decoded.count, 2);
    EXPECT_EQ(decoded.x, -3);
    EXPECT_EQ(decoded.menu, "#12");
    EXPECT_EQ(decoded.windowClass, "DlgClass");
    EXPECT_EQ(decoded.caption, "Gr\\u00FC\\u00DF");
    EXPECT_EQ(decoded.pointSize, 8);
    EXPECT_EQ(decoded.face, "Face");
    ASSERT_EQ(decoded.items.size(), 2u);
    // The face name ends at byte 62, so the first item starts at 64. Its three bytes of creation
    // data end at 105, so the second starts at 108.
    for (const rc_test::DecodedItem& item : decoded.items) {
        EXPECT_EQ(item.offset % 4, 0u) << "item at " << item.offset;
    }
    EXPECT_EQ(decoded.items[0].id, 0xFFFF);
    EXPECT_EQ(decoded.items[0].windowClass, "Custom");
    EXPECT_EQ(decoded.items[0].title, "#33");
    EXPECT_EQ(decoded.items[0].creationDataSize, 5) << "the size counts its own word";
    EXPECT_EQ(decoded.items[1].windowClass, "#130");
    EXPECT_EQ(decoded.items[1].title, "abc");
    EXPECT_EQ(decoded.items[1].creationDataSize, 0);
    // The template stops where its last item ends, with no padding after it.
    EXPECT_EQ(bytes.size(), decoded.items[1].end);

    std::string error;
    const auto parsed = resfmt::parseDialogTemplate(bytes, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(*parsed, dialog);
}

TEST(FormatWriter, ResFileIsLaidOutAsTheFormatSaysAndReadsBack) {
    // Lengths 3 and 5 both leave the next entry off a DWORD boundary unless the writer pads. An
    // entry's data is a view, so these vectors must outlive the entries.
    const std::vector<std::byte> first = bytesOf({1, 2, 3});
    const std::vector<std::byte> second = bytesOf({4, 5, 6, 7, 8});
    std::vector<resfmt::ResourceEntry> entries(3);
    entries[0].type = Name::fromString("MyType");
    entries[0].name = Name::fromString("abc");  // odd length: the header needs padding
    entries[0].dataVersion = 0x01020304;
    entries[0].memoryFlags = resfmt::memoryMoveable;
    entries[0].language = 0x0809;
    entries[0].version = 0x05060708;
    entries[0].characteristics = 0x090A0B0C;
    entries[0].data = first;
    entries[1].type = Name::fromOrdinal(resfmt::resourceTypeDialog);
    entries[1].name = Name::fromOrdinal(101);
    entries[1].data = second;
    entries[2].type = Name::fromOrdinal(resfmt::resourceTypeString);
    entries[2].name = Name::fromString("");  // stored as 0x0000, read as the empty string
    const std::vector<std::byte> bytes = resfmt::writeResFile(entries);

    const std::vector<rc_test::ResEntry> decoded = rc_test::decodeRes(bytes);
    // Three entries come out as four because the file opens with an empty entry of type 0. Its
    // header is 32 bytes: 8 for the two sizes, 4 each for the ordinal type and name, and 16 for
    // the fixed fields.
    ASSERT_EQ(decoded.size(), 4u);
    EXPECT_EQ(decoded[0].headerSize, 32u);
    EXPECT_EQ(decoded[0].type, "#0");
    EXPECT_EQ(decoded[1].type, "MyType");
    EXPECT_EQ(decoded[1].name, "abc");
    // With their terminators MyType takes 14 bytes and abc takes 8. After the 8 bytes of sizes
    // that reaches 30, so 2 bytes of padding come before the 16 of fixed fields, 48 in total.
    EXPECT_EQ(decoded[1].headerSize, 8u + 14 + 8 + 2 + 16) << "names padded to a DWORD";
    EXPECT_EQ(decoded[1].dataVersion, 0x01020304u);
    EXPECT_EQ(decoded[1].language, 0x0809u);
    EXPECT_EQ(decoded[1].characteristics, 0x090A0B0Cu);
    EXPECT_EQ(decoded[3].name, "");
    for (const rc_test::ResEntry& entry : decoded) {
        EXPECT_EQ(entry.offset % 4, 0u) << "entry at " << entry.offset;
    }
    EXPECT_EQ(bytes.size() % 4, 0u);

    std::string error;
    const auto read = resfmt::readResFile(bytes, &error);
    ASSERT_TRUE(read) << error;
    // The reader leaves out the empty opening entry, so its index i matches decoded index i + 1.
    ASSERT_EQ(read->size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const resfmt::ResourceEntry& got = (*read)[i];
        EXPECT_EQ(got.type, entries[i].type);
        EXPECT_EQ(got.name, entries[i].name);
        EXPECT_EQ(got.dataVersion, entries[i].dataVersion);
        EXPECT_EQ(got.memoryFlags, entries[i].memoryFlags);
        EXPECT_EQ(got.language, entries[i].language);
        EXPECT_EQ(got.version, entries[i].version);
        EXPECT_EQ(got.characteristics, entries[i].characteristics);
        EXPECT_TRUE(std::ranges::equal(got.data, entries[i].data));
        // Equal addresses mean the reader copied no data, so bytes must live as long as the
        // entries read from it.
        EXPECT_EQ(got.data.data(), bytes.data() + decoded[i + 1].dataOffset) << "read in place";
    }
}

TEST(FormatWriter, WhatTheFormatCannotHoldIsRefused) {
    const struct {
        const char* what;
        // Pushes one member of a fresh sample past what fits. 65536 items overflow the 16-bit
        // count, and 65534 bytes plus the 2 of the size word overflow the 16-bit size. \xC3 lacks
        // its continuation byte, and \xFF cannot occur in UTF-8.
        std::function<void(DialogTemplate&)> change;
    } cases[] = {
        {"65536 items", [](DialogTemplate& d) { d.items.resize(65536, d.items[1]); }},
        {"65534 bytes of creation data",
         [](DialogTemplate& d) { d.items[0].creationData.resize(65534); }},
        {"a caption that is not UTF-8", [](DialogTemplate& d) { d.caption = "\xC3"; }},
        {"an item class that is not UTF-8",
         [](DialogTemplate& d) { d.items[0].windowClass = Name::fromString("\xFF"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DialogTemplate dialog = sampleTemplate();
        c.change(dialog);
        EXPECT_THROW(resfmt::writeDialogTemplate(dialog), std::invalid_argument);
    }
    // The other side of the limit: 65533 + 2 = 65535, the largest value the size word holds, must
    // still be written and read back.
    DialogTemplate largest = sampleTemplate();
    largest.items[0].creationData.resize(65533);
    const auto parsed = resfmt::parseDialogTemplate(resfmt::writeDialogTemplate(largest));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->items[0].creationData.size(), 65533u);
}

}  // namespace
