// Finding resources at run time in .res bytes, and rejecting malformed files.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/resfmt/dialog_template.h"
#include "platform/user/messages.h"
#include "platform/user/resource.h"
#include "tests/rc/rc_test_support.h"
#include "tools/rc/compiler.h"

namespace {

const std::filesystem::path sourceDir = TAMSERY_SOURCE_DIR;

// The error is dereferenced only when the expectation fails, which is when it exists. A failed
// compile marks the test as failed but still returns, so the caller goes on with whatever bytes
// there are.
std::vector<std::byte> compile(const std::string& script) {
    const rc::CompileResult result =
        rc::compileSource(script, "test.rc", {{sourceDir / "platform/base"}});
    EXPECT_FALSE(result.error) << result.error->format();
    return result.res;
}

std::vector<std::byte> tamseryRes() {
    const rc::CompileResult result =
        rc::compileFile(sourceDir / "resources/tamsery.rc", {{sourceDir / "platform/base"}});
    EXPECT_FALSE(result.error) << result.error->format();
    return result.res;
}

// The caption of the dialog a handle refers to, or "(none)".
std::string captionOf(HRSRC resource) {
    // The lookup cases expect this text when nothing is found, so a null handle must not reach the
    // calls below.
    if (!resource) {
        return "(none)";
    }
    const void* data = LockResource(LoadResource(nullptr, resource));
    const DWORD size = SizeofResource(nullptr, resource);
    const auto parsed = resfmt::parseDialogTemplate(
        std::span(static_cast<const std::byte*>(data), static_cast<std::size_t>(size)));
    // A found resource that does not parse gets a text of its own, which keeps it apart from a
    // failed lookup.
    return parsed ? parsed->caption : "(unparsable)";
}

// The order of the statements matters. Dialog 102 has no neutral version and lists German before
// French, which decides the fallback to the first one. After the leading empty entry the compiled
// entries are uk, neutral, de, fr and named, and a later test picks French by its index, 4.
const char* const languagesScript =
    "#include \"styles.h\"\n"
    "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_UK\n"
    "101 DIALOG 0, 0, 9, 9 CAPTION \"uk\" BEGIN END\n"
    "LANGUAGE LANG_NEUTRAL, SUBLANG_NEUTRAL\n"
    "101 DIALOG 0, 0, 9, 9 CAPTION \"neutral\" BEGIN END\n"
    "LANGUAGE LANG_GERMAN, SUBLANG_GERMAN\n"
    "102 DIALOG 0, 0, 9, 9 CAPTION \"de\" BEGIN END\n"
    "LANGUAGE LANG_FRENCH, SUBLANG_FRENCH\n"
    "102 DIALOG 0, 0, 9, 9 CAPTION \"fr\" BEGIN END\n"
    "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_UK\n"
    "Named DIALOG 0, 0, 9, 9 CAPTION \"named\" BEGIN END\n";

TEST(ModuleResources, LookupByTypeNameAndLanguageWithFallbacks) {
    // Has to outlive the lookups below, because loaded resources point into these bytes and are
    // not copies.
    const std::vector<std::byte> res = compile(languagesScript);
    std::string error;
    ASSERT_TRUE(SetModuleResources(res, &error)) << error;

    const struct {
        const char* type;
        const char* name;
        WORD language;
        const char* caption;
    } cases[] = {
        {RT_DIALOG, MAKEINTRESOURCE(101), 0x0809, "uk"},
        {RT_DIALOG, MAKEINTRESOURCE(101), 0x0407, "neutral"},
        {RT_DIALOG, MAKEINTRESOURCE(101), 0x0000, "neutral"},
        {RT_DIALOG, MAKEINTRESOURCE(102), 0x0407, "de"},
        {RT_DIALOG, MAKEINTRESOURCE(102), 0x040C, "fr"},
        {RT_DIALOG, MAKEINTRESOURCE(102), 0x0809, "de"},  // no exact, no neutral: the first
        {RT_DIALOG, "named", 0x0809, "named"},            // names ignore case
        {RT_DIALOG, "NAMED", 0x0407, "named"},
        {RT_DIALOG, "#101", 0x0809, "uk"},
        {"#5", "#102", 0x040C, "fr"},
        {RT_DIALOG, MAKEINTRESOURCE(103), 0x0809, "(none)"},
        {MAKEINTRESOURCE(4), MAKEINTRESOURCE(101), 0x0809, "(none)"},
        {RT_DIALOG, "OTHER", 0x0809, "(none)"},
        {RT_DIALOG, "#65536", 0x0809, "(none)"},
    };
    // An exact language wins, then the neutral one, then the first entry of that name. For 101 in
    // 0x0407 there is no German version, so neutral is found; for 102 in 0x0809 neither exists, so
    // de is found. A "#" text stands for an ordinal, and "#65536" does not fit in 16 bits and
    // matches nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(captionOf(FindResourceEx(nullptr, c.type, c.name, c.language)), c.caption);
    }
    // A language ID holds the primary language in its low 10 bits and the sublanguage above them:
    // 0x0809 is 9 with sublanguage 2, UK English. FindResource takes no language, so its result
    // follows this default.
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0809);
    EXPECT_EQ(captionOf(FindResource(nullptr, MAKEINTRESOURCE(101), RT_DIALOG)), "uk");
}

