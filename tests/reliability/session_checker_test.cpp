// The session invariants must be able to fail: each case breaks one behind
// the application's back and expects the checker to name it.
#include <gtest/gtest.h>

#include <string>

#include "platform/user/window.h"
#include "tests/reliability/app_run.h"

namespace reliability {
namespace {

// Proves that the session checks can fail. Each case pairs a step that damages one invariant with
// a piece of the message the damage must produce; runSteps carries out the step in a fresh
// application and hands back the failure text to search.
struct Sabotage {
    const char* name;
    Step step;
    const char* expected;  // part of the failure message
};

TEST(SessionChecker, NamesEachBrokenInvariant) {
    const Sabotage cases[] = {
        {"frame disabled", [](AppRun&) { EnableWindow(currentWindows().frame, FALSE); },
         "the frame is disabled with no modal dialog running"},
        {"stray top-level",
         [](AppRun&) {
             CreateWindowEx(0, "Button", "Stray", WS_POPUP | WS_VISIBLE, 600, 400, 50, 20, nullptr,
                            nullptr, nullptr, nullptr);
         },
         "a window of no known role exists: \"Stray\""},
        {"extra child",
         [](AppRun&) {
             CreateWindowEx(0, "Button", "Extra", WS_CHILD, 0, 0, 10, 10, currentWindows().frame,
                            nullptr, nullptr, nullptr);
         },
         "live windows for 0 dialogs (expected 3)"},
        {"screen out of step",
         [](AppRun& app) {
             // Only the screen's record is changed: a copy of the state is shifted by 7 pixels and
             // written back, so it no longer agrees with the window's own rectangle.
             const display::WindowId id = windowIdOf(currentWindows().frame);
             display::WindowState state = *app.screen().state(id);
             state.rect = state.rect.translated(7, 0);
             app.screen().update(id, state);
         },
         "the screen shows \"Tamsery\""},
    };
    for (const Sabotage& sabotage : cases) {
        SCOPED_TRACE(sabotage.name);
        // A new application per case keeps one case's damage out of the next.
        AppRun app;
        std::string failure;
        runSteps(app, {sabotage.step}, failure);
        // An empty failure contains no expected text, so a check that stays silent fails here too.
        EXPECT_NE(failure.find(sabotage.expected), std::string::npos) << failure;
    }
}

}  // namespace
}  // namespace reliability
