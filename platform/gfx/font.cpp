// Fonts: classic face names mapped to installed substitutes, resolved through
// fontconfig (remembered in a small cache file so a warm start never
// initialises it, and at a cold start asked in a short-lived process of its
// own), loaded and rendered through FreeType.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/gfx/font.h"
#include "platform/gfx/font_cache.h"
#include "platform/gfx/font_glyph_cache.h"
#include "platform/gfx/utf8.h"
#include "platform/io/regular_file.h"

namespace gfx {

namespace {

std::string lowercase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Requested sizes are brought into this range, which FreeType renders
// sensibly.
constexpr int maxPixelSize = 1024;

// Classic face names with no installed face of their own: they go straight to
// the substitutes.
bool isClassicAlias(std::string_view face) {
    static const char* const aliases[] = {
        "", "ms sans serif", "ms shell dlg", "ms shell dlg 2", "system", "fixedsys"};
    const std::string name = lowercase(face);
    return std::any_of(std::begin(aliases), std::end(aliases),
                       [&](const char* alias) { return name == alias; });
}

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
                 bool renderAhead = false)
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
    // A font served from the glyph cache; the face is loaded on demand.
    FreetypeFont(std::shared_ptr<FreetypeLibrary> library, FaceLocation location,
                 FontRequest request, int pixelSize, std::string cachePath, CachedFace cached)
        : m_library(std::move(library)),
          m_location(std::move(location)),
          m_request(std::move(request)),
          m_pixelSize(pixelSize),
          m_cachePath(std::move(cachePath)),
          m_names(std::move(cached.names)),
          m_metrics(cached.metrics),
          m_glyphs(std::move(cached.glyphs)) {}
    ~FreetypeFont() override { closeFace(); }
    FreetypeFont(const FreetypeFont&) = delete;
    FreetypeFont& operator=(const FreetypeFont&) = delete;

    const FontRequest& request() const override { return m_request; }
    const FontMetrics& metrics() const override { return m_metrics; }
    int measure(std::string_view utf8) const override { return advanceSum(*this, utf8); }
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
    bool closeFace() const {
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

    const Glyph& glyph(char32_t codepoint) const override {
        auto found = m_glyphs.find(codepoint);
        if (found != m_glyphs.end())
            return found->second;
        m_changed = true;
        return m_glyphs.emplace(codepoint, render(codepoint)).first->second;
    }

  private:
    // The face, loaded now if the font came from the cache; null when the
    // file no longer loads (its glyphs are then blank).
    FT_Face face() const {
        if (!m_face && !m_faceFailed) {
            m_face = loadFace(*m_library, m_location, m_pixelSize);
            m_faceFailed = m_face == nullptr;
        }
        return m_face;
    }

    // The hinted advance, from the cached glyph or a load without rendering;
    // the same value render() gives.
    int advanceOf(char32_t codepoint) const {
        if (auto found = m_glyphs.find(codepoint); found != m_glyphs.end())
            return found->second.advance;
        const FT_UInt index = FT_Get_Char_Index(m_face, codepoint);
        if (FT_Load_Glyph(m_face, index, glyphLoadFlags) != 0)
            return 0;
        return roundedPixels(m_face->glyph->advance.x, glyphValueLimit(m_pixelSize));
    }

    Glyph render(char32_t codepoint) const {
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
        if (bitmap.width > static_cast<unsigned>(limit) ||
            bitmap.rows > static_cast<unsigned>(limit) || std::abs(slot->bitmap_left) > limit ||
            std::abs(slot->bitmap_top) > limit)
            return result;
        result.left = slot->bitmap_left;
        result.top = slot->bitmap_top;
        result.width = static_cast<int>(bitmap.width);
        result.height = static_cast<int>(bitmap.rows);
        result.coverage.resize(static_cast<std::size_t>(result.width) * result.height);
        for (int y = 0; y < result.height; ++y) {
            const unsigned char* row =
                bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
            std::copy_n(row, result.width,
                        result.coverage.begin() + static_cast<std::ptrdiff_t>(y) * result.width);
        }
        return result;
    }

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
    explicit BlankFont(FontRequest request) : m_request(std::move(request)) {
        const int em = std::clamp(m_request.pixelSize, 1, maxPixelSize);
        m_metrics.ascent = (em * 29 + 31) / 32;
        m_metrics.descent = (em * 7 + 31) / 32;
        m_metrics.height = m_metrics.ascent + m_metrics.descent;
        m_metrics.averageWidth = (em + 1) / 2;
        m_glyph.advance = m_metrics.averageWidth;
    }
    const FontRequest& request() const override { return m_request; }
    const FontMetrics& metrics() const override { return m_metrics; }
    int measure(std::string_view utf8) const override { return advanceSum(*this, utf8); }
    const Glyph& glyph(char32_t) const override { return m_glyph; }
    const std::string& fileName() const override { return m_fileName; }

  private:
    FontRequest m_request;
    FontMetrics m_metrics;
    Glyph m_glyph;
    std::string m_fileName;
};

// Where Debian's font packages put the substitutes, for a system on which
// fontconfig has no configuration.
struct KnownFace {
    const char* family;  // lower case
    FontWeight weight;
    const char* file;
};
constexpr KnownFace knownFaces[] = {
    {"liberation sans", FontWeight::Normal,
     "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"},
    {"liberation sans", FontWeight::Normal,
     "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"},
    {"liberation sans", FontWeight::Bold,
     "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"},
    {"liberation sans", FontWeight::Bold,
     "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"},
    {"dejavu sans", FontWeight::Normal, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"dejavu sans", FontWeight::Bold, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
};

std::optional<FaceLocation> knownFace(const std::string& family, FontWeight weight) {
    const std::string name = lowercase(family);
    for (const KnownFace& known : knownFaces) {
        struct stat status {};
        if (known.family == name && known.weight == weight && ::stat(known.file, &status) == 0 &&
            S_ISREG(status.st_mode))
            return FaceLocation{known.file, 0};
    }
    return std::nullopt;
}

// fontconfig's best match for `family` at `weight` in `config` (null: the
// current configuration), if that family is installed.
std::optional<FaceLocation> matchFace(FcConfig* config, const std::string& family,
                                      FontWeight weight) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT,
                        weight == FontWeight::Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return std::nullopt;
    std::optional<FaceLocation> location;
    FcChar8* matchedFamily = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    // fontconfig always offers something; only the family asked for counts.
    if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        lowercase(reinterpret_cast<const char*>(matchedFamily)) == lowercase(family)) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        location = FaceLocation{reinterpret_cast<const char*>(file), index};
    }
    FcPatternDestroy(match);
    return location;
}