TEST(ModuleResources, LoadedBytesAreTheResourceDataInPlace) {
    const std::vector<std::byte> res = compile(languagesScript);
    ASSERT_TRUE(SetModuleResources(res));
    const std::vector<rc_test::ResEntry> entries = rc_test::decodeRes(res);
    // Index 0 is the leading empty entry, so the fourth dialog of the script is at 4. The language
    // check that follows stops the test if the script's order changes.
    const rc_test::ResEntry& fr = entries[4];
    ASSERT_EQ(fr.language, 0x040C);

    const HRSRC found = FindResourceEx(nullptr, RT_DIALOG, MAKEINTRESOURCE(102), 0x040C);
    ASSERT_NE(found, nullptr);
    // Equal addresses, not just equal bytes, show that the data is used in place. The expected
    // offset comes from the independent decoder.
    EXPECT_EQ(LockResource(LoadResource(nullptr, found)), res.data() + fr.dataOffset);
    EXPECT_EQ(SizeofResource(nullptr, found), fr.dataSize);

    // A handle value far beyond the six entries of this file. It has to be recognised as unknown
    // and give null or size 0, not be followed as a pointer.
    const HRSRC bogus = reinterpret_cast<HRSRC>(static_cast<UINT_PTR>(1000));
    EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
    EXPECT_EQ(LoadResource(nullptr, bogus), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, bogus), 0u);
}

TEST(ModuleResources, TamseryTemplatesAreFoundInUkEnglish) {
    const std::vector<std::byte> res = tamseryRes();
    ASSERT_TRUE(SetModuleResources(res));
    // The language asked for, 2057, is 0x0809 in decimal.
    for (const auto& [id, caption] : {std::pair{101, "Modal Dialog"}, {102, "Modeless Dialog"}}) {
        const HRSRC found = FindResourceEx(nullptr, RT_DIALOG, MAKEINTRESOURCE(id), 2057);
        EXPECT_EQ(captionOf(found), caption);
    }
}

// Builds a .res file of headers given field by field.
struct ResBuilder {
    std::vector<std::byte> bytes;

    // Low byte first, as the .res format stores its numbers: 0x1234 becomes 34 12.
    void word(std::uint16_t v) {
        bytes.push_back(static_cast<std::byte>(v & 0xFF));
        bytes.push_back(static_cast<std::byte>(v >> 8));
    }
    void dword(std::uint32_t v) {
        word(static_cast<std::uint16_t>(v & 0xFFFF));
        word(static_cast<std::uint16_t>(v >> 16));
    }
    // The 32-byte entry that must open a .res file: no data, a header size of 32, type and name
    // both ordinal 0, and 16 zero bytes for the remaining fields. Whatever is added next therefore
    // starts at byte 32.
    void emptyEntry() {
        dword(0);
        dword(32);
        for (std::uint16_t w : {0xFFFF, 0, 0xFFFF, 0}) {
            word(w);
        }
        for (int i = 0; i < 4; ++i) {
            dword(0);
        }
    }
    // A header whose name is the given raw code units, with no padding.
    void headerWithNameUnits(std::uint32_t headerSize, std::vector<std::uint16_t> units) {
        // The header size is written as given and not worked out from the units, so a case can
        // make the two disagree. The type is ordinal 5, a dialog, and the name begins 12 bytes
        // into the header.
        dword(0);
        dword(headerSize);
        word(0xFFFF);
        word(5);
        for (std::uint16_t unit : units) {
            word(unit);
        }
    }
    // The 16 bytes after the names: data version, memory flags with language, version and
    // characteristics, all zero.
    void tail() {
        for (int i = 0; i < 4; ++i) {
            dword(0);
        }
    }
};

// Overwrites four bytes in place, low byte first, and leaves the length alone. An offset past the
// end throws, which fails the test.
void putDword(std::vector<std::byte>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + i) = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
    }
}

