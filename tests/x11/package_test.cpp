// The Debian package as a user gets it: made by cpack from this build,
// unpacked into a scratch root, its files, dependencies and desktop entry
// checked, and the installed binary started on its own Xvfb.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/gfx/png.h"
#include "tests/support/x11/observer.h"
#include "tests/support/x11/x_server.h"

namespace {

using namespace x11test;
namespace fs = std::filesystem;

// Packing runs the build's install step, which first brings the build up to
// date: generous, but bounded.
constexpr std::chrono::minutes packLimit{5};

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// One package and one unpacked root for the whole suite.
class PackageTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char directory[] = "/tmp/tamsery-package-XXXXXX";
        if (!mkdtemp(directory))
            return;
        s_scratch = directory;
        std::string output;
        int status = run({TAMSERY_CPACK, "-G", "DEB", "--config",
                          TAMSERY_BUILD_DIR "/CPackConfig.cmake", "-B", s_scratch + "/out"},
                         "", &output, packLimit);
        s_log = output;
        for (const fs::directory_entry& entry : fs::directory_iterator(s_scratch + "/out"))
            if (entry.path().extension() == ".deb")
                s_package = entry.path();
        if (status != 0 || s_package.empty())
            return;
        s_root = s_scratch + "/root";
        if (run({"dpkg-deb", "-x", s_package.string(), s_root.string()}, "", &output) != 0) {
            s_log += output;
            s_root.clear();
        }
    }

    static void TearDownTestSuite() {
        if (s_keep)
            std::fprintf(stderr, "package and its unpacked root kept in %s\n", s_scratch.c_str());
        else if (!s_scratch.empty())
            fs::remove_all(s_scratch);
    }

    void SetUp() override { ASSERT_FALSE(s_root.empty()) << "no package was made:\n" << s_log; }
    void TearDown() override {
        if (HasFailure())
            s_keep = true;
    }

    static fs::path installed(const std::string& path) { return s_root / path; }

    static inline std::string s_scratch;
    static inline std::string s_log;
    static inline fs::path s_package;
    static inline fs::path s_root;
    static inline bool s_keep = false;
};

TEST_F(PackageTest, InstallsTheBinaryTheDesktopEntryAndTheIcons) {
    fs::path binary = installed("usr/bin/tamsery");
    ASSERT_TRUE(fs::is_regular_file(binary));
    EXPECT_EQ(access(binary.c_str(), X_OK), 0) << "executable";
    EXPECT_TRUE(fs::is_regular_file(installed("usr/share/applications/tamsery.desktop")));
    for (int size : {16, 32, 48}) {
        std::string name = std::to_string(size) + "x" + std::to_string(size);
        fs::path icon = installed("usr/share/icons/hicolor/" + name + "/apps/tamsery.png");
        std::string error;
        std::optional<gfx::Surface> image = gfx::readPng(icon.string(), &error);
        ASSERT_TRUE(image) << icon << ": " << error;
        EXPECT_EQ(image->width(), size) << name;
        EXPECT_EQ(image->height(), size) << name;
    }
}

TEST_F(PackageTest, DesktopEntryValidatesAndMatchesTheWindows) {
    fs::path entry = installed("usr/share/applications/tamsery.desktop");
    std::string output;
    EXPECT_EQ(run({"desktop-file-validate", entry.string()}, "", &output), 0) << output;
    EXPECT_EQ(output.find("error"), std::string::npos) << output;
    std::string text = readText(entry);
    // The window class is what docks match the running windows with.
    for (const char* line : {"\nExec=tamsery\n", "\nIcon=tamsery\n", "\nStartupNotify=true\n",
                             "\nStartupWMClass=Tamsery\n", "\nType=Application\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

TEST_F(PackageTest, DependenciesAreInstalledOnThisMachine) {
    std::string depends;
    ASSERT_EQ(run({"dpkg-deb", "-f", s_package.string(), "Depends"}, "", &depends), 0);
    depends = trimmed(depends);
    // libc from the shared-library scan; the keyboard library, loaded at run
    // time, named by hand.
    ASSERT_NE(depends.find("libc6"), std::string::npos) << "shared libraries listed: " << depends;
    ASSERT_NE(depends.find("libxkbcommon-x11-0"), std::string::npos) << depends;
    // "a (>= 1), b | c": each group needs one of its packages installed.
    std::stringstream groups(depends);
    std::string group;
    while (std::getline(groups, group, ',')) {
        bool satisfied = false;
        std::stringstream alternatives(group);
        std::string alternative;
        while (!satisfied && std::getline(alternatives, alternative, '|')) {
            std::stringstream words(alternative);
            std::string name;
            words >> name;
            std::string status;
            satisfied = run({"dpkg-query", "-W", "-f=${Status}", name}, "", &status) == 0 &&
                        status.find("install ok installed") != std::string::npos;
        }
        EXPECT_TRUE(satisfied) << group;
    }
}

TEST_F(PackageTest, InstalledBinaryShowsItsFrameAndEndsCleanly) {
    XServer server;
    ASSERT_TRUE(server.ok());
    Observer observer(server.display());
    ChildProcess app({installed("usr/bin/tamsery").string()}, server.display(),
                     server.logDirectory() + "/tamsery.log");
    xcb_window_t frame = 0;
    ASSERT_TRUE(observer.waitFor([&] {
        std::vector<xcb_window_t> found = observer.clients("Tamsery");
        if (found.empty())
            return false;
        std::optional<WindowInfo> info = observer.info(found[0]);
        frame = found[0];
        return info && info->viewable;
    })) << "the frame window";
    EXPECT_EQ(observer.text(frame, "WM_CLASS"), std::string("tamsery\0Tamsery\0", 16));
    observer.sendProtocol(frame, "WM_DELETE_WINDOW");
    EXPECT_EQ(app.wait(waitLimit), 0);
    if (HasFailure())
        server.keepLogs();
}

}  // namespace
