// Fonts: the classic metrics the dialog layout depends on, substitution,
// fallbacks and the face-file cache.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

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
    const gfx::FacePattern boldSans{"Sans", true};
    {
        gfx::FontPathCache cache(folder.file("cache/fonts"));
        cache.store(boldSans, location);
        EXPECT_EQ(cache.lookup({"sans", true}), location) << "families are compared without case";
        EXPECT_EQ(cache.lookup({"Sans", false}), std::nullopt);
    }
    // A new process reads what the last one wrote.
    EXPECT_EQ(gfx::FontPathCache(folder.file("cache/fonts")).lookup(boldSans), location);

    // The same modification time with another size is another file.
    std::ofstream(face, std::ios::app) << "grown";
    fs::last_write_time(face, fs::last_write_time(face) - std::chrono::seconds(0));
    gfx::FontPathCache(folder.file("cache/fonts")).store(boldSans, location);
    const auto modified = fs::last_write_time(face);
    std::ofstream(face, std::ios::app) << "more";
    fs::last_write_time(face, modified);
    EXPECT_EQ(gfx::FontPathCache(folder.file("cache/fonts")).lookup(boldSans), std::nullopt);

    gfx::FontPathCache(folder.file("cache/fonts")).store(boldSans, location);
    fs::last_write_time(face, fs::last_write_time(face) + std::chrono::seconds(5));
    EXPECT_EQ(gfx::FontPathCache(folder.file("cache/fonts")).lookup(boldSans), std::nullopt);
    fs::remove(face);
    EXPECT_EQ(gfx::FontPathCache(folder.file("cache/fonts")).lookup(boldSans), std::nullopt);
}

TEST(FontPathCache, MalformedFilesAreIgnored) {
    ScratchFolder folder;
    const std::string face = folder.file("face.ttf");
    std::ofstream(face) << "x";
    // The face's own stamp, so that only the flaw each line has counts.
    struct stat status {};
    ASSERT_EQ(::stat(face.c_str(), &status), 0);
    const std::string stamp =
        std::to_string(static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL +
                       status.st_mtim.tv_nsec) +
        " " + std::to_string(status.st_size);
    const auto written = [&](const std::string& text) {
        std::ofstream(folder.file("fonts"), std::ios::trunc) << text;
    };
    // The line the flawed ones below are made from is taken.
    written("tamsery-font-cache 2\nsans\tregular\t0 " + stamp + "\t" + face + "\n");
    EXPECT_EQ(gfx::FontPathCache(folder.file("fonts")).lookup({"sans", false}),
              (gfx::FaceLocation{face, 0}));
    const std::string contents[] = {
        "",
        "garbage\n",
        "tamsery-font-cache 1\nsans\t0 0\t" + face + "\n",
        "tamsery-font-cache 2\nsans\n",
        "tamsery-font-cache 2\nsans\tregular\tnot-a-number 5 1\t/x\n",
        "tamsery-font-cache 2\nsans\theavy\t0 0 1\t/x\n",
        "tamsery-font-cache 2\n\tregular\t0 0 1\t/x\nsans\tregular\t0\n",
        "tamsery-font-cache 2\nsans\tregular\t0 " + stamp + " " + face + "\n",
        "tamsery-font-cache 2\nsans\tregular\t0 " + stamp + "x\t" + face + "\n",
        "tamsery-font-cache 2\nsans\tregular\t0 " + stamp + "\t\n",
        "tamsery-font-cache 2\nsans\tregular\t99999999999 " + stamp + "\t" + face + "\n",
        "tamsery-font-cache 2\nsans\tregular\t0 99999999999999999999 1\t" + face + "\n",
    };
    for (const std::string& text : contents) {
        SCOPED_TRACE(text);
        written(text);
        {
            gfx::FontPathCache cache(folder.file("fonts"));
            EXPECT_EQ(cache.lookup({"sans", false}), std::nullopt);
            // Still usable: a store rewrites the file in good form.
            cache.store({"sans", false}, {face, 0});
        }
        EXPECT_EQ(gfx::FontPathCache(folder.file("fonts")).lookup({"sans", false}),
                  (gfx::FaceLocation{face, 0}));
    }
}

