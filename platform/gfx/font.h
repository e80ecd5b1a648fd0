// Fonts: faces found through fontconfig, rendered through FreeType, with the
// classic face names mapped to the substitutes this system ships with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/geometry.h"

namespace gfx {

enum class FontWeight { Normal, Bold };

// What a caller asks for: a classic face name ("MS Sans Serif", "System"), a
// pixel size of the em, and a weight.
struct FontRequest {
    std::string face;
    int pixelSize = 11;
    FontWeight weight = FontWeight::Normal;
    friend bool operator==(const FontRequest&, const FontRequest&) = default;
};

struct FontMetrics {
    int ascent = 0;        // pixels above the baseline
    int descent = 0;       // pixels below the baseline
    int height = 0;        // line height: ascent + descent
    int averageWidth = 0;  // average advance of A-Z a-z, rounded (the dialog base unit source)
};

// One rendered glyph: an 8-bit coverage bitmap placed relative to the pen
// position on the baseline.
struct Glyph {
    int left = 0;  // from the pen position right to the bitmap's first column
    int top = 0;   // from the baseline up to the bitmap's first row
    int width = 0;
    int height = 0;
    int advance = 0;                     // pen movement in pixels
    std::vector<std::uint8_t> coverage;  // width * height, rows top to bottom
};

// One loaded face at one size. Shared by every window that uses it; glyphs are
// rendered once and cached.
class Font {
  public:
    virtual ~Font() = default;
    virtual const FontRequest& request() const = 0;
    virtual const FontMetrics& metrics() const = 0;
    // Advance width of UTF-8 text in pixels.
    virtual int measure(std::string_view utf8) const = 0;
    // The hinted, anti-aliased glyph of `codepoint`, rendered on first use.
    virtual const Glyph& glyph(char32_t codepoint) const = 0;
    // The face file in use; empty for the fallback font that draws nothing.
    virtual const std::string& fileName() const = 0;
};

// How a font library finds faces. The defaults are what the system uses.
struct FontLibraryOptions {
    // Families tried in order for the classic faces and for any face that is
    // not installed.
    std::vector<std::string> sansFamilies = {"Liberation Sans", "DejaVu Sans"};
    // Remembers resolved face files between runs, so a warm start skips
    // fontconfig; empty for no cache. See defaultFontCacheFile(). The folder
    // "glyphs" beside it keeps each face's metrics and rendered glyphs, so a
    // warm start draws without loading faces.
    std::string cacheFile;
    // Called first thing in the look-up process prepare() starts, and once
    // it has sent its guesses, for tests to make that process fail.
    void (*lookUpProcessHook)() = nullptr;
    void (*lookUpGuessedHook)() = nullptr;
};

// $XDG_CACHE_HOME/tamsery/fonts (or ~/.cache/tamsery/fonts); empty when
// neither variable is set.
std::string defaultFontCacheFile();

// Finds and caches fonts. The classic face names map to substitutes:
// "MS Sans Serif" -> Liberation Sans (DejaVu Sans when missing), "System" ->
// a bold sans with a 16 px line height.
class FontLibrary {
  public:
    // The process's library, with the default options and cache file.
    static FontLibrary& instance();
    static std::unique_ptr<FontLibrary> create(FontLibraryOptions options);
    virtual ~FontLibrary() = default;
    // Starts finding the faces of `requests`, which are to be opened soon, so
    // that the lookup overlaps the caller's work: where the face-file cache
    // does not know them, a process of their own asks fontconfig and renders
    // their glyphs into the glyph cache. Called before the caller starts any
    // thread: a process running threads looks them up when they are opened.
    virtual void prepare(const std::vector<FontRequest>& requests) = 0;
    // For a moment when nothing is drawn: the faces loaded to render glyphs
    // write them to the glyph cache and are closed, the finished look-up
    // process is reaped, and memory the lookups no longer use goes back to
    // the system. A glyph a font lacks loads its face again.
    // Until fontconfig has answered, a prepared face is drawn from a guess:
    // the known face file of its family, which fontconfig names under an
    // ordinary configuration. Once the answer has come, trim() checks those
    // faces against it and opens any other face it names anew; true then:
    // what was drawn is to be drawn again.
    virtual bool trim() = 0;
    // While faces drawn from a guess wait for fontconfig's answer, a
    // descriptor that becomes readable as it comes, for the caller to trim
    // then; -1 otherwise.
    virtual int answerDescriptor() = 0;
    // Never null: a face that cannot be found falls back to the default sans.
    virtual std::shared_ptr<const Font> open(const FontRequest& request) = 0;
};

// The classic dialog face and size: "MS Sans Serif", 8 pt at 96 dpi (11 px em).
FontRequest dialogFontRequest();
// The platform's default "system" font used by controls that were given none.
FontRequest systemFontRequest();

}  // namespace gfx
