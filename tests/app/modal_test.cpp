// The modal dialog: where it opens, what it blocks while it runs, and every
// way of ending it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/user/window.h"
#include "resources/resource_ids.h"
#include "tests/app/app_session.h"

namespace tamsery_test {
namespace {

HWND modalDialog() {
    const auto found = AppSession::topLevels("Modal Dialog");
    return found.size() == 1 ? found.front() : nullptr;
}

std::vector<HWND> modelessDialogs() {
    return AppSession::topLevels("Modeless Dialog");
}

// The dialog's close box: 2 px in from the right end of its caption bar.
gfx::Point closeBoxOf(HWND dialog) {
    const gfx::Rect r = AppSession::windowRect(dialog);
    return {r.right - 3 - 2 - 8, r.top + 3 + 9};
}

TEST(Modal, CentredOverTheFrameAndCentredAnewWhereverTheFrameIs) {
    struct Placement {
        gfx::Rect frame;
        gfx::Rect dialog;
    };
    const Placement placements[] = {
        {{25, 25, 410, 200}, {75, 27, 360, 197}},
        {{300, 200, 685, 375}, {350, 202, 635, 372}},
        // Near the bottom-right corner: pushed back into the work area.
        {{800, 650, 1185, 825}, {739, 598, 1024, 768}},
        // Beyond the top-left corner: the same.
        {{-200, -100, 185, 75}, {0, 0, 285, 170}},
    };
    AppSession session;
    for (const Placement& p : placements) {
        session.then([&, p] { session.moveFromOutside(AppSession::frame(), p.frame); })
            .then([&] { session.clickControl(AppSession::frame(), IDC_MODAL_BUTTON); })
            .then([&, p] {
                HWND dialog = modalDialog();
                ASSERT_NE(dialog, nullptr);
                EXPECT_EQ(AppSession::windowRect(dialog), p.dialog);
                EXPECT_EQ(GetWindow(dialog, GW_OWNER), AppSession::frame());
                // Moving the frame while the dialog is up does not centre it again.
                session.moveFromOutside(AppSession::frame(), p.frame.translated(10, 10));
            })
            .then([&, p] {
                EXPECT_EQ(AppSession::windowRect(modalDialog()), p.dialog);
                session.pressKey(VK_ESCAPE);
            });
    }
    EXPECT_EQ(session.run(), 0);
}

TEST(Modal, ClampedIntoASmallerWorkArea) {
    AppSession session;
    session.screen().setWorkArea({0, 0, 1024, 400});
    session.then([&] {
               session.moveFromOutside(AppSession::frame(), {25, 300, 410, 475});
           })
        .then([&] { session.clickControl(AppSession::frame(), IDC_MODAL_BUTTON); })
        .then([&] {
            EXPECT_EQ(AppSession::windowRect(modalDialog()), (gfx::Rect{75, 230, 360, 400}));
            session.pressKey(VK_ESCAPE);
        });
    EXPECT_EQ(session.run(), 0);
}

TEST(Modal, BlocksTheFrameAndTheModelessDialogsWhileItRuns) {
    AppSession session;
    std::vector<HWND> before;
    // Two modeless dialogs, moved off the buttons; the second one disabled by
    // hand, so it must stay disabled after the modal dialog ends.
    for (int i = 0; i < 2; ++i) {
        session.then([&] { session.clickControl(AppSession::frame(), IDC_MODELESS_BUTTON); })
            .then([&, i] {
                const auto dialogs = modelessDialogs();
                ASSERT_EQ(dialogs.size(), static_cast<size_t>(i + 1));
                for (HWND d : dialogs) {
                    if (AppSession::windowRect(d).left == 31) {
                        session.moveFromOutside(d, {450 + 300 * i, 300, 735 + 300 * i, 470});
                    }
                }
            });
    }
    session
        .then([&] {
            before = modelessDialogs();
            EnableWindow(before[1], FALSE);
            session.clickControl(AppSession::frame(), IDC_MODAL_BUTTON);
        })
        .then([&] {
            HWND frame = AppSession::frame();
            ASSERT_NE(modalDialog(), nullptr);
            EXPECT_FALSE(IsWindowEnabled(frame));
            for (HWND d : before)
                EXPECT_FALSE(IsWindowEnabled(d));
            EXPECT_EQ(GetActiveWindow(), modalDialog());
            // A click on the uncovered part of "Modaless dialog" opens nothing.
            session.click({55, 140});
        })
        .then([&] {
            EXPECT_EQ(modelessDialogs().size(), 2u);
            EXPECT_EQ(GetActiveWindow(), modalDialog());
            // A click on a blocked modeless dialog's OK ends nothing either.
            session.clickControl(before[0], IDOK);
        })
        .then([&] {
            EXPECT_TRUE(IsWindowVisible(before[0]));
            // The focus a window manager gives a blocked window goes on to
            // the modal dialog: the frame's, and a modeless dialog's.
            session.focusFromOutside(before[0]);
        })
        .then([&] {
            EXPECT_EQ(GetActiveWindow(), modalDialog()) << "from a modeless dialog";
            session.focusFromOutside(AppSession::frame());
        })
        .then([&] {
            EXPECT_EQ(GetActiveWindow(), modalDialog()) << "from the frame";
            session.requestClose(AppSession::frame());
        })
        .then([&] {
            EXPECT_TRUE(IsWindowVisible(AppSession::frame()));
            session.clickControl(modalDialog(), IDOK);
        })
        .then([&] {
            EXPECT_EQ(modalDialog(), nullptr);
            EXPECT_TRUE(IsWindowEnabled(AppSession::frame()));
            EXPECT_TRUE(IsWindowEnabled(before[0]));
            EXPECT_FALSE(IsWindowEnabled(before[1]));
            EXPECT_EQ(GetActiveWindow(), AppSession::frame());
            EnableWindow(before[1], TRUE);
            // Usable again: OK ends the first one.
            session.clickControl(before[0], IDOK);
        })
        .then([&] { EXPECT_EQ(modelessDialogs().size(), 1u); });
    EXPECT_EQ(session.run(), 0);
}

struct Ending {
    const char* name;
    std::function<void(AppSession&, HWND dialog)> end;
};

class ModalEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(ModalEnding, EveryWayEndsItWithTheSameOutcome) {
    AppSession session;
    session.then([&] { session.clickControl(AppSession::frame(), IDC_MODAL_BUTTON); })
        .then([&] {
            HWND dialog = modalDialog();
            ASSERT_NE(dialog, nullptr);
            GetParam().end(session, dialog);
        })
        .then([&] {
            EXPECT_TRUE(AppSession::topLevels("Modal Dialog").empty());
            EXPECT_EQ(AppSession::visibleTopLevels().size(), 1u);
            EXPECT_TRUE(IsWindowEnabled(AppSession::frame()));
            EXPECT_EQ(GetActiveWindow(), AppSession::frame());
        });
    EXPECT_EQ(session.run(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ModalEnding,
    ::testing::Values(
        Ending{"OkButton", [](AppSession& s, HWND d) { s.clickControl(d, IDOK); }},
        Ending{"CancelButton", [](AppSession& s, HWND d) { s.clickControl(d, IDCANCEL); }},
        Ending{"Enter", [](AppSession& s, HWND) { s.pressKey(VK_RETURN, U'\r'); }},
        Ending{"Escape", [](AppSession& s, HWND) { s.pressKey(VK_ESCAPE, 0x1B); }},
        Ending{"CloseBox", [](AppSession& s, HWND d) { s.click(closeBoxOf(d)); }},
        Ending{"AltF4", [](AppSession& s, HWND) { s.pressKey(VK_F4, 0, display::ModAlt); }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace tamsery_test
