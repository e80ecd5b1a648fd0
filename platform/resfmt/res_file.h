// The standard 32-bit .res file: a leading empty entry, then one header and
// data block per resource, each on a DWORD boundary. The reader the window
// system indexes its resources with, and the writer of the resource compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/resfmt/fields.h"

namespace resfmt {

// Resource types by ordinal.
inline constexpr std::uint16_t resourceTypeString = 6;
inline constexpr std::uint16_t resourceTypeDialog = 5;

// The memory flags of a resource header.
inline constexpr std::uint16_t memoryMoveable = 0x0010;
inline constexpr std::uint16_t memoryPure = 0x0020;
inline constexpr std::uint16_t memoryPreload = 0x0040;
inline constexpr std::uint16_t memoryDiscardable = 0x1000;

// One resource: its header's fields and its data. Type and name are ordinals
// or strings (an empty name reads as the empty string).
struct ResourceEntry {
    Name type;
    Name name;
    std::uint32_t dataVersion = 0;
    std::uint16_t memoryFlags = 0;
    std::uint16_t language = 0;
    std::uint32_t version = 0;
    std::uint32_t characteristics = 0;
    std::span<const std::byte> data;  // read: inside the file's bytes
};

// The resources of a .res file, in file order, without the leading empty
// entry. Returns std::nullopt, with `error` set to what is wrong and where,
// when the file is malformed; never reads outside `bytes`.
std::optional<std::vector<ResourceEntry>> readResFile(std::span<const std::byte> bytes,
                                                      std::string* error = nullptr);

// The .res file of `entries`: the leading empty entry, then each header and
// its data, padded to DWORD boundaries. Names must be valid UTF-8
// (std::invalid_argument otherwise).
std::vector<std::byte> writeResFile(std::span<const ResourceEntry> entries);

}  // namespace resfmt
