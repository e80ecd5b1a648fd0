// The module's resources: a small index over the bytes of an embedded .res
// file, read once by the format library, and the look-up functions over it.
#include "platform/user/resource.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/resfmt/res_file.h"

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

// The look-up key of a header's type or name field.
ResourceKey keyOf(const resfmt::Name& name) {
    if (name.kind == resfmt::Name::Kind::Ordinal) {
        return ResourceKey{true, name.ordinal, {}};
    }
    return ResourceKey{false, 0, upperAscii(name.text)};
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
    std::optional<std::vector<resfmt::ResourceEntry>> read = resfmt::readResFile(resFile, error);
    if (!read) {
        return false;
    }
    std::vector<Entry> entries;
    entries.reserve(read->size());
    for (const resfmt::ResourceEntry& resource : *read) {
        entries.push_back(
            Entry{keyOf(resource.type), keyOf(resource.name), resource.language, resource.data});
    }
    moduleEntries() = std::move(entries);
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
