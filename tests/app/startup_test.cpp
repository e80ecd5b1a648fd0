// Start-up: the one main window, where and how it is shown, its two buttons.
#include <gtest/gtest.h>

#include "platform/gfx/surface.h"
#include "platform/user/window.h"
#include "resources/resource_ids.h"
#include "tests/app/app_session.h"

namespace tamsery_test {
namespace {

// Screen coordinates with right and bottom exclusive, so the frame is 385 by 175 pixels. The
// client rectangle checked further down is derived from these numbers and has to change with them.
constexpr gfx::Rect frameRect{25, 25, 410, 200};

struct ShowCase {
    const char* name;
    int nCmdShow;
    display::ShowState expected;
};

class StartUpShow : public ::testing::TestWithParam<ShowCase> {};

// Looks at the result twice: inside the session at the window's own state, and after the run at
// what the recorder saw on the way there. A frame shown normally first and then minimised would
// pass the former and fail the latter.
TEST_P(StartUpShow, ShowsOnlyTheFrameOnceWithTheLauncherCommand) {
    const ShowCase& c = GetParam();
    AppSession session(c.nCmdShow);
    session.then([&] {
        const auto visible = AppSession::visibleTopLevels();
        // Also guards the visible[0] accesses below, since a failed ASSERT leaves the lambda at
        // once.
        ASSERT_EQ(visible.size(), 1u);
        EXPECT_EQ(AppSession::text(visible[0]), "Tamsery");
        EXPECT_EQ(IsIconic(visible[0]) != FALSE, c.expected == display::ShowState::Minimized);
        EXPECT_EQ(IsZoomed(visible[0]) != FALSE, c.expected == display::ShowState::Maximized);
        // The placement keeps the restored rectangle even while the frame is iconic, so one check
        // serves both the normal and the minimised cases.
        if (c.expected != display::ShowState::Maximized) {
            WINDOWPLACEMENT placement{sizeof placement, 0, 0, {}, {}, {}};
            GetWindowPlacement(visible[0], &placement);
            const RECT& normal = placement.rcNormalPosition;
            EXPECT_EQ((gfx::Rect{normal.left, normal.top, normal.right, normal.bottom}), frameRect);
        }
    });
    EXPECT_EQ(session.run(), 0);

    // The screen saw the frame go from hidden to shown exactly once, and the
    // first time it was shown it was already in the state asked for.
    const auto states = session.recorder().history("Tamsery");
    // Counts changes from hidden to visible, not visible records. A history of hidden, shown,
    // shown gives 1, while hidden, shown, hidden, shown gives 2. As wasVisible starts false, a
    // first record that is already visible counts as well.
    int shown = 0;
    bool wasVisible = false;
    for (const auto& state : states) {
        if (state.visible && !wasVisible) {
            if (shown == 0) {
                EXPECT_EQ(state.show, c.expected);
            }
            ++shown;
        }
        wasVisible = state.visible;
    }
    EXPECT_EQ(shown, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StartUpShow,
    ::testing::Values(ShowCase{"Default", SW_SHOWDEFAULT, display::ShowState::Normal},
                      ShowCase{"Normal", SW_SHOWNORMAL, display::ShowState::Normal},
                      ShowCase{"Minimized", SW_SHOWMINIMIZED, display::ShowState::Minimized},
                      ShowCase{"Maximized", SW_SHOWMAXIMIZED, display::ShowState::Maximized}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(StartUp, FrameAtItsPlaceWithTwoDefaultPushButtons) {
    AppSession session;
    session.then([&] {
        HWND frame = AppSession::frame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(AppSession::windowRect(frame), frameRect);
        // WS_OVERLAPPEDWINDOW is several bits, so the masked value is compared with the whole
        // constant; a test for non-zero would pass with a single one of them set.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(frame, GWL_STYLE)) & WS_OVERLAPPEDWINDOW,
                  static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
        EXPECT_TRUE(GetWindowLongPtr(frame, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
        // The borders take 6 pixels at the left, right and bottom and 24 at the top: 25 + 6 = 31,
        // 25 + 24 = 49, 410 - 6 = 404, 200 - 6 = 194.
        EXPECT_EQ(AppSession::clientRectOnScreen(frame), (gfx::Rect{31, 49, 404, 194}));

        HWND modal = AppSession::control(frame, IDC_MODAL_BUTTON);
        HWND modeless = AppSession::control(frame, IDC_MODELESS_BUTTON);
        ASSERT_NE(modal, nullptr);
        ASSERT_NE(modeless, nullptr);
        EXPECT_EQ(AppSession::text(modal), "Modal dialog");
        EXPECT_EQ(AppSession::text(modeless), "Modaless dialog");
        EXPECT_EQ(AppSession::rectInParent(modal), (gfx::Rect{12, 12, 150, 62}));
        EXPECT_EQ(AppSession::rectInParent(modeless), (gfx::Rect{12, 70, 150, 120}));
        for (HWND button : {modal, modeless}) {
            // The whole style word is compared here, so one additional or missing bit fails,
            // unlike the masked check of the frame.
            EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(button, GWL_STYLE)), 0x50000001u);
        }
        // Children are kept in creation order: "Modal dialog" was created first.
        EXPECT_EQ(GetWindow(frame, GW_CHILD), modal);
        EXPECT_EQ(GetWindow(modal, GW_HWNDNEXT), modeless);

        // Both are drawn as default push buttons: the one-pixel dark frame all
        // round, the raised face inside it.
        const gfx::Surface shot = session.screen().compose();
        for (HWND button : {modal, modeless}) {
            const gfx::Rect r = AppSession::windowRect(button);
            // The first button lies at {43, 61, 181, 111} on the screen, which gives the midpoint
            // (112, 86). Its last row and column are 110 and 180, hence the - 1 below.
            const int midX = (r.left + r.right) / 2;
            const int midY = (r.top + r.bottom) / 2;
            EXPECT_EQ(shot.pixel(midX, r.top), 0x000000u);
            EXPECT_EQ(shot.pixel(midX, r.bottom - 1), 0x000000u);
            EXPECT_EQ(shot.pixel(r.left, midY), 0x000000u);
            EXPECT_EQ(shot.pixel(r.right - 1, midY), 0x000000u);
            EXPECT_EQ(shot.pixel(midX, r.top + 1), 0xFFFFFFu);   // highlight inside the frame
            EXPECT_EQ(shot.pixel(r.left + 6, midY), 0xC0C0C0u);  // the face
        }
        EXPECT_TRUE(AppSession::topLevels("Modal Dialog").empty());
        EXPECT_TRUE(AppSession::topLevels("Modeless Dialog").empty());
    });
    EXPECT_EQ(session.run(), 0);
}

}  // namespace
}  // namespace tamsery_test
