// The headless application run and the session invariants.
#include "tests/reliability/app_run.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/main_app.h"
#include "platform/framework/entry.h"
#include "platform/user/resource.h"
#include "platform/user/system_menu.h"
#include "platform/user/window.h"
#include "tools/rc/compiler.h"

namespace reliability {

namespace {

// Drives one run of the application from the screen's idle callback and checks, between events,
// that its windows are in a consistent state. runSteps installs the callback and AppRun::run
// enters the message loop; each time the loop runs out of input, the checker takes a fresh
// currentWindows snapshot before further steps run. The snapshot sorts top-level windows by class
// and caption, so these captions must match the ones the application gives its windows. A broken
// invariant is thrown as SessionFailure, unwinds through the loop and comes back from run as text.
// The checker remembers the frame and the last state without a modal dialog, so its checks depend
// on being made in sequence.
constexpr const char* frameCaption = "Tamsery";
constexpr const char* modalCaption = "Modal Dialog";
constexpr const char* modelessCaption = "Modeless Dialog";

// The param must be the address of a vector of HWND, as currentWindows passes it. Returning TRUE
// keeps the enumeration going to the last window.
BOOL collectTopLevel(HWND hwnd, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    return TRUE;
}

std::string describe(HWND hwnd) {
    const gfx::Rect r = windowRect(hwnd);
    return "\"" + captionOf(hwnd) + "\" at (" + std::to_string(r.left) + ", " +
           std::to_string(r.top) + ")-(" + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

}  // namespace

AppRun::AppRun() {
    auto screen = std::make_unique<display::HeadlessScreen>();
    // The raw pointer is taken before the move, since the window system owns the screen from the
    // next line on. It stays usable only as long as m_windows lives.
    m_screen = screen.get();
    m_windows = std::make_unique<user::WindowSystem>(std::move(screen));
    AfxInitApplication(theApp, "tamsery", SW_SHOWDEFAULT);
}

AppRun::~AppRun() {
    // The callback from runSteps refers to locals of that function, which has returned by now.
    // Clearing it before the members are destroyed means tearing down the windows cannot call into
    // them.
    m_screen->setIdleCallback({});
}

void AppRun::onIdle(std::function<void()> idle) {
    m_screen->setIdleCallback(std::move(idle));
}

// On a normal return failure is left untouched, so the caller should pass it in empty and test it
// rather than the code. Exceptions of other types pass through to the caller.
int AppRun::run(std::string& failure) {
    try {
        return AfxRunApplication(theApp);
    } catch (const SessionFailure& broken) {
        failure = broken.what();
    } catch (const user::NoMoreInput& starved) {
        failure = starved.what();
    }
    return -1;
}

std::string captionOf(HWND hwnd) {
    // The zeroed buffer gives an empty string when no text is written. A caption longer than 127
    // characters is cut.
    char buffer[128] = {};
    GetWindowText(hwnd, buffer, sizeof buffer);
    return buffer;
}

gfx::Rect windowRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return {r.left, r.top, r.right, r.bottom};
}

display::WindowId windowIdOf(HWND hwnd) {
    return user::windowIdOf(hwnd);
}

Windows currentWindows() {
    Windows now;
    EnumWindows(&collectTopLevel, reinterpret_cast<LPARAM>(&now.all));
    for (HWND hwnd : now.all) {
        const std::string caption = captionOf(hwnd);
        char className[32] = {};
        GetClassName(hwnd, className, sizeof className);
        // The class is tested before the captions, so a menu counts as a menu whatever its text.
        if (std::string(className) == user::systemMenuClass) {
            now.menus.push_back(hwnd);
        } else if (caption == frameCaption && !now.frame) {
            now.frame = hwnd;
        } else if (caption == modalCaption) {
            now.modals.push_back(hwnd);
        } else if (caption == modelessCaption) {
            now.modeless.push_back(hwnd);
        } else {
            now.others.push_back(hwnd);
        }
    }
    now.modal = now.modals.empty() ? nullptr : now.modals.front();
    return now;
}

void SessionChecker::fail(const std::string& what) const {
    throw SessionFailure(what);
}

void SessionChecker::check() {
    const Windows now = currentWindows();
    // The frame is remembered at the first check and compared by handle later, so a frame
    // destroyed and replaced by a new one is also reported.
    if (!m_frame) {
        m_frame = now.frame;
        if (!m_frame) {
            fail("no frame window after start-up");
        }
    }
    if (!IsWindow(m_frame) || now.frame != m_frame) {
        fail("the frame is gone but the program goes on");
    }
    if (!now.others.empty()) {
        fail("a window of no known role exists: " + describe(now.others.front()));
    }
    if (now.menus.size() > 1) {
        fail(std::to_string(now.menus.size()) + " window menus exist");
    }
    if (now.modals.size() > 1) {
        fail(std::to_string(now.modals.size()) + " modal dialogs exist");
    }
    checkModalState(now);
    checkGeometry(now);
    // The frame has its two buttons, each dialog its OK and Cancel.
    const std::size_t dialogs = now.modals.size() + now.modeless.size();
    // The count includes child windows, so it catches leaked controls that the top-level list
    // cannot show. With two dialogs and one menu open it is 3 + 3 * 2 + 1 = 10.
    const std::size_t expected = 3 + 3 * dialogs + now.menus.size();
    if (m_app.windows().liveWindowCount() != expected) {
        fail(std::to_string(m_app.windows().liveWindowCount()) + " live windows for " +
             std::to_string(dialogs) + " dialogs (expected " + std::to_string(expected) + ")");
    }
}

void SessionChecker::checkModalState(const Windows& now) {
    if (now.modal) {
        if (!m_modalRunning) {
            m_modalRunning = true;
            // m_modelessBefore dates from the last check without a modal dialog. The plain
            // comparison settles the usual case, and the sorted copies are needed only when the
            // order differs.
            if (now.modeless != m_modelessBefore) {
                // z-order may change as the modal dialog is activated; compare sets.
                std::vector<HWND> a = now.modeless, b = m_modelessBefore;
                std::sort(a.begin(), a.end());
                std::sort(b.begin(), b.end());
                if (a != b) {
                    fail("modeless dialogs came or went as the modal dialog started");
                }
            }
        }
        if (IsWindowEnabled(m_frame)) {
            fail("the frame is enabled while the modal dialog runs");
        }
        for (HWND dialog : now.modeless) {
            if (IsWindowEnabled(dialog)) {
                fail("a modeless dialog is enabled while the modal dialog runs: " +
                     describe(dialog));
            }
            // The map holds the frame and the modeless dialogs of the last check without a modal
            // dialog, so a missing handle means the dialog appeared since then.
            if (!m_enabledBefore.contains(dialog)) {
                fail("a modeless dialog was created while the modal dialog runs: " +
                     describe(dialog));
            }
        }
        return;
    }
    if (m_modalRunning) {
        // It has just ended: exactly the windows enabled before are enabled.
        m_modalRunning = false;
        for (const auto& [hwnd, enabled] : m_enabledBefore) {
            // Windows destroyed since the snapshot are skipped, as they have no state left to
            // compare.
            if (IsWindow(hwnd) && (IsWindowEnabled(hwnd) != FALSE) != enabled) {
                fail("after the modal dialog " + describe(hwnd) + " is " +
                     (enabled ? "disabled" : "enabled") + ", unlike before it");
            }
        }
    }
    // Nothing of this application disables a window outside a modal loop.
    if (!IsWindowEnabled(m_frame)) {
        fail("the frame is disabled with no modal dialog running");
    }
    // The snapshot is rebuilt only on this path, after the comparison above has used the old one.
    // While a modal dialog is up the early return keeps it frozen.
    m_enabledBefore.clear();
    m_enabledBefore[m_frame] = true;
    for (HWND dialog : now.modeless) {
        const bool enabled = IsWindowEnabled(dialog) != FALSE;
        if (!enabled) {
            fail("a modeless dialog is disabled with no modal dialog running: " + describe(dialog));
        }
        m_enabledBefore[dialog] = enabled;
    }
    m_modelessBefore = now.modeless;
}

void SessionChecker::checkGeometry(const Windows& now) const {
    for (HWND hwnd : now.all) {
        const display::WindowState* state = m_app.screen().state(windowIdOf(hwnd));
        const bool visible = IsWindowVisible(hwnd) != FALSE;
        if (!visible) {
            // A hidden window may have no screen state at all; only a state marked visible
            // contradicts it.
            if (state && state->visible) {
                fail("a hidden window is shown on the screen: " + describe(hwnd));
            }
            continue;
        }
        if (!state || !state->visible) {
            fail("a visible window is not on the screen: " + describe(hwnd));
        }
        // A minimised window is exempt from the comparison of rectangles, though it must still be
        // visible on the screen.
        if (!IsIconic(hwnd) && state->rect != windowRect(hwnd)) {
            const gfx::Rect& r = state->rect;
            fail("the screen shows " + describe(hwnd) + " at (" + std::to_string(r.left) + ", " +
                 std::to_string(r.top) + ")-(" + std::to_string(r.right) + ", " +
                 std::to_string(r.bottom) + ")");
        }
    }
}

std::string SessionChecker::endProblem(int exitCode) const {
    if (m_frame && IsWindow(m_frame)) {
        return "the program ended with its frame still open";
    }
    if (exitCode != 0) {
        return "the program ended with code " + std::to_string(exitCode);
    }
    return {};
}

int runSteps(AppRun& app, const std::vector<Step>& steps, std::string& failure) {
    SessionChecker checker(app);
    std::size_t next = 0;
    int closeAttempts = 0;
    app.onIdle([&] {
        checker.check();
        // A step that queues input ends the loop, so that input is dispatched and checked at the
        // next idle call before another step runs. The index advances before the step is called,
        // so if the third step throws, next is 3 and the report says step 3.
        while (next < steps.size() && app.screen().pendingEvents() == 0) {
            steps[next++](app);
        }
        if (app.screen().pendingEvents() == 0) {
            checker.check();  // what the last steps did themselves
            // Five close requests are made, one per idle call; the sixth call with nothing pending
            // gives up, so an application that ignores them cannot loop for ever.
            if (++closeAttempts > 5) {
                throw SessionFailure("the application does not close");
            }
            app.screen().requestClose(windowIdOf(checker.frame()));
        }
    });
    const int code = app.run(failure);
    // The end is examined only when the run itself reported nothing, which keeps the first cause
    // from being overwritten.
    if (failure.empty()) {
        failure = checker.endProblem(code);
    }
    if (!failure.empty()) {
        failure = "at step " + std::to_string(next) + " of " + std::to_string(steps.size()) + ": " +
                  failure;
    }
    return code;
}

void restoreOwnResources() {
    // Compiled once per process and kept until it exits, so the bytes handed to SetModuleResources
    // stay alive. A failed compilation is kept too, and each later call throws again.
    static const rc::CompileResult own =
        rc::compileFile(std::filesystem::path(TAMSERY_SOURCE_DIR) / "resources/tamsery.rc",
                        {{std::filesystem::path(TAMSERY_SOURCE_DIR) / "platform/base"}});
    if (own.error || !SetModuleResources(own.res, nullptr)) {
        throw std::runtime_error("the application's own resources do not compile");
    }
}

gfx::Point centreOf(HWND hwnd) {
    const gfx::Rect r = windowRect(hwnd);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace reliability
