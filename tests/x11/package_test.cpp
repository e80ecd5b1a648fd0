// The Debian packages as a user and a distribution get them: made by cpack
// from this build, checked by the distribution's own tools (lintian,
// appstreamcli, desktop-file-validate, man), unpacked into a scratch root,
// their files, dependencies, icons and binary checked, and the installed
// binary started on its own Xvfb.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/gfx/app_icon.h"
#include "platform/gfx/png.h"
#include "tests/support/x11/observer.h"
#include "tests/support/x11/x_server.h"

namespace {

using namespace x11test;
namespace fs = std::filesystem;

// Packing runs the build's install step, which first brings the build up to
// date: generous, but bounded. lintian reads both packages whole.
constexpr std::chrono::minutes packLimit{5};
constexpr std::chrono::minutes lintianLimit{3};

// A file that can't be opened yields an empty string rather than an error, so a missing file shows
// up as failed text checks in the caller.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Strips newlines and spaces from the end only. The line breaks inside a multi-line field survive,
// and the Description check counts them.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Plain substring search, with no pattern characters. Callers put "\n" at the ends of the part to
// pin it to a whole line.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The package and its debug-symbol package, both unpacked into one scratch
// root, once for the whole suite.
class PackageTest : public ::testing::Test {
  protected:
    // Runs once, before the first test. Each early return leaves s_root empty, and SetUp() turns
    // that into a failure that prints s_log.
    static void SetUpTestSuite() {
        // A writable array, not a pointer to a literal: mkdtemp replaces the X's in place with the
        // name it chose.
        char directory[] = "/tmp/tamsery-package-XXXXXX";
        if (!mkdtemp(directory))
            return;
        // Set only once the directory exists, so the teardown removes nothing that wasn't created
        // here.
        s_scratch = directory;
        std::string output;
        int status = run({TAMSERY_CPACK, "-G", "DEB", "--config",
                          TAMSERY_BUILD_DIR "/CPackConfig.cmake", "-B", s_scratch + "/out"},
                         "", &output, packLimit);
        s_log = output;
        for (const fs::directory_entry& entry : fs::directory_iterator(s_scratch + "/out")) {
            // extension() starts at the last dot, so the dots of a version number don't matter,
            // and ".deb" and ".ddeb" can't be taken for each other.
            if (entry.path().extension() == ".deb")
                s_package = entry.path();
            if (entry.path().extension() == ".ddeb")
                s_debugPackage = entry.path();
        }
        // A missing debug-symbol package is let through here, so that the tests that don't need it
        // still run; the lintian test insists on it.
        if (status != 0 || s_package.empty())
            return;
        s_root = s_scratch + "/root";
        // Both go into the same root, as on a machine with both installed. The symbol test relies
        // on this to find the debug file through installed().
        for (const fs::path& package : {s_package, s_debugPackage}) {
            if (!package.empty() &&
                run({"dpkg-deb", "-x", package.string(), s_root.string()}, "", &output) != 0) {
                s_log += output;
                // Marks the half-unpacked root as unusable. With the path left in place, the tests
                // would run against an incomplete tree.
                s_root.clear();
                return;
            }
        }
    }

    static void TearDownTestSuite() {
        if (s_keep)
            std::fprintf(stderr, "packages and their unpacked root kept in %s\n",
                         s_scratch.c_str());
        else if (!s_scratch.empty())
            fs::remove_all(s_scratch);
    }

    // A fatal failure here makes gtest skip the test body but still call TearDown(), so a failed
    // packing also keeps the scratch directory.
    void SetUp() override { ASSERT_FALSE(s_root.empty()) << "no package was made:\n" << s_log; }
    // HasFailure() covers just the current test, while s_keep is static: one failing test keeps
    // the directory for the whole suite, whatever later tests do.
    void TearDown() override {
        if (HasFailure())
            s_keep = true;
    }

    // The path must be relative. Joining an absolute one would discard s_root, and the test would
    // look at the host's own /usr instead.
    static fs::path installed(const std::string& path) { return s_root / path; }
    // The trailing newline is removed so that values can be compared with each other and spliced
    // into longer strings, such as the version inside "tamsery (= 1.2)".
    static std::string field(const fs::path& package, const std::string& name) {
        std::string value;
        run({"dpkg-deb", "-f", package.string(), name}, "", &value);
        return trimmed(value);
    }

