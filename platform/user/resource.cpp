// The module's resources: a small index over the bytes of an embedded .res
// file, built once and checked entry by entry, and the look-up functions over it.
#include "platform/user/resource.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/user/utf16.h"

namespace {

// A resource type or name as stored in a header: an ordinal, or a string kept
// in upper case because look-ups ignore case, as the classic platform does.
struct ResourceKey {
    bool isOrdinal = true;
    WORD ordinal = 0;
    std::string text;

    bool operator==(const ResourceKey&) const = default;
};

struct Entry {
    ResourceKey type;
    ResourceKey name;
    WORD language = 0;
    std::span<const std::byte> data;
};

// Every header holds at least DataSize, HeaderSize, two ordinals and the
// 16-byte tail (DataVersion through Characteristics).
constexpr std::size_t minimumHeaderSize = 32;
constexpr std::size_t headerTailSize = 16;

std::vector<Entry>& moduleEntries() {
    // Function-local so that registration from static initialisers of other
    // files finds it constructed.
    static std::vector<Entry> entries;
    return entries;
}

std::string upperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// Reads little-endian fields of the .res bytes; every read is bounds-checked
// by the caller against `end`.
class ResReader {
  public:
    explicit ResReader(std::span<const std::byte> bytes) : m_bytes(bytes) {}

    WORD word(std::size_t at) const {
        return static_cast<WORD>(std::to_integer<unsigned>(m_bytes[at]) |
                                 (std::to_integer<unsigned>(m_bytes[at + 1]) << 8));
    }
    DWORD dword(std::size_t at) const {
        return static_cast<DWORD>(word(at)) | (static_cast<DWORD>(word(at + 2)) << 16);
    }

    // A type or name field starting at `at` and lying before `end`; advances
    // `at` past it.
    std::optional<ResourceKey> key(std::size_t& at, std::size_t end, std::string& error) const {
        if (end - at < 2) {
            error = "a resource header's names run past the header";
            return std::nullopt;
        }
        ResourceKey key;
        if (word(at) == 0xFFFF) {
            if (end - at < 4) {
                error = "a resource header's names run past the header";
                return std::nullopt;
            }
            key.ordinal = word(at + 2);
            at += 4;
            return key;
        }
        std::u16string text;
        for (;;) {
            if (end - at < 2) {
                error = "a resource name is not terminated within its header";
                return std::nullopt;
            }
            const WORD unit = word(at);
            at += 2;
            if (unit == 0) {
                break;
            }
            text.push_back(static_cast<char16_t>(unit));
        }
        std::optional<std::string> utf8 = user::utf16ToUtf8(text);
        if (!utf8) {
            error = "a resource name is not valid UTF-16";
            return std::nullopt;
        }
        key.isOrdinal = false;
        key.text = upperAscii(std::move(*utf8));
        return key;
    }

