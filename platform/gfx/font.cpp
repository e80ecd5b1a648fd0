// Fonts: classic face names mapped to installed substitutes, resolved through
// fontconfig (lazily, and remembered in a small cache file so a warm start
// never initialises fontconfig), loaded and rendered through FreeType.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <new>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/gfx/font.h"
#include "platform/gfx/font_cache.h"
#include "platform/gfx/font_glyph_cache.h"
#include "platform/gfx/utf8.h"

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
    // A font whose face is loaded already, its metrics measured from it.
    FreetypeFont(std::shared_ptr<FreetypeLibrary> library, FT_Face face, FaceLocation location,
                 FontRequest request, int pixelSize, std::string cachePath)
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

    // Writes what was rendered to the glyph cache and closes the face, which
    // a glyph the font lacks loads again; false when it was not open.
    bool closeFace() const {
        // Blank glyphs of a face that failed to load are not worth keeping.
        if (m_changed && !m_faceFailed && !m_cachePath.empty())
            writeGlyphCache(m_cachePath, glyphCacheIdentity(m_location, m_pixelSize),
                            CachedFace{m_names, m_metrics, m_glyphs});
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

// fontconfig holds state of the whole process, so it is used from one thread
// at a time. Loading the configuration costs milliseconds, nearly all of it
// parsing the configuration files, so a start served from the face-file
// cache never loads it. The faces a start-up needs can be looked up ahead on
// a thread of their own, overlapping the caller's own start; that thread
// releases its configuration and fontconfig's caches once it has answered,
// so they do not stay in memory. Any other lookup loads the configuration on
// first use and keeps it until exit, when it is shut down so that its
// allocations are released rather than left to the leak checker.
class Fontconfig {
  public:
    static Fontconfig& process() {
        static Fontconfig instance;
        return instance;
    }
    ~Fontconfig() {
        endLookAhead();
        if (m_current)
            FcFini();
    }
    Fontconfig(const Fontconfig&) = delete;
    Fontconfig& operator=(const Fontconfig&) = delete;

    // Starts answering `choices` on a thread of its own, unless fontconfig
    // has been asked already; without a thread they are looked up when used.
    void lookAhead(std::vector<FamilyChoice> choices) {
        if (m_asked)
            return;
        m_asked = true;
        m_choices = std::move(choices);
        // A batch thread does not preempt the one that starts it. Where the
        // scheduler puts a new thread on its starter's processor (virtual
        // machines do, whose idle processors may look busy), a thread of the
        // normal kind would hold the start-up back for a whole time slice.
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0)
            return;
        sched_param priority{};
        pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&attributes, SCHED_BATCH);
        pthread_attr_setschedparam(&attributes, &priority);
        std::future<Answers> answers = m_promise.get_future();
        if (pthread_create(&m_thread, &attributes, &Fontconfig::runLookAhead, this) == 0) {
            m_running = true;
            m_ahead = std::move(answers);
        }
        pthread_attr_destroy(&attributes);
    }

    // The face of `family` at `weight`, if that family is installed: the
    // answer looked up ahead or by an earlier call, else fontconfig's now;
    // without a fontconfig configuration, the known face of that family.
    std::optional<FaceLocation> find(const std::string& family, FontWeight weight) {
        m_asked = true;
        receiveAnswers();
        if (auto ahead = m_answers.find(keyOf(family, weight)); ahead != m_answers.end())
            return ahead->second;
        // The look-ahead's release of fontconfig comes before this thread's use.
        endLookAhead();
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
        // Kept for the process, as the look-ahead's answers are: matching
        // costs more than opening the face from the glyph cache.
        std::optional<FaceLocation> match = matchFace(nullptr, family, weight);
        m_answers.emplace(keyOf(family, weight), match);
        return match;
    }

    // Whether the look-ahead is still at work on its answers.
    bool answering() const {
        return m_ahead.valid() &&
               m_ahead.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    }

    // Takes the look-ahead's answers into this thread's hands, waiting for
    // them if it is still at work.
    void receiveAnswers() {
        if (m_ahead.valid())
            m_answers = m_ahead.get();
    }

    // The look-ahead's answer for `family` at `weight`, once received;
    // nothing when it was not asked.
    std::optional<std::optional<FaceLocation>> answeredAhead(const std::string& family,
                                                             FontWeight weight) const {
        auto found = m_answers.find(keyOf(family, weight));
        if (found == m_answers.end())
            return std::nullopt;
        return found->second;
    }

    // Ends the look-ahead if it has finished: its thread's cached memory goes
    // back to malloc only as the thread ends. True when it was ended now.
    bool endFinishedLookAhead() {
        if (!m_running || pthread_tryjoin_np(m_thread, nullptr) != 0)
            return false;
        m_running = false;
        return true;
    }

  private:
    using Key = std::pair<std::string, FontWeight>;
    using Answers = std::map<Key, std::optional<FaceLocation>>;

    Fontconfig() = default;
    static Key keyOf(const std::string& family, FontWeight weight) {
        return {lowercase(family), weight};
    }

    static void* runLookAhead(void* self) {
        static_cast<Fontconfig*>(self)->lookUpChoices();
        return nullptr;
    }

    // On the look-ahead thread: each choice's families in turn until one is
    // installed. With the answers given, everything fontconfig holds is
    // released and the memory malloc keeps free goes back to the system.
    void lookUpChoices() {
        FcConfig* config = loadConfiguration();
        Answers answers;
        try {
            for (const FamilyChoice& choice : m_choices) {
                for (const std::string& family : choice.families) {
                    auto [entry, added] = answers.try_emplace(keyOf(family, choice.weight));
                    if (added)
                        entry->second = config ? matchFace(config, family, choice.weight)
                                               : knownFace(family, choice.weight);
                    if (entry->second)
                        break;
                }
            }
        } catch (const std::bad_alloc&) {
            answers.clear();  // looked up again when used
        }
        m_promise.set_value(std::move(answers));
        if (config)
            FcConfigDestroy(config);
        FcFini();
        ::malloc_trim(0);
    }

    void endLookAhead() {
        if (m_running) {
            m_running = false;
            pthread_join(m_thread, nullptr);
        }
    }

    bool m_asked = false;    // a look-ahead started or a lookup was made
    bool m_loaded = false;   // this thread's configuration was tried
    bool m_current = false;  // and is fontconfig's current one
    // The look-ahead: its choices are its own while it runs, its answers
    // this thread's once it has given them (with the matches made since).
    std::vector<FamilyChoice> m_choices;
    std::promise<Answers> m_promise;
    std::future<Answers> m_ahead;
    Answers m_answers;
    pthread_t m_thread{};
    bool m_running = false;
};