// Missing folders of the cache path are made private to the user, as the
// XDG Base Directory standard asks; folders that exist keep their mode.
TEST(FontPathCache, CreatesMissingFoldersForTheUserAlone) {
    ScratchFolder folder;
    fs::permissions(folder.file(""), fs::perms(0755));
    const std::string face = folder.file("face.ttf");
    std::ofstream(face) << "x";
    const std::string cacheFile = folder.file("new/deeper/tamsery/fonts");
    gfx::FontPathCache(cacheFile).store({"sans", false}, {face, 0});
    for (const char* created : {"new", "new/deeper", "new/deeper/tamsery"}) {
        SCOPED_TRACE(created);
        EXPECT_EQ(fs::status(folder.file(created)).permissions(), fs::perms(0700));
    }
    EXPECT_EQ(fs::status(folder.file("")).permissions(), fs::perms(0755));
    EXPECT_EQ(gfx::FontPathCache(cacheFile).lookup({"sans", false}), (gfx::FaceLocation{face, 0}));
}

// The dialog face copied into a scratch folder: a face fontconfig does not
// know, so that a library opening it shows it took the face from the cache.
class FaceCopy {
  public:
    explicit FaceCopy(const ScratchFolder& folder, const gfx::FontRequest& request,
                      const std::string& name)
        : m_path(folder.file(name)) {
        fs::copy_file(FontLibrary::instance().open(request)->fileName(), m_path);
    }
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

// A warm start takes the face from the cache file, without asking fontconfig,
// as long as that face is the family and weight asked for.
TEST(FontPathCache, LibraryTakesTheCachedFaceOnlyWhenItAnswersThePattern) {
    ScratchFolder folder;
    const FaceCopy liberation(folder, gfx::dialogFontRequest(), "liberation.ttf");
    gfx::FontPathCache(folder.file("fonts"))
        .store({"Liberation Sans", false}, {liberation.path(), 0});
    EXPECT_EQ(FontLibrary::create({.cacheFile = folder.file("fonts")})
                  ->open(gfx::dialogFontRequest())
                  ->fileName(),
              liberation.path());

    // Another installed face (with its real modification time), the bold
    // face for the regular one, and a file that is no font: each is dropped
    // for what fontconfig finds, and the cache is put right.
    const std::string installed =
        FontLibrary::instance().open(gfx::dialogFontRequest())->fileName();
    const FaceCopy dejaVu(folder, {"DejaVu Sans", 11, FontWeight::Normal}, "dejavu.ttf");
    const FaceCopy bold(folder, {"Liberation Sans", 11, FontWeight::Bold}, "bold.ttf");
    const std::string bogus = folder.file("bogus.ttf");
    std::ofstream(bogus) << "not a font";
    for (const std::string& foreign : {dejaVu.path(), bold.path(), bogus}) {
        SCOPED_TRACE(foreign);
        gfx::FontPathCache(folder.file("fonts")).store({"Liberation Sans", false}, {foreign, 0});
        EXPECT_EQ(FontLibrary::create({.cacheFile = folder.file("fonts")})
                      ->open(gfx::dialogFontRequest())
                      ->fileName(),
                  installed);
        EXPECT_EQ(gfx::FontPathCache(folder.file("fonts")).lookup({"Liberation Sans", false}),
                  (gfx::FaceLocation{installed, 0}));
    }
    // And a cold start fills the cache for the next one, writing it at the
    // first moment nothing is drawn, not before.
    auto cold = FontLibrary::create({.cacheFile = folder.file("cold")});
    const std::string resolved = cold->open(gfx::systemFontRequest())->fileName();
    EXPECT_FALSE(fs::exists(folder.file("cold")));
    cold->trim();
    EXPECT_EQ(gfx::FontPathCache(folder.file("cold")).lookup({"liberation sans", true}),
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
        gfx::FontPathCache(cacheFile()).store({"liberation sans", false}, {m_face, 0});
    }
    std::string cacheFile() const { return m_folder.file("cache/fonts"); }
    static int pixelSize() { return gfx::dialogFontRequest().pixelSize; }
    std::string identity() const { return gfx::glyphCacheIdentity({m_face, 0}, pixelSize()); }
    std::string cachePath() const {
        return gfx::glyphCachePath(m_folder.file("cache/glyphs"), identity());
    }
    std::optional<gfx::CachedFace> read() const {
        return gfx::readGlyphCache(cachePath(), identity(), pixelSize());
    }
    std::shared_ptr<const gfx::Font> open() const {
        return FontLibrary::create({.cacheFile = cacheFile()})->open(gfx::dialogFontRequest());
    }
    static const gfx::FaceNames& faceNames() {
        static const gfx::FaceNames names{"Liberation Sans", false};
        return names;
    }
    // A cache file whose contents the face would not give, to tell it was
    // read: plausible values, but not the face's own.
    static gfx::CachedFace marked() {
        gfx::Glyph glyph;
        glyph.advance = 50;
        return {faceNames(), gfx::FontMetrics{1, 2, 3, 4}, {{U'A', glyph}}};
    }
    void write(const gfx::CachedFace& face) const {
        gfx::writeGlyphCache(cachePath(), identity(), face);
    }
    std::string fileContents() const {
        std::ifstream in(cachePath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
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
    std::optional<gfx::CachedFace> written = read();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->names, faceNames());
    EXPECT_EQ(written->metrics.averageWidth, freshMetrics.averageWidth);
    EXPECT_EQ(written->metrics.height, freshMetrics.height);
    ASSERT_EQ(written->glyphs.count(U'g'), 1u);
    EXPECT_EQ(
        std::string(written->glyphs[U'g'].coverage.begin(), written->glyphs[U'g'].coverage.end()),
        fresh);

    write(marked());
    {
        const auto font = open();
        EXPECT_EQ(font->metrics().averageWidth, 4);
        EXPECT_EQ(font->glyph(U'A').advance, 50);
        // A glyph the file lacks is rendered from the face and kept.
        EXPECT_GT(font->glyph(U'B').advance, 0);
    }
    written = read();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->glyphs.count(U'A') + written->glyphs.count(U'B'), 2u);
}

// At a moment when nothing is drawn, the glyphs rendered so far go to the
// glyph cache and the face is closed: a glyph drawn afterwards loads it again
// and comes out as from a face never closed.
TEST_F(GlyphCacheTest, TrimWritesTheRenderedGlyphsAndAGlyphAfterItLoadsTheFaceAgain) {
    auto library = FontLibrary::create({.cacheFile = cacheFile()});
    const auto font = library->open(gfx::dialogFontRequest());
    ASSERT_EQ(font->fileName(), m_face);
    const gfx::Glyph& before = font->glyph(U'A');
    EXPECT_FALSE(read());
    library->trim();
    std::optional<gfx::CachedFace> written = read();
    ASSERT_TRUE(written);
    ASSERT_EQ(written->glyphs.count(U'A'), 1u);
    EXPECT_EQ(written->glyphs[U'A'].coverage, before.coverage);

    const gfx::Glyph& after = font->glyph(U'g');
    const auto neverClosed = FontLibrary::create({.cacheFile = ""})->open(gfx::dialogFontRequest());
    EXPECT_GT(after.coverage.size(), 0u);
    EXPECT_EQ(after.coverage, neverClosed->glyph(U'g').coverage);
    EXPECT_EQ(after.advance, neverClosed->glyph(U'g').advance);
    library->trim();
    written = read();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->glyphs.count(U'A') + written->glyphs.count(U'g'), 2u);
}

