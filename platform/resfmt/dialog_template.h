// The DLGTEMPLATE resource format (the classic form, not the extended one):
// its values, the bounds-checked reader the dialog manager uses and the
// writer the resource compiler uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resfmt/fields.h"

namespace resfmt {

struct DialogItem {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::uint16_t id = 0;
    Name windowClass;  // a predefined class's ordinal, or a class name
    Name title;        // an ordinal, or the text (0x0000 reads as the empty text)
    std::vector<std::byte> creationData;
    friend bool operator==(const DialogItem&, const DialogItem&) = default;
};

struct DialogTemplate {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    Name menu;
    Name windowClass;
    std::string caption;  // UTF-8
    // Stored only when the style has DS_SETFONT.
    std::uint16_t fontPointSize = 0;
    std::string fontFace;
    std::vector<DialogItem> items;
    friend bool operator==(const DialogTemplate&, const DialogTemplate&) = default;
};

// An extended template starts with version 1 and signature 0xFFFF, which a
// reader of this form takes for the style: such a style (WS_CHILD and
// WS_POPUP together) cannot be written in this form.
inline constexpr std::uint32_t extendedTemplateSignature = 0xFFFF0001;

// The window classes a template names by ordinal.
inline constexpr std::uint16_t classButton = 0x0080;
inline constexpr std::uint16_t classEdit = 0x0081;
inline constexpr std::uint16_t classStatic = 0x0082;
inline constexpr std::uint16_t classListBox = 0x0083;
inline constexpr std::uint16_t classScrollBar = 0x0084;
inline constexpr std::uint16_t classComboBox = 0x0085;

struct PredefinedClass {
    std::uint16_t ordinal;
    std::string_view name;
};
inline constexpr std::array predefinedClasses = {
    PredefinedClass{classButton, "Button"},       PredefinedClass{classEdit, "Edit"},
    PredefinedClass{classStatic, "Static"},       PredefinedClass{classListBox, "ListBox"},
    PredefinedClass{classScrollBar, "ScrollBar"}, PredefinedClass{classComboBox, "ComboBox"},
};

// The class name of a predefined ordinal; empty for any other ordinal.
std::string_view predefinedClassName(std::uint16_t ordinal);
// The ordinal of a predefined class name (ASCII case ignored).
std::optional<std::uint16_t> predefinedClassOrdinal(std::string_view name);

// Parses a DLGTEMPLATE. Returns std::nullopt, with `error` set to what is
// wrong and at which byte, when the bytes are truncated or inconsistent;
// never reads outside `bytes`.
std::optional<DialogTemplate> parseDialogTemplate(std::span<const std::byte> bytes,
                                                  std::string* error = nullptr);

// The DLGTEMPLATE bytes of `dialog`. At most 65535 items with at most 65533
// bytes of creation data each, and valid UTF-8 text (std::invalid_argument
// otherwise).
std::vector<std::byte> writeDialogTemplate(const DialogTemplate& dialog);

}  // namespace resfmt
