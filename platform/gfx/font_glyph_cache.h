// A file per face and pixel size remembering the face's metrics and the glyphs
// rendered so far, so that a warm start draws its text without loading the
// face or running its hinting program.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <optional>
#include <string>
#include <unordered_map>

#include "platform/gfx/font.h"
#include "platform/gfx/font_cache.h"

namespace gfx {

// How glyphs are loaded and rendered: hinted, anti-aliased. Part of a cache
// file's identity.
inline constexpr FT_Int32 glyphLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL;

struct CachedFace {
    FontMetrics metrics;
    std::unordered_map<char32_t, Glyph> glyphs;
};

// What a cache file must have been written for: the face file with its
// modification time and size, the face index, the pixel size, the load flags
// and the FreeType version. Empty when the face file cannot be read.
std::string glyphCacheIdentity(const FaceLocation& face, int pixelSize);

// The file in `directory` for `identity`; empty when `directory` is.
std::string glyphCachePath(const std::string& directory, const std::string& identity);

// The contents of the file at `path`, or nothing when it is missing, written
// for another identity (another face, or the face file changed since), or
// malformed in any way.
std::optional<CachedFace> readGlyphCache(const std::string& path, const std::string& identity);

// Replaces the file at `path` atomically; failures only cost the next start
// its rendering.
void writeGlyphCache(const std::string& path, const std::string& identity, const CachedFace& face);

}  // namespace gfx
