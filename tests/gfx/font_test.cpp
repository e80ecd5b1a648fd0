// Fonts: the classic metrics the dialog layout depends on, substitution,
// fallbacks and the face-file cache.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/gfx/font.h"
#include "platform/gfx/font_cache.h"
#include "platform/gfx/font_glyph_cache.h"
#include "platform/gfx/painter.h"

namespace {

namespace fs = std::filesystem;
using gfx::FontLibrary;
using gfx::FontRequest;
using gfx::FontWeight;

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A scratch folder removed at the end of the test.
class ScratchFolder {
  public:
    ScratchFolder()
        : m_path(fs::temp_directory_path() /
                 ("tamsery-font-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~ScratchFolder() { fs::remove_all(m_path); }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

  private:
    fs::path m_path;
};

TEST(Font, DialogFontGivesBaseUnitsSixByThirteen) {
    EXPECT_EQ(gfx::dialogFontRequest(), (FontRequest{"MS Sans Serif", 11, FontWeight::Normal}));
    const auto font = FontLibrary::instance().open(gfx::dialogFontRequest());
    EXPECT_TRUE(endsWith(font->fileName(), "LiberationSans-Regular.ttf")) << font->fileName();
    const gfx::FontMetrics& m = font->metrics();
    EXPECT_EQ(m.averageWidth, 6);
    EXPECT_EQ(m.height, 13);
    EXPECT_EQ(m.ascent + m.descent, m.height);
    EXPECT_EQ(m.ascent, 10);
}

TEST(Font, CaptionFontIsTheBoldFaceAtTheDialogSize) {
    const auto font = FontLibrary::instance().open({"MS Sans Serif", 11, FontWeight::Bold});
    EXPECT_TRUE(endsWith(font->fileName(), "LiberationSans-Bold.ttf")) << font->fileName();
    EXPECT_EQ(font->metrics().height, 13);
}

TEST(Font, SystemFontIsBoldWithSixteenPixelLines) {
    const FontRequest request = gfx::systemFontRequest();
    EXPECT_EQ(request.weight, FontWeight::Bold);
    const auto font = FontLibrary::instance().open(request);
    EXPECT_TRUE(endsWith(font->fileName(), "LiberationSans-Bold.ttf")) << font->fileName();
    EXPECT_EQ(font->metrics().height, 16);
}

TEST(Font, FacesAreSubstitutedAndCached) {
    FontLibrary& library = FontLibrary::instance();
    const auto dialog = library.open({"MS Sans Serif", 11, FontWeight::Normal});
    EXPECT_EQ(library.open({"ms sans serif", 11, FontWeight::Normal}), dialog);
    EXPECT_NE(library.open({"MS Sans Serif", 12, FontWeight::Normal}), dialog);
    EXPECT_EQ(library.open({"No Such Face Anywhere", 11, FontWeight::Normal})->fileName(),
              dialog->fileName());
    // An installed face is used as asked.
    EXPECT_TRUE(endsWith(library.open({"DejaVu Sans", 11, FontWeight::Normal})->fileName(),
                         "DejaVuSans.ttf"));
}

TEST(Font, MeasureSumsGlyphAdvances) {
    const auto font = FontLibrary::instance().open(gfx::dialogFontRequest());
    EXPECT_EQ(font->measure(""), 0);
    EXPECT_EQ(&font->glyph(U'A'), &font->glyph(U'A')) << "glyphs are rendered once";
    EXPECT_EQ(font->measure("AV"), font->glyph(U'A').advance + font->glyph(U'V').advance);
    EXPECT_EQ(font->measure("\xC3\xA9"), font->glyph(U'\u00E9').advance);  // é in UTF-8
    // Broken UTF-8 (a lone continuation byte, a truncated sequence, an
    // overlong form) measures as one replacement character per bad byte.
    const int replacement = font->glyph(U'\uFFFD').advance;
    EXPECT_EQ(font->measure("\x80"), replacement);
    EXPECT_EQ(font->measure("a\xE2\x82"), font->glyph(U'a').advance + 2 * replacement);
    EXPECT_EQ(font->measure("\xC0\xAF"), 2 * replacement);
}

// Requests for ever new sizes do not pile up faces: fonts nobody holds are
// dropped once the cache is full, fonts still in use are kept.
TEST(Font, CacheDropsFontsNobodyHolds) {
    auto library = FontLibrary::create({.cacheFile = ""});
    const auto held = library->open({"MS Sans Serif", 11, FontWeight::Normal});
    const FontRequest unheld{"MS Sans Serif", 12, FontWeight::Normal};
    const std::weak_ptr<const gfx::Font> unheldFont = library->open(unheld);
    for (int size = 13; size < 113; ++size) {
        library->open({"MS Sans Serif", size, FontWeight::Normal});
    }
    EXPECT_EQ(library->open({"MS Sans Serif", 11, FontWeight::Normal}), held);
    EXPECT_TRUE(unheldFont.expired()) << "a font nobody held was kept through 100 others";
    EXPECT_EQ(library->open(unheld)->request(), unheld);
}

TEST(Font, FallsBackToDejaVuWhenLiberationIsMissing) {
    auto library = FontLibrary::create(
        {.sansFamilies = {"Tamsery Missing Sans", "DejaVu Sans"}, .cacheFile = ""});
    const auto font = library->open(gfx::dialogFontRequest());
    EXPECT_TRUE(endsWith(font->fileName(), "DejaVuSans.ttf")) << font->fileName();
    EXPECT_GT(font->metrics().averageWidth, 0);
}

TEST(Font, WithoutAnyFaceTextTakesRoomButDrawsNothing) {
    auto library = FontLibrary::create({.sansFamilies = {"Tamsery Missing Sans"}, .cacheFile = ""});
    ::testing::internal::CaptureStderr();
    const auto font = library->open(gfx::dialogFontRequest());
    const std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("MS Sans Serif"), std::string::npos) << warning;
    EXPECT_TRUE(font->fileName().empty());
    const gfx::FontMetrics& m = font->metrics();
    EXPECT_EQ(m.height, m.ascent + m.descent);
    EXPECT_GE(m.height, 11);
    EXPECT_GT(m.averageWidth, 0);
    EXPECT_EQ(font->measure("abc"), 3 * m.averageWidth);

    gfx::Surface surface(40, 20, 0xFFFFFF);
    gfx::Painter painter(surface, {0, 0}, gfx::Region(surface.bounds()));
    painter.drawText(surface.bounds(), "abc", *font, 0);
    for (int i = 0; i < 40 * 20; ++i)
        ASSERT_EQ(surface.data()[i], 0xFFFFFFu);
}

TEST(FontPathCache, RemembersEntriesWhileTheirFileIsUnchanged) {
    ScratchFolder folder;
    const std::string face = folder.file("face.ttf");
    std::ofstream(face) << "not really a font";
    const gfx::FaceLocation location{face, 2};
    {
        gfx::FontPathCache cache(folder.file("cache/fonts"));
        cache.store("sans:bold", location);
        EXPECT_EQ(cache.lookup("sans:bold"), location);
        EXPECT_EQ(cache.lookup("sans"), std::nullopt);
    }
    // A new process reads what the last one wrote.
    EXPECT_EQ(gfx::FontPathCache(folder.file("cache/fonts")).lookup("sans:bold"), location);

    fs::last_write_time(face, fs::last_write_time(face) + std::chrono::seconds(5));
    EXPECT_EQ(gfx::FontPathCache(folder.file("cache/fonts")).lookup("sans:bold"), std::nullopt);
    fs::remove(face);
    EXPECT_EQ(gfx::FontPathCache(folder.file("cache/fonts")).lookup("sans:bold"), std::nullopt);
}

TEST(FontPathCache, MalformedFilesAreIgnored) {
    ScratchFolder folder;
    const std::string face = folder.file("face.ttf");
    std::ofstream(face) << "x";
    const char* const contents[] = {
        "",
        "garbage\n",
        "tamsery-font-cache 1\nsans\n",
        "tamsery-font-cache 1\nsans\tnot-a-number 5\t/x\n",
        "tamsery-font-cache 1\n\t0 0\t/x\nsans\t0\n",
    };
    for (const char* text : contents) {
        SCOPED_TRACE(text);
        std::ofstream(folder.file("fonts"), std::ios::trunc) << text;
        gfx::FontPathCache cache(folder.file("fonts"));
        EXPECT_EQ(cache.lookup("sans"), std::nullopt);
        // Still usable: the next store rewrites the file in good form.
        cache.store("sans", {face, 0});
        EXPECT_EQ(gfx::FontPathCache(folder.file("fonts")).lookup("sans"),
                  (gfx::FaceLocation{face, 0}));
    }
}

// A warm start takes the face from the cache file, without asking fontconfig.
TEST(FontPathCache, LibraryPrefersTheCachedFace) {
    ScratchFolder folder;
    const std::string dejaVu =
        FontLibrary::instance().open({"DejaVu Sans", 11, FontWeight::Normal})->fileName();
    ASSERT_FALSE(dejaVu.empty());
    gfx::FontPathCache(folder.file("fonts")).store("liberation sans", {dejaVu, 0});
    auto library = FontLibrary::create({.cacheFile = folder.file("fonts")});
    EXPECT_EQ(library->open(gfx::dialogFontRequest())->fileName(), dejaVu);
    // A cached file that is not a font is replaced by what fontconfig finds.
    const std::string bogus = folder.file("bogus.ttf");
    std::ofstream(bogus) << "not a font";
    gfx::FontPathCache(folder.file("fonts")).store("liberation sans", {bogus, 0});
    const std::string found = FontLibrary::create({.cacheFile = folder.file("fonts")})
                                  ->open(gfx::dialogFontRequest())
                                  ->fileName();
    EXPECT_NE(found.find("LiberationSans-Regular"), std::string::npos) << found;
    EXPECT_EQ(gfx::FontPathCache(folder.file("fonts")).lookup("liberation sans"),
              (gfx::FaceLocation{found, 0}));
    // And a cold start fills the cache for the next one.
    auto cold = FontLibrary::create({.cacheFile = folder.file("cold")});
    const std::string resolved = cold->open(gfx::systemFontRequest())->fileName();
    EXPECT_EQ(gfx::FontPathCache(folder.file("cold")).lookup("liberation sans:bold"),
              (gfx::FaceLocation{resolved, 0}));
}

// The glyph cache: a copy of the dialog face in a scratch folder (so its
// modification time can change), named in the face-file cache so that the
// library opens that copy, with the glyph cache beside it.
class GlyphCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string installed =
            FontLibrary::instance().open(gfx::dialogFontRequest())->fileName();
        ASSERT_FALSE(installed.empty());
        m_face = m_folder.file("face.ttf");
        fs::copy_file(installed, m_face);
        gfx::FontPathCache(cacheFile()).store("liberation sans", {m_face, 0});
    }
    std::string cacheFile() const { return m_folder.file("cache/fonts"); }
    std::string identity() const {
        return gfx::glyphCacheIdentity({m_face, 0}, gfx::dialogFontRequest().pixelSize);
    }
    std::string cachePath() const {
        return gfx::glyphCachePath(m_folder.file("cache/glyphs"), identity());
    }
    std::shared_ptr<const gfx::Font> open() const {
        return FontLibrary::create({.cacheFile = cacheFile()})->open(gfx::dialogFontRequest());
    }
    // A cache file whose contents no face would give, to tell it was read.
    void writeMarked() const {
        gfx::Glyph marked;
        marked.advance = 99;
        gfx::writeGlyphCache(cachePath(), identity(),
                             {gfx::FontMetrics{1, 2, 3, 4}, {{U'A', marked}}});
    }

