// Modeless dialogs: one more per click, at the frame's client origin, each
// independent of the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/user/window.h"
#include "resources/resource_ids.h"
#include "tests/app/app_session.h"

namespace tamsery_test {
namespace {

// Opens modeless dialogs through the frame's button and checks that they open, end and get blocked
// as separate windows. openModeless only queues steps, so the handles it collects appear while
// run() executes, and steps queued after it can index them in opening order. Each test keeps that
// vector alive until run() returns.
std::vector<HWND> modelessDialogs() {
    return AppSession::topLevels("Modeless Dialog");
}

// Opens `count` dialogs, moving each off the buttons before the next click;
// checks each where it opened. `opened` receives them in opening order.
void openModeless(AppSession& session, int count, std::vector<HWND>& opened) {
    for (int i = 0; i < count; ++i) {
        session.then([&] { session.clickControl(AppSession::frame(), IDC_MODELESS_BUTTON); })
            .then([&, i] {
                HWND frame = AppSession::frame();
                HWND newest = nullptr;
                for (HWND d : modelessDialogs()) {
                    // The dialog not yet in opened is the new one, which does not depend on the
                    // order EnumWindows reports them in.
                    if (std::find(opened.begin(), opened.end(), d) == opened.end())
                        newest = d;
                }
                ASSERT_NE(newest, nullptr);
                // For i = 1 two dialogs are expected, so a click that opened two at once fails
                // here even though newest is set.
                ASSERT_EQ(modelessDialogs().size(), static_cast<size_t>(i + 1));
                EXPECT_EQ(AppSession::windowRect(newest), (gfx::Rect{31, 49, 316, 219}));
                EXPECT_EQ(GetWindow(newest, GW_OWNER), frame);
                EXPECT_TRUE(IsWindowVisible(newest));
                EXPECT_TRUE(IsWindowEnabled(frame));
                opened.push_back(newest);
                // Right of the frame, whose right edge starts at 410, so the button stays free for
                // the next click; i = 2 gives {500, 340, 785, 510}, keeping the size of 285 by
                // 170.
                const int x = 420 + 40 * i;
                const int y = 40 + 150 * i;
                session.moveFromOutside(newest, {x, y, x + 285, y + 170});
            });
    }
}

TEST(Modeless, EachClickOpensOneMoreAtTheFrameClientOrigin) {
    AppSession session;
    std::vector<HWND> opened;
    openModeless(session, 3, opened);
    session.then([&] {
        EXPECT_EQ(modelessDialogs().size(), 3u);
        for (HWND d : opened)
            EXPECT_TRUE(IsWindowEnabled(d));
        EXPECT_TRUE(IsWindowEnabled(AppSession::frame()));
    });
    EXPECT_EQ(session.run(), 0);
}

TEST(Modeless, OkEndsThatDialogOnly) {
    AppSession session;
    std::vector<HWND> opened;
    openModeless(session, 3, opened);
    session.then([&] { session.clickControl(opened[1], IDOK); })
        .then([&] {
            // The handle itself must be dead, not merely hidden.
            EXPECT_FALSE(IsWindow(opened[1]));
            EXPECT_TRUE(IsWindowVisible(opened[0]));
            EXPECT_TRUE(IsWindowVisible(opened[2]));
            EXPECT_TRUE(IsWindowEnabled(AppSession::frame()));
            session.clickControl(opened[2], IDCANCEL);
        })
        .then([&] {
            // Compared as a whole list, so an extra dialog fails as well as a missing one.
            EXPECT_EQ(modelessDialogs(), std::vector<HWND>{opened[0]});
            // The frame still opens more.
            session.clickControl(AppSession::frame(), IDC_MODELESS_BUTTON);
        })
        .then([&] { EXPECT_EQ(modelessDialogs().size(), 2u); });
    EXPECT_EQ(session.run(), 0);
}

TEST(Modeless, ModalDialogStillOpensAndBlocksThem) {
    AppSession session;
    std::vector<HWND> opened;
    openModeless(session, 2, opened);
    session.then([&] { session.clickControl(AppSession::frame(), IDC_MODAL_BUTTON); })
        .then([&] {
            ASSERT_EQ(AppSession::topLevels("Modal Dialog").size(), 1u);
            for (HWND d : opened)
                EXPECT_FALSE(IsWindowEnabled(d));
            session.pressKey(VK_ESCAPE);
        })
        .then([&] {
            for (HWND d : opened)
                EXPECT_TRUE(IsWindowEnabled(d));
            // Ending one by a click shows that input reaches it again, not only that the enabled
            // flag is back.
            session.clickControl(opened[0], IDOK);
        })
        .then([&] { EXPECT_EQ(modelessDialogs(), std::vector<HWND>{opened[1]}); });
    EXPECT_EQ(session.run(), 0);
}

}  // namespace
}  // namespace tamsery_test