TEST_F(GlyphCacheTest, StaleFileIsIgnored) {
    write(marked());
    fs::last_write_time(m_face, fs::last_write_time(m_face) + std::chrono::seconds(5));
    const auto font = open();
    EXPECT_EQ(font->metrics().averageWidth, 6);
    EXPECT_NE(font->glyph(U'A').advance, 50);
}

TEST_F(GlyphCacheTest, MalformedOrForeignFilesAreIgnored) {
    write(marked());
    const std::string good = fileContents();
    ASSERT_GT(good.size(), 40u);
    std::string badMagic = good;
    badMagic[0] ^= 0x20;
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"header cut", good.substr(0, 10)},
        {"identity cut", good.substr(0, 24 + identity().size() / 2)},
        {"glyph cut", good.substr(0, good.size() - 1)},
        {"trailing bytes", good + "x"},
        {"bad magic", badMagic},
    };
    for (const auto& [name, contents] : cases) {
        SCOPED_TRACE(name);
        std::ofstream(cachePath(), std::ios::binary | std::ios::trunc) << contents;
        EXPECT_FALSE(read());
        EXPECT_EQ(open()->metrics().averageWidth, 6);
    }
    // A file written for another face or size is not taken for this one.
    write(marked());
    EXPECT_FALSE(gfx::readGlyphCache(cachePath(), identity() + "x", pixelSize()));
    const std::string otherSize = gfx::glyphCacheIdentity({m_face, 0}, 12);
    EXPECT_NE(otherSize, identity());
    EXPECT_NE(gfx::glyphCachePath(m_folder.file("cache/glyphs"), otherSize), cachePath());
}

// One flipped bit anywhere in a well-formed file is found, and the file is
// written anew from the face when the font goes.
TEST_F(GlyphCacheTest, ADamagedFileIsFoundAndRewritten) {
    {
        const auto font = open();
        font->measure("Hello");
    }
    const std::string good = fileContents();
    ASSERT_TRUE(read());
    for (std::size_t at = 0; at < good.size(); at += 7) {
        SCOPED_TRACE(at);
        std::string damaged = good;
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (at % 8)));
        std::ofstream(cachePath(), std::ios::binary | std::ios::trunc) << damaged;
        ASSERT_FALSE(read());
    }
    {
        const auto font = open();
        EXPECT_EQ(font->metrics().averageWidth, 6);
        font->measure("Hello");
    }
    EXPECT_EQ(fileContents(), good) << "the damaged file was not rewritten";
}

