// The checks behind the cache fuzz targets (glyph_cache_fuzz, font_cache_fuzz),
// shared with the replay test: arbitrary bytes as the program's own cache
// files, read by the real font library in a scratch cache folder. Each
// returns an empty string when every expectation held, or what went wrong.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz/scratch.h"
#include "platform/gfx/font.h"
#include "platform/gfx/font_cache.h"
#include "platform/gfx/font_glyph_cache.h"
#include "platform/gfx/painter.h"
#include "platform/gfx/surface.h"
#include "platform/gfx/utf8.h"

namespace fuzz {

// A cache folder of this process's own, removed at exit, with the installed
// dialog faces that the checks name.
class CacheFolder {
  public:
    static const CacheFolder& instance() {
        static const CacheFolder folder;
        return folder;
    }
    const std::string& fontsFile() const { return m_fonts; }
    const std::string& glyphsFolder() const { return m_glyphs; }
    const std::string& regularFace() const { return m_regular; }
    const std::string& boldFace() const { return m_bold; }
    const std::string& otherFace() const { return m_other; }

  private:
    CacheFolder()
        : m_path(scratchRoot() / ("tamsery-cache-fuzz-" + std::to_string(::getpid()))),
          m_fonts((m_path / "fonts").string()),
          m_glyphs((m_path / "glyphs").string()) {
        std::filesystem::create_directories(m_glyphs);
        auto library = gfx::FontLibrary::create({.cacheFile = ""});
        m_regular = library->open(gfx::dialogFontRequest())->fileName();
        m_bold = library->open(gfx::systemFontRequest())->fileName();
        m_other = library->open({"DejaVu Sans", 11, gfx::FontWeight::Normal})->fileName();
    }
    ~CacheFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    std::filesystem::path m_path;
    std::string m_fonts;
    std::string m_glyphs;
    std::string m_regular;
    std::string m_bold;
    std::string m_other;
};

// UTF-8 for a code point that is a character (no surrogate, not NUL).
inline void appendCharacter(std::string& out, char32_t cp) {
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

inline void writeWhole(const std::string& path, std::string_view bytes) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        return;
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t written = ::write(file, bytes.data() + at, bytes.size() - at);
        if (written <= 0)
            break;
        at += static_cast<std::size_t>(written);
    }
    ::close(file);
}

// Draws `utf8` in every alignment onto a small surface and at far-off
// positions; the sanitizers watch the arithmetic and the coverage reads.
inline void drawEverywhere(const gfx::Font& font, std::string_view utf8) {
    gfx::Surface surface(48, 24, 0xFFFFFF);
    gfx::Painter painter(surface, {0, 0}, gfx::Region(surface.bounds()));
    for (gfx::TextAlign align :
         {gfx::TextAlign::Left, gfx::TextAlign::Center, gfx::TextAlign::Right}) {
        for (gfx::TextVAlign valign :
             {gfx::TextVAlign::Top, gfx::TextVAlign::Center, gfx::TextVAlign::Bottom}) {
            painter.drawText({-5, -5, 40, 20}, utf8, font, 0, align, valign);
        }
    }
    painter.drawTextAt({-30000, 12}, utf8, font, 0);
    painter.drawTextAt({30000, -30000}, utf8, font, 0);
}

// ---------------------------------------------------------------------------
// The glyph cache file of the dialog face at its size: the input is what
// follows the identity (the face's names, metrics and glyphs); the header and
// the identity of the installed face are put before it and the checksum is
// made to fit, so that mutations reach the values rather than stop at the
// checksum. A file the reader accepts serves the font: its values are what
// the font reports, and text drawn with it stays inside the surface and the
// int range; written again, it reads back the same.
inline std::string glyphCacheFile(std::string_view body, const std::string& identity) {
    gfx::CachedFace empty;
    std::string file = gfx::encodeGlyphCache(identity, empty);
    // Everything after the identity of an encoded file is the body.
    const std::size_t bodyAt = file.find(identity) + identity.size();
    file.replace(bodyAt, std::string::npos, body);
    gfx::sealGlyphCache(file);
    return file;
}

