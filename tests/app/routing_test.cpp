// Command routing from the two buttons to the frame's handlers.
#include <gtest/gtest.h>

#include "platform/user/window.h"
#include "resources/resource_ids.h"
#include "tests/app/app_session.h"

namespace tamsery_test {
namespace {

TEST(Routing, ClickOnModalButtonRunsOnlyTheModalHandler) {
    AppSession session;
    session.then([&] { session.clickControl(AppSession::frame(), IDC_MODAL_BUTTON); })
        .then([&] {
            // Inside the modal loop: one modal dialog and nothing else.
            EXPECT_EQ(AppSession::topLevels("Modal Dialog").size(), 1u);
            EXPECT_TRUE(AppSession::topLevels("Modeless Dialog").empty());
            session.pressKey(VK_ESCAPE);
        })
        .then([&] { EXPECT_TRUE(AppSession::topLevels("Modal Dialog").empty()); });
    EXPECT_EQ(session.run(), 0);
}

TEST(Routing, ClickOnModelessButtonRunsOnlyTheModelessHandler) {
    AppSession session;
    session.then([&] { session.clickControl(AppSession::frame(), IDC_MODELESS_BUTTON); }).then([&] {
        EXPECT_EQ(AppSession::topLevels("Modeless Dialog").size(), 1u);
        EXPECT_TRUE(AppSession::topLevels("Modal Dialog").empty());
        EXPECT_TRUE(IsWindowEnabled(AppSession::frame()));
    });
    EXPECT_EQ(session.run(), 0);
}

// Commands that match no entry of the frame's map run neither handler and
// leave the program running.
TEST(Routing, OtherCommandsRunNeitherHandler) {
    struct Command {
        WORD id;
        WORD code;
    };
    const Command commands[] = {
        {IDC_MODAL_BUTTON, BN_DOUBLECLICKED},
        {IDC_MODELESS_BUTTON, 1},
        {1004, BN_CLICKED},
        {1007, BN_CLICKED},
        {IDOK, BN_CLICKED},
        {IDCANCEL, BN_CLICKED},
    };
    AppSession session;
    session.then([&] {
        HWND frame = AppSession::frame();
        for (const Command& c : commands) {
            SendMessage(frame, WM_COMMAND, MAKEWPARAM(c.id, c.code), 0);
            EXPECT_EQ(AppSession::visibleTopLevels().size(), 1u) << "command " << c.id;
        }
        EXPECT_TRUE(AppSession::topLevels("Modal Dialog").empty());
        EXPECT_TRUE(AppSession::topLevels("Modeless Dialog").empty());
        EXPECT_TRUE(IsWindow(frame));
    });
    EXPECT_EQ(session.run(), 0);
}

}  // namespace
}  // namespace tamsery_test
