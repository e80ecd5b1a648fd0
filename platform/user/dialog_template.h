// The DLGTEMPLATE resource format (the classic, not the extended form) read
// into plain values, bounds-checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace user {

// A name field of a template: absent, an ordinal (0xFFFF form) or a string.
struct TemplateName {
    enum class Kind { None, Ordinal, String } kind = Kind::None;
    std::uint16_t ordinal = 0;
    std::string text;  // UTF-8
    friend bool operator==(const TemplateName&, const TemplateName&) = default;
};

struct DialogItemTemplate {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::uint16_t id = 0;
    TemplateName windowClass;  // ordinal 0x0080 Button, 0x0081 Edit, 0x0082 Static, ...
    TemplateName title;
    std::vector<std::byte> creationData;
    friend bool operator==(const DialogItemTemplate&, const DialogItemTemplate&) = default;
};

struct DialogTemplate {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    TemplateName menu;
    TemplateName windowClass;
    std::string caption;  // UTF-8
    // Present with DS_SETFONT.
    std::uint16_t fontPointSize = 0;
    std::string fontFace;
    std::vector<DialogItemTemplate> items;
    friend bool operator==(const DialogTemplate&, const DialogTemplate&) = default;
};

// Parses a DLGTEMPLATE. Returns std::nullopt, with `error` set, when the bytes
// are truncated or inconsistent; never reads outside `bytes`.
std::optional<DialogTemplate> parseDialogTemplate(std::span<const std::byte> bytes,
                                                  std::string* error = nullptr);

}  // namespace user
