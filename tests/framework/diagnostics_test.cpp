// Debug diagnostics: the AFX.INI parser, where the file is looked for, the
// switch of the debug output, trace lines by category and the debugger check.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/framework/diagnostics.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/memory.h"
#include "platform/user/window.h"
#include "tests/framework/framework_fixture.h"

namespace fwtest {
namespace {

// Compares the parsed fields row by row. A malformed line discards the whole file, not just
// itself: TraceEnabled=1 followed by TraceFlags=-1 gives the defaults, with tracing off.
TEST(AfxIni, ParsesTheTraceSwitchesAndRejectsMalformedFiles) {
    using namespace std::string_literals;
    const AfxTraceSettings off;
    const struct {
        const char* name;
        // A std::string and not a character pointer because of the NUL row: its s suffix keeps the
        // text after the embedded zero byte, where a plain literal would be cut off and look well
        // formed.
        std::string text;
        // Rows that list two values leave the output member at its default, which is then compared
        // too.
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
        {"debug output asked for",
         "[Diagnostics]\nDebugOutput=1\nTraceEnabled=1\n",
         {true, 0, AfxDebugOutput::StandardError}},
        {"debug output refused",
         "[Diagnostics]\ndebugoutput = 0\n",
         {false, 0, AfxDebugOutput::Nowhere}},
        {"debug output not a number", "[Diagnostics]\nTraceEnabled=1\nDebugOutput=on\n", off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AfxTraceSettings parsed = AfxParseTraceSettings(c.text);
        EXPECT_EQ(parsed.enabled, c.expected.enabled);
        EXPECT_EQ(parsed.flags, c.expected.flags);
        EXPECT_EQ(parsed.output, c.expected.output);
    }
}

// Points XDG_CONFIG_HOME and HOME at a scratch folder for one test.
class ConfigHome : public ::testing::Test {
  protected:
    // The old values have to be saved before the environment is changed. XDG_CONFIG_HOME is saved
    // but not set here, so each test sets or clears it before it loads anything.
    void SetUp() override {
        // Process id and test name together keep test processes that run at the same time out of
        // each other's folders.
        m_dir = std::filesystem::temp_directory_path() /
                ("fw-diag-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir / ".config");
        save("XDG_CONFIG_HOME", m_savedXdg);
        save("HOME", m_savedHome);
        save("AFX_DEBUG_OUTPUT", m_savedOutput);
        ::setenv("HOME", m_dir.c_str(), 1);
        ::unsetenv("AFX_DEBUG_OUTPUT");
    }
    // The environment belongs to the whole process, so whatever is not put back here would reach
    // the tests that run later.
    void TearDown() override {
        restore("XDG_CONFIG_HOME", m_savedXdg);
        restore("HOME", m_savedHome);
        restore("AFX_DEBUG_OUTPUT", m_savedOutput);
        std::filesystem::remove_all(m_dir);
    }
    // The temporary stream is closed at the end of the statement, so the text is on file before
    // the next load. Opening it also truncates, which lets a loop write the same file again for
    // each row.
    void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Copies the text, because the pointer from getenv may not survive a later setenv. An unset
    // variable becomes nullopt and stays distinct from one set to an empty string, so restore can
    // bring back either state.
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
    std::optional<std::string> m_savedXdg, m_savedHome, m_savedOutput;
};

// The files carry different flags, 8 in the home folder and 2 in the XDG folder, so the loaded
// value tells which of them was read.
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
    // The XDG folder exists but holds no AFX.INI yet. The defaults must come back although the
    // home file with flags 8 is still there, which shows that there is no fallback from one to the
    // other.
    EXPECT_EQ(AfxLoadTraceSettings(), AfxTraceSettings{});  // the home file no longer counts
    write(xdg / "AFX.INI", "[Diagnostics]\nTraceEnabled=1\nTraceFlags=2\n");
    EXPECT_EQ(AfxLoadTraceSettings(), (AfxTraceSettings{true, 2}));
}

TEST_F(ConfigHome, AnUnreadableFileLeavesTracingOff) {
    ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    std::filesystem::create_directories(m_dir / "AFX.INI");  // a folder, not a file
    EXPECT_EQ(AfxLoadTraceSettings(), AfxTraceSettings{});
    // A FIFO is passed over at once rather than waited on for a writer.
    std::filesystem::remove(m_dir / "AFX.INI");
    // An ASSERT, because without the FIFO the load below would find no file and pass for the wrong
    // reason. The folder of the same name had to go first, as mkfifo fails on an existing path.
    ASSERT_EQ(::mkfifo((m_dir / "AFX.INI").c_str(), 0600), 0);
    EXPECT_EQ(AfxLoadTraceSettings(), AfxTraceSettings{});
}

// The values 1 and 0 in the environment win over the file; anything else, such as yes or an empty
// string, leaves the file's choice in force.
TEST_F(ConfigHome, TheEnvironmentDecidesTheDebugOutputOverTheFile) {
    using Output = AfxDebugOutput;
    ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    const struct {
        const char* file;         // the DebugOutput line, or none
        const char* environment;  // AFX_DEBUG_OUTPUT, or unset
        Output expected;
    } cases[] = {
        {nullptr, nullptr, Output::Debugger},
        {nullptr, "1", Output::StandardError},
        {nullptr, "0", Output::Nowhere},
        {"DebugOutput=1", nullptr, Output::StandardError},
        {"DebugOutput=1", "0", Output::Nowhere},
        {"DebugOutput=0", "1", Output::StandardError},
        {"DebugOutput=0", "yes", Output::Nowhere},  // not a value: the file's stays
        {"DebugOutput=1", "", Output::StandardError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file ? c.file : "(no key)") +
                     ", AFX_DEBUG_OUTPUT=" + (c.environment ? c.environment : "(unset)"));
        // A row without a DebugOutput line writes a blank line in its place, so the parser has to
        // accept blank lines too.
        write(m_dir / "AFX.INI",
              std::string("[Diagnostics]\nTraceEnabled=1\n") + (c.file ? c.file : "") + "\n");
        // Cleared explicitly for rows without a value, otherwise the value from the row before
        // would still be set.
        if (c.environment) {
            ::setenv("AFX_DEBUG_OUTPUT", c.environment, 1);
        } else {
            ::unsetenv("AFX_DEBUG_OUTPUT");
        }
        const AfxTraceSettings loaded = AfxLoadTraceSettings();
        // Shows that the file was really read: a failed load would leave tracing off.
        EXPECT_TRUE(loaded.enabled);
        EXPECT_EQ(loaded.output, c.expected);
    }
}

// A child process answers whether it sees a debugger; with `traced` it first
// asks its parent (this test) to trace it, as a debugger starting it does.
std::optional<bool> childSeesADebugger(bool traced) {
    // The child sends one character through this pipe: y for a debugger seen, n for none, e when
    // it could not be traced.
    int answer[2];
    if (pipe(answer) != 0) {
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        char seen = 'n';
        // The request to be traced must come before the check, and the short circuit keeps an
        // untraced child from making it at all.
        if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            seen = 'e';  // tracing is not allowed here
        } else if (AfxDebuggerAttached()) {
            seen = 'y';
        }
        // Ends the child with _exit so that it neither returns into the test runner nor runs the
        // exit handlers and flushes the buffers it inherited from the parent.
        _exit(write(answer[1], &seen, 1) == 1 ? 0 : 1);
    }
    // The parent must drop its copy of the writing end. Otherwise a child that died without
    // answering would leave the read below waiting for an end of file that cannot come.
    close(answer[1]);
    char seen = 'e';
    const bool read = child > 0 && ::read(answer[0], &seen, 1) == 1;
    close(answer[0]);
    int status = 0;
    // After a failed fork child is -1, and waitpid would take that as a wait for any child. For a
    // real child the wait reaps it.
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    if (!read || seen == 'e') {
        return std::nullopt;
    }
    return seen == 'y';
}

// An untraced child has to answer, so nullopt fails the first check. For the traced child nullopt
// means that no answer could be had, and the test is skipped.
TEST(DebuggerCheck, ATracedProcessSeesItsDebuggerAndAnUntracedOneDoesNot) {
    EXPECT_EQ(childSeesADebugger(false), std::optional<bool>(false));
    const std::optional<bool> traced = childSeesADebugger(true);
    if (!traced) {
        GTEST_SKIP() << "this machine does not let a process be traced (ptrace refused)";
    }
    EXPECT_TRUE(*traced);
}

class TraceTest : public FrameworkTest {
  protected:
    // Done in the destructor so that the settings return to their defaults even when a test leaves
    // early on a failed ASSERT.
    ~TraceTest() override { AfxSetTraceSettings({}); }
};

TEST_F(TraceTest, OnlySelectedCategoriesAreWrittenAndOnlyWhereTheSwitchSays) {
    CFrameWnd* frame = createMainFrame<CFrameWnd>();
    const struct {
        AfxTraceSettings settings;
        // Whether the line for the command, with its id 1234, is expected in the output;
        // windowLines says the same for the WndProc lines.
        bool commandLines;
        bool windowLines;
    } cases[] = {
        {{false, 0xFF, AfxDebugOutput::StandardError}, false, false},
        {{true, traceCmdRouting, AfxDebugOutput::StandardError}, true, false},
        {{true, traceWinMsg, AfxDebugOutput::StandardError}, false, true},
        {{true, 0xFF, AfxDebugOutput::Nowhere}, false, false},
        // Without a debugger, the default goes nowhere.
        {{true, 0xFF, AfxDebugOutput::Debugger}, AfxDebuggerAttached(), AfxDebuggerAttached()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.settings.flags) + ", output " +
                     std::to_string(static_cast<int>(c.settings.output)));
        // The settings are in place before the capture starts. SendMessage returns after the frame
        // has handled the message, so the text can be read straight away.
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

namespace fwtest {
namespace {

// The assertion report and the leak report go where the trace lines go.
TEST(DebugOutput, AssertionsAndTheLeakReportFollowTheSwitch) {
    const std::uint64_t checkpoint = AfxAllocationSerial();
    // Serves both reports: the pointer is not null, so the assertion below fails, and the block is
    // live and newer than the checkpoint, so there is a leak to report.
    auto* leaked = new CUserException;
    const struct {
        AfxDebugOutput output;
        bool written;
    } cases[] = {
        {AfxDebugOutput::StandardError, true},
        {AfxDebugOutput::Nowhere, false},
        {AfxDebugOutput::Debugger, AfxDebuggerAttached()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.output));
        // Tracing is disabled with no flags in each row, which shows that these two reports depend
        // on the output setting alone.
        AfxSetTraceSettings({false, 0, c.output});
        StderrCapture capture;
        // The report quotes the expression, so renaming this variable means changing the text
        // searched for below. The assertion has to return for the loop to go on.
        ASSERT(leaked == nullptr);
        EXPECT_TRUE(AfxDumpMemoryLeaks(checkpoint)) << "a block is live, written or not";
        const std::string text = capture.text();
        AfxSetTraceSettings({});
        EXPECT_EQ(text.find("assertion failed: leaked == nullptr") != std::string::npos, c.written)
            << text;
        EXPECT_EQ(text.find("Detected memory leaks!") != std::string::npos, c.written) << text;
        // Stricter than the two searches: nothing else may have been written either.
        if (!c.written) {
            EXPECT_EQ(text, "");
        }
    }
    delete leaked;
}

}  // namespace
}  // namespace fwtest
