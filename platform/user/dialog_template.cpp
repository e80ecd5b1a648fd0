// Reads a DLGTEMPLATE (header, name fields, font, then DWORD-aligned items)
// into plain values. Every read is checked against the end of the bytes.
#include "platform/user/dialog_template.h"

#include <string_view>
#include <utility>

#include "platform/user/utf16.h"

namespace user {

namespace {

constexpr std::uint32_t dsSetFont = 0x40;

// Thrown inside the parser only; parseDialogTemplate turns it into a result.
struct TemplateError {
    std::string message;
};

class TemplateReader {
  public:
    explicit TemplateReader(std::span<const std::byte> bytes) : m_bytes(bytes) {}

    std::uint16_t word(std::string_view field) {
        need(2, field);
        const auto value =
            static_cast<std::uint16_t>(std::to_integer<unsigned>(m_bytes[m_pos]) |
                                       (std::to_integer<unsigned>(m_bytes[m_pos + 1]) << 8));
        m_pos += 2;
        return value;
    }
    std::uint32_t dword(std::string_view field) {
        const std::uint32_t low = word(field);
        return low | (static_cast<std::uint32_t>(word(field)) << 16);
    }
    std::int16_t coordinate(std::string_view field) {
        return static_cast<std::int16_t>(word(field));
    }

    // A null-terminated UTF-16 string, as UTF-8.
    std::string string(std::string_view field) {
        std::u16string text;
        for (;;) {
            const std::uint16_t unit = word(field);
            if (unit == 0) {
                break;
            }
            text.push_back(static_cast<char16_t>(unit));
        }
        std::optional<std::string> utf8 = utf16ToUtf8(text);
        if (!utf8) {
            fail(std::string(field) + " is not valid UTF-16");
        }
        return std::move(*utf8);
    }

    // A menu, class or title field: 0x0000 for none, 0xFFFF and an ordinal,
    // or a string.
    TemplateName name(std::string_view field) {
        TemplateName result;
        need(2, field);
        const std::size_t start = m_pos;
        const std::uint16_t first = word(field);
        if (first == 0xFFFF) {
            result.kind = TemplateName::Kind::Ordinal;
            result.ordinal = word(field);
        } else if (first != 0) {
            m_pos = start;
            result.kind = TemplateName::Kind::String;
            result.text = string(field);
        }
        return result;
    }

    void skip(std::size_t count, std::string_view field) {
        need(count, field);
        m_pos += count;
    }
    std::span<const std::byte> take(std::size_t count, std::string_view field) {
        need(count, field);
        const std::span<const std::byte> bytes = m_bytes.subspan(m_pos, count);
        m_pos += count;
        return bytes;
    }
    // Items start on DWORD boundaries relative to the template's start.
    void alignToDword(std::string_view field) {
        const std::size_t padding = (4 - m_pos % 4) % 4;
        skip(padding, field);
    }

    [[noreturn]] void fail(const std::string& message) const {
        throw TemplateError{message + " (at byte " + std::to_string(m_pos) + ")"};
    }

  private:
    void need(std::size_t count, std::string_view field) const {
        if (m_bytes.size() - m_pos < count) {
            fail("template truncated in " + std::string(field));
        }
    }

    std::span<const std::byte> m_bytes;
    std::size_t m_pos = 0;
};

DialogTemplate parse(std::span<const std::byte> bytes) {
    TemplateReader in(bytes);
    DialogTemplate result;
    result.style = in.dword("the dialog style");
    // An extended template starts with version 1 and signature 0xFFFF, which
    // read as this style; such a style cannot be a real one (WS_CHILD |
    // WS_POPUP together) and the format is not this one.
    if (result.style == 0xFFFF0001u) {
        in.fail("extended (DLGTEMPLATEEX) templates are not supported");
    }
    result.exStyle = in.dword("the dialog extended style");
    const std::uint16_t itemCount = in.word("the item count");
    result.x = in.coordinate("the dialog position");
    result.y = in.coordinate("the dialog position");
    result.cx = in.coordinate("the dialog size");
    result.cy = in.coordinate("the dialog size");
    result.menu = in.name("the menu");
    result.windowClass = in.name("the dialog class");
    result.caption = in.string("the caption");
    if (result.style & dsSetFont) {
        result.fontPointSize = in.word("the font size");
        result.fontFace = in.string("the font face");
    }
    result.items.reserve(std::min<std::size_t>(itemCount, bytes.size() / 18));
    for (std::uint16_t i = 0; i < itemCount; ++i) {
        const std::string item = "item " + std::to_string(i + 1);
        in.alignToDword(item);
        DialogItemTemplate control;
        control.style = in.dword(item);
        control.exStyle = in.dword(item);
        control.x = in.coordinate(item);
        control.y = in.coordinate(item);
        control.cx = in.coordinate(item);
        control.cy = in.coordinate(item);
        control.id = in.word(item);
        control.windowClass = in.name(item + " class");
        if (control.windowClass.kind == TemplateName::Kind::None) {
            in.fail(item + " has no window class");
        }
        control.title = in.name(item + " title");
        if (control.title.kind == TemplateName::Kind::None) {
            control.title.kind = TemplateName::Kind::String;  // 0x0000 is the empty text
        }
        // A nonzero size counts the size word itself; the bytes after it are
        // the creation data.
        const std::uint16_t dataSize = in.word(item + " creation data size");
        if (dataSize == 1) {
            in.fail(item + " has an impossible creation data size 1");
        }
        if (dataSize > 1) {
            const std::span<const std::byte> data = in.take(dataSize - 2u, item + " creation data");
            control.creationData.assign(data.begin(), data.end());
        }
        result.items.push_back(std::move(control));
    }
    return result;
}

}  // namespace

std::optional<DialogTemplate> parseDialogTemplate(std::span<const std::byte> bytes,
                                                  std::string* error) {
    try {
        return parse(bytes);
    } catch (const TemplateError& failure) {
        if (error) {
            *error = failure.message;
        }
        return std::nullopt;
    }
}

}  // namespace user