// Files with a correct checksum but values no face gives at this size (as a
// file written by something else could hold) are refused as a whole.
TEST_F(GlyphCacheTest, ValuesNoFaceGivesAreRefused) {
    const int limit = gfx::glyphValueLimit(pixelSize());
    gfx::Glyph tall;
    tall.width = 1;
    tall.height = limit + 1;
    tall.coverage.assign(static_cast<std::size_t>(tall.height), 0xFF);
    const auto withGlyph = [](gfx::Glyph glyph) {
        gfx::CachedFace face = marked();
        face.glyphs[U'A'] = std::move(glyph);
        return face;
    };
    const auto withMetrics = [](gfx::FontMetrics metrics) {
        gfx::CachedFace face = marked();
        face.metrics = metrics;
        return face;
    };
    // Every letter present, with an average width that is not theirs.
    gfx::CachedFace letters = marked();
    for (char32_t c = U'A'; c <= U'z'; c = c == U'Z' ? U'a' : c + 1) {
        letters.glyphs[c].advance = 6;
    }
    letters.metrics.averageWidth = 2;
    const std::pair<const char*, gfx::CachedFace> cases[] = {
        {"advance past the limit", withGlyph({0, 0, 0, 0, limit + 1, {}})},
        {"negative advance", withGlyph({0, 0, 0, 0, -1, {}})},
        {"huge left bearing", withGlyph({-limit - 1, 0, 0, 0, 5, {}})},
        {"glyph taller than the limit", withGlyph(tall)},
        {"height not ascent plus descent", withMetrics({10, 3, 12, 6})},
        {"negative descent", withMetrics({10, -3, 7, 6})},
        {"huge average width", withMetrics({10, 3, 13, 1 << 30})},
        {"average width not the letters'", letters},
    };
    for (const auto& [name, face] : cases) {
        SCOPED_TRACE(name);
        write(face);
        EXPECT_FALSE(read());
        EXPECT_EQ(open()->metrics().averageWidth, 6);
    }
    letters.metrics.averageWidth = 6;
    write(letters);
    EXPECT_TRUE(read());
}

// A FIFO or a folder in place of either cache is passed over at once: the
// font comes from the face, and nothing waits for a writer.
TEST_F(GlyphCacheTest, NonRegularCacheFilesAreIgnored) {
    const std::string fonts = cacheFile();
    for (const std::string& path : {cachePath(), fonts}) {
        SCOPED_TRACE(path);
        fs::create_directories(fs::path(path).parent_path());
        fs::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        const auto font = open();
        EXPECT_EQ(font->metrics().averageWidth, 6);
        EXPECT_GT(font->glyph(U'A').advance, 0);
        fs::remove(path);
        gfx::FontPathCache(fonts).store({"liberation sans", false}, {m_face, 0});
    }
}

// Text far longer than any surface measures and draws without overflowing:
// four million full blocks at 1,024 px advance some 3 billion pixels.
TEST(Font, LongTextMeasuresAndDrawsWithinBounds) {
    const auto font = FontLibrary::instance().open({"MS Sans Serif", 1024, FontWeight::Normal});
    std::string text;
    for (int i = 0; i < 4'000'000; ++i)
        text += "\u2588";
    const int width = font->measure(text);
    EXPECT_GT(width, 1 << 23);
    EXPECT_LE(width, 1 << 24);
    gfx::Surface surface(40, 40, 0xFFFFFF);
    gfx::Painter painter(surface, {0, 0}, gfx::Region(surface.bounds()));
    const auto inked = [&surface] {
        return std::count_if(surface.data(), surface.data() + 40 * 40,
                             [](gfx::Color c) { return c != 0xFFFFFF; });
    };
    painter.drawText(surface.bounds(), text, *font, 0, gfx::TextAlign::Right,
                     gfx::TextVAlign::Center);
    EXPECT_GT(inked(), 0) << "the text's last glyphs reach the right edge";
    surface.fill(0xFFFFFF);
    painter.drawTextAt({-30000, 20}, text, *font, 0);
    EXPECT_GT(inked(), 0) << "glyphs pass over the surface";
}

// Trims `library` as the message loop does, each time its answer descriptor
// becomes readable, until it has none; whether a trim asked for a redraw.
bool trimOnceAnswered(FontLibrary& library) {
    bool redrawn = library.trim();
    for (int fd; (fd = library.answerDescriptor()) >= 0;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 10000) <= 0)
            break;
        redrawn = library.trim() || redrawn;
    }
    return redrawn;
}

