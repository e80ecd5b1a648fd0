// A file per face and pixel size remembering the face's metrics and the glyphs
// rendered so far, so that a warm start draws its text without loading the
// face or running its hinting program.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/gfx/font.h"
#include "platform/gfx/font_cache.h"

namespace gfx {

// How glyphs are loaded and rendered: hinted, anti-aliased. Part of a cache
// file's identity.
inline constexpr FT_Int32 glyphLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL;

// What FreeType says of the face itself, for telling whether it answers the
// family and weight that were asked for.
struct FaceNames {
    std::string family;
    bool bold = false;
    friend bool operator==(const FaceNames&, const FaceNames&) = default;
};

struct CachedFace {
    FaceNames names;
    FontMetrics metrics;
    std::unordered_map<char32_t, Glyph> glyphs;
};

// The largest value a face at `pixelSize` is taken to produce for an advance,
// a glyph's size or position, or a line metric: eight ems and a margin. The
// renderer keeps what it makes within it, and a cache file holding more is
// not one that this program wrote.
int glyphValueLimit(int pixelSize);

// The classic dialog base unit: the average advance of A-Z a-z, rounded.
template <typename AdvanceOf>
int averageLetterWidth(const AdvanceOf& advanceOf) {
    int sum = 0;
    for (char c = 'A'; c <= 'Z'; ++c)
        sum += advanceOf(static_cast<char32_t>(c));
    for (char c = 'a'; c <= 'z'; ++c)
        sum += advanceOf(static_cast<char32_t>(c));
    return (sum + 26) / 52;
}

// Whether `glyph` is one a face at `pixelSize` can produce: sizes, position
// and advance within the limit, coverage of exactly width x height.
bool isPlausibleGlyph(const Glyph& glyph, int pixelSize);

// What a cache file must have been written for: the face file with its
// modification time and size, the face index, the pixel size, the load flags
// and the FreeType version. Empty when the face file cannot be read.
std::string glyphCacheIdentity(const FaceLocation& face, int pixelSize);

// The file in `directory` for `identity`; empty when `directory` is.
std::string glyphCachePath(const std::string& directory, const std::string& identity);

// The contents of the file at `path`, or nothing when it is missing, not a
// regular file, written for another identity (another face, or the face file
// changed since), damaged (its checksum disagrees), malformed in any way, or
// holding values that no face at `pixelSize` gives.
std::optional<CachedFace> readGlyphCache(const std::string& path, const std::string& identity,
                                         int pixelSize);
// The same for the bytes of such a file.
std::optional<CachedFace> parseGlyphCache(std::string_view file, const std::string& identity,
                                          int pixelSize);

// The bytes of a file for `identity` holding `face`.
std::string encodeGlyphCache(const std::string& identity, const CachedFace& face);
// Makes the checksum of the file in `file` the one of its contents (for
// building files in tests and fuzzing); a buffer too short for one is left.
void sealGlyphCache(std::string& file);

// Replaces the file at `path` atomically; failures only cost the next start
// its rendering.
void writeGlyphCache(const std::string& path, const std::string& identity, const CachedFace& face);

}  // namespace gfx
