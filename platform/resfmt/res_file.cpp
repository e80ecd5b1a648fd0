// Reads and writes .res files, header by header.
#include "platform/resfmt/res_file.h"

#include <algorithm>
#include <string>

namespace resfmt {

namespace {

// Every header holds at least DataSize, HeaderSize, two ordinals and the
// 16-byte tail (DataVersion through Characteristics).
constexpr std::size_t minimumHeaderSize = 32;
constexpr std::size_t headerTailSize = 16;

// Adding 3 and clearing the two low bits rounds up to a multiple of 4: 33 becomes 36, while 36
// stays 36.
std::size_t alignedToDword(std::size_t offset) {
    return (offset + 3) & ~std::size_t{3};
}

// A type or name field of a header; 0x0000 is the empty string there.
Name headerName(ByteReader& in, std::string_view field) {
    Name name = in.name(field);
    return name.kind == Name::Kind::None ? Name::fromString("") : name;
}

// Walks the entries from the start of the bytes and throws FormatError at the first thing that
// does not fit. The data of each returned entry is a view into `bytes`, not a copy, so the file's
// bytes must outlive the result.
std::vector<ResourceEntry> read(std::span<const std::byte> bytes) {
    std::vector<ResourceEntry> entries;
    std::size_t offset = 0;
    bool first = true;
    while (offset < bytes.size()) {
        const std::string where = " (entry at offset " + std::to_string(offset) + ")";
        const std::size_t remaining = bytes.size() - offset;
        if (remaining < 8) {
            throw FormatError("truncated resource header" + where);
        }
        ByteReader sizes(bytes, "resource header", offset);
        const std::uint32_t dataSize = sizes.dword("the data size");
        const std::uint32_t headerSize = sizes.dword("the header size");
        // An entry starts at a multiple of 4, so a header size that is also one keeps the data
        // after the header aligned.
        if (headerSize < minimumHeaderSize || headerSize % 4 != 0) {
            throw FormatError("bad header size " + std::to_string(headerSize) + where);
        }
        // This must come before the header's bytes are cut out below: taking the first headerEnd
        // bytes is only defined when there are that many.
        if (headerSize > remaining) {
            throw FormatError("resource header runs past the end of the file" + where);
        }
        const std::size_t headerEnd = offset + headerSize;
        ResourceEntry entry;
        // The names are read within the header's own bytes.
        ByteReader names(bytes.first(headerEnd), "resource header", sizes.position());
        entry.type = headerName(names, "the resource type");
        entry.name = headerName(names, "the resource name");
        const std::size_t tail = alignedToDword(names.position());
        // The size must match exactly. With two ordinals of 4 bytes each, the names end at 16 and
        // the tail brings the header to 32; a stated size of 36 would be refused.
        if (tail + headerTailSize != headerEnd) {
            throw FormatError("header size does not match the header's fields" + where);
        }
        ByteReader fields(bytes, "resource header", tail);
        entry.dataVersion = fields.dword("the data version");
        entry.memoryFlags = fields.word("the memory flags");
        entry.language = fields.word("the language");
        entry.version = fields.dword("the version");
        entry.characteristics = fields.dword("the characteristics");
        // headerEnd is at most the file's size here, so the subtraction cannot wrap, whereas
        // adding a huge dataSize to an offset might.
        if (dataSize > bytes.size() - headerEnd) {
            throw FormatError("resource data runs past the end of the file" + where);
        }
        entry.data = bytes.subspan(headerEnd, dataSize);
        // The leading entry is only checked, not returned; its version, flags and language may
        // hold anything.
        if (first) {
            const Name zero = Name::fromOrdinal(0);
            if (dataSize != 0 || entry.type != zero || entry.name != zero) {
                throw FormatError("not a 32-bit .res file: the leading empty entry is missing");
            }
            first = false;
        } else {
            entries.push_back(std::move(entry));
        }
        // Entries start on DWORD boundaries; the last may omit its padding.
        offset = std::min(alignedToDword(headerEnd + dataSize), bytes.size());
    }
    // Reached only with no bytes at all, since one pass of the loop either throws or clears
    // `first`.
    if (first) {
        throw FormatError("empty resource file");
    }
    return entries;
}

void writeEntry(ByteWriter& out, const ResourceEntry& entry) {
    const std::size_t start = out.size();
    out.dword(static_cast<std::uint32_t>(entry.data.size()));
    out.dword(0);  // HeaderSize, known once the names are written
    out.name(entry.type);
    out.name(entry.name);
    out.alignToDword();
    out.dword(entry.dataVersion);
    out.word(entry.memoryFlags);
    out.word(entry.language);
    out.dword(entry.version);
    out.dword(entry.characteristics);
    // Patched before the data is appended, so that the size covers the header alone: 32 for two
    // ordinals.
    out.patchDword(start + 4, static_cast<std::uint32_t>(out.size() - start));
    out.bytes(entry.data);
    out.alignToDword();
}

}  // namespace

std::optional<std::vector<ResourceEntry>> readResFile(std::span<const std::byte> bytes,
                                                      std::string* error) {
    return readReporting([bytes] { return read(bytes); }, error);
}

std::vector<std::byte> writeResFile(std::span<const ResourceEntry> entries) {
    std::vector<std::byte> bytes;
    ByteWriter out(bytes);
    // The remaining fields keep their zero defaults and the data is empty, which gives the bare
    // 32-byte header that read() demands first.
    ResourceEntry empty;
    empty.type = Name::fromOrdinal(0);
    empty.name = Name::fromOrdinal(0);
    writeEntry(out, empty);
    for (const ResourceEntry& entry : entries) {
        writeEntry(out, entry);
    }
    return bytes;
}

}  // namespace resfmt
