// Stopping: however the frame is closed, with dialogs open or not, the loop
// ends with exit code 0 and the frame object is gone.
#include <gtest/gtest.h>

#include <functional>

#include "platform/framework/memory.h"
#include "platform/framework/win_app.h"
#include "platform/user/window.h"
#include "resources/resource_ids.h"
#include "tests/app/app_session.h"

namespace tamsery_test {
namespace {

struct Closing {
    const char* name;
    std::function<void(AppSession&)> close;
};

class Stopping : public ::testing::TestWithParam<Closing> {};

TEST_P(Stopping, ClosingTheFrameWithModelessDialogsOpenEndsWithZero) {
    const std::uint64_t serial = AfxAllocationSerial();
    AppSession session;
    for (int i = 0; i < 2; ++i) {
        session.then([&] { session.clickControl(AppSession::frame(), IDC_MODELESS_BUTTON); })
            .then([&, i] {
                for (HWND d : AppSession::topLevels("Modeless Dialog")) {
                    if (AppSession::windowRect(d).left == 31) {
                        session.moveFromOutside(d, {500, 100 + 200 * i, 785, 270 + 200 * i});
                    }
                }
            });
    }
    session.then([&] {
        SetActiveWindow(AppSession::frame());
        GetParam().close(session);
    });
    EXPECT_EQ(session.run(), 0);

    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_EQ(session.windowSystem().liveWindowCount(), 0u);
    // What the run left allocated through the framework is the two dialog
    // objects the application never frees, and no frame.
    const auto blocks = AfxLiveBlocks(serial);
    int dialogs = 0;
    for (const auto& block : blocks) {
        EXPECT_NE(block.className, "CMainFrame");
        if (block.className == "CModelessDlg")
            ++dialogs;
    }
    EXPECT_EQ(dialogs, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Stopping,
    ::testing::Values(
        Closing{"CloseBox",
                [](AppSession& s) {
                    s.click({396, 38});
                }},
        Closing{"AltF4", [](AppSession& s) { s.pressKey(VK_F4, 0, display::ModAlt); }},
        Closing{"CloseRequest", [](AppSession& s) { s.requestClose(AppSession::frame()); }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace tamsery_test