// Whether the face a font was made from is the family and weight asked for:
// what a cache entry must still answer to be used.
bool answers(const FreetypeFont& font, const FacePattern& pattern) {
    return lowercase(font.names().family) == lowercase(pattern.family) &&
           font.names().bold == pattern.bold;
}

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
            rememberAnswers(Fontconfig::process());
        } catch (const std::bad_alloc&) {
            // Only costs the next start a lookup.
        }
    }
    SystemFontLibrary(const SystemFontLibrary&) = delete;
    SystemFontLibrary& operator=(const SystemFontLibrary&) = delete;

    void prepare(const std::vector<FontRequest>& requests) override {
        std::vector<FamilyChoice> choices;
        for (const FontRequest& request : requests) {
            FamilyChoice choice = familiesFor(request);
            // A face the face-file cache knows needs no lookup.
            if (!choice.families.empty() &&
                !m_pathCache.lookup(
                    {choice.families.front(), request.weight == FontWeight::Bold})) {
                choices.push_back(std::move(choice));
                m_prepared.push_back(request);
            }
        }
        if (!choices.empty())
            Fontconfig::process().lookAhead(std::move(choices));
    }

    void trim() override {
        Fontconfig& fontconfig = Fontconfig::process();
        bool released = !fontconfig.answering() && rememberAnswers(fontconfig);
        m_pathCache.flush();
        released = fontconfig.endFinishedLookAhead() || released;
        if (m_freetype->openFaces() > 0) {
            for (const auto& entry : m_fonts) {
                if (const auto* font = dynamic_cast<const FreetypeFont*>(entry.second.get()))
                    released = font->closeFace() || released;
            }
        }
        if (released)
            ::malloc_trim(0);
    }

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

    // While the look-ahead answers, the prepared requests are opened from
    // the known face files, which fontconfig names on most systems; what it
    // answers decides whether such a guess is taken. Nothing is drawn with a
    // guess before that.
    void guessWhileAnswering(const Fontconfig& fontconfig) {
        for (const FontRequest& request : m_prepared) {
            const Key key = keyOf(request);
            if (!fontconfig.answering())
                return;
            if (m_fonts.count(key) != 0 || m_guesses.count(key) != 0)
                continue;
            for (const std::string& family : familiesFor(request).families) {
                if (std::optional<FaceLocation> known = knownFace(family, request.weight)) {
                    m_guesses[key] =
                        openFace(*known, request, std::clamp(request.pixelSize, 1, maxPixelSize));
                    break;
                }
            }
        }
    }

    // The font of `request` from the face at `location`: the guess, if it
    // was opened from that face, else opened now.
    std::shared_ptr<FreetypeFont> openGuessed(const FaceLocation& location,
                                              const FontRequest& request, int pixelSize) {
        if (auto guess = m_guesses.find(keyOf(request)); guess != m_guesses.end()) {
            std::shared_ptr<FreetypeFont> font = std::move(guess->second);
            m_guesses.erase(guess);
            if (font && font->location() == location)
                return font;
        }
        return openFace(location, request, pixelSize);
    }

    // Once the look-ahead has answered: each prepared request nobody opened
    // has its answer checked (through the guess opened from that face, or
    // the face opened now) and remembered in the face-file cache, so that the
    // next start need not look it up; the guesses are closed. True when a
    // face had been opened for it.
    bool rememberAnswers(Fontconfig& fontconfig) {
        if (m_prepared.empty())
            return false;
        fontconfig.receiveAnswers();
        bool opened = !m_guesses.empty();
        for (const FontRequest& request : m_prepared) {
            if (m_fonts.count(keyOf(request)) != 0)
                continue;
            for (const std::string& family : familiesFor(request).families) {
                const auto answer = fontconfig.answeredAhead(family, request.weight);
                if (answer && !*answer)
                    continue;  // not installed: the next family's turn
                const FacePattern pattern{family, request.weight == FontWeight::Bold};
                if (answer && !m_pathCache.lookup(pattern)) {
                    const int pixelSize = std::clamp(request.pixelSize, 1, maxPixelSize);
                    if (auto font = openGuessed(**answer, request, pixelSize);
                        font && answers(*font, pattern))
                        m_pathCache.store(pattern, **answer);
                    opened = true;
                }
                break;
            }
        }
        m_prepared.clear();
        m_guesses.clear();
        return opened;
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
        // Outlandish sizes are brought into a range FreeType renders sensibly.
        const int pixelSize = std::clamp(request.pixelSize, 1, maxPixelSize);
        for (const std::string& family : familiesFor(request).families) {
            const FacePattern pattern{family, request.weight == FontWeight::Bold};
            // A cached file that no longer loads, or that holds another face
            // than the one asked for, is dropped and looked up again.
            if (std::optional<FaceLocation> cached = m_pathCache.lookup(pattern)) {
                if (auto font = openGuessed(*cached, request, pixelSize);
                    font && answers(*font, pattern))
                    return font;
                m_pathCache.forget(pattern);
            }
            // FIXME: a family that is not installed is not remembered, so asking
            // for one costs a fontconfig start-up on every run.
            Fontconfig& fontconfig = Fontconfig::process();
            if (fontconfig.answering())
                guessWhileAnswering(fontconfig);
            if (std::optional<FaceLocation> found = fontconfig.find(family, request.weight)) {
                if (auto font = openGuessed(*found, request, pixelSize)) {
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

    std::shared_ptr<FreetypeFont> openFace(const FaceLocation& location, const FontRequest& request,
                                           int pixelSize) {
        const std::string identity = glyphCacheIdentity(location, pixelSize);
        std::string cachePath = glyphCachePath(m_glyphCacheDirectory, identity);
        // The identity holds the face file's modification time and size, so a
        // face replaced since misses here and is loaded (or fails) below; a
        // damaged file is ignored, and rewritten when the font goes.
        if (std::optional<CachedFace> cached = readGlyphCache(cachePath, identity, pixelSize))
            return std::make_shared<FreetypeFont>(m_freetype, location, request, pixelSize,
                                                  std::move(cachePath), std::move(*cached));
        FT_Face face = loadFace(*m_freetype, location, pixelSize);
        if (!face)
            return nullptr;
        return std::make_shared<FreetypeFont>(m_freetype, face, location, request, pixelSize,
                                              std::move(cachePath));
    }

    FontLibraryOptions m_options;
    std::shared_ptr<FreetypeLibrary> m_freetype;
    FontPathCache m_pathCache;
    std::string m_glyphCacheDirectory;  // empty: no glyph cache
    std::map<Key, std::shared_ptr<const Font>> m_fonts;
    // The requests prepare() found no face-file cache entry for, and the
    // fonts guessed for them (null where the known face did not load).
    std::vector<FontRequest> m_prepared;
    std::map<Key, std::shared_ptr<FreetypeFont>> m_guesses;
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
