// Debug diagnostics: the AFX.INI parser, where the file is looked for, and
// trace lines by category.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/framework/diagnostics.h"
#include "platform/framework/frame_wnd.h"
#include "platform/user/window.h"
#include "tests/framework/framework_fixture.h"

namespace fwtest {
namespace {

TEST(AfxIni, ParsesTheTraceSwitchesAndRejectsMalformedFiles) {
    using namespace std::string_literals;
    const AfxTraceSettings off;
    const struct {
        const char* name;
        std::string text;
        AfxTraceSettings expected;
    } cases[] = {
        {"enabled with hex flags",
         "[Diagnostics]\nTraceEnabled=1\nTraceFlags=0x0E\n",
         {true, 0x0E}},
        {"decimal flags, keys in any order",
         "[Diagnostics]\nTraceFlags=12\nTraceEnabled=1",
         {true, 12}},
        {"case, spaces, CRLF, comments",
         "; switches\r\n[ diagnostics ]\r\n traceenabled = 1 \r\n",
         {true, 0}},
        {"byte order mark", "\xEF\xBB\xBF[Diagnostics]\nTraceEnabled=1\n", {true, 0}},
        {"disabled", "[Diagnostics]\nTraceEnabled=0\nTraceFlags=2\n", {false, 2}},
        {"first occurrence counts", "[Diagnostics]\nTraceEnabled=1\nTraceEnabled=0\n", {true, 0}},
        {"other sections ignored",
         "[Other]\nTraceEnabled=1\n[Diagnostics]\nTraceFlags=4\n",
         {false, 4}},
        {"keys before any section ignored", "TraceEnabled=1\n", off},
        {"empty", "", off},
        {"not a number", "[Diagnostics]\nTraceEnabled=yes\n", off},
        {"negative", "[Diagnostics]\nTraceEnabled=1\nTraceFlags=-1\n", off},
        {"flags too large", "[Diagnostics]\nTraceEnabled=1\nTraceFlags=0x100000000\n", off},
        {"bare hex prefix", "[Diagnostics]\nTraceEnabled=1\nTraceFlags=0x\n", off},
        {"unclosed section", "[Diagnostics\nTraceEnabled=1\n", off},
        {"line without =", "[Diagnostics]\nTraceEnabled\n", off},
        {"empty key", "[Diagnostics]\n=1\nTraceEnabled=1\n", off},
        {"NUL byte", "[Diagnostics]\nTraceEnabled=1\n\0"s, off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AfxTraceSettings parsed = AfxParseTraceSettings(c.text);
        EXPECT_EQ(parsed.enabled, c.expected.enabled);
        EXPECT_EQ(parsed.flags, c.expected.flags);
    }
}

// Points XDG_CONFIG_HOME and HOME at a scratch folder for one test.
class ConfigHome : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("fw-diag-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir / ".config");
        save("XDG_CONFIG_HOME", m_savedXdg);
        save("HOME", m_savedHome);
        ::setenv("HOME", m_dir.c_str(), 1);
    }
    void TearDown() override {
        restore("XDG_CONFIG_HOME", m_savedXdg);
        restore("HOME", m_savedHome);
        std::filesystem::remove_all(m_dir);
    }
    void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static void save(const char* name, std::optional<std::string>& into) {
        const char* value = std::getenv(name);
        into = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::filesystem::path m_dir;
    std::optional<std::string> m_savedXdg, m_savedHome;
};

TEST_F(ConfigHome, TheFileIsReadFromXdgConfigHomeElseTheHomeConfigFolder) {
    const std::string enabled = "[Diagnostics]\nTraceEnabled=1\nTraceFlags=8\n";
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(AfxLoadTraceSettings(), AfxTraceSettings{});  // no file yet
    write(m_dir / ".config" / "AFX.INI", enabled);
    EXPECT_EQ(AfxTraceSettingsPath(), (m_dir / ".config" / "AFX.INI").string());
    EXPECT_EQ(AfxLoadTraceSettings(), (AfxTraceSettings{true, 8}));

    const std::filesystem::path xdg = m_dir / "xdg";
    std::filesystem::create_directories(xdg);
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    EXPECT_EQ(AfxLoadTraceSettings(), AfxTraceSettings{});  // the home file no longer counts
    write(xdg / "AFX.INI", "[Diagnostics]\nTraceEnabled=1\nTraceFlags=2\n");
    EXPECT_EQ(AfxLoadTraceSettings(), (AfxTraceSettings{true, 2}));
}

TEST_F(ConfigHome, AnUnreadableFileLeavesTracingOff) {
    ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    std::filesystem::create_directories(m_dir / "AFX.INI");  // a folder, not a file
    EXPECT_EQ(AfxLoadTraceSettings(), AfxTraceSettings{});
}

class TraceTest : public FrameworkTest {
  protected:
    ~TraceTest() override { AfxSetTraceSettings({}); }
};

TEST_F(TraceTest, OnlySelectedCategoriesAreWrittenToStandardError) {
    CFrameWnd* frame = createMainFrame<CFrameWnd>();
    const struct {
        AfxTraceSettings settings;
        bool commandLines;
        bool windowLines;
    } cases[] = {
        {{false, 0xFF}, false, false},
        {{true, traceCmdRouting}, true, false},
        {{true, traceWinMsg}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.flags);
        AfxSetTraceSettings(c.settings);
        StderrCapture capture;
        ::SendMessage(frame->m_hWnd, WM_COMMAND, MAKEWPARAM(1234, 0), 0);
        const std::string text = capture.text();
        AfxSetTraceSettings({});
        EXPECT_EQ(text.find("WM_COMMAND id 1234") != std::string::npos, c.commandLines) << text;
        EXPECT_EQ(text.find("WndProc:") != std::string::npos, c.windowLines) << text;
    }
}

}  // namespace
}  // namespace fwtest
