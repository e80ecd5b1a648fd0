// The glyph cache file, in the host's byte order (it never leaves the
// machine): a magic word and a byte-order mark, the identity it was written
// for, the metrics, then each glyph with its coverage rows. Every count and
// size is checked against what is left of the file before it is used.
#include "platform/gfx/font_glyph_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace gfx {

namespace {

constexpr char magic[8] = {'t', 'm', 's', 'y', 'g', 'l', 'y', '1'};
constexpr std::uint32_t byteOrderMark = 0x01020304;
// Far above what a face at one size ever renders; a file claiming more is
// not ours.
constexpr std::uint32_t maxGlyphs = 1u << 16;
constexpr std::int32_t maxGlyphSide = 4096;
constexpr long maxFileSize = 64L << 20;

class Writer {
  public:
    void u32(std::uint32_t value) { bytes(&value, sizeof value); }
    void i32(std::int32_t value) { bytes(&value, sizeof value); }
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
    explicit Reader(const std::vector<char>& buffer) : m_buffer(buffer) {}
    bool u32(std::uint32_t& value) { return bytes(&value, sizeof value); }
    bool i32(std::int32_t& value) { return bytes(&value, sizeof value); }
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
    const std::vector<char>& m_buffer;
    std::size_t m_at = 0;
    bool m_good = true;
};

std::optional<std::vector<char>> readWhole(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::vector<char> buffer;
    struct stat status {};
    if (::fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size <= maxFileSize) {
        buffer.resize(static_cast<std::size_t>(status.st_size));
        if (std::fread(buffer.data(), 1, buffer.size(), file) != buffer.size())
            buffer.clear();
    }
    std::fclose(file);
    if (buffer.empty())
        return std::nullopt;
    return buffer;
}

bool readGlyph(Reader& in, Glyph& glyph) {
    if (!in.i32(glyph.left) || !in.i32(glyph.top) || !in.i32(glyph.width) ||
        !in.i32(glyph.height) || !in.i32(glyph.advance))
        return false;
    if (glyph.width < 0 || glyph.height < 0 || glyph.width > maxGlyphSide ||
        glyph.height > maxGlyphSide)
        return false;
    const std::size_t size = static_cast<std::size_t>(glyph.width) * glyph.height;
    if (size > in.left())
        return false;
    glyph.coverage.resize(size);
    return in.bytes(glyph.coverage.data(), size);
}

// FNV-1a, to name the file after its identity.
std::uint64_t hashOf(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace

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

std::optional<CachedFace> readGlyphCache(const std::string& path, const std::string& identity) {
    if (path.empty() || identity.empty())
        return std::nullopt;
    const std::optional<std::vector<char>> buffer = readWhole(path);
    if (!buffer)
        return std::nullopt;
    Reader in(*buffer);
    char fileMagic[sizeof magic];
    std::uint32_t mark = 0;
    std::uint32_t identityLength = 0;
    if (!in.bytes(fileMagic, sizeof fileMagic) ||
        std::memcmp(fileMagic, magic, sizeof magic) != 0 || !in.u32(mark) ||
        mark != byteOrderMark || !in.u32(identityLength) || identityLength != identity.size() ||
        identityLength > in.left())
        return std::nullopt;
    std::string fileIdentity(identityLength, '\0');
    if (!in.bytes(fileIdentity.data(), identityLength) || fileIdentity != identity)
        return std::nullopt;
    CachedFace face;
    FontMetrics& metrics = face.metrics;
    std::uint32_t count = 0;
    if (!in.i32(metrics.ascent) || !in.i32(metrics.descent) || !in.i32(metrics.height) ||
        !in.i32(metrics.averageWidth) || !in.u32(count) || count > maxGlyphs)
        return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t codepoint = 0;
        Glyph glyph;
        if (!in.u32(codepoint) || !readGlyph(in, glyph) ||
            !face.glyphs.emplace(static_cast<char32_t>(codepoint), std::move(glyph)).second)
            return std::nullopt;
    }
    if (!in.atEnd())
        return std::nullopt;
    return face;
}

void writeGlyphCache(const std::string& path, const std::string& identity, const CachedFace& face) {
    if (path.empty() || identity.empty() || face.glyphs.size() > maxGlyphs)
        return;
    Writer out;
    out.bytes(magic, sizeof magic);
    out.u32(byteOrderMark);
    out.u32(static_cast<std::uint32_t>(identity.size()));
    out.bytes(identity.data(), identity.size());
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

    std::error_code ignored;
    const std::filesystem::path target(path);
    std::filesystem::create_directories(target.parent_path(), ignored);
    // Written beside the target and renamed over it, so a reader in another
    // process sees the old file or the new one, never half of one.
    const std::string temporary = path + "." + std::to_string(::getpid());
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return;
    const bool written =
        std::fwrite(out.buffer().data(), 1, out.buffer().size(), file) == out.buffer().size();
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0)
        std::filesystem::remove(temporary, ignored);
}

}  // namespace gfx