    // Static because gtest builds a new fixture object for each test, while the packages are made
    // once and shared.
    static inline std::string s_scratch;
    static inline std::string s_log;
    static inline fs::path s_package;
    static inline fs::path s_debugPackage;
    // Non-empty only if packing succeeded and the packages found were unpacked; SetUp() tests
    // exactly this.
    static inline fs::path s_root;
    static inline bool s_keep = false;
};

TEST_F(PackageTest, InstallsTheBinaryTheDesktopFilesTheManualAndTheDocumentation) {
    fs::path binary = installed("usr/bin/tamsery");
    ASSERT_TRUE(fs::is_regular_file(binary));
    EXPECT_EQ(access(binary.c_str(), X_OK), 0) << "executable";
    for (const char* path :
         {"usr/share/applications/tamsery.desktop",
          "usr/share/metainfo/org.tamsery.tamsery.metainfo.xml",
          "usr/share/icons/hicolor/scalable/apps/tamsery.svg", "usr/share/man/man1/tamsery.1.gz",
          "usr/share/doc/tamsery/copyright", "usr/share/doc/tamsery/changelog.gz"})
        EXPECT_TRUE(fs::is_regular_file(installed(path))) << path;
}

// Every size a desktop asks for, made by the build from the drawing the
// program shows in its caption and gives the window manager.
TEST_F(PackageTest, IconsAtEverySizeAreTheProgramsOwnIcon) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        std::string name = std::to_string(size) + "x" + std::to_string(size);
        SCOPED_TRACE(name);
        fs::path path = installed("usr/share/icons/hicolor/" + name + "/apps/tamsery.png");
        std::string error;
        std::optional<gfx::Surface> image = gfx::readPng(path.string(), &error);
        ASSERT_TRUE(image) << path << ": " << error;
        ASSERT_EQ(image->width(), size);
        ASSERT_EQ(image->height(), size);
        const gfx::Icon icon = gfx::defaultApplicationIcon(size);
        // icon.pixel() carries alpha in its top byte, which the mask drops: 0xFF000080 is compared
        // as 0x000080. Transparency itself isn't checked here.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                ASSERT_EQ(image->pixel(x, y), icon.pixel(x, y) & 0xFFFFFFu) << x << "," << y;
    }
}

// The scalable picture, rendered by the desktop's own SVG renderer over a
// colour the icon does not use, is the drawing pixel for pixel, transparent
// where it is, at its own grid and at a quarter of it.
TEST_F(PackageTest, TheScalableIconRendersAsTheDrawing) {
    const fs::path svg = installed("usr/share/icons/hicolor/scalable/apps/tamsery.svg");
    // Must stay the same colour as the "#FF00FF" given to rsvg-convert below, since transparent
    // pixels are expected to show it.
    constexpr gfx::Color backdrop = 0xFF00FF;
    for (int size : {256, 64}) {
        SCOPED_TRACE(size);
        const std::string png = s_scratch + "/svg-" + std::to_string(size) + ".png";
        std::string output;
        ASSERT_EQ(run({"rsvg-convert", "-w", std::to_string(size), "-h", std::to_string(size), "-b",
                       "#FF00FF", "-o", png, svg.string()},
                      "", &output),
                  0)
            << output;
        std::optional<gfx::Surface> image = gfx::readPng(png);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width(), size);
        const gfx::Icon icon = gfx::defaultApplicationIcon(size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Alpha 0 expects the backdrop, any other alpha the icon's plain colour with no
                // blending. The comparison therefore presumes pixels that are either fully
                // transparent or fully opaque.
                const std::uint32_t argb = icon.pixel(x, y);
                ASSERT_EQ(image->pixel(x, y), (argb >> 24) ? (argb & 0xFFFFFFu) : backdrop)
                    << x << "," << y;
            }
    }
}

