// The glyph cache file, in the host's byte order (it never leaves the
// machine): a magic word and a byte-order mark, a checksum of the rest, the
// identity it was written for, the face's names, the metrics, then each glyph
// with its coverage rows. Every count and size is checked against what is
// left of the file before it is used, and every value against what a face
// can produce.
#include "platform/gfx/font_glyph_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/io/regular_file.h"

namespace gfx {

namespace {

constexpr char magic[8] = {'t', 'm', 's', 'y', 'g', 'l', 'y', '2'};
constexpr std::uint32_t byteOrderMark = 0x01020304;
// Where the checksummed part starts: after the magic, the mark and the sum.
constexpr std::size_t checksummedFrom = sizeof magic + 4 + 8;
// Far above what a face at one size ever renders; a file claiming more is
// not ours.
constexpr std::uint32_t maxGlyphs = 1u << 16;
constexpr std::uint32_t maxNameLength = 1024;
constexpr std::size_t maxFileSize = 64u << 20;
constexpr std::uint32_t boldFlag = 1;

class Writer {
  public:
    void u32(std::uint32_t value) { bytes(&value, sizeof value); }
    void u64(std::uint64_t value) { bytes(&value, sizeof value); }
    void i32(std::int32_t value) { bytes(&value, sizeof value); }
    void text(const std::string& value) {
        u32(static_cast<std::uint32_t>(value.size()));
        bytes(value.data(), value.size());
    }
    void bytes(const void* data, std::size_t size) {
        const auto* from = static_cast<const char*>(data);
        m_buffer.insert(m_buffer.end(), from, from + size);
    }
    const std::vector<char>& buffer() const { return m_buffer; }

  private:
    std::vector<char> m_buffer;
};

// Reads from a buffer; once a read runs past its end every later read fails.
class Reader {
  public:
    explicit Reader(std::string_view buffer) : m_buffer(buffer) {}
    bool u32(std::uint32_t& value) { return bytes(&value, sizeof value); }
    bool u64(std::uint64_t& value) { return bytes(&value, sizeof value); }
    bool i32(std::int32_t& value) { return bytes(&value, sizeof value); }
    bool text(std::string& value, std::uint32_t maxLength) {
        std::uint32_t length = 0;
        if (!u32(length) || length > maxLength || length > left())
            return m_good = false;
        value.resize(length);
        return bytes(value.data(), length);
    }
    bool bytes(void* to, std::size_t size) {
        if (!m_good || size > m_buffer.size() - m_at)
            return m_good = false;
        // An empty glyph's coverage has no storage: memcpy must not see null.
        if (size != 0)
            std::memcpy(to, m_buffer.data() + m_at, size);
        m_at += size;
        return true;
    }
    std::size_t left() const { return m_buffer.size() - m_at; }
    bool atEnd() const { return m_good && m_at == m_buffer.size(); }

