// String-table resources (type 6): strings in blocks of 16, block n (the
// resource's ordinal name) holding the IDs (n - 1) * 16 to n * 16 - 1. Each
// string is a count of UTF-16 code units and the units, with no terminator;
// an absent string has the count 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace resfmt {

inline constexpr std::size_t stringsPerBlock = 16;
// The longest string a block holds, in UTF-16 code units.
inline constexpr std::size_t longestString = 0xFFFF;

// The strings of one block (UTF-8), by ID modulo 16; an empty one is absent.
using StringBlock = std::array<std::string, stringsPerBlock>;

// The ordinal name of the block holding string `id`.
constexpr std::uint16_t stringBlockName(std::uint16_t id) {
    return static_cast<std::uint16_t>(id / stringsPerBlock + 1);
}

// Parses a block. Returns std::nullopt, with `error` set to what is wrong and
// at which byte, when it is truncated or a string is not valid UTF-16; never
// reads outside `bytes`.
std::optional<StringBlock> parseStringBlock(std::span<const std::byte> bytes,
                                            std::string* error = nullptr);

// The bytes of `block`. Each string must be valid UTF-8 of at most
// longestString code units (std::invalid_argument otherwise).
std::vector<std::byte> writeStringBlock(const StringBlock& block);

}  // namespace resfmt
