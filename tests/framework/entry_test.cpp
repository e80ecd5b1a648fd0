// The entry sequence: the launcher's command line, a missing display, a whole
// run from InitInstance to the exit code and the leak report, and the
// applications that cannot start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>

#include "platform/display/headless/headless_screen.h"
#include "platform/framework/diagnostics.h"
#include "platform/framework/entry.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/memory.h"
#include "platform/user/window.h"
#include "tests/framework/framework_fixture.h"

namespace fwtest {
namespace {

// Each row pairs the arguments after the program name with the expected result. Which fields are
// compared depends on the action: the show command for Run and Fail, the display name for Run
// alone, and the message part for every row.
TEST(CommandLine, TheShowCommandTheDisplayHelpVersionAndBadArguments) {
    using Action = AfxCommandLine::Action;
    const struct {
        std::vector<const char*> args;
        Action action;
        int nCmdShow;
        const char* displayName;
        // Searched for as a substring, so a row need not spell out the whole message.
        const char* messagePart;
    } cases[] = {
        {{}, Action::Run, SW_SHOWDEFAULT, "", ""},
        {{"--show=normal"}, Action::Run, SW_SHOWNORMAL, "", ""},
        {{"--show=minimized"}, Action::Run, SW_SHOWMINIMIZED, "", ""},
        {{"--show", "maximized"}, Action::Run, SW_SHOWMAXIMIZED, "", ""},
        {{"--display", ":1"}, Action::Run, SW_SHOWDEFAULT, ":1", ""},
        {{"--display=host:2.0", "--show=maximized"}, Action::Run, SW_SHOWMAXIMIZED, "host:2.0", ""},
        {{"--disp", ":3"}, Action::Run, SW_SHOWDEFAULT, ":3", ""},  // an abbreviation
        {{"--help"}, Action::Help, SW_SHOWDEFAULT, "", "--display NAME"},
        {{"--version"}, Action::Version, SW_SHOWDEFAULT, "", "tamsery "},
        {{"--show=huge"}, Action::Fail, SW_SHOWDEFAULT, "", "tamsery: bad value 'huge' for --show"},
        {{"--show=normal", "extra"}, Action::Fail, SW_SHOWNORMAL, "", "unknown argument 'extra'"},
        {{"--display"}, Action::Fail, SW_SHOWDEFAULT, "", "option '--display' needs a value"},
        {{"--display="}, Action::Fail, SW_SHOWDEFAULT, "", "--display needs a display name"},
        {{"--help=yes"}, Action::Fail, SW_SHOWDEFAULT, "", "unknown argument '--help=yes'"},
        {{"--bogus", "--help"}, Action::Fail, SW_SHOWDEFAULT, "", "unknown argument '--bogus'"},
        {{"-h"}, Action::Fail, SW_SHOWDEFAULT, "", "unknown argument '-h'"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"tamsery"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Copied before the terminating null goes in, so its size is the argument count: for
        // "--show", "maximized" it holds three entries while argv holds four. It also keeps the
        // order for the comparison at the end of the loop.
        const std::vector<const char*> given = argv;
        argv.push_back(nullptr);
        // The program name and the null already make two entries, so argv[1] is an argument only
        // when there are more than two.
        SCOPED_TRACE(argv.size() > 2 ? argv[1] : "(none)");
        const AfxCommandLine parsed =
            AfxParseCommandLine(static_cast<int>(given.size()), argv.data());
        EXPECT_EQ(parsed.action, c.action);
        // A failing line still reports the show command read before the error: "--show=normal
        // extra" fails on "extra" but keeps SW_SHOWNORMAL.
        if (c.action == Action::Run || c.action == Action::Fail) {
            EXPECT_EQ(parsed.nCmdShow, c.nCmdShow);
        }
        if (c.action == Action::Run) {
            EXPECT_EQ(parsed.displayName, c.displayName);
        }
        EXPECT_NE(parsed.message.find(c.messagePart), std::string::npos) << parsed.message;
        if (c.action == Action::Fail) {
            EXPECT_NE(parsed.message.find("Try 'tamsery --help'"), std::string::npos);
        }
        if (c.action == Action::Version) {
            // regex_match has to cover the whole message, so anything beyond the name, three
            // dotted numbers and one newline fails.
            EXPECT_TRUE(
                std::regex_match(parsed.message, std::regex("tamsery [0-9]+\\.[0-9]+\\.[0-9]+\n")))
                << parsed.message;
        }
        // The arguments are read, never reordered.
        EXPECT_TRUE(std::equal(given.begin(), given.end(), argv.begin()));
    }
}

// Exists to be left allocated by a run. The leak report is searched for this class name, so
// renaming the class means changing the expected text too.
class CountingTarget : public CCmdTarget {
  protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CountingTarget, CCmdTarget)
END_MESSAGE_MAP()

// Sets an environment variable while it lives, and puts back what it was.
class ScopedEnvironment {
  public:
    // Keeps the name as a bare pointer, so the string must outlive the object; the callers pass
    // literals. The old value is copied into a string because setenv may invalidate what getenv
    // returned.
    ScopedEnvironment(const char* name, const char* value) : m_name(name) {
        if (const char* saved = std::getenv(name)) {
            m_saved = saved;
        }
        ::setenv(name, value, 1);
    }
    // An empty optional means the variable did not exist, which differs from existing with an
    // empty value, so it is removed rather than set.
    ~ScopedEnvironment() {
        if (m_saved) {
            ::setenv(m_name, m_saved->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    // A copy would restore the variable a second time, perhaps over a newer value.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* m_name;
    std::optional<std::string> m_saved;
};

// AfxWinMain takes no application argument, so the run has to find m_app, which is constructed
// with the fixture. The other members carry what happened inside a run out to the test's checks.
class EntryTest : public ::testing::Test {
  protected:
    TestApp m_app;
    // Set by the InitInstance callback and deleted by the test once the leak has been counted.
    CountingTarget* m_leaked = nullptr;
    bool m_opened = false;
    std::string m_displayName;

    // Runs the whole entry sequence on a headless screen and returns the exit status. The opener
    // records that it was called and with which display name. It captures by reference, which
    // works because it is used while AfxWinMain is still on the stack. The idle function is copied
    // into the screen's callback.
    int run(std::vector<const char*> args, std::function<void(display::HeadlessScreen&)> idle) {
        std::vector<char*> argv;
        for (const char* a : args) {
            // The entry point wants writable strings as main gets them, but these are literals, so
            // writing through the pointers would be undefined behaviour.
            argv.push_back(const_cast<char*>(a));
        }
        argv.push_back(nullptr);
        return AfxWinMain(static_cast<int>(args.size()), argv.data(),
                          [&](const std::string& displayName, std::string&) {
                              m_opened = true;
                              m_displayName = displayName;
                              auto screen = std::make_unique<display::HeadlessScreen>();
                              // The raw pointer is taken before the move empties the unique_ptr.
                              // Moving ownership does not move the screen itself, so the address
                              // stays right.
                              screen->setIdleCallback([raw = screen.get(), idle] { idle(*raw); });
                              return std::make_unique<user::WindowSystem>(std::move(screen));
                          });
    }
};

TEST_F(EntryTest, WithoutADisplayTheOpenersMessageIsPrintedAndTheStatusIsOne) {
    char arg0[] = "tamsery";
    char* argv[] = {arg0, nullptr};
    StderrCapture capture;
    // The opener fails by filling in the error text and returning a null window system.
    const int status = AfxWinMain(1, argv, [](const std::string&, std::string& error) {
        error = "tamsery: cannot open display ':99'";
        return std::unique_ptr<user::WindowSystem>();
    });
    EXPECT_EQ(status, 1);
    // The opener's text has no newline and the output has one. The whole capture is compared, so
    // no other line may appear with it.
    EXPECT_EQ(capture.text(), "tamsery: cannot open display ':99'\n");
}

TEST_F(EntryTest, HelpVersionAndBadArgumentsEndBeforeTheDisplayIsOpened) {
    // Requested information goes to standard output with status 0, while a bad argument goes to
    // standard error with status 2. Status 1 is left for a start that fails.
    for (const char* option : {"--help", "--version"}) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(run({"tamsery", option}, [](display::HeadlessScreen&) {}), 0) << option;
        EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                      option == std::string("--help") ? "Usage:" : "tamsery "),
                  std::string::npos)
            << option;
    }
    {
        StderrCapture capture;
        EXPECT_EQ(run({"tamsery", "--bogus"}, [](display::HeadlessScreen&) {}), 2);
        EXPECT_NE(capture.text().find("unknown argument '--bogus'"), std::string::npos);
    }
    // Nothing resets the flag between runs, so this one check covers all three.
    EXPECT_FALSE(m_opened);
}

// The leak report goes to standard error when the user asks for the debug
// output, and nowhere when not.
TEST_F(EntryTest, ARunShowsTheMainWindowWithTheShowCommandAndEndsWithItsClose) {
    for (const char* output : {"1", "0"}) {
        SCOPED_TRACE(std::string("AFX_DEBUG_OUTPUT=") + output);
        // Set before the run and restored at the end of each pass, so neither value leaks into the
        // next pass or another test.
        const ScopedEnvironment debugOutput("AFX_DEBUG_OUTPUT", output);
        bool maximisedAtIdle = false;
        HWND hWndMain = nullptr;
        // Starts as true so that the later check also fails if ExitInstance is never called.
        // maximisedAtIdle starts as false for the same reason.
        bool mainAttachedAtExit = true;
        m_app.onInitInstance = [&](TestApp& app) {
            auto* frame = new CFrameWnd;
            frame->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, RECT{25, 25, 410, 200});
            app.m_pMainWnd = frame;
            // The handle is kept by value because the frame object is deleted when its window is
            // destroyed, well before ExitInstance looks it up.
            hWndMain = frame->m_hWnd;
            frame->ShowWindow(app.m_nCmdShow);
            m_leaked = new CountingTarget;
            return TRUE;
        };
        m_app.onExitInstance = [&] {
            mainAttachedAtExit = CWnd::FromHandlePermanent(hWndMain) != nullptr;
        };
        // Marks the point after which allocations count, so blocks made earlier by the test
        // program are not taken for leaks of this run.
        const std::uint64_t checkpoint = AfxAllocationSerial();
        StderrCapture capture;
        const int status =
            run({"/usr/lib/demo/tamsery-demo.bin", "--show=maximized", "--display=:7"},
                [&](display::HeadlessScreen&) {
                    // Idle can come round again after the close, when there is no main window
                    // left. Closing by a posted message lets the message loop deal with it in its
                    // normal course.
                    if (CWnd* main = AfxGetMainWnd()) {
                        maximisedAtIdle = main->IsWindowVisible() && ::IsZoomed(main->m_hWnd);
                        main->PostMessage(WM_CLOSE);
                    }
                });
        // The capture ends before the checks, so the text is complete and later output is not
        // swallowed.
        const std::string errors = capture.text();
        // The trace settings outlive the run, so a default value replaces them before the next
        // pass.
        AfxSetTraceSettings({});
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(maximisedAtIdle);
        EXPECT_EQ(m_app.m_nCmdShow, SW_SHOWMAXIMIZED);
        EXPECT_EQ(m_displayName, ":7") << "the display the command line named";
        // The directory and the extension are dropped: "/usr/lib/demo/tamsery-demo.bin" gives
        // "tamsery-demo".
        EXPECT_STREQ(m_app.m_pszExeName, "tamsery-demo");
        EXPECT_STREQ(m_app.m_pszAppName, "framework-tests");  // a given name stays
        EXPECT_EQ(AfxGetMainWnd(), nullptr);
        EXPECT_FALSE(mainAttachedAtExit) << "the closed main window's object is detached";
        // The one object the run left allocated is reported at exit.
        EXPECT_EQ(AfxLiveBlocks(checkpoint).size(), 1u);
        if (output == std::string("1")) {
            EXPECT_NE(errors.find("Detected memory leaks!"), std::string::npos) << errors;
            EXPECT_NE(errors.find("a CountingTarget object"), std::string::npos) << errors;
            EXPECT_NE(errors.find("1 block,"), std::string::npos) << errors;
        } else {
            EXPECT_EQ(errors, "");
        }
        // Deleted only after the live blocks are counted, since the count of one is this object.
        delete m_leaked;
    }
}

TEST_F(EntryTest, AnApplicationThatCannotStartSaysSoInOneLineAndEndsWithStatusOne) {
    // Keeps the debug output off, so standard error can be compared with exactly one line.
    const ScopedEnvironment debugOutput("AFX_DEBUG_OUTPUT", "0");
    // Lives outside the loop because the application points at it during a run. It is a local
    // object, which is possible only because no window is ever made that would delete it on
    // destruction.
    CFrameWnd uncreated;  // its class does not exist: Create makes no window
    const struct {
        const char* name;
        std::function<BOOL(TestApp&)> init;
        const char* line;
    } cases[] = {
        {"out of memory in InitInstance",
         [](TestApp& app) {
             // The next allocation fails, so the new expression below throws and the main window
             // is never assigned.
             AfxSetAllocFailure(1);
             app.m_pMainWnd = new CFrameWnd;
             return TRUE;
         },
         "tamsery: cannot start: Out of memory.\n"},
        {"no main window",
         [&](TestApp& app) {
             // InitInstance still returns TRUE after the failed Create, so the start must itself
             // notice that the main window has no handle.
             uncreated.Create("NoSuchClass", "Main");
             app.m_pMainWnd = &uncreated;
             return TRUE;
         },
         "tamsery: cannot start: the main window could not be created\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_app.onInitInstance = c.init;
        bool idled = false;
        StderrCapture capture;
        const int status = run({"tamsery"}, [&](display::HeadlessScreen&) { idled = true; });
        const std::string errors = capture.text();
        // Switched off before the checks and before the next row, which must fail for its own
        // reason and not for lack of memory.
        AfxSetAllocFailure(0);
        EXPECT_EQ(status, 1);
        EXPECT_FALSE(idled) << "no message loop ran";
        EXPECT_EQ(errors, c.line);
        // The pointer may refer to the local frame, which is destroyed before m_app, a member of
        // the fixture.
        m_app.m_pMainWnd = nullptr;
    }
}

TEST(ApplicationName, ANullNameIsTheExecutablesFileNameWithoutExtension) {
    // Passes no name to the base class, so the name is derived from the path. Each call below
    // replaces the name derived by the one before.
    class UnnamedApp : public CWinApp {};
    UnnamedApp app;
    // The dot in the directory "x.y" must not be taken for the start of an extension.
    app.setExecutablePath("/opt/x.y/bin/viewer.exe");
    EXPECT_STREQ(app.m_pszAppName, "viewer");
    app.setExecutablePath("plain");
    EXPECT_STREQ(app.m_pszAppName, "plain");
    // The expected name is that of the test program itself, so renaming that binary breaks this
    // check.
    app.setExecutablePath(nullptr);  // the running executable
    EXPECT_STREQ(app.m_pszAppName, "framework_tests");
    EXPECT_EQ(AfxGetApp(), &app);
}

}  // namespace
}  // namespace fwtest
