// Faces rendered through FreeType: the library handle every face shares, the
// font of one face at one pixel size (served from its glyph cache file where
// that holds it), and the font that draws nothing when no face loads. Used by
// the font library and by the process that looks a cold start's faces up.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/gfx/font.h"
#include "platform/gfx/font_cache.h"
#include "platform/gfx/font_glyph_cache.h"

namespace gfx {

// Requested sizes are brought into this range, which FreeType renders
// sensibly.
inline constexpr int maxPixelSize = 1024;

int clampedPixelSize(const FontRequest& request);

// FreeType's library handle, shared by every face so fonts may outlive the
// library object that made them. Initialised when the first face is loaded:
// a start served from the glyph cache never loads one.
class FreetypeLibrary {
  public:
    FreetypeLibrary() = default;
    ~FreetypeLibrary() {
        if (m_library)
            FT_Done_FreeType(m_library);
    }
    FreetypeLibrary(const FreetypeLibrary&) = delete;
    FreetypeLibrary& operator=(const FreetypeLibrary&) = delete;
    // Faces loaded and not yet closed.
    int openFaces() const { return m_openFaces; }
    void faceOpened() { ++m_openFaces; }
    void closeFace(FT_Face face) {
        FT_Done_Face(face);
        --m_openFaces;
    }
    // Null when FreeType cannot be initialised.
    FT_Library get() {
        if (!m_tried) {
            m_tried = true;
            if (FT_Init_FreeType(&m_library) != 0)
                m_library = nullptr;
        }
        return m_library;
    }

  private:
    FT_Library m_library = nullptr;
    bool m_tried = false;
    int m_openFaces = 0;
};

// A face rendered with FreeType at one pixel size. Its metrics and glyphs may
// come from the glyph cache, in which case the face itself is loaded only for
// a glyph the cache lacks; what was rendered here is written back when the
// font goes away.
class FreetypeFont final : public Font {
  public:
    // A font whose face is loaded already, its metrics measured from it;
    // with `renderAhead`, printable ASCII is rendered first, so that the
    // metrics come from those glyphs' advances instead of loads of their own.
    FreetypeFont(std::shared_ptr<FreetypeLibrary> library, FT_Face face, FaceLocation location,
                 FontRequest request, int pixelSize, std::string cachePath,
                 bool renderAhead = false);
    // A font served from the glyph cache; the face is loaded on demand.
    FreetypeFont(std::shared_ptr<FreetypeLibrary> library, FaceLocation location,
                 FontRequest request, int pixelSize, std::string cachePath, CachedFace cached);
    ~FreetypeFont() override { closeFace(); }
    FreetypeFont(const FreetypeFont&) = delete;
    FreetypeFont& operator=(const FreetypeFont&) = delete;

    const FontRequest& request() const override { return m_request; }
    const FontMetrics& metrics() const override { return m_metrics; }
    int measure(std::string_view utf8) const override;
    const std::string& fileName() const override { return m_location.file; }
    // The family and weight of the face itself, as FreeType names them.
    const FaceNames& names() const { return m_names; }
    const FaceLocation& location() const { return m_location; }

    // The glyph cache's identity of this face at this size.
    std::string identity() const { return glyphCacheIdentity(m_location, m_pixelSize); }
    // What the glyph cache keeps of the font.
    CachedFace cached() const { return {m_names, m_metrics, m_glyphs}; }
    // Renders printable ASCII: all the text of a start-up's first paint.
    void renderPrintable() const {
        for (char32_t codepoint = 0x20; codepoint <= 0x7e; ++codepoint)
            glyph(codepoint);
    }

    // Writes what was rendered to the glyph cache and closes the face, which
    // a glyph the font lacks loads again; false when it was not open.
    bool closeFace() const;

    const Glyph& glyph(char32_t codepoint) const override;

  private:
    // The face, loaded now if the font came from the cache; null when the
    // file no longer loads (its glyphs are then blank).
    FT_Face face() const;
    // The hinted advance, from the cached glyph or a load without rendering;
    // the same value render() gives.
    int advanceOf(char32_t codepoint) const;
    Glyph render(char32_t codepoint) const;

    std::shared_ptr<FreetypeLibrary> m_library;
    mutable FT_Face m_face = nullptr;
    mutable bool m_faceFailed = false;
    FaceLocation m_location;
    FontRequest m_request;
    int m_pixelSize;
    std::string m_cachePath;  // empty: no glyph cache
    FaceNames m_names;
    FontMetrics m_metrics;
    mutable std::unordered_map<char32_t, Glyph> m_glyphs;
    // Glyphs or metrics the cache file lacks.
    mutable bool m_changed = false;
};

// What is left when no face can be loaded at all: the text takes room as an
// average font of that size would, and nothing is drawn.
class BlankFont final : public Font {
  public:
    explicit BlankFont(FontRequest request);
    const FontRequest& request() const override { return m_request; }
    const FontMetrics& metrics() const override { return m_metrics; }
    int measure(std::string_view utf8) const override;
    const Glyph& glyph(char32_t) const override { return m_glyph; }
    const std::string& fileName() const override { return m_fileName; }

  private:
    FontRequest m_request;
    FontMetrics m_metrics;
    Glyph m_glyph;
    std::string m_fileName;
};

// Whether the face a font was made from is the family and weight asked for:
// what a cache entry must still answer to be used.
bool answers(const FreetypeFont& font, const FacePattern& pattern);

// Glyph cache files by identity, as the look-up process rendered them.
using RenderedFaces = std::map<std::string, std::string>;

// The font of `request` from the face at `location`: served from what the
// look-up process rendered of it (taken out of `rendered`) or from its glyph
// cache file in `glyphDirectory` (empty: none), where either holds this face
// at this size, else with the face loaded now (rendering printable ASCII
// first with `renderAhead`); null when the face does not load.
std::shared_ptr<FreetypeFont> openFace(const std::shared_ptr<FreetypeLibrary>& freetype,
                                       const std::string& glyphDirectory,
                                       const FaceLocation& location, const FontRequest& request,
                                       RenderedFaces* rendered, bool renderAhead = false);

}  // namespace gfx
