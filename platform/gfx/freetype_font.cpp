// Faces rendered through FreeType, and the fallback font that draws nothing.
#include "platform/gfx/freetype_font.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/gfx/utf8.h"

namespace gfx {

namespace {

// Loads a face at a pixel size; null when the file does not load. Only a
// regular file is opened: FreeType's open of a FIFO would wait for a writer.
FT_Face loadFace(FreetypeLibrary& library, const FaceLocation& location, int pixelSize) {
    FT_Face face = nullptr;
    struct stat status {};
    if (::stat(location.file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || !library.get() ||
        FT_New_Face(library.get(), location.file.c_str(), location.index, &face) != 0)
        return nullptr;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    library.faceOpened();
    return face;
}

// Text wider than this measures as this: far wider than any surface, and far
// enough from the int range that positions computed from it cannot overflow.
constexpr long long maxTextWidth = 1 << 24;

int advanceSum(const Font& font, std::string_view utf8) {
    long long width = 0;
    for (std::size_t pos = 0; pos < utf8.size() && width < maxTextWidth;)
        width += font.glyph(nextCodepoint(utf8, pos)).advance;
    return static_cast<int>(std::min(width, maxTextWidth));
}

// A 26.6 fixed-point value rounded to whole pixels and kept within `limit`.
int roundedPixels(FT_Pos value, int limit) {
    return static_cast<int>(std::clamp<FT_Pos>((value + 32) / 64, 0, limit));
}

FaceNames namesOf(FT_Face face) {
    return {face->family_name ? face->family_name : "",
            (face->style_flags & FT_STYLE_FLAG_BOLD) != 0};
}

}  // namespace

int clampedPixelSize(const FontRequest& request) {
    return std::clamp(request.pixelSize, 1, maxPixelSize);
}

FreetypeFont::FreetypeFont(std::shared_ptr<FreetypeLibrary> library, FT_Face face,
                           FaceLocation location, FontRequest request, int pixelSize,
                           std::string cachePath, bool renderAhead)
    : m_library(std::move(library)),
      m_face(face),
      m_location(std::move(location)),
      m_request(std::move(request)),
      m_pixelSize(pixelSize),
      m_cachePath(std::move(cachePath)),
      m_names(namesOf(face)),
      m_changed(true) {
    // Hinted size metrics are whole pixels already; rounding outward keeps
    // that true for faces whose metrics are not. A damaged face's values
    // are kept to what the glyph cache accepts.
    const FT_Size_Metrics& size = m_face->size->metrics;
    const int limit = glyphValueLimit(m_pixelSize);
    m_metrics.ascent = roundedPixels(size.ascender + 31, limit);
    m_metrics.descent = roundedPixels(-size.descender + 31, limit);
    m_metrics.height = m_metrics.ascent + m_metrics.descent;
    if (renderAhead)
        renderPrintable();
    // Measured from the advances alone: rendering 52 glyphs of a large
    // size only to average their widths costs megabytes of bitmaps.
    m_metrics.averageWidth =
        averageLetterWidth([this](char32_t codepoint) { return advanceOf(codepoint); });
}

FreetypeFont::FreetypeFont(std::shared_ptr<FreetypeLibrary> library, FaceLocation location,
                           FontRequest request, int pixelSize, std::string cachePath,
                           CachedFace cached)
    : m_library(std::move(library)),
      m_location(std::move(location)),
      m_request(std::move(request)),
      m_pixelSize(pixelSize),
      m_cachePath(std::move(cachePath)),
      m_names(std::move(cached.names)),
      m_metrics(cached.metrics),
      m_glyphs(std::move(cached.glyphs)) {}

int FreetypeFont::measure(std::string_view utf8) const {
    return advanceSum(*this, utf8);
}

bool FreetypeFont::closeFace() const {
    // Blank glyphs of a face that failed to load are not worth keeping.
    if (m_changed && !m_faceFailed && !m_cachePath.empty())
        writeGlyphCache(m_cachePath, identity(), cached());
    m_changed = false;
    if (!m_face)
        return false;
    m_library->closeFace(m_face);
    m_face = nullptr;
    return true;
}

const Glyph& FreetypeFont::glyph(char32_t codepoint) const {
    auto found = m_glyphs.find(codepoint);
    if (found != m_glyphs.end())
        return found->second;
    m_changed = true;
    return m_glyphs.emplace(codepoint, render(codepoint)).first->second;
}

FT_Face FreetypeFont::face() const {
    if (!m_face && !m_faceFailed) {
        m_face = loadFace(*m_library, m_location, m_pixelSize);
        m_faceFailed = m_face == nullptr;
    }
    return m_face;
}

int FreetypeFont::advanceOf(char32_t codepoint) const {
    if (auto found = m_glyphs.find(codepoint); found != m_glyphs.end())
        return found->second.advance;
    const FT_UInt index = FT_Get_Char_Index(m_face, codepoint);
    if (FT_Load_Glyph(m_face, index, glyphLoadFlags) != 0)
        return 0;
    return roundedPixels(m_face->glyph->advance.x, glyphValueLimit(m_pixelSize));
}

Glyph FreetypeFont::render(char32_t codepoint) const {
    Glyph result;
    FT_Face loaded = face();
    if (!loaded)
        return result;
    const FT_UInt index = FT_Get_Char_Index(loaded, codepoint);
    if (FT_Load_Glyph(loaded, index, glyphLoadFlags) != 0)
        return result;
    FT_GlyphSlot slot = loaded->glyph;
    const int limit = glyphValueLimit(m_pixelSize);
    result.advance = roundedPixels(slot->advance.x, limit);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0 ||
        slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return result;
    const FT_Bitmap& bitmap = slot->bitmap;
    // A bitmap no sound face gives at this size is left out.
    if (bitmap.width > static_cast<unsigned>(limit) || bitmap.rows > static_cast<unsigned>(limit) ||
        std::abs(slot->bitmap_left) > limit || std::abs(slot->bitmap_top) > limit)
        return result;
    result.left = slot->bitmap_left;
    result.top = slot->bitmap_top;
    result.width = static_cast<int>(bitmap.width);
    result.height = static_cast<int>(bitmap.rows);
    result.coverage.resize(static_cast<std::size_t>(result.width) * result.height);
    for (int y = 0; y < result.height; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        std::copy_n(row, result.width,
                    result.coverage.begin() + static_cast<std::ptrdiff_t>(y) * result.width);
    }
    return result;
}

BlankFont::BlankFont(FontRequest request) : m_request(std::move(request)) {
    const int em = std::clamp(m_request.pixelSize, 1, maxPixelSize);
    m_metrics.ascent = (em * 29 + 31) / 32;
    m_metrics.descent = (em * 7 + 31) / 32;
    m_metrics.height = m_metrics.ascent + m_metrics.descent;
    m_metrics.averageWidth = (em + 1) / 2;
    m_glyph.advance = m_metrics.averageWidth;
}

int BlankFont::measure(std::string_view utf8) const {
    return advanceSum(*this, utf8);
}

bool answers(const FreetypeFont& font, const FacePattern& pattern) {
    return lowercase(font.names().family) == lowercase(pattern.family) &&
           font.names().bold == pattern.bold;
}

std::shared_ptr<FreetypeFont> openFace(const std::shared_ptr<FreetypeLibrary>& freetype,
                                       const std::string& glyphDirectory,
                                       const FaceLocation& location, const FontRequest& request,
                                       RenderedFaces* rendered, bool renderAhead) {
    const int pixelSize = clampedPixelSize(request);
    const std::string identity = glyphCacheIdentity(location, pixelSize);
    std::string cachePath = glyphCachePath(glyphDirectory, identity);
    std::optional<CachedFace> cached;
    if (auto found = rendered ? rendered->find(identity) : RenderedFaces::iterator();
        rendered && found != rendered->end()) {
        cached = parseGlyphCache(found->second, identity, pixelSize);
        rendered->erase(found);
    }
    // The identity holds the face file's modification time and size, so a
    // face replaced since misses here and is loaded (or fails) below; a
    // damaged file is ignored, and rewritten when the font goes.
    if (!cached)
        cached = readGlyphCache(cachePath, identity, pixelSize);
    if (cached)
        return std::make_shared<FreetypeFont>(freetype, location, request, pixelSize,
                                              std::move(cachePath), std::move(*cached));
    FT_Face face = loadFace(*freetype, location, pixelSize);
    if (!face)
        return nullptr;
    return std::make_shared<FreetypeFont>(freetype, face, location, request, pixelSize,
                                          std::move(cachePath), renderAhead);
}

}  // namespace gfx
