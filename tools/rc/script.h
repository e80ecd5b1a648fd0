// What the parser makes of a resource script: resources with their dialog
// contents, ready for the .res writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rc {

// A resource type or name, or a name field of a dialog template: an ordinal or
// a string (UTF-8; the writer stores it as UTF-16).
struct NameOrOrdinal {
    enum class Kind { Ordinal, String } kind = Kind::Ordinal;
    std::uint16_t ordinal = 0;
    std::string text;

    static NameOrOrdinal fromOrdinal(std::uint16_t value) { return {Kind::Ordinal, value, {}}; }
    static NameOrOrdinal fromString(std::string value) {
        return {Kind::String, 0, std::move(value)};
    }
};

struct DialogControl {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::uint16_t id = 0;
    NameOrOrdinal windowClass;
    NameOrOrdinal title;  // an ordinal when the script gives a number
};

struct Dialog {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::optional<NameOrOrdinal> menu;
    std::optional<NameOrOrdinal> windowClass;
    std::string caption;
    // Written when the style has DS_SETFONT.
    std::uint16_t fontPointSize = 0;
    std::string fontFace;
    std::vector<DialogControl> controls;
};

inline constexpr std::uint16_t resourceTypeDialog = 5;

// The memory flags of a resource header.
inline constexpr std::uint16_t memoryMoveable = 0x0010;
inline constexpr std::uint16_t memoryPure = 0x0020;
inline constexpr std::uint16_t memoryPreload = 0x0040;
inline constexpr std::uint16_t memoryDiscardable = 0x1000;

struct Resource {
    NameOrOrdinal type;
    NameOrOrdinal name;
    std::uint16_t language = 0;
    std::uint16_t memoryFlags = 0;
    std::uint32_t version = 0;
    std::uint32_t characteristics = 0;
    Dialog dialog;  // the body; every supported resource is a dialog
};

}  // namespace rc
