// A long scripted session: what it leaves behind stays bounded.
#include <gtest/gtest.h>

#include "platform/user/window.h"
#include "resources/resource_ids.h"
#include "tests/app/app_session.h"

namespace tamsery_test {
namespace {

// The frame and its two buttons.
constexpr std::size_t baseWindows = 3;
// A modeless dialog and its OK and Cancel buttons.
constexpr std::size_t windowsPerDialog = 3;

TEST(Session, ThousandModelessAndHundredModalRunsKeepTheWindowCountBounded) {
    AppSession session;
    auto& windows = session.windowSystem();
    // Opens a modeless dialog and ends it with Enter (OK is its default button).
    for (int i = 0; i < 1000; ++i) {
        session.then([&] { session.clickControl(AppSession::frame(), IDC_MODELESS_BUTTON); })
            .then([&] {
                ASSERT_EQ(windows.liveWindowCount(), baseWindows + windowsPerDialog);
                session.pressKey(VK_RETURN, U'\r');
            })
            .then([&] { ASSERT_EQ(windows.liveWindowCount(), baseWindows); });
    }
    for (int i = 0; i < 100; ++i) {
        session.then([&] { session.clickControl(AppSession::frame(), IDC_MODAL_BUTTON); })
            .then([&] {
                ASSERT_EQ(windows.liveWindowCount(), baseWindows + windowsPerDialog);
                session.pressKey(VK_ESCAPE, 0x1B);
            })
            .then([&] { ASSERT_EQ(windows.liveWindowCount(), baseWindows); });
    }
    EXPECT_EQ(session.run(), 0);
    EXPECT_EQ(windows.liveWindowCount(), 0u);
}

}  // namespace
}  // namespace tamsery_test