// What a run of this test program in a process of its own printed.
struct OwnProcess {
    std::vector<std::string> faces;  // the lines it printed after "face: "
    std::string errors;              // all it wrote to standard error
    bool succeeded = false;
};

// Runs `test` alone in a new process of this program with `environment` set:
// fontconfig is set up once per process, and the look-up process is forked
// only from a process that runs one thread.
OwnProcess runAlone(const std::string& test, const std::string& environment) {
    OwnProcess result;
    std::string errorFile = (fs::temp_directory_path() / "tamsery-font-test-XXXXXX").string();
    const int errorFd = ::mkstemp(errorFile.data());
    if (errorFd < 0)
        return result;
    ::close(errorFd);
    const std::string command = environment + " /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=" + test + " 2>" + errorFile;
    std::FILE* child = ::popen(command.c_str(), "r");
    if (!child) {
        fs::remove(errorFile);
        return result;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, child)) {
        std::string line(buffer);
        if (line.rfind("face: ", 0) == 0)
            result.faces.push_back(line.substr(6, line.find_last_not_of('\n') - 5));
    }
    const int status = ::pclose(child);
    result.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream errors(errorFile);
    result.errors.assign(std::istreambuf_iterator<char>(errors), {});
    fs::remove(errorFile);
    return result;
}

// Requests that take each path of a lookup: the classic faces, an installed
// face asked by name, and a face that is not installed at either weight.
const std::vector<FontRequest>& lookAheadRequests() {
    static const std::vector<FontRequest> requests = {
        gfx::dialogFontRequest(),
        gfx::systemFontRequest(),
        {"DejaVu Sans", 11, FontWeight::Normal},
        {"No Such Face Anywhere", 11, FontWeight::Bold},
        {"No Such Face Anywhere", 11, FontWeight::Normal},
    };
    return requests;
}
// Opened after the look-ahead without having been asked ahead: fontconfig
// is set up again in the opening thread.
const FontRequest notAskedAhead{"DejaVu Sans", 11, FontWeight::Bold};

// What a run of FacesLookedUpAheadAreTheOnesFoundWhenOpened printed: the
// faces first drawn, whether the library's trim asked for a redraw, and the
// faces opened after it.
struct LookAheadRun {
    bool succeeded = false;
    std::string errors;
    std::vector<std::string> first;
    std::string redrawn;
    std::vector<std::string> faces;
};
LookAheadRun lookAheadRun(const std::string& test, const std::string& environment) {
    const OwnProcess run = runAlone(test, environment);
    LookAheadRun result{run.succeeded, run.errors, {}, {}, {}};
    for (const std::string& face : run.faces) {
        if (face.starts_with("first "))
            result.first.push_back(face.substr(6));
        else if (face.starts_with("redrawn "))
            result.redrawn = face.substr(8);
        else
            result.faces.push_back(face);
    }
    return result;
}

