// The fields the resource formats are made of: little-endian words and double
// words, null-terminated UTF-16 strings and name-or-ordinal fields, read with
// every access checked against the end of the bytes and written with the
// classic DWORD alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace resfmt {

// A name field of a resource header or a dialog template: absent (0x0000,
// templates only), an ordinal (0xFFFF and the value) or a string.
struct Name {
    enum class Kind { None, Ordinal, String } kind = Kind::None;
    std::uint16_t ordinal = 0;
    std::string text;  // UTF-8

    static Name fromOrdinal(std::uint16_t value) { return {Kind::Ordinal, value, {}}; }
    static Name fromString(std::string value) { return {Kind::String, 0, std::move(value)}; }
    friend bool operator==(const Name&, const Name&) = default;
};

// Malformed bytes; the message names the field and the byte offset.
class FormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads fields from `bytes`, starting at a position given as an offset into
// them; every read that would pass the end throws a FormatError.
class ByteReader {
  public:
    // `whole` names what the bytes are ("template", "resource header") in the
    // message of a truncation.
    ByteReader(std::span<const std::byte> bytes, std::string_view whole, std::size_t position = 0)
        : m_bytes(bytes), m_whole(whole), m_pos(position) {}

    std::uint16_t word(std::string_view field);
    std::uint32_t dword(std::string_view field);
    std::int16_t coordinate(std::string_view field) {
        return static_cast<std::int16_t>(word(field));
    }
    // A null-terminated UTF-16 string, as UTF-8.
    std::string string(std::string_view field);
    // 0x0000 for none, 0xFFFF and an ordinal, or a string.
    Name name(std::string_view field);
    std::span<const std::byte> take(std::size_t count, std::string_view field);
    // Skips to the next DWORD boundary, counted from the start of the bytes.
    void alignToDword(std::string_view field);

    std::size_t position() const { return m_pos; }
    // Throws `message` with the current offset.
    [[noreturn]] void fail(const std::string& message) const;

  private:
    void need(std::size_t count, std::string_view field) const;

    std::span<const std::byte> m_bytes;
    std::string_view m_whole;
    std::size_t m_pos;
};

// Runs `read`, a reader that throws FormatError, as a function that returns
// std::nullopt with the message in `error` (when given) instead.
template <typename Read>
auto readReporting(Read read, std::string* error) -> std::optional<decltype(read())> {
    try {
        return read();
    } catch (const FormatError& failure) {
        if (error) {
            *error = failure.what();
        }
        return std::nullopt;
    }
}

// Appends fields to a byte buffer.
class ByteWriter {
  public:
    explicit ByteWriter(std::vector<std::byte>& out) : m_out(out) {}

    void word(std::uint16_t value);
    void dword(std::uint32_t value);
    // A null-terminated UTF-16 string; `text` must be valid UTF-8
    // (std::invalid_argument otherwise).
    void string(std::string_view text);
    // A name field; an absent name is written as 0x0000.
    void name(const Name& name);
    void bytes(std::span<const std::byte> data);
    // Pads with zeros to a DWORD boundary counted from the buffer's start.
    void alignToDword();

    std::size_t size() const { return m_out.size(); }
    void patchDword(std::size_t offset, std::uint32_t value);

  private:
    std::vector<std::byte>& m_out;
};

}  // namespace resfmt
