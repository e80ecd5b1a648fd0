// What a client can do: "click" a button exactly as the mouse would (also
// when another window covers it; refused, with the blocking dialog
// activated, while the button's window is blocked) and move the focus.
#include <gtest/gtest.h>

#include "platform/user/window_tree.h"
#include "tests/a11y/peer_session.h"

namespace a11y_test {
namespace {

// Acts as an accessibility client towards buttons in a live window system and checks the outcome
// on the window side. Calls go out through PeerSession, with doAction wrapping the one that
// presses a button. The tests then compare the reply with the commands the windows received and
// with the active window, the focus and the capture. Reading the commands also empties their
// record, so it is drained after set-up and each later reading covers just the step before it.
constexpr const char* action = "org.a11y.atspi.Action";
constexpr const char* component = "org.a11y.atspi.Component";
constexpr int clicked = 0;  // BN_CLICKED

// With the default index 0 this presses the button; the first test also passes 1, which is
// answered with InvalidArgs and no command.
Reply doAction(PeerSession& s, HWND button, int index = 0) {
    return s.call(pathOf(button), action, "DoAction",
                  [&](sd_bus_message* m) { return sd_bus_message_append(m, "i", index); });
}

TEST(Actions, ClickIsTheMouseClickAimedAtTheButtonWhateverCoversIt) {
    PeerSession s;
    HWND frame = s.createFrame("Tamsery");
    HWND button = s.createButton(frame, "Go", 7, {10, 10, 150, 60});
    // A second frame right over the button, active.
    HWND cover = s.createFrame("Cover", {0, 0, 500, 400});
    s.pump();
    // If the cover were not active here, the later check that the click activates the frame would
    // prove nothing.
    ASSERT_EQ(GetActiveWindow(), cover);
    s.takeCommands();

    EXPECT_TRUE(readBool(doAction(s, button)));
    EXPECT_EQ(s.takeCommands(), (std::vector<Command>{{frame, 7, clicked}}));
    EXPECT_EQ(GetActiveWindow(), frame) << "a click activates the button's window";
    EXPECT_EQ(GetFocus(), button);
    EXPECT_EQ(GetCapture(), nullptr) << "nothing keeps the pointer";

    EXPECT_EQ(doAction(s, button, 1).errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_TRUE(s.takeCommands().empty());
}

TEST(Actions, ABlockedButtonRefusesAndItsClickActivatesTheDialogThatBlocksIt) {
    PeerSession s;
    HWND frame = s.createFrame("Tamsery");
    HWND button = s.createButton(frame, "Modal dialog", 7, {10, 10, 150, 60});
    HWND dialog = s.createDialog(frame, "Modal Dialog", {60, 40, 300, 200});
    HWND other = s.createFrame("Other", {600, 400, 900, 600});
    EnableWindow(frame, FALSE);
    user::setWindowModal(dialog, true);
    SetActiveWindow(dialog);
    // Activating another window last matters: were the dialog still active, the check after the
    // refused click would pass even if the click activated nothing.
    SetActiveWindow(other);
    s.pump();
    s.takeCommands();

    EXPECT_FALSE(readBool(doAction(s, button)));
    EXPECT_TRUE(s.takeCommands().empty());
    EXPECT_EQ(GetActiveWindow(), dialog);
    EXPECT_FALSE(readBool(s.call(pathOf(button), component, "GrabFocus")));
    EXPECT_NE(GetFocus(), button);

    user::setWindowModal(dialog, false);
    DestroyWindow(dialog);
    EnableWindow(frame, TRUE);
    s.pump();
    // The same call on the same button now succeeds, which ties the earlier refusal to the block
    // and not to the button.
    EXPECT_TRUE(readBool(doAction(s, button)));
    EXPECT_EQ(s.takeCommands(), (std::vector<Command>{{frame, 7, clicked}}));
}

TEST(Actions, GrabFocusFocusesTheControlAndActivatesItsWindow) {
    PeerSession s;
    HWND frame = s.createFrame("Tamsery");
    HWND first = s.createButton(frame, "First", 1, {10, 10, 150, 60});
    HWND second = s.createButton(frame, "Second", 2, {10, 70, 150, 120});
    HWND other = s.createFrame("Other", {600, 400, 900, 600});
    s.pump();
    ASSERT_EQ(GetActiveWindow(), other);

    EXPECT_TRUE(readBool(s.call(pathOf(second), component, "GrabFocus")));
    EXPECT_EQ(GetFocus(), second);
    EXPECT_EQ(GetActiveWindow(), frame);
    // A top-level window takes the focus request too, and is activated by it.
    EXPECT_TRUE(readBool(s.call(pathOf(other), component, "GrabFocus")));
    EXPECT_EQ(GetActiveWindow(), other);
    EXPECT_TRUE(s.takeCommands().empty()) << "focus clicks nothing";
    static_cast<void>(first);
}

}  // namespace
}  // namespace a11y_test
