// Fonts: classic face names mapped to installed substitutes, resolved through
// fontconfig (remembered in a small cache file so a warm start never
// initialises it, and at a cold start asked in a short-lived process of its
// own that draws the first frame's faces from a guess), loaded and rendered
// through FreeType (freetype_font.h; the look-up in font_look_up.h).
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/gfx/font.h"
#include "platform/gfx/font_cache.h"
#include "platform/gfx/font_glyph_cache.h"
#include "platform/gfx/font_look_up.h"
#include "platform/gfx/freetype_font.h"

namespace gfx {

namespace {

// Classic face names with no installed face of their own: they go straight to
// the substitutes.
bool isClassicAlias(std::string_view face) {
    static const char* const aliases[] = {
        "", "ms sans serif", "ms shell dlg", "ms shell dlg 2", "system", "fixedsys"};
    const std::string name = lowercase(face);
    return std::any_of(std::begin(aliases), std::end(aliases),
                       [&](const char* alias) { return name == alias; });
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