  private:
    std::span<const std::byte> m_bytes;
};

std::optional<std::vector<Entry>> indexResFile(std::span<const std::byte> bytes,
                                               std::string& error) {
    const ResReader reader(bytes);
    std::vector<Entry> entries;
    std::size_t offset = 0;
    bool first = true;
    while (offset < bytes.size()) {
        const std::string where = " (entry at offset " + std::to_string(offset) + ")";
        const std::size_t remaining = bytes.size() - offset;
        if (remaining < 8) {
            error = "truncated resource header" + where;
            return std::nullopt;
        }
        const DWORD dataSize = reader.dword(offset);
        const DWORD headerSize = reader.dword(offset + 4);
        if (headerSize < minimumHeaderSize || headerSize % 4 != 0) {
            error = "bad header size " + std::to_string(headerSize) + where;
            return std::nullopt;
        }
        if (headerSize > remaining) {
            error = "resource header runs past the end of the file" + where;
            return std::nullopt;
        }
        const std::size_t headerEnd = offset + headerSize;
        std::size_t at = offset + 8;
        std::optional<ResourceKey> type = reader.key(at, headerEnd, error);
        std::optional<ResourceKey> name = type ? reader.key(at, headerEnd, error) : std::nullopt;
        if (!name) {
            error += where;
            return std::nullopt;
        }
        at = (at + 3) & ~std::size_t{3};
        if (at + headerTailSize != headerEnd) {
            error = "header size does not match the header's fields" + where;
            return std::nullopt;
        }
        const WORD language = reader.word(at + 6);
        if (dataSize > bytes.size() - headerEnd) {
            error = "resource data runs past the end of the file" + where;
            return std::nullopt;
        }
        if (first) {
            const ResourceKey zero;
            if (dataSize != 0 || *type != zero || *name != zero) {
                error = "not a 32-bit .res file: the leading empty entry is missing";
                return std::nullopt;
            }
            first = false;
        } else {
            entries.push_back(Entry{std::move(*type), std::move(*name), language,
                                    bytes.subspan(headerEnd, dataSize)});
        }
        // Entries start on DWORD boundaries; the last may omit its padding.
        const std::size_t next = (headerEnd + dataSize + 3) & ~std::size_t{3};
        offset = next < bytes.size() ? next : bytes.size();
    }
    if (first) {
        error = "empty resource file";
        return std::nullopt;
    }
    return entries;
}

// A name or type argument: MAKEINTRESOURCE(id), "#id", or a string.
ResourceKey keyFromArgument(const char* argument) {
    ResourceKey key;
    if (IS_INTRESOURCE(argument)) {
        key.ordinal = static_cast<WORD>(reinterpret_cast<UINT_PTR>(argument));
        return key;
    }
    const std::string text(argument);
    if (text.size() > 1 && text[0] == '#' && text.size() <= 6 &&
        text.find_first_not_of("0123456789", 1) == std::string::npos) {
        const unsigned long value = std::stoul(text.substr(1));
        if (value <= 0xFFFF) {
            key.ordinal = static_cast<WORD>(value);
            return key;
        }
    }
    key.isOrdinal = false;
    key.text = upperAscii(text);
    return key;
}

const Entry* entryFromHandle(HRSRC resource) {
    const auto index = reinterpret_cast<UINT_PTR>(resource);
    const std::vector<Entry>& entries = moduleEntries();
    if (index == 0 || index > entries.size()) {
        return nullptr;
    }
    return &entries[index - 1];
}

}  // namespace

bool SetModuleResources(std::span<const std::byte> resFile, std::string* error) {
    std::string message;
    std::optional<std::vector<Entry>> entries = indexResFile(resFile, message);
    if (!entries) {
        if (error) {
            *error = message;
        }
        return false;
    }
    moduleEntries() = std::move(*entries);
    return true;
}

bool SetModuleResources(std::span<const std::byte> resFile) {
    std::string error;
    if (!SetModuleResources(resFile, &error)) {
        std::fprintf(stderr, "tamsery: malformed resources rejected: %s\n", error.c_str());
        return false;
    }
    return true;
}

HRSRC FindResourceEx(HINSTANCE, const char* type, const char* name, WORD language) {
    const ResourceKey typeKey = keyFromArgument(type);
    const ResourceKey nameKey = keyFromArgument(name);
    const std::vector<Entry>& entries = moduleEntries();
    std::size_t neutral = 0;
    std::size_t firstMatch = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (entry.type != typeKey || entry.name != nameKey) {
            continue;
        }
        if (entry.language == language) {
            return reinterpret_cast<HRSRC>(static_cast<UINT_PTR>(i + 1));
        }
        if (entry.language == LANG_ID_NEUTRAL && neutral == 0) {
            neutral = i + 1;
        }
        if (firstMatch == 0) {
            firstMatch = i + 1;
        }
    }
    const std::size_t found = neutral != 0 ? neutral : firstMatch;
    return found != 0 ? reinterpret_cast<HRSRC>(static_cast<UINT_PTR>(found)) : nullptr;
}

HRSRC FindResource(HINSTANCE module, const char* name, const char* type) {
    return FindResourceEx(module, type, name, GetUserDefaultUILanguage());
}

HGLOBAL LoadResource(HINSTANCE, HRSRC resource) {
    const Entry* entry = entryFromHandle(resource);
    return entry ? static_cast<HGLOBAL>(entry->data.data()) : nullptr;
}

const void* LockResource(HGLOBAL data) {
    return data;
}

DWORD SizeofResource(HINSTANCE, HRSRC resource) {
    const Entry* entry = entryFromHandle(resource);
    return entry ? static_cast<DWORD>(entry->data.size()) : 0;
}

WORD GetUserDefaultUILanguage() {
    return MAKELANGID(0x09, 0x02);  // English (United Kingdom)
}