// Faces looked up ahead in a process of their own are the ones a lookup when
// the font is opened finds, and without a fontconfig configuration the known
// face files serve, with nothing said on standard error either way. Before
// fontconfig has answered, a prepared face is drawn from the known file of
// its family; where the configuration names another, the library's trim
// says to draw again and the font is fontconfig's from then on. The
// look-ahead runs in a new process, which prints the faces it opened.
TEST(Font, FacesLookedUpAheadAreTheOnesFoundWhenOpened) {
    if (std::getenv("TAMSERY_TEST_LOOK_AHEAD")) {
        const char* cache = std::getenv("TAMSERY_TEST_CACHE");
        auto library = FontLibrary::create({.cacheFile = cache ? cache : ""});
        library->prepare(lookAheadRequests());
        for (const FontRequest& request : lookAheadRequests())
            std::printf("face: first %s\n", library->open(request)->fileName().c_str());
        std::printf("face: redrawn %d\n", trimOnceAnswered(*library) ? 1 : 0);
        for (const FontRequest& request : lookAheadRequests())
            std::printf("face: %s\n", library->open(request)->fileName().c_str());
        std::printf("face: %s\n", library->open(notAskedAhead)->fileName().c_str());
        return;
    }
    std::vector<std::string> opened;
    auto library = FontLibrary::create({.cacheFile = ""});
    for (const FontRequest& request : lookAheadRequests())
        opened.push_back(library->open(request)->fileName());
    opened.push_back(library->open(notAskedAhead)->fileName());
    const std::string test = "Font.FacesLookedUpAheadAreTheOnesFoundWhenOpened";
    const LookAheadRun ahead = lookAheadRun(test, "TAMSERY_TEST_LOOK_AHEAD=1");
    EXPECT_TRUE(ahead.succeeded);
    EXPECT_EQ(ahead.errors, "");
    EXPECT_EQ(ahead.faces, opened);
    // This system's configuration names the known files: nothing is drawn again.
    EXPECT_EQ(ahead.first, std::vector(opened.begin(), opened.end() - 1));
    EXPECT_EQ(ahead.redrawn, "0");

    const LookAheadRun known =
        lookAheadRun(test, "TAMSERY_TEST_LOOK_AHEAD=1 FONTCONFIG_FILE=/nonexistent/fonts.conf");
    EXPECT_TRUE(known.succeeded);
    EXPECT_EQ(known.errors, "");
    EXPECT_EQ(known.redrawn, "0");
    ASSERT_EQ(known.faces.size(), lookAheadRequests().size() + 1);
    for (std::size_t i : {0, 4})
        EXPECT_TRUE(endsWith(known.faces[i], "LiberationSans-Regular.ttf")) << known.faces[i];
    for (std::size_t i : {1, 3})
        EXPECT_TRUE(endsWith(known.faces[i], "LiberationSans-Bold.ttf")) << known.faces[i];
    EXPECT_TRUE(endsWith(known.faces[2], "DejaVuSans.ttf")) << known.faces[2];
    EXPECT_TRUE(endsWith(known.faces[5], "DejaVuSans-Bold.ttf")) << known.faces[5];

    // The user's configuration decides: one that hides Liberation gets DejaVu
    // for every request once it has answered, though the known Liberation
    // files were drawn first.
    ScratchFolder folder;
    std::ofstream(folder.file("fonts.conf"))
        << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
           "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
           "  <selectfont><rejectfont><glob>*/Liberation*</glob></rejectfont></selectfont>\n"
           "</fontconfig>\n";
    const LookAheadRun hidden = lookAheadRun(
        test, "TAMSERY_TEST_LOOK_AHEAD=1 FONTCONFIG_FILE=" + folder.file("fonts.conf"));
    EXPECT_TRUE(hidden.succeeded);
    EXPECT_EQ(hidden.errors, "");
    ASSERT_EQ(hidden.first.size(), lookAheadRequests().size());
    for (std::size_t i : {0, 1, 3, 4})
        EXPECT_TRUE(hidden.first[i].find("LiberationSans-") != std::string::npos)
            << hidden.first[i];
    EXPECT_EQ(hidden.redrawn, "1");
    ASSERT_EQ(hidden.faces.size(), lookAheadRequests().size() + 1);
    for (std::size_t i : {0, 2, 4})
        EXPECT_TRUE(endsWith(hidden.faces[i], "DejaVuSans.ttf")) << hidden.faces[i];
    for (std::size_t i : {1, 3, 5})
        EXPECT_TRUE(endsWith(hidden.faces[i], "DejaVuSans-Bold.ttf")) << hidden.faces[i];

    // Once a start under it has remembered DejaVu, the next draws DejaVu at
    // once: the cache's later family goes before the known Liberation files.
    const std::string remembered =
        "TAMSERY_TEST_LOOK_AHEAD=1 TAMSERY_TEST_CACHE=" + folder.file("fonts") +
        " FONTCONFIG_FILE=" + folder.file("fonts.conf");
    EXPECT_EQ(lookAheadRun(test, remembered).faces, hidden.faces);
    const LookAheadRun again = lookAheadRun(test, remembered);
    EXPECT_TRUE(again.succeeded);
    EXPECT_EQ(again.errors, "");
    EXPECT_EQ(again.redrawn, "0");
    EXPECT_EQ(again.faces, hidden.faces);
    ASSERT_EQ(again.first.size(), lookAheadRequests().size());
    for (std::size_t i : {0, 1, 3, 4})
        EXPECT_TRUE(again.first[i].find("DejaVuSans") != std::string::npos) << again.first[i];
}