bool namesFontFolders(FcConfig* config) {
    FcStrList* folders = FcConfigGetFontDirs(config);
    const bool any = folders && FcStrListNext(folders);
    if (folders)
        FcStrListDone(folders);
    return any;
}

// The user's fontconfig configuration with its fonts, loaded without
// complaint (a system without one gets no "Fontconfig error" line but the
// known face files instead); null when there is none.
FcConfig* loadConfiguration() {
    FcConfig* config = FcConfigCreate();
    if (!config)
        return nullptr;
    // Without complaint a missing configuration file is no error, so it
    // shows as a configuration that names no font folder.
    if (FcConfigParseAndLoad(config, nullptr, FcFalse) && namesFontFolders(config) &&
        FcConfigBuildFonts(config))
        return config;
    FcConfigDestroy(config);
    return nullptr;
}

// The families one request tries in turn, at one weight.
struct FamilyChoice {
    std::vector<std::string> families;
    FontWeight weight = FontWeight::Normal;
};

// What a lookup found for a family at a weight, keyed by the lower-cased
// family: its face, or nothing when the family is not installed.
using AnswerKey = std::pair<std::string, FontWeight>;
using Answers = std::map<AnswerKey, std::optional<FaceLocation>>;

AnswerKey answerKey(const std::string& family, FontWeight weight) {
    return {lowercase(family), weight};
}

// Each choice's families in turn until one is installed, from `config`, or
// from the known face files where there is no configuration.
void answerChoices(FcConfig* config, const std::vector<FamilyChoice>& choices, Answers& answers) {
    for (const FamilyChoice& choice : choices) {
        for (const std::string& family : choice.families) {
            auto [entry, added] = answers.try_emplace(answerKey(family, choice.weight));
            if (added)
                entry->second = config ? matchFace(config, family, choice.weight)
                                       : knownFace(family, choice.weight);
            if (entry->second)
                break;
        }
    }
}

// The face `choice` gets from `answers`: its first installed family's.
std::optional<FaceLocation> chosenFace(const Answers& answers, const FamilyChoice& choice) {
    for (const std::string& family : choice.families) {
        auto found = answers.find(answerKey(family, choice.weight));
        if (found == answers.end())
            return std::nullopt;
        if (found->second)
            return found->second;
    }
    return std::nullopt;
}

// fontconfig holds state of the whole process: this process's own lookups go
// through one configuration, loaded on first use (milliseconds, nearly all of
// it parsing the configuration files) and kept until exit, when fontconfig is
// shut down so that its allocations are released rather than left to the
// leak checker. A start served from the face-file cache, or whose faces a
// look-up process answered, never loads it.
class Fontconfig {
  public:
    static Fontconfig& process() {
        static Fontconfig instance;
        return instance;
    }
    ~Fontconfig() {
        if (m_current)
            FcFini();
    }
    Fontconfig(const Fontconfig&) = delete;
    Fontconfig& operator=(const Fontconfig&) = delete;