TEST_F(PackageTest, LintianFindsNoErrorOrWarningInEitherPackage) {
    ASSERT_FALSE(s_debugPackage.empty()) << "no debug-symbol package in\n" << s_log;
    std::string output;
    // --pedantic makes lintian print its finest tags as well, but --fail-on limits the failing
    // exit status to errors and warnings.
    int status = run({"lintian", "--allow-root", "--fail-on", "error,warning", "--pedantic",
                      s_package.string(), s_debugPackage.string()},
                     "", &output, lintianLimit);
    EXPECT_EQ(status, 0) << output;
    // Every tag lintian prints starts "E: ", "W: ", "I: ", "P: " or "X: ".
    EXPECT_FALSE(std::regex_search(output, std::regex("(^|\n)[EW]: "))) << output;
}

TEST_F(PackageTest, ControlFieldsNameARealMaintainerAndDescribeThePackage) {
    const std::string maintainer = field(s_package, "Maintainer");
    // regex_match must cover the whole field: a name, a space, and a bracketed address whose host
    // ends in a dot and lower-case letters. A bare machine name without a dot fails.
    EXPECT_TRUE(std::regex_match(maintainer, std::regex("[^<>]+ <[^@<>]+@[^@<>]+\\.[a-z]+>")))
        << maintainer;
    // Needed besides the pattern, which a host such as localhost.localdomain would satisfy.
    EXPECT_FALSE(contains(maintainer, "localhost")) << maintainer;
    EXPECT_EQ(field(s_debugPackage, "Maintainer"), maintainer);
    const std::string description = field(s_package, "Description");
    // The final newline is already trimmed, so more than two breaks means at least four lines: the
    // synopsis and three lines of long description.
    EXPECT_GT(std::count(description.begin(), description.end(), '\n'), 2) << description;
    EXPECT_EQ(field(s_debugPackage, "Depends"), "tamsery (= " + field(s_package, "Version") + ")");
}

TEST_F(PackageTest, TheBinaryIsStrippedHardenedAndItsSymbolsAreInTheDebugPackage) {
    const std::string binary = installed("usr/bin/tamsery").string();
    std::string sections;
    ASSERT_EQ(run({"readelf", "-S", "-W", binary}, "", &sections), 0) << sections;
    EXPECT_FALSE(contains(sections, ".debug_info")) << "stripped";
    // The spaces keep the match to this exact section name. The dynamic symbol table, .dynsym,
    // stays in a stripped binary because the loader needs it.
    EXPECT_FALSE(contains(sections, " .symtab ")) << "stripped";
    EXPECT_TRUE(contains(sections, ".gnu_debuglink"));

    std::string notes;
    ASSERT_EQ(run({"readelf", "-n", binary}, "", &notes), 0);
    std::smatch id;
    // Split after two hex digits, the layout debuggers search: build ID abcdef12 is looked up as
    // ab/cdef12.debug.
    ASSERT_TRUE(std::regex_search(notes, id, std::regex("Build ID: ([0-9a-f]{2})([0-9a-f]+)")))
        << notes;
    const fs::path debug =
        installed("usr/lib/debug/.build-id/" + id[1].str() + "/" + id[2].str() + ".debug");
    ASSERT_TRUE(fs::is_regular_file(debug)) << debug;
    std::string debugSections;
    ASSERT_EQ(run({"readelf", "-S", "-W", debug.string()}, "", &debugSections), 0);
    EXPECT_TRUE(contains(debugSections, ".debug_info"));
    // is_symlink() examines the link itself and doesn't follow it, so this holds whether or not
    // the target resolves.
    EXPECT_TRUE(fs::is_symlink(installed("usr/share/doc/tamsery-dbgsym")));

    // Placed after the stripping checks so that they run in every configuration; GTEST_SKIP()
    // returns from the test here.
    if (!TAMSERY_HARDENED)
        GTEST_SKIP() << "configured without hardening (TAMSERY_HARDEN=OFF)";
    // PIE, RELRO bound at start-up, stack protector, checked C library calls.
    std::string header, dynamic, program, symbols;
    run({"readelf", "-h", binary}, "", &header);
    run({"readelf", "-d", binary}, "", &dynamic);
    run({"readelf", "-l", "-W", binary}, "", &program);
    run({"readelf", "--dyn-syms", "-W", binary}, "", &symbols);
    // Shared libraries have type DYN too; readelf's words in brackets tell the two apart.
    EXPECT_TRUE(contains(header, "DYN (Position-Independent Executable file)")) << header;
    // Goes together with GNU_RELRO: with every symbol bound at start-up, the loader can make the
    // whole offset table read-only. RELRO alone leaves the lazily bound part writable.
    EXPECT_TRUE(contains(dynamic, "BIND_NOW")) << dynamic;
    EXPECT_TRUE(contains(program, "GNU_RELRO")) << program;
    EXPECT_TRUE(contains(symbols, "__stack_chk_fail")) << symbols;
    if (TAMSERY_FORTIFIED) {
        // Matches imports such as __memcpy_chk@. __stack_chk_fail@ doesn't match, because "_chk"
        // must stand directly before the "@", so the stack protector can't satisfy this check.
        EXPECT_TRUE(std::regex_search(symbols, std::regex("__[a-z]+_chk@"))) << symbols;
    }
}