// A face looked up ahead but not opened before the first moment nothing is
// drawn is remembered then, so that the next start finds every face in the
// cache: with nothing in it before, and when it knew the face that was
// opened.
TEST(Font, FacesLookedUpAheadAreRememberedEvenIfNotOpened) {
    if (const char* cache = std::getenv("TAMSERY_TEST_REMEMBER")) {
        auto library = FontLibrary::create({.cacheFile = cache});
        library->prepare({gfx::dialogFontRequest(), gfx::systemFontRequest()});
        library->open(gfx::dialogFontRequest());
        library->trim();
        return;
    }
    auto library = FontLibrary::create({.cacheFile = ""});
    const gfx::FaceLocation regular{library->open(gfx::dialogFontRequest())->fileName(), 0};
    const gfx::FaceLocation bold{library->open(gfx::systemFontRequest())->fileName(), 0};
    for (const bool regularKnown : {false, true}) {
        SCOPED_TRACE(regularKnown ? "the cache knows the regular face" : "an empty cache");
        ScratchFolder folder;
        if (regularKnown)
            gfx::FontPathCache(folder.file("fonts")).store({"Liberation Sans", false}, regular);
        const OwnProcess run = runAlone("Font.FacesLookedUpAheadAreRememberedEvenIfNotOpened",
                                        "TAMSERY_TEST_REMEMBER=" + folder.file("fonts"));
        EXPECT_TRUE(run.succeeded);
        EXPECT_EQ(run.errors, "");
        gfx::FontPathCache written(folder.file("fonts"));
        EXPECT_EQ(written.lookup({"Liberation Sans", false}), regular);
        EXPECT_EQ(written.lookup({"Liberation Sans", true}), bold);
    }
}

// Without a fontconfig configuration the known face files are used, and
// fontconfig says nothing.
TEST(Font, WithoutAFontconfigConfigurationTheKnownFacesServeQuietly) {
    if (std::getenv("TAMSERY_TEST_NO_FONTCONFIG")) {
        auto library = FontLibrary::create({.cacheFile = ""});
        EXPECT_TRUE(endsWith(library->open(gfx::dialogFontRequest())->fileName(),
                             "LiberationSans-Regular.ttf"));
        EXPECT_TRUE(endsWith(library->open(gfx::systemFontRequest())->fileName(),
                             "LiberationSans-Bold.ttf"));
        return;
    }
    const OwnProcess run =
        runAlone("Font.WithoutAFontconfigConfigurationTheKnownFacesServeQuietly",
                 "TAMSERY_TEST_NO_FONTCONFIG=1 FONTCONFIG_FILE=/nonexistent/fonts.conf");
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(run.succeeded) << "the run without fontconfig failed";
}

// The entries of /proc/self/fd: the descriptors this process holds.
long openDescriptors() {
    const fs::directory_iterator entries("/proc/self/fd");
    return std::distance(fs::begin(entries), fs::end(entries));
}

// The classic faces a start-up prepares.
const std::vector<FontRequest>& startupRequests() {
    static const std::vector<FontRequest> requests = {
        gfx::dialogFontRequest(),
        gfx::systemFontRequest(),
        {gfx::dialogFontRequest().face, gfx::dialogFontRequest().pixelSize, FontWeight::Bold},
    };
    return requests;
}

// Prints each start-up face as "face: FILE HEIGHT AVERAGE-WIDTH", as the
// library of a run with an empty cache at `cacheFile` opens them, and again
// after the library's trim.
void printStartupFaces(const std::string& cacheFile, void (*hook)() = nullptr,
                       void (*guessedHook)() = nullptr) {
    auto library = FontLibrary::create(
        {.cacheFile = cacheFile, .lookUpProcessHook = hook, .lookUpGuessedHook = guessedHook});
    library->prepare(startupRequests());
    for (const bool trimmed : {false, true}) {
        if (trimmed)
            trimOnceAnswered(*library);
        for (const FontRequest& request : startupRequests()) {
            const auto font = library->open(request);
            std::printf("face: %s %d %d\n", font->fileName().c_str(), font->metrics().height,
                        font->metrics().averageWidth);
        }
    }
}

// The faces printStartupFaces prints, from a library in this process that
// never asks for a look-up process.
std::vector<std::string> startupFacesHere() {
    auto library = FontLibrary::create({.cacheFile = ""});
    std::vector<std::string> faces;
    for (const FontRequest& request : startupRequests()) {
        const auto font = library->open(request);
        faces.push_back(font->fileName() + " " + std::to_string(font->metrics().height) + " " +
                        std::to_string(font->metrics().averageWidth));
    }
    return faces;
}

