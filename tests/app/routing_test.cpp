// Command routing from the two buttons to the frame's handlers.
#include <gtest/gtest.h>

#include <string>

#include "platform/framework/diagnostics.h"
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

// Control notifications that match no entry of the frame's map run neither
// handler and leave the program running. (They carry the sending control's
// handle: a WM_COMMAND without one is a plain command, code 0.)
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
        HWND sender = AppSession::control(frame, IDC_MODAL_BUTTON);
        for (const Command& c : commands) {
            SendMessage(frame, WM_COMMAND, MAKEWPARAM(c.id, c.code),
                        reinterpret_cast<LPARAM>(sender));
            EXPECT_EQ(AppSession::visibleTopLevels().size(), 1u) << "command " << c.id;
        }
        EXPECT_TRUE(AppSession::topLevels("Modal Dialog").empty());
        EXPECT_TRUE(AppSession::topLevels("Modeless Dialog").empty());
        EXPECT_TRUE(IsWindow(frame));
    });
    EXPECT_EQ(session.run(), 0);
}

// A notification no map of the frame's class chain handles is offered to the
// application object, whose map is the framework's own: the command-routing
// trace shows the way it took.
TEST(Routing, UnhandledCommandsGoOnToTheApplicationObject) {
    AppSession session;
    std::string trace;
    session.then([&] {
        // Set here: the entry sequence reads the trace switches afresh.
        const AfxTraceSettings saved = AfxGetTraceSettings();
        AfxSetTraceSettings({true, traceCmdRouting, AfxDebugOutput::StandardError});
        HWND frame = AppSession::frame();
        HWND sender = AppSession::control(frame, IDC_MODAL_BUTTON);
        ::testing::internal::CaptureStderr();
        SendMessage(frame, WM_COMMAND, MAKEWPARAM(1007, BN_CLICKED),
                    reinterpret_cast<LPARAM>(sender));
        SendMessage(frame, WM_COMMAND, MAKEWPARAM(IDC_MODAL_BUTTON, BN_DOUBLECLICKED),
                    reinterpret_cast<LPARAM>(sender));
        trace = ::testing::internal::GetCapturedStderr();
        AfxSetTraceSettings(saved);
    });
    EXPECT_EQ(session.run(), 0);
    EXPECT_NE(trace.find("command 1007 (code 0) not in CMainFrame's maps: offered to CWinApp"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("command 1005 (code 5) not in CMainFrame's maps: offered to CWinApp"),
              std::string::npos)
        << trace;
    EXPECT_EQ(trace.find("handled in"), std::string::npos) << trace;
}

}  // namespace
}  // namespace tamsery_test
