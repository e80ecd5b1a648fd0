// String tables: STRINGTABLE statements compiled into blocks of 16 counted
// UTF-16 strings (checked with the decoder written from the format alone),
// and the block reader and writer of the format library.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/resfmt/string_table.h"
#include "tests/rc/rc_test_support.h"
#include "tools/rc/compiler.h"

namespace {

const std::filesystem::path sourceDir = TAMSERY_SOURCE_DIR;

// The include goes on a line of its own before the script, so a line number in an error is one
// higher than in the text passed in.
std::vector<std::byte> compileOk(const std::string& script) {
    const rc::CompileResult result = rc::compileSource("#include \"styles.h\"\n" + script,
                                                       "test.rc", {{sourceDir / "platform/base"}});
    EXPECT_FALSE(result.error) << result.error->format();
    return result.res;
}

TEST(StringTables, StringsGoIntoBlocksOfSixteenByLanguage) {
    // A string goes to block ID / 16 + 1, at place ID % 16: 16 is the first of block 2, and 65535
    // the last of block 4096. The last statement has the same language as the first, so its ID 0
    // joins the existing block 1, while the German string gets a block 1 of its own.
    const std::vector<std::byte> res = compileOk(
        "STRINGTABLE\n"
        "BEGIN\n"
        "  1, \"one\"\n"
        "  15 \"fifteen\"\n"
        "  16, \"Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80\"\n"
        "END\n"
        "1 DIALOG 0, 0, 9, 9 BEGIN END\n"
        "STRINGTABLE FIXED LANGUAGE LANG_GERMAN, SUBLANG_GERMAN VERSION 3 CHARACTERISTICS 4\n"
        "BEGIN\n"
        "  1, \"eins\"\n"
        "END\n"
        "STRINGTABLE { 65535, \"last\" 0, \"zero\" }\n");
    const std::vector<rc_test::ResEntry> entries = rc_test::decodeRes(res);
    // The leading empty entry, four string blocks and the dialog.
    ASSERT_EQ(entries.size(), 6u);

    const struct {
        const char* type;
        const char* name;
        std::uint16_t language;
        std::uint16_t memoryFlags;
        std::uint32_t version;
        std::uint32_t characteristics;
        std::map<int, std::string> strings;  // the others are empty
    } expected[] = {
        // The first block also takes ID 0, from the last statement.
        {"#6", "#1", 0x0409, 0x1030, 0, 0, {{0, "zero"}, {1, "one"}, {15, "fifteen"}}},
        {"#6", "#2", 0x0409, 0x1030, 0, 0, {{0, "Gr\\u00FC\\u00DF \\uD83D\\uDE00"}}},
        {"#5", "#1", 0x0409, 0x1030, 0, 0, {}},
        {"#6", "#1", 0x0407, 0x0020, 3, 4, {{1, "eins"}}},
        {"#6", "#4096", 0x0409, 0x1030, 0, 0, {{15, "last"}}},
    };
    // Entry i + 1 is compared with case i to skip the leading empty entry. The order is checked
    // too: a block keeps the place where its first string appeared.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const rc_test::ResEntry& entry = entries[i + 1];
        EXPECT_EQ(entry.type, expected[i].type);
        EXPECT_EQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.language, expected[i].language);
        EXPECT_EQ(entry.memoryFlags, expected[i].memoryFlags);
        EXPECT_EQ(entry.version, expected[i].version);
        EXPECT_EQ(entry.characteristics, expected[i].characteristics);
        // The dialog is listed only for its place and header; its data is not a string block.
        if (entry.type != "#6") {
            continue;
        }
        std::size_t length = 0;
        const std::vector<std::string> strings =
            rc_test::decodeStringBlock(res, entry.dataOffset, length);
        EXPECT_EQ(length, entry.dataSize) << "sixteen counted strings and nothing else";
        for (int k = 0; k < 16; ++k) {
            // A string missing from the map must be present in the block with a count of zero.
            const auto it = expected[i].strings.find(k);
            EXPECT_EQ(strings[k], it == expected[i].strings.end() ? "" : it->second) << k;
        }
    }
}

TEST(StringTables, BlocksReadBackAndMalformedOnesAreRejected) {
    resfmt::StringBlock block;
    block[0] = "OK";
    block[7] = "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80";
    // The longest string the writer accepts, so the limit itself is shown to work; one unit more
    // is tried at the end.
    block[15] = std::string(resfmt::longestString, 'x');
    const std::vector<std::byte> bytes = resfmt::writeStringBlock(block);
    std::string error;
    const auto parsed = resfmt::parseStringBlock(bytes, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(*parsed, block);

    // Every truncation, each a copy of just the prefix so that a read past it
    // is a heap overflow under the sanitizers.
    const std::vector<std::byte> small = resfmt::writeStringBlock({"ab", "", "c"});
    // Sixteen counts of 2 bytes and three units of text make 38 bytes. The block ends with the
    // count of its last string, so even a cut of one byte leaves a string incomplete.
    for (std::size_t length = 0; length < small.size(); ++length) {
        const std::vector<std::byte> prefix(small.begin(), small.begin() + length);
        EXPECT_FALSE(resfmt::parseStringBlock(prefix, &error)) << length << " bytes";
        EXPECT_NE(error.find("string block truncated in string "), std::string::npos) << error;
    }
    std::vector<std::byte> lone = small;
    // Bytes 0 and 1 hold the count, so these two are the first unit, now 0xD800 with 'b' after it.
    // The message numbers strings from 1 and gives the offset just past the string's units, 2 + 2
    // * 2 = 6.
    lone[2] = std::byte{0x00};
    lone[3] = std::byte{0xD8};  // the first unit of "ab" becomes a lone high surrogate
    EXPECT_FALSE(resfmt::parseStringBlock(lone, &error));
    EXPECT_NE(error.find("string 1 is not valid UTF-16 (at byte 6)"), std::string::npos) << error;

    resfmt::StringBlock tooLong;
    tooLong[3] = std::string(resfmt::longestString + 1, 'x');
    // An overlong string is refused with an exception and not cut short.
    EXPECT_THROW(resfmt::writeStringBlock(tooLong), std::invalid_argument);
    // Both ends of a block and both ends of the ID range: 0 and 15 share block 1, 16 opens block
    // 2, and 65535 / 16 + 1 is 4096. Names start at 1, so no block is named 0.
    EXPECT_EQ(resfmt::stringBlockName(0), 1);
    EXPECT_EQ(resfmt::stringBlockName(15), 1);
    EXPECT_EQ(resfmt::stringBlockName(16), 2);
    EXPECT_EQ(resfmt::stringBlockName(65535), 4096);
}

}  // namespace
