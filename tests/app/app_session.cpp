// The headless application session used by the end-to-end tests.
#include "tests/app/app_session.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_app.h"
#include "platform/framework/entry.h"
#include "platform/user/window.h"

namespace tamsery_test {

// Drives the application object on a headless screen and feeds it test steps whenever its message
// loop runs dry. The constructor gives a RecordingScreen to the window system, installs the idle
// callback and only then initialises the application; run() enters the loop, and each idle call
// resumes m_steps at m_next. Input queued by one step is worked off before the next step runs.
// Once no step or event is left, the frame is asked to close.
RecordingScreen::RecordingScreen() : m_headless(std::make_unique<display::HeadlessScreen>()) {}

void RecordingScreen::update(display::WindowId window, const display::WindowState& state) {
    m_updates.emplace_back(window, state);
    m_headless->update(window, state);
}

void RecordingScreen::setEnabled(display::WindowId window, bool enabled) {
    // Recorded as the whole state it makes, so the history reads as before.
    const auto last = std::find_if(m_updates.rbegin(), m_updates.rend(),
                                   [&](const auto& update) { return update.first == window; });
    if (last != m_updates.rend()) {
        // Copied before the append, since emplace_back may reallocate m_updates and invalidate
        // last, and the older entry must keep its value.
        display::WindowState state = last->second;
        state.enabled = enabled;
        m_updates.emplace_back(window, std::move(state));
    }
    m_headless->setEnabled(window, enabled);
}

display::WindowId RecordingScreen::idOf(const std::string& title) const {
    for (const auto& [id, state] : m_updates) {
        if (state.title == title)
            return id;
    }
    return 0;
}

std::vector<display::WindowState> RecordingScreen::history(const std::string& title) const {
    const display::WindowId id = idOf(title);
    std::vector<display::WindowState> states;
    // Matched by id, not title, so states pushed before or after the window bore this title are
    // included too.
    for (const auto& [window, state] : m_updates) {
        if (window == id)
            states.push_back(state);
    }
    return states;
}

AppSession::AppSession(int nCmdShow) {
    auto recorder = std::make_unique<RecordingScreen>();
    // Taken before the move empties recorder; the pointer is good only while m_windows keeps the
    // screen.
    m_recorder = recorder.get();
    m_windows = std::make_unique<user::WindowSystem>(std::move(recorder));
    screen().setIdleCallback([this] {
        runNextSteps();
        // runNextSteps stops early only when input is queued, so no pending events here means that
        // m_next has reached the end.
        if (screen().pendingEvents() == 0 && !m_closeRequested) {
            // Every step has run: ask the frame to close, as a user would.
            m_closeRequested = true;
            if (HWND main = frame())
                requestClose(main);
        }
    });
    AfxInitApplication(theApp, "tamsery", nCmdShow);
}

AppSession::~AppSession() {
    // Members are destroyed after this body, m_steps before m_windows, so a callback during the
    // window system's teardown would reach destroyed steps.
    screen().setIdleCallback({});
}

AppSession& AppSession::then(Step step) {
    m_steps.push_back(std::move(step));
    return *this;
}

// Runs steps until one of them queues input or none is left.
void AppSession::runNextSteps() {
    while (m_next < m_steps.size() && screen().pendingEvents() == 0) {
        // m_next moves on before the call, so an idle callback from a loop entered inside the step
        // goes on with the following step instead of repeating this one.
        m_steps[m_next++]();
        // A failed ASSERT only returns from its own lambda; jumping to the end keeps later steps
        // from using what this one did not set up.
        if (::testing::Test::HasFatalFailure()) {
            m_next = m_steps.size();
        }
    }
}

int AppSession::run() {
    try {
        return AfxRunApplication(theApp);
    } catch (const user::NoMoreInput& e) {
        ADD_FAILURE() << "the application waited for input that never came (step " << m_next
                      << " of " << m_steps.size() << "): " << e.what();
        return -1;
    }
}

HWND AppSession::frame() {
    const auto frames = topLevels("Tamsery");
    return frames.empty() ? nullptr : frames.front();
}

namespace {
struct Collect {
    std::string caption;
    bool visibleOnly = false;
    std::vector<HWND> found;
};

BOOL collect(HWND hwnd, LPARAM param) {
    auto& c = *reinterpret_cast<Collect*>(param);
    // With visibleOnly set, the caption is ignored.
    if (c.visibleOnly ? IsWindowVisible(hwnd) != FALSE : AppSession::text(hwnd) == c.caption) {
        c.found.push_back(hwnd);
    }
    return TRUE;
}
}  // namespace

std::vector<HWND> AppSession::topLevels(const std::string& caption) {
    Collect c{caption, false, {}};
    EnumWindows(&collect, reinterpret_cast<LPARAM>(&c));
    return c.found;
}

std::vector<HWND> AppSession::visibleTopLevels() {
    Collect c{{}, true, {}};
    EnumWindows(&collect, reinterpret_cast<LPARAM>(&c));
    return c.found;
}

std::string AppSession::text(HWND hwnd) {
    char buffer[256] = {};
    // Cut to 255 characters plus the terminator, so topLevels cannot match a longer caption.
    GetWindowText(hwnd, buffer, sizeof buffer);
    return buffer;
}

gfx::Rect AppSession::windowRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return {r.left, r.top, r.right, r.bottom};
}

gfx::Rect AppSession::clientRectOnScreen(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    return gfx::Rect{r.left, r.top, r.right, r.bottom}.translated(origin.x, origin.y);
}

gfx::Rect AppSession::rectInParent(HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, GetParent(child), corners, 2);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

HWND AppSession::control(HWND parent, int id) {
    return GetDlgItem(parent, id);
}

gfx::Point AppSession::centre(HWND control) {
    const gfx::Rect r = windowRect(control);
    // Halves are truncated: edges 31 and 316 give 173.
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void AppSession::moveFromOutside(HWND topLevel, const gfx::Rect& rect) {
    screen().moveFromOutside(user::windowIdOf(topLevel), rect);
}

void AppSession::requestClose(HWND topLevel) {
    screen().requestClose(user::windowIdOf(topLevel));
}

void AppSession::focusFromOutside(HWND topLevel) {
    display::Event focus;
    // Without an active window there is no focus to lose, so only FocusIn is sent.
    if (HWND active = GetActiveWindow()) {
        focus.type = display::EventType::FocusOut;
        focus.window = user::windowIdOf(active);
        screen().inject(focus);
    }
    focus.type = display::EventType::FocusIn;
    focus.window = user::windowIdOf(topLevel);
    screen().inject(focus);
}

}  // namespace tamsery_test
