// Reads and writes string-table blocks: sixteen counted UTF-16 strings.
#include "platform/resfmt/string_table.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/base/utf16.h"
#include "platform/resfmt/fields.h"

namespace resfmt {

namespace {

// Converts between the counted UTF-16 strings of a block and an array of UTF-8 strings. Parsing
// takes the sixteen strings in order through one reader, so a wrong count shifts everything after
// it; bytes left over after the last string are ignored. Writing goes the other way and throws on
// a string it cannot store.
StringBlock parse(std::span<const std::byte> bytes) {
    ByteReader in(bytes, "string block");
    StringBlock block;
    for (std::size_t i = 0; i < stringsPerBlock; ++i) {
        const std::string field = "string " + std::to_string(i + 1);
        const std::uint16_t count = in.word(field + " length");
        std::u16string units;
        // The count is unchecked input, so the reservation is capped by what the block could hold:
        // a count of 65535 in a 10-byte block reserves 5 units.
        units.reserve(std::min<std::size_t>(count, bytes.size() / 2));
        for (std::uint16_t k = 0; k < count; ++k) {
            units.push_back(static_cast<char16_t>(in.word(field)));
        }
        std::optional<std::string> utf8 = base::utf16ToUtf8(units);
        if (!utf8) {
            in.fail(field + " is not valid UTF-16");
        }
        block[i] = std::move(*utf8);
    }
    return block;
}

}  // namespace

std::optional<StringBlock> parseStringBlock(std::span<const std::byte> bytes, std::string* error) {
    return readReporting([bytes] { return parse(bytes); }, error);
}

std::vector<std::byte> writeStringBlock(const StringBlock& block) {
    std::vector<std::byte> bytes;
    ByteWriter out(bytes);
    for (const std::string& text : block) {
        const std::optional<std::u16string> units = base::utf8ToUtf16(text);
        // The limit applies to UTF-16 units, because the count is stored in 16 bits.
        if (!units || units->size() > longestString) {
            throw std::invalid_argument("a string of a string block is not UTF-8 or too long");
        }
        out.word(static_cast<std::uint16_t>(units->size()));
        for (const char16_t unit : *units) {
            out.word(static_cast<std::uint16_t>(unit));
        }
    }
    return bytes;
}

}  // namespace resfmt
