// Shared pieces of the framework tests: a fresh window system on a headless
// screen per test, an application object of the tests' own, dialog templates
// built in memory and installed as the module's resources, and stderr capture.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/headless/headless_screen.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/framework_state.h"
#include "platform/framework/win_app.h"
#include "platform/user/window_system.h"

namespace fwtest {

// Handler calls recorded by the tests' classes, in order.
std::vector<std::string>& calls();

inline constexpr UINT ID_APP_COMMAND = 3000;

// The tests' application object: a map of its own, so commands that reach the
// application can be seen.
class TestApp : public CWinApp {
  public:
    TestApp() : CWinApp("framework-tests") {}
    std::function<BOOL(TestApp&)> onInitInstance;
    std::function<void()> onExitInstance;
    BOOL InitInstance() override { return onInitInstance ? onInitInstance(*this) : TRUE; }
    int ExitInstance() override {
        if (onExitInstance) {
            onExitInstance();
        }
        return CWinApp::ExitInstance();
    }

  protected:
    afx_msg void OnAppCommand();
    DECLARE_MESSAGE_MAP()
};

// One dialog item: a push button.
struct ItemSpec {
    WORD id;
    const char* text;
    DWORD style;
    short x, y, cx, cy;
};

struct TemplateSpec {
    DWORD style = 0x80C800C0;  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT
    short x = 0, y = 0, cx = 186, cy = 90;
    const char* caption = "Test Dialog";
    std::vector<ItemSpec> items = {
        {1, "OK", 0x50010001, 129, 7, 50, 14},
        {2, "Cancel", 0x50010000, 129, 24, 50, 14},
    };
};

// The bytes of a classic DLGTEMPLATE.
std::vector<std::byte> buildDialogTemplate(const TemplateSpec& layout);
// A .res image holding `dialogs` as RT_DIALOG resources (id, bytes), language 0x0809.
std::vector<std::byte> buildResFile(
    const std::vector<std::pair<WORD, std::vector<std::byte>>>& dialogs);

// Template IDs the fixture installs.
inline constexpr UINT IDD_CENTRED = 101;     // qualifies for centring
inline constexpr UINT IDD_POSITIONED = 103;  // template position (10, 10)
inline constexpr UINT IDD_ABSALIGN = 104;    // DS_ABSALIGN at (0, 0)
inline constexpr UINT IDD_BROKEN = 105;      // truncated: creation fails
inline constexpr UINT IDD_MISSING = 999;     // not among the resources

class FrameworkTest : public ::testing::Test {
  protected:
    FrameworkTest();
    ~FrameworkTest() override;

    // Dispatches what is queued (through the application's pre-translation)
    // until the queue is empty; returns false if WM_QUIT was taken.
    bool pump();
    display::HeadlessScreen& screen() { return *m_screen; }
    // A frame made the main window, created at `rect` and shown.
    template <typename Frame>
    Frame* createMainFrame(const RECT& rect = RECT{25, 25, 410, 200}) {
        auto* frame = new Frame;
        frame->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, rect);
        m_app.m_pMainWnd = frame;
        frame->ShowWindow(SW_SHOWNORMAL);
        return frame;
    }

    TestApp m_app;
    display::HeadlessScreen* m_screen = nullptr;
    AfxFrameworkState m_framework;  // outlives the window system
    std::unique_ptr<user::WindowSystem> m_system;
};

// Captures what is written to standard error while it lives.
class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    std::string text();

  private:
    bool m_done = false;
    std::string m_text;
};

RECT windowRect(HWND hWnd);

}  // namespace fwtest
