// One run of the real application on a headless screen, driven from the
// screen's idle callback, and the invariants every random-input session and
// fault-injection test checks between events.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/display/headless/headless_screen.h"
#include "platform/framework/framework_state.h"
#include "platform/gfx/geometry.h"
#include "platform/user/types.h"
#include "platform/user/window_system.h"

namespace reliability {

// Thrown from an idle callback to end a run at the first broken invariant;
// it unwinds out of the message loops to AppRun::run.
class SessionFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The application started through the framework's entry sequence on a fresh
// window system. The idle callback runs whenever a loop (the main one or a
// modal one) would wait for input; it must queue some or the run fails.
class AppRun {
  public:
    AppRun();
    ~AppRun();
    AppRun(const AppRun&) = delete;
    AppRun& operator=(const AppRun&) = delete;

    display::HeadlessScreen& screen() { return *m_screen; }
    user::WindowSystem& windows() { return *m_windows; }

    void onIdle(std::function<void()> idle);
    // Runs InitInstance and the message loop. Returns the exit code; a
    // SessionFailure or a loop left without input is reported as `failure`.
    int run(std::string& failure);

  private:
    display::HeadlessScreen* m_screen = nullptr;
    AfxFrameworkState m_framework;  // outlives the window system
    std::unique_ptr<user::WindowSystem> m_windows;
};

// What the screen holds, by role.
struct Windows {
    HWND frame = nullptr;
    HWND modal = nullptr;
    std::vector<HWND> modals;    // more than one is a fault
    std::vector<HWND> modeless;  // in z-order, topmost first
    std::vector<HWND> menus;     // the window menu while it runs; more than one is a fault
    std::vector<HWND> others;    // top-levels of no known role
    std::vector<HWND> all;       // every top-level, topmost first
};
Windows currentWindows();

std::string captionOf(HWND hwnd);
gfx::Rect windowRect(HWND hwnd);
display::WindowId windowIdOf(HWND hwnd);

// The session invariants, checked after every event. check() throws
// SessionFailure naming the first one broken.
class SessionChecker {
  public:
    explicit SessionChecker(AppRun& app) : m_app(app) {}

    void check();
    // After the run: empty when it ended because the frame was closed, with
    // code 0; otherwise what was wrong.
    std::string endProblem(int exitCode) const;
    HWND frame() const { return m_frame; }

  private:
    [[noreturn]] void fail(const std::string& what) const;
    void checkModalState(const Windows& now);
    void checkGeometry(const Windows& now) const;

    AppRun& m_app;
    HWND m_frame = nullptr;
    bool m_modalRunning = false;
    // Taken at each check without a modal dialog: the windows a modal dialog
    // disables and whether each was enabled.
    std::map<HWND, bool> m_enabledBefore;
    std::vector<HWND> m_modelessBefore;
};

// Runs the application through `steps`, one each time a loop goes idle and
// after the session invariants are checked; a step that queues no input is
// followed at once by the next. When the steps are done the frame is closed.
// Returns the exit code, with `failure` set when a check or the end failed.
using Step = std::function<void(AppRun&)>;
int runSteps(AppRun& app, const std::vector<Step>& steps, std::string& failure);

// Makes the application's own resources (resources/tamsery.rc, compiled
// here) the module's again, after a test replaced them.
void restoreOwnResources();

// The screen point in the middle of a window.
gfx::Point centreOf(HWND hwnd);

}  // namespace reliability