    ScratchFolder m_folder;
    std::string m_face;
};

TEST_F(GlyphCacheTest, WarmStartIsServedFromTheFileAndMissingGlyphsAreAdded) {
    std::string fresh;
    gfx::FontMetrics freshMetrics;
    {
        const auto font = open();
        ASSERT_EQ(font->fileName(), m_face);
        freshMetrics = font->metrics();
        fresh.assign(font->glyph(U'g').coverage.begin(), font->glyph(U'g').coverage.end());
    }
    // What the first run rendered is what the next one reads back.
    std::optional<gfx::CachedFace> written = gfx::readGlyphCache(cachePath(), identity());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->metrics.averageWidth, freshMetrics.averageWidth);
    EXPECT_EQ(written->metrics.height, freshMetrics.height);
    ASSERT_EQ(written->glyphs.count(U'g'), 1u);
    EXPECT_EQ(
        std::string(written->glyphs[U'g'].coverage.begin(), written->glyphs[U'g'].coverage.end()),
        fresh);

    writeMarked();
    {
        const auto font = open();
        EXPECT_EQ(font->metrics().averageWidth, 4);
        EXPECT_EQ(font->glyph(U'A').advance, 99);
        // A glyph the file lacks is rendered from the face and kept.
        EXPECT_GT(font->glyph(U'B').advance, 0);
    }
    written = gfx::readGlyphCache(cachePath(), identity());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->glyphs.count(U'A') + written->glyphs.count(U'B'), 2u);
}

