// Fonts: faces found through fontconfig, rendered through FreeType, with the
// classic face names mapped to the substitutes this system ships with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

// One loaded face at one size. Shared by every window that uses it; glyphs are
// rendered once and cached.
class Font {
  public:
    virtual ~Font() = default;
    virtual const FontRequest& request() const = 0;
    virtual const FontMetrics& metrics() const = 0;
    // Advance width of UTF-8 text in pixels.
    virtual int measure(std::string_view utf8) const = 0;
};

// Finds and caches fonts. The classic face names map to substitutes:
// "MS Sans Serif" -> Liberation Sans (DejaVu Sans when missing), "System" ->
// a bold sans with a 16 px line height.
class FontLibrary {
  public:
    static FontLibrary& instance();
    virtual ~FontLibrary() = default;
    // Never null: a face that cannot be found falls back to the default sans.
    virtual std::shared_ptr<const Font> open(const FontRequest& request) = 0;
};

// The classic dialog face and size: "MS Sans Serif", 8 pt at 96 dpi (11 px em).
FontRequest dialogFontRequest();
// The platform's default "system" font used by controls that were given none.
FontRequest systemFontRequest();

}  // namespace gfx
