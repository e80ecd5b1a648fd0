// Events: each window change sends the signals a listener asked for, in
// the order they happened, and nothing at all when no listener wants them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/user/window_tree.h"
#include "tests/a11y/peer_session.h"

namespace a11y_test {
namespace {

// Checks which accessibility signals window changes produce and in what order. The helpers build
// expected signals from window handles, a Scene supplies the same starting windows to each test,
// and PeerSession collects what was sent. Signals are taken after a pump, and those from set-up
// are thrown away before the change under test. The table-driven test accepts extra signals
// between the expected ones, while the filter test demands an exact match.
constexpr const char* objectEvent = "org.a11y.atspi.Event.Object";
constexpr const char* windowEvent = "org.a11y.atspi.Event.Window";
constexpr const char* focusEvent = "org.a11y.atspi.Event.Focus";

// The value is 1 when the state is gained and 0 when it is lost.
Signal state(HWND window, const char* name, int value) {
    return {pathOf(window), objectEvent, "StateChanged", name, value, 0, ""};
}

// The parent is given as a path, not a handle, so that the application's rootPath can be passed
// for top-level windows.
Signal children(const std::string& parent, const char* how, int index, HWND child) {
    return {parent, objectEvent, "ChildrenChanged", how, index, 0, pathOf(child)};
}

Signal window(HWND w, const char* member) {
    return {pathOf(w), windowEvent, member, "", 0, 0, ""};
}

Signal focus(HWND w) {
    return {pathOf(w), focusEvent, "Focus", "", 0, 0, ""};
}

// Whether `wanted` appear in `got` in that order, others between them.
::testing::AssertionResult inOrder(const std::vector<Signal>& got,
                                   const std::vector<Signal>& wanted) {
    // Index of the next signal still to be found. Wanting A, B in A, X, B moves it 0, 1, 1, 2 and
    // succeeds; in B, A it stops at 1 and B is reported missing.
    std::size_t next = 0;
    for (const Signal& s : got) {
        // The bound is tested first because signals may go on arriving after the last wanted one
        // was found.
        if (next < wanted.size() && s == wanted[next])
            ++next;
    }
    if (next == wanted.size())
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << "missing " << wanted[next] << "\nreceived:";
    for (const Signal& s : got)
        failure << "\n  " << s;
    return failure;
}

// A frame with two buttons (the second disabled), a modeless dialog owned
// by it, and an unrelated frame; all shown, the first frame active.
struct Scene {
    explicit Scene(PeerSession& s)
        : frame(s.createFrame("Tamsery")),
          first(s.createButton(frame, "First", 1, {10, 10, 150, 60})),
          second(s.createButton(frame, "Second", 2, {10, 70, 150, 120})),
          dialog(s.createDialog(frame, "Modeless Dialog", {60, 40, 300, 200})),
          other(s.createFrame("Other", {600, 400, 900, 600})) {
        EnableWindow(second, FALSE);
        // The frame created last would otherwise be the active one. The focus is put on the frame
        // itself, which is why the focus case expects the frame to lose it.
        SetActiveWindow(frame);
        SetFocus(frame);
        s.pump();
    }
    // Members are initialised in this order, whatever the constructor's list says. The frame has
    // to come first because the buttons and the dialog are created from its handle.
    HWND frame, first, second, dialog, other;
};

// Both steps are functions because the handles and their paths do not exist until a Scene is
// built. The expected list is made after the change, so it can look up windows the change created.
struct Case {
    const char* name;
    std::function<void(Scene&)> change;
    std::function<std::vector<Signal>(Scene&)> expected;
};

class Events : public ::testing::TestWithParam<Case> {};

TEST_P(Events, ChangesSendTheirSignalsInOrder) {
    PeerSession s;
    s.server().listeners().add(":1.9", "object:");
    s.server().listeners().add(":1.9", "window:");
    s.server().listeners().add(":1.9", "focus:");
    Scene scene(s);
    // Building the scene sent signals of its own, with the listeners already in place; they are
    // discarded here.
    s.takeSignals();
    GetParam().change(scene);
    s.pump();
    EXPECT_TRUE(inOrder(s.takeSignals(), GetParam().expected(scene)));
}

const Case cases[] = {
    {"FocusMoves", [](Scene& c) { SetFocus(c.first); },
     [](Scene& c) {
         return std::vector<Signal>{state(c.frame, "focused", 0), state(c.first, "focused", 1),
                                    focus(c.first)};
     }},
    {"Activation", [](Scene& c) { SetActiveWindow(c.other); },
     [](Scene& c) {
         return std::vector<Signal>{state(c.frame, "active", 0), window(c.frame, "Deactivate"),
                                    state(c.other, "active", 1), window(c.other, "Activate")};
     }},
    {"ControlCreated",
     [](Scene& c) {
         CreateWindowEx(0, "Button", "Third", WS_CHILD | WS_VISIBLE, 10, 130, 100, 30, c.frame,
                        nullptr, nullptr, nullptr);
     },
     [](Scene& c) {
         // The new button is the sibling after the second one. Its index is 2, as the two earlier
         // buttons hold 0 and 1.
         HWND third = GetWindow(c.second, GW_HWNDNEXT);
         return std::vector<Signal>{children(pathOf(c.frame), "add", 2, third),
                                    state(third, "visible", 1)};
     }},
    {"TopLevelShownAndDestroyed",
     [](Scene& c) {
         // Hiding takes the dialog out of the application's children and showing puts it back, so
         // these three calls give remove, add, remove.
         ShowWindow(c.dialog, SW_HIDE);
         ShowWindow(c.dialog, SW_SHOW);
         DestroyWindow(c.dialog);
     },
     [](Scene& c) {
         // Between the two frames, by handle.
         const int index = 1;
         return std::vector<Signal>{
             children(rootPath, "remove", index, c.dialog), window(c.dialog, "Destroy"),
             children(rootPath, "add", index, c.dialog),    window(c.dialog, "Create"),
             children(rootPath, "remove", index, c.dialog), window(c.dialog, "Destroy")};
     }},
    {"CaptionSet", [](Scene& c) { SetWindowText(c.frame, "Renamed"); },
     [](Scene& c) {
         // Written out in full because the new name travels in the last field, which the helpers
         // leave empty or use for a child's path.
         return std::vector<Signal>{
             {pathOf(c.frame), objectEvent, "PropertyChange", "accessible-name", 0, 0, "Renamed"}};
     }},
    {"FrameBlocked",
     [](Scene& c) {
         EnableWindow(c.frame, FALSE);
         user::setWindowModal(c.dialog, true);
     },
     [](Scene& c) {
         // The disabled button stays as it was; the other one follows.
         return std::vector<Signal>{state(c.frame, "enabled", 0), state(c.frame, "sensitive", 0),
                                    state(c.first, "enabled", 0), state(c.first, "sensitive", 0),
                                    state(c.dialog, "modal", 1)};
     }},
    {"Minimized", [](Scene& c) { ShowWindow(c.other, SW_MINIMIZE); },
     [](Scene& c) {
         return std::vector<Signal>{state(c.other, "iconified", 1), state(c.other, "showing", 0),
                                    window(c.other, "Minimize")};
     }},
};

// Each case's name becomes part of the test's name, so it must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Changes, Events, ::testing::ValuesIn(cases),
                         [](const auto& param) { return std::string(param.param.name); });

// Runs the same kinds of change first with no listener and then with one for focus alone. The
// lists are compared whole, so one signal too many fails the test.
TEST(EventFilter, OnlyWhatListenersAskForIsSent) {
    PeerSession s;
    Scene scene(s);
    const auto changeEverything = [&] {
        SetFocus(scene.first);
        SetWindowText(scene.frame, "Renamed");
        SetActiveWindow(scene.other);
        EnableWindow(scene.frame, FALSE);
        DestroyWindow(scene.dialog);
        s.pump();
    };
    changeEverything();
    EXPECT_TRUE(s.takeSignals().empty()) << "no listener, no signal";

    // Brings the frame back to being enabled, active and focused, so that the changes below start
    // from a known focus. Whatever this sends to the new listener is discarded before they begin.
    EnableWindow(scene.frame, TRUE);
    SetActiveWindow(scene.frame);
    SetFocus(scene.frame);
    s.server().listeners().add(":1.9", "Object:StateChanged:Focused");
    s.pump();
    s.takeSignals();
    SetFocus(scene.first);
    // Neither the renaming nor the activation's own signals may show up, since the listener covers
    // focus changes alone.
    SetWindowText(scene.frame, "Again");
    SetActiveWindow(scene.other);
    s.pump();
    // Activation hands the focus to the window activated.
    EXPECT_EQ(
        s.takeSignals(),
        (std::vector<Signal>{state(scene.frame, "focused", 0), state(scene.first, "focused", 1),
                             state(scene.first, "focused", 0), state(scene.other, "focused", 1)}));
}

}  // namespace
}  // namespace a11y_test