TEST_F(PackageTest, DesktopEntryValidatesAndMatchesTheWindows) {
    fs::path entry = installed("usr/share/applications/tamsery.desktop");
    std::string output;
    EXPECT_EQ(run({"desktop-file-validate", entry.string()}, "", &output), 0) << output;
    EXPECT_EQ(output, "") << "no hint or warning either";
    // Most of the parts below carry a newline at both ends and so demand the exact line:
    // "Exec=tamsery %f" would fail. "Keywords=" has none at its end and accepts any value.
    std::string text = readText(entry);
    // The window class is what docks match the running windows with.
    for (const char* line : {"\nExec=tamsery\n", "\nIcon=tamsery\n", "\nStartupNotify=true\n",
                             "\nStartupWMClass=Tamsery\n", "\nType=Application\n", "\nKeywords="})
        EXPECT_TRUE(contains(text, line)) << line << " in\n" << text;
}

TEST_F(PackageTest, MetainfoValidatesAndDescribesThisPackage) {
    fs::path metainfo = installed("usr/share/metainfo/org.tamsery.tamsery.metainfo.xml");
    std::string output;
    // --no-net keeps the validator from fetching the links in the file, so the result doesn't
    // depend on a connection.
    EXPECT_EQ(
        run({"appstreamcli", "validate", "--no-net", "--pedantic", metainfo.string()}, "", &output),
        0)
        << output;
    // The release entry is compared with the package's Version field, so the two must be raised
    // together. The closing quote in that part stops 1.2 from matching 1.20.
    const std::string text = readText(metainfo);
    // What software centres match with the package's own files.
    for (const std::string& part :
         {std::string("<id>org.tamsery.tamsery</id>"),
          std::string("<launchable type=\"desktop-id\">tamsery.desktop</launchable>"),
          std::string("<binary>tamsery</binary>"), std::string("<content_rating"),
          std::string("/docs/images/main-window.png</image>"),
          "<release version=\"" + field(s_package, "Version") + "\""})
        EXPECT_TRUE(contains(text, part)) << part << " in\n" << text;
}

// The page renders without a warning from man or groff, and documents every
// option that --help lists.
TEST_F(PackageTest, TheManualPageRendersAndDocumentsEveryOption) {
    std::string page;
    // The fixed width and locale make the rendered text independent of the caller's terminal and
    // language, as the heading and word searches below require.
    ASSERT_EQ(run({"env", "MANWIDTH=80", "LC_ALL=C.UTF-8", "man", "--warnings", "-l",
                   installed("usr/share/man/man1/tamsery.1.gz").string()},
                  "", &page),
              0)
        << page;
    // Searches the rendered page too, so the manual's own text can't use the lower-case word
    // "warning".
    EXPECT_FALSE(contains(page, "warning")) << page;
    for (const char* heading :
         {"NAME", "SYNOPSIS", "OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS"})
        EXPECT_TRUE(contains(page, std::string("\n") + heading + "\n")) << heading;
    for (const char* topic : {"AFX.INI", "AFX_DEBUG_OUTPUT", "DebugOutput", "XDG_CACHE_HOME"})
        EXPECT_TRUE(contains(page, topic)) << topic;

    std::string help;
    ASSERT_EQ(run({installed("usr/bin/tamsery").string(), "--help"}, "", &help), 0) << help;
    // Stops at the first character that isn't a lower-case letter: of an option like --some-thing
    // only "--some" is looked up in the page.
    const std::regex optionName("--[a-z]+");
    int options = 0;
    for (auto option = std::sregex_iterator(help.begin(), help.end(), optionName);
         option != std::sregex_iterator(); ++option, ++options)
        EXPECT_TRUE(contains(page, option->str())) << option->str() << " of --help";
    // Without a minimum, a help text with no options would pass the loop unchecked. Occurrences
    // are counted, so an option mentioned twice counts twice.
    EXPECT_GE(options, 4) << help;
}