inline std::string checkGlyphCache(std::span<const std::uint8_t> data) {
    const CacheFolder& folder = CacheFolder::instance();
    const int pixelSize = gfx::dialogFontRequest().pixelSize;
    const gfx::FaceLocation face{folder.regularFace(), 0};
    const std::string identity = gfx::glyphCacheIdentity(face, pixelSize);
    const std::string file =
        glyphCacheFile({reinterpret_cast<const char*>(data.data()), data.size()}, identity);
    const std::optional<gfx::CachedFace> parsed = gfx::parseGlyphCache(file, identity, pixelSize);
    if (!parsed)
        return {};
    const gfx::FontMetrics& m = parsed->metrics;
    if (m.height != m.ascent + m.descent || m.ascent < 0 || m.descent < 0)
        return "accepted metrics with a line height other than ascent plus descent";
    std::string text;
    for (const auto& [codepoint, glyph] : parsed->glyphs) {
        if (!gfx::isPlausibleGlyph(glyph, pixelSize))
            return "accepted a glyph no face gives";
        if (text.size() < 256)
            appendCharacter(text, codepoint);
    }
    // Served through the library from a cache folder holding this file.
    gfx::FontPathCache(folder.fontsFile()).store({"Liberation Sans", false}, face);
    writeWhole(gfx::glyphCachePath(folder.glyphsFolder(), identity), file);
    {
        auto library = gfx::FontLibrary::create({.cacheFile = folder.fontsFile()});
        const std::shared_ptr<const gfx::Font> font = library->open(gfx::dialogFontRequest());
        if (font->metrics().averageWidth != m.averageWidth || font->metrics().height != m.height)
            return "the font does not report the metrics of the cache file it was served from";
        const long long sum = [&] {
            long long total = 0;
            for (std::size_t at = 0; at < text.size();)
                total += font->glyph(gfx::nextCodepoint(text, at)).advance;
            return total;
        }();
        if (font->measure(text) != std::min<long long>(sum, 1 << 24))
            return "text measures other than the sum of its advances";
        drawEverywhere(*font, text);
    }
    const std::string again = gfx::encodeGlyphCache(identity, *parsed);
    const std::optional<gfx::CachedFace> reread = gfx::parseGlyphCache(again, identity, pixelSize);
    if (!reread || reread->names != parsed->names || reread->glyphs.size() != parsed->glyphs.size())
        return "an accepted file, written again, does not read back";
    return {};
}

// ---------------------------------------------------------------------------
// The face-file cache. In the input, "@regular@", "@bold@" and "@other@"
// stand for the index, modification time, size and path of the installed
// regular and bold dialog faces and of another installed face, so that
// mutations can name real faces for any pattern. Whatever the file says, the
// library opens the dialog and system fonts from the faces of their own
// family and weight, and a stored entry reads back.
inline std::string faceEntry(const std::string& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return "0 0 0\t" + file;
    const long long modified =
        static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
    return "0 " + std::to_string(modified) + " " + std::to_string(status.st_size) + "\t" + file;
}

inline std::string expandFaceNames(std::string_view input) {
    // The installed faces do not change while the fuzzer runs.
    static const std::pair<std::string_view, std::string> names[] = {
        {"@regular@", faceEntry(CacheFolder::instance().regularFace())},
        {"@bold@", faceEntry(CacheFolder::instance().boldFace())},
        {"@other@", faceEntry(CacheFolder::instance().otherFace())},
    };
    std::string out;
    out.reserve(input.size());
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t mark = std::min(input.find('@', at), input.size());
        out.append(input.substr(at, mark - at));
        at = mark;
        if (at == input.size())
            break;
        const auto name = std::find_if(std::begin(names), std::end(names), [&](const auto& entry) {
            return input.substr(at).starts_with(entry.first);
        });
        if (name == std::end(names)) {
            out += input[at++];
        } else {
            out += name->second;
            at += name->first.size();
        }
    }
    return out;
}

inline std::string checkFontCache(std::span<const std::uint8_t> data) {
    const CacheFolder& folder = CacheFolder::instance();
    writeWhole(folder.fontsFile(),
               expandFaceNames({reinterpret_cast<const char*>(data.data()), data.size()}));
    {
        gfx::FontPathCache cache(folder.fontsFile());
        for (const gfx::FacePattern& pattern :
             {gfx::FacePattern{"liberation sans", false}, gfx::FacePattern{"Liberation Sans", true},
              gfx::FacePattern{"dejavu sans", false}}) {
            if (std::optional<gfx::FaceLocation> found = cache.lookup(pattern);
                found && !std::filesystem::is_regular_file(found->file))
                return "a lookup answered with a file that is not there";
        }
    }
    {
        auto library = gfx::FontLibrary::create({.cacheFile = folder.fontsFile()});
        if (library->open(gfx::dialogFontRequest())->fileName() != folder.regularFace())
            return "the dialog font comes from another face than the installed regular one";
        if (library->open(gfx::systemFontRequest())->fileName() != folder.boldFace())
            return "the system font comes from another face than the installed bold one";
    }
    // Whatever was there, what is stored now is what the next process reads.
    gfx::FontPathCache(folder.fontsFile()).store({"Tamsery Fuzz", true}, {folder.otherFace(), 3});
    if (gfx::FontPathCache(folder.fontsFile()).lookup({"tamsery fuzz", true}) !=
        gfx::FaceLocation{folder.otherFace(), 3})
        return "a stored entry does not read back";
    return {};
}

}  // namespace fuzz