    // The face of `family` at `weight`, if that family is installed: the
    // answer of an earlier call, else fontconfig's now; without a fontconfig
    // configuration, the known face of that family.
    std::optional<FaceLocation> find(const std::string& family, FontWeight weight) {
        if (auto known = m_answers.find(answerKey(family, weight)); known != m_answers.end())
            return known->second;
        if (!m_loaded) {
            m_loaded = true;
            if (FcConfig* config = loadConfiguration()) {
                m_current = FcConfigSetCurrent(config) == FcTrue;
                // The current configuration holds a reference of its own.
                FcConfigDestroy(config);
            }
        }
        if (!m_current)
            return knownFace(family, weight);
        // Kept for the process, as the look-up process's answers are:
        // matching costs more than opening the face from the glyph cache.
        std::optional<FaceLocation> match = matchFace(nullptr, family, weight);
        m_answers.emplace(answerKey(family, weight), match);
        return match;
    }

  private:
    Fontconfig() = default;
    bool m_loaded = false;   // the configuration was tried
    bool m_current = false;  // and is fontconfig's current one
    Answers m_answers;       // the matches made so far
};

// Whether the face a font was made from is the family and weight asked for:
// what a cache entry must still answer to be used.
bool answers(const FreetypeFont& font, const FacePattern& pattern) {
    return lowercase(font.names().family) == lowercase(pattern.family) &&
           font.names().bold == pattern.bold;
}

int clampedPixelSize(const FontRequest& request) {
    return std::clamp(request.pixelSize, 1, maxPixelSize);
}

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
                                       RenderedFaces* rendered, bool renderAhead = false) {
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

// A request to be opened soon, and the families it tries.
struct PreparedFace {
    FontRequest request;
    FamilyChoice choice;
    // The face drawn until fontconfig has answered; none: the answer is
    // waited for.
    std::optional<FaceLocation> guess;
};

// The look-up process's reply: a line per answer (the lower-cased family,
// "regular" or "bold", then the face index and file, or "-" where the family
// is not installed), then "end". An answer that would break the line format
// is left out, and so looked up again when used.
std::string encodeAnswers(const Answers& answers) {
    std::string reply;
    for (const auto& [key, face] : answers) {
        if (!fitsALine(key.first) || (face && !fitsALine(face->file)))
            continue;
        reply += key.first;
        reply += key.second == FontWeight::Bold ? "\tbold\t" : "\tregular\t";
        reply += face ? std::to_string(face->index) + '\t' + face->file : "-";
        reply += '\n';
    }
    return reply + "end\n";
}

// After the answers' "end" line the reply holds each face the look-up process
// rendered: the length of its glyph cache identity and of its glyph cache
// file (native 32-bit words, as in the file itself), then both.
void appendRendered(std::string& reply, const FreetypeFont& font) {
    const std::string identity = font.identity();
    const std::string file = encodeGlyphCache(identity, font.cached());
    for (const std::string* part : {&identity, &file}) {
        const auto size = static_cast<std::uint32_t>(part->size());
        reply.append(reinterpret_cast<const char*>(&size), sizeof size);
    }
    reply += identity;
    reply += file;
}

// The rendered faces after the answers; those after a record cut short are
// lost (and their faces read from the glyph cache or loaded instead).
RenderedFaces decodeRendered(std::string_view rest) {
    RenderedFaces rendered;
    std::uint32_t sizes[2];
    while (rest.size() >= sizeof sizes) {
        std::memcpy(sizes, rest.data(), sizeof sizes);
        rest.remove_prefix(sizeof sizes);
        if (sizes[0] > rest.size() || sizes[1] > rest.size() - sizes[0])
            break;
        rendered[std::string(rest.substr(0, sizes[0]))] = rest.substr(sizes[0], sizes[1]);
        rest.remove_prefix(sizes[0] + sizes[1]);
    }
    return rendered;
}

// The answers of a whole reply; nothing when it is cut short or malformed.
std::optional<Answers> decodeAnswers(std::string_view reply) {
    Answers answers;
    while (!reply.empty()) {
        const std::size_t end = reply.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = reply.substr(0, end);
        reply.remove_prefix(end + 1);
        if (line == "end")
            return reply.empty() ? std::optional(std::move(answers)) : std::nullopt;
        std::vector<std::string_view> fields;
        for (std::size_t from = 0;;) {
            const std::size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab - from));
            if (tab == std::string_view::npos)
                break;
            from = tab + 1;
        }
        if (fields.size() < 3 || fields.size() > 4 || fields[0].empty() ||
            (fields[1] != "bold" && fields[1] != "regular"))
            return std::nullopt;
        const bool bold = fields[1] == "bold";
        std::optional<FaceLocation> face;
        if (fields.size() == 4) {
            int index = 0;
            const auto [next, error] =
                std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), index);
            if (error != std::errc() || next != fields[2].data() + fields[2].size() ||
                fields[3].empty())
                return std::nullopt;
            face = FaceLocation{std::string(fields[3]), index};
        } else if (fields[2] != "-") {
            return std::nullopt;
        }
        answers[{std::string(fields[0]), bold ? FontWeight::Bold : FontWeight::Normal}] =
            std::move(face);
    }
    return std::nullopt;
}