TEST_F(GlyphCacheTest, StaleFileIsIgnored) {
    writeMarked();
    fs::last_write_time(m_face, fs::last_write_time(m_face) + std::chrono::seconds(5));
    const auto font = open();
    EXPECT_EQ(font->metrics().averageWidth, 6);
    EXPECT_NE(font->glyph(U'A').advance, 99);
}

TEST_F(GlyphCacheTest, MalformedOrForeignFilesAreIgnored) {
    writeMarked();
    std::string good;
    {
        std::ifstream in(cachePath(), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(good.size(), 40u);
    std::string badMagic = good;
    badMagic[0] ^= 0x20;
    std::string hugeCount = good;
    // The glyph count follows the identity and the four metrics.
    const std::size_t countAt = 16 + identity().size() + 16;
    hugeCount.replace(countAt, 4, "\xff\xff\xff\x7f", 4);
    std::string hugeWidth = good;
    hugeWidth.replace(countAt + 4 + 4 + 8, 4, "\x00\x00\x01\x00", 4);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"header cut", good.substr(0, 10)},
        {"identity cut", good.substr(0, 16 + identity().size() / 2)},
        {"glyph cut", good.substr(0, good.size() - 1)},
        {"trailing bytes", good + "x"},
        {"bad magic", badMagic},
        {"huge glyph count", hugeCount},
        {"huge glyph width", hugeWidth},
    };
    for (const auto& [name, contents] : cases) {
        SCOPED_TRACE(name);
        std::ofstream(cachePath(), std::ios::binary | std::ios::trunc) << contents;
        EXPECT_FALSE(gfx::readGlyphCache(cachePath(), identity()));
        EXPECT_EQ(open()->metrics().averageWidth, 6);
    }
    // A file written for another face or size is not taken for this one.
    writeMarked();
    EXPECT_FALSE(gfx::readGlyphCache(cachePath(), identity() + "x"));
    const std::string otherSize = gfx::glyphCacheIdentity({m_face, 0}, 12);
    EXPECT_NE(otherSize, identity());
    EXPECT_NE(gfx::glyphCachePath(m_folder.file("cache/glyphs"), otherSize), cachePath());
}

}  // namespace