  private:
    std::string_view m_buffer;
    std::size_t m_at = 0;
    bool m_good = true;
};

// FNV-1a: names the file after its identity, and sums its contents.
std::uint64_t hashOf(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

bool readGlyph(Reader& in, Glyph& glyph) {
    if (!in.i32(glyph.left) || !in.i32(glyph.top) || !in.i32(glyph.width) ||
        !in.i32(glyph.height) || !in.i32(glyph.advance))
        return false;
    if (glyph.width < 0 || glyph.height < 0)
        return false;
    const std::size_t size = static_cast<std::size_t>(glyph.width) * glyph.height;
    if (size > in.left())
        return false;
    glyph.coverage.resize(size);
    return in.bytes(glyph.coverage.data(), size);
}

bool withinLimit(int value, int limit) {
    return value >= 0 && value <= limit;
}

bool arePlausibleMetrics(const FontMetrics& metrics, int pixelSize) {
    const int limit = glyphValueLimit(pixelSize);
    return withinLimit(metrics.ascent, limit) && withinLimit(metrics.descent, limit) &&
           metrics.height == metrics.ascent + metrics.descent &&
           withinLimit(metrics.averageWidth, limit);
}

// The average width is measured from the letters' advances: where the file
// holds all of them, it must agree with them.
bool averageWidthAgrees(const CachedFace& face) {
    for (char32_t c = U'A'; c <= U'z'; c = c == U'Z' ? U'a' : c + 1) {
        if (!face.glyphs.contains(c))
            return true;
    }
    return averageLetterWidth([&](char32_t c) { return face.glyphs.at(c).advance; }) ==
           face.metrics.averageWidth;
}

}  // namespace

int glyphValueLimit(int pixelSize) {
    return 8 * std::clamp(pixelSize, 1, 4096) + 8;
}

bool isPlausibleGlyph(const Glyph& glyph, int pixelSize) {
    const int limit = glyphValueLimit(pixelSize);
    return withinLimit(glyph.width, limit) && withinLimit(glyph.height, limit) &&
           withinLimit(glyph.advance, limit) && glyph.left >= -limit && glyph.left <= limit &&
           glyph.top >= -limit && glyph.top <= limit &&
           glyph.coverage.size() == static_cast<std::size_t>(glyph.width) * glyph.height;
}

std::string glyphCacheIdentity(const FaceLocation& face, int pixelSize) {
    struct stat status {};
    if (::stat(face.file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    const long long modified =
        static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
    return face.file + '\n' + std::to_string(face.index) + ' ' + std::to_string(modified) + ' ' +
           std::to_string(status.st_size) + ' ' + std::to_string(pixelSize) + ' ' +
           std::to_string(glyphLoadFlags) + " freetype " + std::to_string(FREETYPE_MAJOR) + '.' +
           std::to_string(FREETYPE_MINOR) + '.' + std::to_string(FREETYPE_PATCH);
}

std::string glyphCachePath(const std::string& directory, const std::string& identity) {
    if (directory.empty())
        return {};
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hashOf(identity)));
    return (std::filesystem::path(directory) / name).string();
}

std::optional<CachedFace> readGlyphCache(const std::string& path, const std::string& identity,
                                         int pixelSize) {
    if (path.empty() || identity.empty())
        return std::nullopt;
    // Anything but a regular file (a FIFO, a device) is refused before it is
    // read, so it cannot stall the painting that asked for the font.
    const std::optional<io::FileContents> contents = io::readRegularFile(path, maxFileSize);
    if (!contents)
        return std::nullopt;
    return parseGlyphCache(contents->bytes, identity, pixelSize);
}

std::optional<CachedFace> parseGlyphCache(std::string_view buffer, const std::string& identity,
                                          int pixelSize) {
    if (identity.empty())
        return std::nullopt;
    Reader in(buffer);
    char fileMagic[sizeof magic];
    std::uint32_t mark = 0;
    std::uint64_t checksum = 0;
    if (!in.bytes(fileMagic, sizeof fileMagic) ||
        std::memcmp(fileMagic, magic, sizeof magic) != 0 || !in.u32(mark) ||
        mark != byteOrderMark || !in.u64(checksum) ||
        checksum != hashOf(buffer.substr(checksummedFrom)))
        return std::nullopt;
    std::string fileIdentity;
    if (!in.text(fileIdentity, static_cast<std::uint32_t>(identity.size())) ||
        fileIdentity != identity)
        return std::nullopt;
    CachedFace face;
    FontMetrics& metrics = face.metrics;
    std::uint32_t flags = 0;
    std::uint32_t count = 0;
    if (!in.text(face.names.family, maxNameLength) || !in.u32(flags) || (flags & ~boldFlag) != 0 ||
        !in.i32(metrics.ascent) || !in.i32(metrics.descent) || !in.i32(metrics.height) ||
        !in.i32(metrics.averageWidth) || !arePlausibleMetrics(metrics, pixelSize) ||
        !in.u32(count) || count > maxGlyphs)
        return std::nullopt;
    face.names.bold = (flags & boldFlag) != 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t codepoint = 0;
        Glyph glyph;
        if (!in.u32(codepoint) || codepoint > 0x10FFFF || !readGlyph(in, glyph) ||
            !isPlausibleGlyph(glyph, pixelSize) ||
            !face.glyphs.emplace(static_cast<char32_t>(codepoint), std::move(glyph)).second)
            return std::nullopt;
    }
    if (!in.atEnd() || !averageWidthAgrees(face))
        return std::nullopt;
    return face;
}

void sealGlyphCache(std::string& file) {
    if (file.size() < checksummedFrom)
        return;
    const std::uint64_t checksum = hashOf(std::string_view(file).substr(checksummedFrom));
    std::memcpy(file.data() + sizeof magic + 4, &checksum, sizeof checksum);
}

std::string encodeGlyphCache(const std::string& identity, const CachedFace& face) {
    Writer out;
    out.bytes(magic, sizeof magic);
    out.u32(byteOrderMark);
    out.u64(0);  // the checksum, filled in below
    out.text(identity);
    out.text(face.names.family);
    out.u32(face.names.bold ? boldFlag : 0);
    out.i32(face.metrics.ascent);
    out.i32(face.metrics.descent);
    out.i32(face.metrics.height);
    out.i32(face.metrics.averageWidth);
    out.u32(static_cast<std::uint32_t>(face.glyphs.size()));
    for (const auto& [codepoint, glyph] : face.glyphs) {
        out.u32(static_cast<std::uint32_t>(codepoint));
        out.i32(glyph.left);
        out.i32(glyph.top);
        out.i32(glyph.width);
        out.i32(glyph.height);
        out.i32(glyph.advance);
        out.bytes(glyph.coverage.data(), glyph.coverage.size());
    }
    std::string file(out.buffer().begin(), out.buffer().end());
    sealGlyphCache(file);
    return file;
}

void writeGlyphCache(const std::string& path, const std::string& identity, const CachedFace& face) {
    if (path.empty() || identity.empty() || face.glyphs.size() > maxGlyphs ||
        face.names.family.size() > maxNameLength)
        return;
    const std::string bytes = encodeGlyphCache(identity, face);

    // Failures only cost the next start its rendering. Not synced: a file a
    // crash left damaged fails its checksum, with the same cost.
    if (io::createFolders(std::filesystem::path(path).parent_path().string(), 0700))
        io::replaceFile(path, std::as_bytes(std::span(bytes.data(), bytes.size())), 0600,
                        std::nullopt, io::Sync::None);
}

}  // namespace gfx
