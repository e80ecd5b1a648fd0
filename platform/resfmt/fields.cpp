// Little-endian fields, bounds-checked on reading.
#include "platform/resfmt/fields.h"

#include <optional>
#include <utility>

#include "platform/base/utf16.h"

namespace resfmt {

std::uint16_t ByteReader::word(std::string_view field) {
    need(2, field);
    // Built from single bytes, so neither the host's byte order nor the alignment of the data
    // matters: 0x34 0x12 gives 0x1234.
    const auto value =
        static_cast<std::uint16_t>(std::to_integer<unsigned>(m_bytes[m_pos]) |
                                   (std::to_integer<unsigned>(m_bytes[m_pos + 1]) << 8));
    m_pos += 2;
    return value;
}

std::uint32_t ByteReader::dword(std::string_view field) {
    // The low word comes first and must be read in its own statement, as each call to word moves
    // the position.
    const std::uint32_t low = word(field);
    return low | (static_cast<std::uint32_t>(word(field)) << 16);
}

std::string ByteReader::string(std::string_view field) {
    std::u16string text;
    // The terminator is consumed but not stored. If it is missing, word throws at the end of the
    // bytes, which ends the loop.
    for (std::uint16_t unit = word(field); unit != 0; unit = word(field)) {
        text.push_back(static_cast<char16_t>(unit));
    }
    std::optional<std::string> utf8 = base::utf16ToUtf8(text);
    // An unpaired surrogate ends up here. fail doesn't return, so `utf8` has a value below.
    if (!utf8) {
        fail(std::string(field) + " is not valid UTF-16");
    }
    return std::move(*utf8);
}

Name ByteReader::name(std::string_view field) {
    need(2, field);
    const std::size_t start = m_pos;
    const std::uint16_t first = word(field);
    if (first == 0xFFFF) {
        return Name::fromOrdinal(word(field));
    }
    if (first == 0) {
        return {};
    }
    // The word just read is the string's first character, so the position goes back for string to
    // read it again. An empty string can't be told from an absent name: both are a single 0x0000.
    m_pos = start;
    return Name::fromString(string(field));
}

// The result points into the reader's input and is valid only as long as those bytes are.
std::span<const std::byte> ByteReader::take(std::size_t count, std::string_view field) {
    need(count, field);
    const std::span<const std::byte> bytes = m_bytes.subspan(m_pos, count);
    m_pos += count;
    return bytes;
}

void ByteReader::alignToDword(std::string_view field) {
    // At position 6 this skips 2 bytes; at 8 the outer remainder turns 4 into 0. The skipped bytes
    // may have any value but must exist.
    take((4 - m_pos % 4) % 4, field);
}

void ByteReader::fail(const std::string& message) const {
    throw FormatError(message + " (at byte " + std::to_string(m_pos) + ")");
}

void ByteReader::need(std::size_t count, std::string_view field) const {
    // Comparing with what is left avoids an overflow in m_pos + count. The first test keeps that
    // subtraction from wrapping when the constructor was given a position past the end.
    if (m_pos > m_bytes.size() || m_bytes.size() - m_pos < count) {
        fail(std::string(m_whole) + " truncated in " + std::string(field));
    }
}

void ByteWriter::word(std::uint16_t value) {
    m_out.push_back(static_cast<std::byte>(value & 0xFF));
    m_out.push_back(static_cast<std::byte>(value >> 8));
}

void ByteWriter::dword(std::uint32_t value) {
    word(static_cast<std::uint16_t>(value & 0xFFFF));
    word(static_cast<std::uint16_t>(value >> 16));
}

void ByteWriter::string(std::string_view text) {
    // Converted in full before anything is appended, so invalid text leaves the buffer unchanged.
    const std::optional<std::u16string> units = base::utf8ToUtf16(text);
    if (!units) {
        throw std::invalid_argument("a string to be written is not valid UTF-8");
    }
    for (char16_t unit : *units) {
        word(static_cast<std::uint16_t>(unit));
    }
    word(0);
}

void ByteWriter::name(const Name& name) {
    switch (name.kind) {
        case Name::Kind::None:
            word(0);
            break;
        case Name::Kind::Ordinal:
            word(0xFFFF);
            word(name.ordinal);
            break;
        case Name::Kind::String:
            string(name.text);
            break;
    }
}

void ByteWriter::bytes(std::span<const std::byte> data) {
    m_out.insert(m_out.end(), data.begin(), data.end());
}

void ByteWriter::alignToDword() {
    // Counts from the start of the whole buffer, including bytes it held before this writer was
    // made.
    while (m_out.size() % 4 != 0) {
        m_out.push_back(std::byte{0});
    }
}

// Overwrites four bytes already in the buffer, lowest first, and never extends it: an offset too
// near the end makes at() throw std::out_of_range.
void ByteWriter::patchDword(std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        m_out.at(offset + i) = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
    }
}

}  // namespace resfmt