// Where a test makes the look-up process fail: first thing, and once its
// guesses are sent.
struct LookUpHooks {
    void (*started)() = nullptr;
    void (*guessed)() = nullptr;
};

// Lowers the calling thread to the least share of a processor, which it gets
// in full only where no other thread wants one.
void yieldProcessor() {
    sched_param priority{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &priority);
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
}

// The reply's first part, the guesses: the length of what follows (a native
// 32-bit word), then each guessed face rendered, as appendRendered writes it.
std::string guessSection(const std::string& rendered) {
    const auto size = static_cast<std::uint32_t>(rendered.size());
    std::string section(reinterpret_cast<const char*>(&size), sizeof size);
    return section + rendered;
}

// The look-up process's work. Other threads render the face file each
// prepared face guesses, side by side, and send those glyphs at once for the
// caller to draw with; then this one has fontconfig answer (it would only
// take processors from the guesses and the caller's start before), and the
// answers follow, with each face rendered that fontconfig names and was not
// guessed. The glyph cache is written after the reply, off the caller's path.
[[noreturn]] void runLookUpProcess(int reply, const std::vector<PreparedFace>& prepared,
                                   const std::string& glyphDirectory, const LookUpHooks& hooks) {
    // The caller may have stopped listening; that is no reason to die noisily.
    std::signal(SIGPIPE, SIG_IGN);
    int status = 1;
    try {
        if (hooks.started)
            hooks.started();
        // The faces guessed and rendered, by request.
        std::vector<std::shared_ptr<FreetypeFont>> guesses(prepared.size());
        bool guessesSent = true;
        // Renders request i's guess into its record, on a FreeType library of
        // its own so that the guesses may render side by side; a guess that
        // fails leaves its request to wait for the answer.
        std::vector<std::string> records(prepared.size());
        const auto renderGuess = [&](std::size_t i) {
            try {
                auto freetype = std::make_shared<FreetypeLibrary>();
                guesses[i] = openFace(freetype, glyphDirectory, *prepared[i].guess,
                                      prepared[i].request, nullptr, true);
                if (guesses[i]) {
                    guesses[i]->renderPrintable();
                    appendRendered(records[i], *guesses[i]);
                }
            } catch (const std::bad_alloc&) {
                guesses[i] = nullptr;
                records[i].clear();
            }
        };
        const auto guess = [&] {
            std::string rendered;
            try {
                {
                    // One thread per guess beyond the first, which renders here.
                    std::vector<std::jthread> helpers;
                    std::optional<std::size_t> first;
                    for (std::size_t i = 0; i < prepared.size(); ++i) {
                        if (!prepared[i].guess)
                            continue;
                        if (!first) {
                            first = i;
                            continue;
                        }
                        try {
                            helpers.emplace_back(renderGuess, i);
                        } catch (const std::system_error&) {
                            renderGuess(i);
                        }
                    }
                    if (first)
                        renderGuess(*first);
                }
                for (const std::string& record : records)
                    rendered += record;
            } catch (const std::bad_alloc&) {
                // What is not sent is drawn once answered.
                rendered.clear();
                std::fill(guesses.begin(), guesses.end(), nullptr);
            }
            const std::string section = guessSection(rendered);
            guessesSent =
                io::writeAll(reply, std::as_bytes(std::span(section.data(), section.size())));
        };
        std::jthread guesser;
        try {
            guesser = std::jthread(guess);
        } catch (const std::system_error&) {
            // Without a second thread nothing is guessed: the caller waits for the answers.
            const std::string none = guessSection({});
            guessesSent = io::writeAll(reply, std::as_bytes(std::span(none.data(), none.size())));
        }
        // The guesses come first: the caller draws with them.
        if (guesser.joinable())
            guesser.join();
        if (hooks.guessed)
            hooks.guessed();
        std::vector<FamilyChoice> choices;
        for (const PreparedFace& face : prepared)
            choices.push_back(face.choice);
        Answers answers;
        answerChoices(loadConfiguration(), choices, answers);
        std::string text = encodeAnswers(answers);
        auto freetype = std::make_shared<FreetypeLibrary>();
        std::vector<std::shared_ptr<FreetypeFont>> fonts;
        for (std::size_t i = 0; i < prepared.size(); ++i) {
            const std::optional<FaceLocation> face = chosenFace(answers, prepared[i].choice);
            if (!face)
                continue;
            // A right guess was sent already.
            if (guesses[i] && guesses[i]->location() == *face) {
                fonts.push_back(std::move(guesses[i]));
            } else if (auto font = openFace(freetype, glyphDirectory, *face, prepared[i].request,
                                            nullptr, true)) {
                font->renderPrintable();
                appendRendered(text, *font);
                fonts.push_back(std::move(font));
            }
        }
        const bool sent =
            guessesSent && io::writeAll(reply, std::as_bytes(std::span(text.data(), text.size())));
        ::close(reply);
        // What is left is for the next start: the caller's first paint comes first.
        yieldProcessor();
        for (const auto& font : fonts)
            font->closeFace();
        if (sent)
            status = 0;
    } catch (...) {
        // Said by the caller, which looks the faces up itself.
    }
    // Nothing of the caller's (its buffers, its exit handlers) is the
    // look-up process's to run or flush.
    ::_exit(status);
}

