// Helpers of the resource tests: a scratch folder, and a decoder of .res files
// and DLGTEMPLATE bodies written from the file format alone, so that the
// compiler's output is checked without its own structures or the run-time
// parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/rc/compiler.h"

namespace rc_test {

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamsery-rc-XXXXXX");
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path write(const std::string& name, std::string_view contents) const {
        const std::filesystem::path file = m_path / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
        return file;
    }

  private:
    std::filesystem::path m_path;
};

// Runs the tool in-process as build/tamsery-rc would.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

inline ToolRun runTool(std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = rc::runCompiler(args, out, err);
    return {status, out.str(), err.str()};
}

inline std::vector<std::byte> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        bytes[i] = static_cast<std::byte>(chars[i]);
    }
    return bytes;
}

// Little-endian reads that throw std::out_of_range past the end, which fails
// the calling test.
struct Cursor {
    const std::vector<std::byte>& bytes;
    std::size_t pos = 0;

    std::uint16_t word() {
        const unsigned low = std::to_integer<unsigned>(bytes.at(pos));
        const unsigned high = std::to_integer<unsigned>(bytes.at(pos + 1));
        pos += 2;
        return static_cast<std::uint16_t>(low | (high << 8));
    }
    std::uint32_t dword() {
        const std::uint32_t low = word();
        return low | (static_cast<std::uint32_t>(word()) << 16);
    }
    void align(std::size_t origin) {
        while ((pos - origin) % 4 != 0) {
            ++pos;
        }
    }
};

// A UTF-16 code unit as these tests write text: ASCII as it is, any other
// unit as "\uXXXX".
inline void appendUnit(std::string& text, std::uint16_t unit) {
    if (unit >= 0x20 && unit < 0x7F) {
        text.push_back(static_cast<char>(unit));
    } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04X", unit);
        text += hex;
    }
}

// A name field: "#n" for an ordinal, "" for an absent one, else the string
// (ASCII only in these tests; other code units are written as "\uXXXX").
inline std::string readName(Cursor& in, bool zeroIsAbsent) {
    const std::uint16_t first = in.word();
    if (first == 0xFFFF) {
        return "#" + std::to_string(in.word());
    }
    std::string text;
    if (first == 0 && zeroIsAbsent) {
        return text;
    }
    for (std::uint16_t unit = first; unit != 0; unit = in.word()) {
        appendUnit(text, unit);
    }
    return text;
}

// The sixteen counted strings of a string-table block at `start`, each in the
// notation of readName; `length` is set to the bytes they take.
inline std::vector<std::string> decodeStringBlock(const std::vector<std::byte>& bytes,
                                                  std::size_t start, std::size_t& length) {
    Cursor in{bytes, start};
    std::vector<std::string> strings;
    for (int i = 0; i < 16; ++i) {
        std::string text;
        for (std::uint16_t count = in.word(); count > 0; --count) {
            appendUnit(text, in.word());
        }
        strings.push_back(text);
    }
    length = in.pos - start;
    return strings;
}

struct ResEntry {
    std::size_t offset = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t headerSize = 0;
    std::string type;
    std::string name;
    std::uint32_t dataVersion = 0;
    std::uint16_t memoryFlags = 0;
    std::uint16_t language = 0;
    std::uint32_t version = 0;
    std::uint32_t characteristics = 0;
    std::size_t dataOffset = 0;
    std::size_t namesEnd = 0;  // offset just past the name field, before padding
};

inline std::vector<ResEntry> decodeRes(const std::vector<std::byte>& bytes) {
    std::vector<ResEntry> entries;
    Cursor in{bytes};
    while (in.pos < bytes.size()) {
        ResEntry entry;
        entry.offset = in.pos;
        entry.dataSize = in.dword();
        entry.headerSize = in.dword();
        entry.type = readName(in, false);
        entry.name = readName(in, false);
        entry.namesEnd = in.pos;
        in.align(0);
        entry.dataVersion = in.dword();
        entry.memoryFlags = in.word();
        entry.language = in.word();
        entry.version = in.dword();
        entry.characteristics = in.dword();
        entry.dataOffset = entry.offset + entry.headerSize;
        in.pos = entry.dataOffset + entry.dataSize;
        in.align(0);
        entries.push_back(entry);
    }
    return entries;
}

struct DecodedItem {
    std::size_t offset = 0;  // from the template's start
    std::uint32_t style = 0, exStyle = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::uint16_t id = 0;
    std::string windowClass, title;
    std::uint16_t creationDataSize = 0;
    std::size_t end = 0;  // from the template's start, after any creation data
};

struct DecodedDialog {
    std::uint32_t style = 0, exStyle = 0;
    std::uint16_t count = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string menu, windowClass, caption;
    std::uint16_t pointSize = 0;
    std::string face;
    std::vector<DecodedItem> items;
    std::size_t length = 0;  // bytes the decoder consumed
};

inline DecodedDialog decodeDialog(const std::vector<std::byte>& bytes, std::size_t start) {
    DecodedDialog dialog;
    Cursor in{bytes, start};
    dialog.style = in.dword();
    dialog.exStyle = in.dword();
    dialog.count = in.word();
    dialog.x = static_cast<std::int16_t>(in.word());
    dialog.y = static_cast<std::int16_t>(in.word());
    dialog.cx = static_cast<std::int16_t>(in.word());
    dialog.cy = static_cast<std::int16_t>(in.word());
    dialog.menu = readName(in, true);
    dialog.windowClass = readName(in, true);
    dialog.caption = readName(in, true);
    if (dialog.style & 0x40) {
        dialog.pointSize = in.word();
        dialog.face = readName(in, true);
    }
    for (int i = 0; i < dialog.count; ++i) {
        in.align(start);
        DecodedItem item;
        item.offset = in.pos - start;
        item.style = in.dword();
        item.exStyle = in.dword();
        item.x = static_cast<std::int16_t>(in.word());
        item.y = static_cast<std::int16_t>(in.word());
        item.cx = static_cast<std::int16_t>(in.word());
        item.cy = static_cast<std::int16_t>(in.word());
        item.id = in.word();
        item.windowClass = readName(in, false);
        item.title = readName(in, false);
        item.creationDataSize = in.word();
        if (item.creationDataSize > 2) {
            in.pos += item.creationDataSize - 2u;  // the size counts its own word
        }
        item.end = in.pos - start;
        dialog.items.push_back(item);
    }
    dialog.length = in.pos - start;
    return dialog;
}

}  // namespace rc_test
