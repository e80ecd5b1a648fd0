// Writes DLGTEMPLATE bodies and .res files, little-endian, with the classic
// alignment rules.
#include "tools/rc/res_writer.h"

#include <cstdint>
#include <string_view>

#include "platform/user/utf16.h"

namespace rc {

namespace {

// Appends little-endian values to a byte buffer.
class ByteWriter {
  public:
    explicit ByteWriter(std::vector<std::byte>& out) : m_out(out) {}

    void word(std::uint16_t value) {
        m_out.push_back(static_cast<std::byte>(value & 0xFF));
        m_out.push_back(static_cast<std::byte>(value >> 8));
    }
    void dword(std::uint32_t value) {
        word(static_cast<std::uint16_t>(value & 0xFFFF));
        word(static_cast<std::uint16_t>(value >> 16));
    }
    // A null-terminated UTF-16 string. The lexer has checked that every
    // string of the script is valid UTF-8.
    void string(std::string_view text) {
        for (char16_t unit : user::utf8ToUtf16(text).value_or(u"")) {
            word(static_cast<std::uint16_t>(unit));
        }
        word(0);
    }
    void nameOrOrdinal(const NameOrOrdinal& name) {
        if (name.kind == NameOrOrdinal::Kind::Ordinal) {
            word(0xFFFF);
            word(name.ordinal);
        } else {
            string(name.text);
        }
    }
    // An optional name field of a template: 0x0000 when absent.
    void optionalName(const std::optional<NameOrOrdinal>& name) {
        if (name) {
            nameOrOrdinal(*name);
        } else {
            word(0);
        }
    }
    void alignToDword() {
        while (m_out.size() % 4 != 0) {
            m_out.push_back(std::byte{0});
        }
    }
    std::size_t size() const { return m_out.size(); }
    void patchDword(std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            m_out[offset + i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
        }
    }

  private:
    std::vector<std::byte>& m_out;
};

constexpr std::uint32_t dsSetFont = 0x40;

void writeHeader(ByteWriter& out, std::uint32_t dataSize, const NameOrOrdinal& type,
                 const NameOrOrdinal& name, std::uint16_t memoryFlags, std::uint16_t language,
                 std::uint32_t version, std::uint32_t characteristics) {
    const std::size_t start = out.size();
    out.dword(dataSize);
    out.dword(0);  // HeaderSize, known once the names are written
    out.nameOrOrdinal(type);
    out.nameOrOrdinal(name);
    out.alignToDword();
    out.dword(0);  // DataVersion
    out.word(memoryFlags);
    out.word(language);
    out.dword(version);
    out.dword(characteristics);
    out.patchDword(start + 4, static_cast<std::uint32_t>(out.size() - start));
}

}  // namespace

std::vector<std::byte> writeDialogTemplate(const Dialog& dialog) {
    std::vector<std::byte> bytes;
    ByteWriter out(bytes);
    out.dword(dialog.style);
    out.dword(dialog.exStyle);
    out.word(static_cast<std::uint16_t>(dialog.controls.size()));
    out.word(static_cast<std::uint16_t>(dialog.x));
    out.word(static_cast<std::uint16_t>(dialog.y));
    out.word(static_cast<std::uint16_t>(dialog.cx));
    out.word(static_cast<std::uint16_t>(dialog.cy));
    out.optionalName(dialog.menu);
    out.optionalName(dialog.windowClass);
    out.string(dialog.caption);
    if (dialog.style & dsSetFont) {
        out.word(dialog.fontPointSize);
        out.string(dialog.fontFace);
    }
    for (const DialogControl& control : dialog.controls) {
        out.alignToDword();
        out.dword(control.style);
        out.dword(control.exStyle);
        out.word(static_cast<std::uint16_t>(control.x));
        out.word(static_cast<std::uint16_t>(control.y));
        out.word(static_cast<std::uint16_t>(control.cx));
        out.word(static_cast<std::uint16_t>(control.cy));
        out.word(control.id);
        out.nameOrOrdinal(control.windowClass);
        out.nameOrOrdinal(control.title);
        out.word(0);  // no creation data
    }
    return bytes;
}

std::vector<std::byte> writeResFile(const std::vector<Resource>& resources) {
    std::vector<std::byte> bytes;
    ByteWriter out(bytes);
    // The empty entry that marks a 32-bit .res file.
    writeHeader(out, 0, NameOrOrdinal::fromOrdinal(0), NameOrOrdinal::fromOrdinal(0), 0, 0, 0, 0);
    for (const Resource& resource : resources) {
        const std::vector<std::byte> body = writeDialogTemplate(resource.dialog);
        writeHeader(out, static_cast<std::uint32_t>(body.size()), resource.type, resource.name,
                    resource.memoryFlags, resource.language, resource.version,
                    resource.characteristics);
        bytes.insert(bytes.end(), body.begin(), body.end());
        out.alignToDword();
    }
    return bytes;
}

}  // namespace rc