TEST(ModuleResources, MalformedFilesAreRejectedAndKeepThePreviousResources) {
    const std::vector<std::byte> valid = tamseryRes();
    const std::vector<rc_test::ResEntry> entries = rc_test::decodeRes(valid);
    ASSERT_EQ(entries.size(), 3u);
    // The first real entry, after the empty one. Its data size is at this offset and its header
    // size 4 bytes further on, which is where the cases below make their changes.
    const std::size_t first = entries[1].offset;

    const struct {
        const char* what;
        std::function<std::vector<std::byte>()> make;
        const char* message;
    } cases[] = {
        {"empty file", [] { return std::vector<std::byte>{}; }, "empty resource file"},
        {"no leading empty entry",
         [&] { return std::vector<std::byte>(valid.begin() + 32, valid.end()); },
         "leading empty entry is missing"},
        {"header size below the minimum",
         [&] {
             auto b = valid;
             // A multiple of four, but below the 32 bytes that the smallest header takes.
             putDword(b, first + 4, 28);
             return b;
         },
         "bad header size 28"},
        {"header size not a multiple of four",
         [&] {
             auto b = valid;
             // Large enough, but not a multiple of four.
             putDword(b, first + 4, 34);
             return b;
         },
         "bad header size 34"},
        {"header size beyond its fields",
         [&] {
             auto b = valid;
             // Passes both size rules, yet type and name are ordinals here and the fields end
             // after 32 bytes, so only a comparison with the decoded fields finds the fault.
             putDword(b, first + 4, 36);
             return b;
         },
         "does not match the header's fields"},
        {"header past the end",
         [&] {
             auto b = valid;
             putDword(b, first + 4, 0x10000);
             return b;
         },
         "header runs past the end"},
        {"data past the end",
         [&] {
             auto b = valid;
             putDword(b, first, 0x7FFFFFFF);
             return b;
         },
         "data runs past the end"},
        {"trailing bytes shorter than a header",
         [&] {
             auto b = valid;
             // Adds six zero bytes, too few even for the two size fields, which take eight.
             b.resize(b.size() + 6);
             return b;
         },
         "truncated resource header"},
        {"name not terminated in its header",
         [] {
             ResBuilder r;
             r.emptyEntry();
             // The name starts at byte 32 + 12 = 44 and its ten units end at 64, exactly where the
             // header and the file end, without a terminator.
             r.headerWithNameUnits(32, std::vector<std::uint16_t>(10, 'A'));
             return r.bytes;
         },
         "resource header truncated in the resource name (at byte 64)"},
        {"name with a lone surrogate",
         [] {
             ResBuilder r;
             r.emptyEntry();
             // The lone high surrogate and its terminator, with the tail, fill the header to
             // exactly 32 bytes, so every size is right and only the text is wrong.
             r.headerWithNameUnits(32, {0xD800, 0});
             r.tail();
             return r.bytes;
         },
         "not valid UTF-16"},
        {"ordinal name cut by the header size",
         [] {
             ResBuilder r;
             r.emptyEntry();
             // From byte 32, the sizes take 8 bytes, the type 22 and the 0xFFFF mark 2, which
             // reaches byte 64. The ordinal's value would lie beyond the header.
             r.dword(0);
             r.dword(32);
             for (int i = 0; i < 10; ++i) {
                 r.word('A');  // a string type of 22 bytes with its terminator
             }
             r.word(0);
             r.word(0xFFFF);  // the header's last unit begins an ordinal name
             return r.bytes;
         },
         "resource header truncated in the resource name (at byte 64)"},
    };

    // Installed before the bad files, and kept alive while they are tried, so that each rejection
    // can be followed by a lookup in the resources that must still be in force.
    const std::vector<std::byte> previous = compile(languagesScript);
    ASSERT_TRUE(SetModuleResources(previous));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::byte> bytes = c.make();
        std::string error;
        EXPECT_FALSE(SetModuleResources(bytes, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(captionOf(FindResourceEx(nullptr, RT_DIALOG, "named", 0x0809)), "named");
    }
}

// A prefix of a valid file is accepted only when it ends after an entry's
// data, before or within its padding; cut anywhere else it is rejected,
// without reading past the prefix.
TEST(ModuleResources, EveryTruncationInsideAnEntryIsRejected) {
    const std::vector<std::byte> valid = compile(languagesScript);
    std::set<std::size_t> boundaries;
    for (const rc_test::ResEntry& entry : rc_test::decodeRes(valid)) {
        const std::size_t dataEnd = entry.dataOffset + entry.dataSize;
        // Collects the data's end and each position up to the next multiple of four. Data ending
        // at 70 gives 70, 71 and 72; data ending at 72 gives only 72.
        for (std::size_t end = dataEnd; end <= (dataEnd + 3) / 4 * 4; ++end) {
            boundaries.insert(end);
        }
    }
    for (std::size_t length = 0; length < valid.size(); ++length) {
        // A copy of just the prefix, so that a read past it is a heap overflow
        // under the sanitizers.
        const std::vector<std::byte> prefix(valid.begin(), valid.begin() + length);
        // Works in both directions: a cut at a boundary must be accepted and any other refused.
        // Length 0 is no boundary, so the empty prefix is refused, while 32 keeps just the leading
        // empty entry and is accepted. The null error pointer shows that the message is optional.
        EXPECT_EQ(SetModuleResources(prefix, nullptr), boundaries.contains(length))
            << "prefix of " << length << " bytes";
    }
}

}  // namespace