// A start with an empty cache has its faces looked up and rendered in a
// process of its own: the fonts are the ones found here, the glyph cache that
// process wrote holds printable ASCII of each face as this process renders
// it, and once the library has been trimmed (after that process ended) no
// child process or descriptor is left. A cache that cannot be written changes
// none of it, and nothing is said either way.
TEST(Font, FacesOfAColdStartAreLookedUpAndRenderedInAProcessOfTheirOwn) {
    if (const char* cache = std::getenv("TAMSERY_TEST_LOOK_UP")) {
        const long before = openDescriptors();
        {
            auto library = FontLibrary::create({.cacheFile = cache});
            library->prepare(startupRequests());
            for (const FontRequest& request : startupRequests())
                std::printf("face: %s\n", library->open(request)->fileName().c_str());
            // Waits for the look-up process to end without reaping it.
            siginfo_t ended{};
            const bool waited = ::waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT) == 0;
            library->trim();
            const bool reaped =
                ::waitid(P_ALL, 0, &ended, WEXITED | WNOHANG) < 0 && errno == ECHILD;
            std::printf("face: reaped by trim %d\n", waited && reaped);
        }
        std::printf("face: descriptors left %ld\n", openDescriptors() - before);
        return;
    }
    auto here = FontLibrary::create({.cacheFile = ""});
    std::vector<std::string> expected;
    for (const FontRequest& request : startupRequests())
        expected.push_back(here->open(request)->fileName());
    expected.push_back("reaped by trim 1");
    expected.push_back("descriptors left 0");
    const std::string test = "Font.FacesOfAColdStartAreLookedUpAndRenderedInAProcessOfTheirOwn";
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "a cache that can be written" : "a cache under a regular file");
        ScratchFolder folder;
        std::ofstream(folder.file("file")) << "not a folder";
        const std::string cacheFile =
            writable ? folder.file("cache/fonts") : folder.file("file/cache/fonts");
        const OwnProcess run = runAlone(test, "TAMSERY_TEST_LOOK_UP=" + cacheFile);
        EXPECT_TRUE(run.succeeded);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.faces, expected);
        if (!writable)
            continue;
        for (const FontRequest& request : startupRequests()) {
            const auto font = here->open(request);
            const std::string identity =
                gfx::glyphCacheIdentity({font->fileName(), 0}, request.pixelSize);
            const std::optional<gfx::CachedFace> cached =
                gfx::readGlyphCache(gfx::glyphCachePath(folder.file("cache/glyphs"), identity),
                                    identity, request.pixelSize);
            ASSERT_TRUE(cached) << font->fileName() << " at " << request.pixelSize;
            EXPECT_EQ(cached->metrics.averageWidth, font->metrics().averageWidth);
            for (char32_t c = 0x20; c <= 0x7e; ++c) {
                const auto glyph = cached->glyphs.find(c);
                ASSERT_NE(glyph, cached->glyphs.end()) << "U+" << std::hex << unsigned(c);
                EXPECT_EQ(glyph->second.coverage, font->glyph(c).coverage);
                EXPECT_EQ(glyph->second.advance, font->glyph(c).advance);
            }
        }
    }
}

// A look-up process that dies or exits without answering, at its start or
// once it has sent its guesses, is said on standard error, and the faces are
// looked up in the library's own process instead: the same faces, at the
// same metrics, before the library's trim and after it.
TEST(Font, AFailedLookUpProcessIsSaidAndTheFacesAreFoundHere) {
    if (const char* how = std::getenv("TAMSERY_TEST_FAILED_LOOK_UP")) {
        void (*const exits)() = [] { ::_exit(3); };
        void (*const dies)() = [] { ::raise(SIGKILL); };
        const std::string failure = how;
        void (*const hook)() = failure.starts_with("exits") ? exits : dies;
        if (failure.ends_with("guessing"))
            printStartupFaces(std::getenv("TAMSERY_TEST_CACHE"), nullptr, hook);
        else
            printStartupFaces(std::getenv("TAMSERY_TEST_CACHE"), hook);
        return;
    }
    const std::vector<std::string> here = startupFacesHere();
    std::vector<std::string> expected = here;
    expected.insert(expected.end(), here.begin(), here.end());
    const struct {
        const char* how;
        const char* said;
    } cases[] = {
        {"exits",
         "tamsery: the font look-up process gave no answer (exit status 3); looking fonts up in "
         "this process\n"},
        {"dies",
         "tamsery: the font look-up process was killed by signal 9; looking fonts up in this "
         "process\n"},
        {"exits-after-guessing",
         "tamsery: the font look-up process gave no answer (exit status 3); looking fonts up in "
         "this process\n"},
        {"dies-after-guessing",
         "tamsery: the font look-up process was killed by signal 9; looking fonts up in this "
         "process\n"},
    };
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.how);
        ScratchFolder folder;
        const OwnProcess run = runAlone("Font.AFailedLookUpProcessIsSaidAndTheFacesAreFoundHere",
                                        std::string("TAMSERY_TEST_FAILED_LOOK_UP=") + failure.how +
                                            " TAMSERY_TEST_CACHE=" + folder.file("cache/fonts"));
        EXPECT_TRUE(run.succeeded);
        EXPECT_EQ(run.errors, failure.said);
        EXPECT_EQ(run.faces, expected);
    }
}

}  // namespace