// Whether this process runs one thread alone: a process forked from one that
// runs more may find locks held that no thread of its own will release.
bool runsOneThread() {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    if (error)
        return false;
    int count = 0;
    for (; tasks != std::filesystem::directory_iterator() && count < 2; tasks.increment(error)) {
        if (error)
            return false;
        ++count;
    }
    return count == 1;
}

// A look-up process: forked before the caller starts threads of its own, it
// loads fontconfig's configuration, answers the prepared faces, renders their
// glyphs into the glyph cache and exits. fontconfig's and FreeType's code,
// heap and caches so never enter this process, and the work overlaps this
// process's own start (opening the display, making its windows).
class LookAheadProcess {
  public:
    LookAheadProcess() = default;
    ~LookAheadProcess() {
        closeReply();
        if (m_pid > 0)
            wait(0);
    }
    LookAheadProcess(const LookAheadProcess&) = delete;
    LookAheadProcess& operator=(const LookAheadProcess&) = delete;

    // Starts the process, once; false when it is not started: this process
    // runs threads already, or cannot fork (which is said).
    bool start(const std::vector<PreparedFace>& prepared, const std::string& glyphDirectory,
               const LookUpHooks& hooks) {
        if (m_started || !runsOneThread())
            return false;
        m_started = true;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            std::fprintf(stderr, "tamsery: cannot start the font look-up: %s\n",
                         std::strerror(errno));
            return false;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ends[0]);
            runLookUpProcess(ends[1], prepared, glyphDirectory, hooks);
        }
        const int forkError = errno;
        ::close(ends[1]);
        if (pid < 0) {
            ::close(ends[0]);
            std::fprintf(stderr, "tamsery: cannot start the font look-up: %s\n",
                         std::strerror(forkError));
            return false;
        }
        m_pid = pid;
        m_reply = ends[0];
        return true;
    }

    // Whether the process was started and its answers have not come yet:
    // what came of the reply so far is read, without waiting.
    bool answering() {
        if (m_reply < 0)
            return false;
        char buffer[16384];
        for (pollfd ready{m_reply, POLLIN, 0};
             m_buffer.size() <= maxReply && ::poll(&ready, 1, 0) > 0;) {
            const ssize_t got = ::read(m_reply, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;  // ended: receive() finds out how
            m_buffer.append(buffer, static_cast<std::size_t>(got));
        }
        std::uint32_t size = 0;
        if (m_buffer.size() < sizeof size)
            return true;
        std::memcpy(&size, m_buffer.data(), sizeof size);
        return m_buffer.size() <= sizeof size + std::size_t{size};
    }

    // Whether the answers are yet to be read: the guesses may still be taken.
    bool guessing() const { return m_reply >= 0; }
    // The reply's read end until the answers are read; -1 after.
    int descriptor() const { return m_reply; }

    // The faces the process rendered from the guesses before fontconfig
    // answered, waiting for them if need be; null once the answers have been
    // read, or when the process failed.
    RenderedFaces* guesses() {
        if (m_reply < 0)
            return nullptr;
        readGuesses();
        return m_reply >= 0 ? &m_guesses : nullptr;
    }

    // What the process answered for `family` at `weight`, waiting for its
    // answers if need be; nothing when it was not asked, or it failed.
    std::optional<std::optional<FaceLocation>> answered(const std::string& family,
                                                        FontWeight weight) {
        receive();
        auto found = m_answers.find(answerKey(family, weight));
        if (found == m_answers.end())
            return std::nullopt;
        return found->second;
    }

    // The faces the process rendered, guessed or answered, for the fonts
    // opened from them to take.
    RenderedFaces* rendered() {
        receive();
        return &m_rendered;
    }

    // Drops what is left of the renderings: their faces' glyph files hold them.
    void forgetRendered() { m_rendered = RenderedFaces(); }

    // Ends the process's entry in the process table once it has exited.
    void reap() {
        if (m_pid > 0)
            wait(WNOHANG);
    }

  private:
    // Far more than a handful of faces' answers and printable glyphs.
    static constexpr std::size_t maxReply = 4u << 20;

    // Reads from the reply until `m_buffer` holds `size` bytes, the reply
    // ends or it passes the largest sound reply; false when it fell short.
    bool readUntil(std::size_t size) {
        char buffer[16384];
        while (m_buffer.size() < size && m_buffer.size() <= maxReply) {
            const ssize_t got = ::read(m_reply, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            m_buffer.append(buffer, static_cast<std::size_t>(got));
        }
        return m_buffer.size() >= size;
    }

    // Reads the guesses, once; a reply cut short before their end is a
    // failed process.
    void readGuesses() {
        if (m_guessesRead)
            return;
        m_guessesRead = true;
        std::uint32_t size = 0;
        if (readUntil(sizeof size)) {
            std::memcpy(&size, m_buffer.data(), sizeof size);
            if (size <= maxReply && readUntil(sizeof size + size)) {
                m_guessEnd = sizeof size + size;
                m_guesses = decodeRendered(std::string_view(m_buffer).substr(sizeof size, size));
                return;
            }
        }
        failed();
    }

    // Reads the whole reply; a process that failed is said, and its faces
    // are then looked up in this one.
    void receive() {
        if (m_reply < 0)
            return;
        readGuesses();
        if (m_reply < 0)
            return;
        readUntil(maxReply + 1);
        closeReply();
        const std::string_view reply = std::string_view(m_buffer).substr(m_guessEnd);
        const std::size_t end = reply.starts_with("end\n") ? 0 : reply.find("\nend\n");
        if (end != std::string::npos) {
            const std::size_t rest = end == 0 ? 4 : end + 5;
            if (std::optional<Answers> answers = decodeAnswers(reply.substr(0, rest))) {
                m_answers = std::move(*answers);
                m_rendered = decodeRendered(reply.substr(rest));
                // A right guess is not sent again: a request not opened yet
                // takes its rendering from here.
                m_rendered.merge(m_guesses);
                m_guesses.clear();
                m_buffer = std::string();
                return;
            }
        }
        failed();
    }

    // With its reply cut short the process has ended, or is ending: said,
    // and nothing of it is used.
    void failed() {
        closeReply();
        m_buffer = std::string();
        m_guesses.clear();
        const int status = wait(0);
        if (WIFSIGNALED(status))
            std::fprintf(stderr,
                         "tamsery: the font look-up process was killed by signal %d; looking "
                         "fonts up in this process\n",
                         WTERMSIG(status));
        else
            std::fprintf(stderr,
                         "tamsery: the font look-up process gave no answer (exit status %d); "
                         "looking fonts up in this process\n",
                         WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }

    void closeReply() {
        if (m_reply >= 0) {
            ::close(m_reply);
            m_reply = -1;
        }
    }

    // Waits for the process with `options`; its status once it has ended.
    int wait(int options) {
        int status = 0;
        pid_t result;
        do
            result = ::waitpid(m_pid, &status, options);
        while (result < 0 && errno == EINTR);
        // Someone else's wait for any child may have taken it already.
        if (result == m_pid || (result < 0 && errno == ECHILD))
            m_pid = -1;
        return status;
    }

    bool m_started = false;
    pid_t m_pid = -1;
    int m_reply = -1;            // the read end of the reply's pipe, until it is read
    std::string m_buffer;        // the reply as read so far, until decoded
    bool m_guessesRead = false;  // the reply's first part was read
    std::size_t m_guessEnd = 0;  // and ends here in m_buffer
    RenderedFaces m_guesses;     // until the answers are read
    Answers m_answers;
    RenderedFaces m_rendered;
};

class SystemFontLibrary final : public FontLibrary {
  public:
    explicit SystemFontLibrary(FontLibraryOptions options)
        : m_options(std::move(options)),
          m_freetype(std::make_shared<FreetypeLibrary>()),
          m_pathCache(m_options.cacheFile),
          m_glyphCacheDirectory(
              m_options.cacheFile.empty()
                  ? std::string()
                  : (std::filesystem::path(m_options.cacheFile).parent_path() / "glyphs")
                        .string()) {
        // Made first, so that it outlives the process's library.
        Fontconfig::process();
    }
    // A short run still remembers what was looked up ahead for it.
    ~SystemFontLibrary() override {
        try {
            confirmGuesses();
            rememberAnswers();
        } catch (const std::bad_alloc&) {
            // Only costs the next start a lookup.
        }
    }
    SystemFontLibrary(const SystemFontLibrary&) = delete;
    SystemFontLibrary& operator=(const SystemFontLibrary&) = delete;

    void prepare(const std::vector<FontRequest>& requests) override {
        std::vector<PreparedFace> faces;
        for (const FontRequest& request : requests) {
            FamilyChoice choice = familiesFor(request);
            // A face the face-file cache knows needs no lookup.
            if (!choice.families.empty() &&
                !m_pathCache.lookup(
                    {choice.families.front(), request.weight == FontWeight::Bold})) {
                std::optional<FaceLocation> guess = guessFor(choice);
                faces.push_back({request, std::move(choice), std::move(guess)});
            }
        }
        if (!faces.empty() &&
            m_lookAhead.start(faces, m_glyphCacheDirectory,
                              {m_options.lookUpProcessHook, m_options.lookUpGuessedHook}))
            m_prepared = std::move(faces);
    }

    bool trim() override {
        const bool replaced = !m_guessed.empty() && !m_lookAhead.answering() && confirmGuesses();
        bool released = !m_lookAhead.answering() && rememberAnswers();
        m_pathCache.flush();
        m_lookAhead.reap();
        if (m_freetype->openFaces() > 0) {
            for (const auto& entry : m_fonts) {
                if (const auto* font = dynamic_cast<const FreetypeFont*>(entry.second.get()))
                    released = font->closeFace() || released;
            }
        }
        if (released)
            ::malloc_trim(0);
        return replaced;
    }

    int answerDescriptor() override { return m_guessed.empty() ? -1 : m_lookAhead.descriptor(); }

    std::shared_ptr<const Font> open(const FontRequest& request) override {
        const Key key = keyOf(request);
        auto found = m_fonts.find(key);
        if (found != m_fonts.end())
            return found->second;
        std::shared_ptr<const Font> font = load(request);
        if (m_fonts.size() >= maxCachedFonts)
            dropUnusedFonts();
        m_fonts.emplace(key, font);
        return font;
    }

  private:
    using Key = std::tuple<std::string, int, FontWeight>;
    static Key keyOf(const FontRequest& request) {
        return {lowercase(request.face), request.pixelSize, request.weight};
    }

    // Once the look-up process has answered: each prepared request nobody
    // opened has its answer checked (through the face's glyph cache file
    // that process wrote, or the face) and remembered in the face-file
    // cache, so that the next start need not look it up. True when a font
    // was made for it.
    bool rememberAnswers() {
        if (m_prepared.empty())
            return false;
        bool opened = false;
        for (const PreparedFace& prepared : m_prepared) {
            const FontRequest& request = prepared.request;
            if (m_fonts.count(keyOf(request)) != 0)
                continue;
            for (const std::string& family : familiesFor(request).families) {
                const auto answer = m_lookAhead.answered(family, request.weight);
                if (answer && !*answer)
                    continue;  // not installed: the next family's turn
                const FacePattern pattern{family, request.weight == FontWeight::Bold};
                if (answer && !m_pathCache.lookup(pattern)) {
                    if (auto font = openFace(m_freetype, m_glyphCacheDirectory, **answer, request,
                                             rendered());
                        font && answers(*font, pattern))
                        m_pathCache.store(pattern, **answer);
                    opened = true;
                }
                break;
            }
        }
        m_prepared.clear();
        m_lookAhead.forgetRendered();
        return opened;
    }

    // The face a request whose first family the face-file cache lacks is
    // drawn with until fontconfig answers: a later family's that the cache
    // holds (this configuration found no earlier one before), else the
    // known face file of its first family with one; none when neither.
    std::optional<FaceLocation> guessFor(const FamilyChoice& choice) {
        for (const std::string& family : choice.families) {
            if (auto cached = m_pathCache.lookup({family, choice.weight == FontWeight::Bold}))
                return cached;
        }
        for (const std::string& family : choice.families) {
            if (auto known = knownFace(family, choice.weight))
                return known;
        }
        return std::nullopt;
    }

    // While the look-up process has not answered, a prepared request is
    // served from the face it guessed, as that process rendered it (so this
    // process loads no face), to be confirmed once fontconfig has answered;
    // null where there is no such guess.
    std::shared_ptr<const Font> guessedFont(const FontRequest& request) {
        if (!m_lookAhead.guessing())
            return nullptr;
        const auto prepared = std::find_if(
            m_prepared.begin(), m_prepared.end(),
            [&](const PreparedFace& face) { return face.request == request && face.guess; });
        if (prepared == m_prepared.end())
            return nullptr;
        const FaceLocation& guess = *prepared->guess;
        RenderedFaces* guesses = m_lookAhead.guesses();
        const auto rendered =
            guesses ? guesses->find(glyphCacheIdentity(guess, clampedPixelSize(request)))
                    : RenderedFaces::iterator();
        if (!guesses || rendered == guesses->end())
            return nullptr;
        // Kept for another request of the same face and size.
        RenderedFaces one{*rendered};
        auto font = openFace(m_freetype, m_glyphCacheDirectory, guess, request, &one);
        if (!font)
            return nullptr;
        if (std::find(m_guessed.begin(), m_guessed.end(), request) == m_guessed.end())
            m_guessed.push_back(request);
        return font;
    }

    // Checks each font served from a guess against fontconfig's answer,
    // waiting for it if need be: one that names the same file is kept and remembered,
    // any other is opened anew from the answer. True when a font was
    // replaced, so that what was drawn with it is to be drawn again.
    bool confirmGuesses() {
        bool replaced = false;
        for (const FontRequest& request : std::exchange(m_guessed, {})) {
            const auto entry = m_fonts.find(keyOf(request));
            if (entry == m_fonts.end())
                continue;  // dropped: opened from the answer when asked again
            const auto* font = dynamic_cast<const FreetypeFont*>(entry->second.get());
            bool kept = false;
            for (const std::string& family : familiesFor(request).families) {
                const std::optional<FaceLocation> found = find(family, request.weight);
                if (!found)
                    continue;
                const FacePattern pattern{family, request.weight == FontWeight::Bold};
                kept = font && font->location() == *found;
                if (kept && answers(*font, pattern))
                    m_pathCache.store(pattern, *found);
                break;
            }
            if (!kept) {
                entry->second = load(request);
                replaced = true;
            }
        }
        return replaced;
    }

    // What the look-up process rendered, once it has answered; null when
    // it was not started or has not answered (no font waits for it then).
    RenderedFaces* rendered() { return m_lookAhead.answering() ? nullptr : m_lookAhead.rendered(); }

    // The face of `family` at `weight`: the look-up process's answer where
    // it was asked, else fontconfig's in this process.
    std::optional<FaceLocation> find(const std::string& family, FontWeight weight) {
        if (auto answer = m_lookAhead.answered(family, weight))
            return *answer;
        return Fontconfig::process().find(family, weight);
    }

    // A program uses a handful of fonts; templates naming ever new faces and
    // sizes must not make the cache (each entry a FreeType face and its
    // glyphs) grow without bound.
    static constexpr std::size_t maxCachedFonts = 32;

    // Forgets the fonts that nobody but the cache holds.
    void dropUnusedFonts() {
        std::erase_if(m_fonts, [](const auto& entry) { return entry.second.use_count() == 1; });
    }

    // The families `request` tries in turn: the face it names, unless that is
    // a classic alias, then the substitutes.
    FamilyChoice familiesFor(const FontRequest& request) const {
        FamilyChoice choice{{}, request.weight};
        if (!isClassicAlias(request.face))
            choice.families.push_back(request.face);
        choice.families.insert(choice.families.end(), m_options.sansFamilies.begin(),
                               m_options.sansFamilies.end());
        return choice;
    }

    std::shared_ptr<const Font> load(const FontRequest& request) {
        if (auto guessed = guessedFont(request))
            return guessed;
        for (const std::string& family : familiesFor(request).families) {
            const FacePattern pattern{family, request.weight == FontWeight::Bold};
            // A cached file that no longer loads, or that holds another face
            // than the one asked for, is dropped and looked up again.
            if (std::optional<FaceLocation> cached = m_pathCache.lookup(pattern)) {
                if (auto font =
                        openFace(m_freetype, m_glyphCacheDirectory, *cached, request, rendered());
                    font && answers(*font, pattern))
                    return font;
                m_pathCache.forget(pattern);
            }
            // FIXME: a family that is not installed is not remembered, so asking
            // for one costs a fontconfig start-up on every run.
            if (std::optional<FaceLocation> found = find(family, request.weight)) {
                if (auto font =
                        openFace(m_freetype, m_glyphCacheDirectory, *found, request, rendered())) {
                    // Only an answer that can be checked next time is kept.
                    if (answers(*font, pattern))
                        m_pathCache.store(pattern, *found);
                    return font;
                }
            }
        }
        std::fprintf(stderr, "tamsery: no font face found for '%s'; text will not be drawn\n",
                     request.face.c_str());
        return std::make_shared<BlankFont>(request);
    }

    FontLibraryOptions m_options;
    std::shared_ptr<FreetypeLibrary> m_freetype;
    FontPathCache m_pathCache;
    std::string m_glyphCacheDirectory;  // empty: no glyph cache
    std::map<Key, std::shared_ptr<const Font>> m_fonts;
    // The requests the look-up process was started for, until its answers
    // are remembered.
    std::vector<PreparedFace> m_prepared;
    // The requests served from a guess, until confirmed.
    std::vector<FontRequest> m_guessed;
    LookAheadProcess m_lookAhead;
};

}  // namespace

std::string defaultFontCacheFile() {
    std::filesystem::path base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        base = cache;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".cache";
    else
        return {};
    return (base / "tamsery" / "fonts").string();
}

FontLibrary& FontLibrary::instance() {
    static const std::unique_ptr<FontLibrary> library =
        create(FontLibraryOptions{.cacheFile = defaultFontCacheFile()});
    return *library;
}

std::unique_ptr<FontLibrary> FontLibrary::create(FontLibraryOptions options) {
    return std::make_unique<SystemFontLibrary>(std::move(options));
}

FontRequest dialogFontRequest() {
    return {"MS Sans Serif", 11, FontWeight::Normal};
}

FontRequest systemFontRequest() {
    // Liberation Sans Bold at a 14 px em has a 16 px line height.
    return {"System", 14, FontWeight::Bold};
}

}  // namespace gfx