TEST_F(PackageTest, DependenciesComeFromTheBinaryAndAreInstalledOnThisMachine) {
    const std::string depends = field(s_package, "Depends");
    // The shared libraries from the scan of the binary (none of them linked
    // in statically); the keyboard library, loaded at run time, named by hand.
    for (const char* library :
         {"libc6", "libfreetype6", "libfontconfig1", "libxcb1", "libxkbcommon-x11-0"})
        EXPECT_TRUE(contains(depends, library)) << library << " in " << depends;
    // The accessibility bridge's D-Bus library, also loaded at run time.
    EXPECT_TRUE(contains(field(s_package, "Recommends"), "libsystemd0"));
    // "a (>= 1), b | c": each group needs one of its packages installed.
    std::stringstream groups(depends);
    std::string group;
    // For "a (>= 1), b | c" this yields "a (>= 1)" and " b | c"; the inner loop splits the second
    // into " b " and " c".
    while (std::getline(groups, group, ',')) {
        bool satisfied = false;
        std::stringstream alternatives(group);
        std::string alternative;
        // One installed alternative is enough, so the loop ends at the first hit.
        while (!satisfied && std::getline(alternatives, alternative, '|')) {
            std::stringstream words(alternative);
            std::string name;
            // Reading one word skips the leading space and drops the version: "a (>= 1)" gives
            // "a". The required version isn't compared.
            words >> name;
            std::string status;
            // The exit status alone isn't enough: dpkg-query also succeeds for a removed package
            // whose configuration files remain, but then reports "deinstall ok config-files".
            satisfied = run({"dpkg-query", "-W", "-f=${Status}", name}, "", &status) == 0 &&
                        contains(status, "install ok installed");
        }
        EXPECT_TRUE(satisfied) << group;
    }
}

TEST_F(PackageTest, InstalledBinaryShowsItsFrameAndEndsCleanly) {
    // Declared before the observer and the program, and so destroyed after both: the server
    // outlives its clients.
    XServer server;
    ASSERT_TRUE(server.ok());
    Observer observer(server.display());
    ChildProcess app({installed("usr/bin/tamsery").string()}, server.display(),
                     server.logDirectory() + "/tamsery.log");
    xcb_window_t frame = 0;
    ASSERT_TRUE(observer.waitFor([&] {
        // The window can be listed before it is mapped, or have no info to give; both return false
        // and the wait goes on. The frame is used only after a viewable one was found.
        std::vector<xcb_window_t> found = observer.clients("Tamsery");
        if (found.empty())
            return false;
        std::optional<WindowInfo> info = observer.info(found[0]);
        frame = found[0];
        return info && info->viewable;
    })) << "the frame window";
    // WM_CLASS holds two strings, each ending in a null. The explicit length, 16 = 2 x (7 + 1), is
    // needed because building from the literal alone would stop at the first null.
    EXPECT_EQ(observer.text(frame, "WM_CLASS"), std::string("tamsery\0Tamsery\0", 16));
    // Asks the program to close as a window manager does, so the exit status checked next comes
    // from its own shutdown and not from a signal.
    observer.sendProtocol(frame, "WM_DELETE_WINDOW");
    EXPECT_EQ(app.wait(waitLimit), 0);
    if (HasFailure())
        server.keepLogs();
}

}  // namespace
