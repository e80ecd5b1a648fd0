// The main window after start-up: sizing leaves the buttons alone, the caption
// never changes, and the keyboard moves no focus between the buttons.
#include <gtest/gtest.h>

#include "platform/user/system_menu.h"
#include "platform/user/window.h"
#include "resources/resource_ids.h"
#include "tests/app/app_session.h"

namespace tamsery_test {
namespace {

// Checks that the frame's two buttons keep their place and that keys leave the focus where it was.
// Each test queues its steps first and executes them with run(); input injected by one step has
// been handled when the next one starts, so acting and checking sit in separate steps. The button
// constants are in the frame's client coordinates, the maximise box is a screen point.
constexpr gfx::Rect modalButton{12, 12, 150, 62};
constexpr gfx::Rect modelessButton{12, 70, 150, 120};
// The maximise box of the frame at its start position: 2 px left of the close box.
constexpr gfx::Point maximiseBox{378, 38};

void expectButtonsInPlace(HWND frame) {
    EXPECT_EQ(AppSession::rectInParent(AppSession::control(frame, IDC_MODAL_BUTTON)), modalButton);
    EXPECT_EQ(AppSession::rectInParent(AppSession::control(frame, IDC_MODELESS_BUTTON)),
              modelessButton);
    EXPECT_EQ(AppSession::text(frame), "Tamsery");
}

TEST(Frame, ResizingAndMaximisingLeaveTheButtonsWhereTheyAre) {
    AppSession session;
    session.then([&] {
               session.moveFromOutside(AppSession::frame(), {100, 80, 700, 500});
           })
        .then([&] {
            HWND frame = AppSession::frame();
            EXPECT_EQ(AppSession::windowRect(frame), (gfx::Rect{100, 80, 700, 500}));
            expectButtonsInPlace(frame);
            // maximiseBox only fits this rectangle: with the previous one, whose top is 80, a
            // click at y = 38 would land above the frame.
            session.moveFromOutside(frame, {25, 25, 410, 200});
        })
        .then([&] { session.click(maximiseBox); })
        .then([&] {
            HWND frame = AppSession::frame();
            EXPECT_TRUE(IsZoomed(frame));
            // The maximised frame overhangs the 1024 by 768 screen by 4 px on each side: 1024 + 4
            // = 1028 and 768 + 4 = 772.
            EXPECT_EQ(AppSession::windowRect(frame), (gfx::Rect{-4, -4, 1028, 772}));
            expectButtonsInPlace(frame);
        });
    EXPECT_EQ(session.run(), 0);
}

TEST(Frame, TabAndArrowKeysMoveNoFocusBetweenTheButtons) {
    AppSession session;
    session.then([&] { SetFocus(AppSession::control(AppSession::frame(), IDC_MODAL_BUTTON)); });
    for (unsigned key : {VK_TAB, VK_DOWN, VK_RIGHT, VK_UP, VK_LEFT}) {
        // key is copied because the step runs inside run(), after this loop variable is gone.
        session.then([&, key] { session.pressKey(key, key == VK_TAB ? U'\t' : 0); }).then([&] {
            EXPECT_EQ(GetFocus(), AppSession::control(AppSession::frame(), IDC_MODAL_BUTTON));
        });
    }
    session.then([&] { session.pressKey(VK_TAB, U'\t', display::ModShift); }).then([&] {
        EXPECT_EQ(GetFocus(), AppSession::control(AppSession::frame(), IDC_MODAL_BUTTON));
        // The button had the focus throughout, so this shows that the keys did not press it
        // either.
        EXPECT_TRUE(AppSession::topLevels("Modal Dialog").empty());
    });
    EXPECT_EQ(session.run(), 0);
}

// The visible window menu, or null.
HWND openWindowMenu() {
    for (HWND hwnd : AppSession::visibleTopLevels()) {
        char name[32];
        GetClassName(hwnd, name, sizeof name);
        if (std::string(name) == user::systemMenuClass)
            return hwnd;
    }
    return nullptr;
}

TEST(Frame, TheWindowMenuTakesEscapeAndMovesNoFocus) {
    AppSession session;
    // Set in one step and read in a later one, so it has to outlive run().
    HWND dialog = nullptr;
    session.then([&] { SetFocus(AppSession::control(AppSession::frame(), IDC_MODAL_BUTTON)); })
        .then([&] { session.pressKey(VK_SPACE, U' ', display::ModAlt); })
        .then([&] {
            EXPECT_NE(openWindowMenu(), nullptr);
            session.pressKey(VK_ESCAPE);
        })
        .then([&] {
            EXPECT_EQ(openWindowMenu(), nullptr);
            EXPECT_EQ(GetFocus(), AppSession::control(AppSession::frame(), IDC_MODAL_BUTTON));
            session.clickControl(AppSession::frame(), IDC_MODAL_BUTTON);
        })
        .then([&] {
            // front() needs a non-empty list; a failed ASSERT leaves the step, and the session
            // then drops the rest.
            ASSERT_EQ(AppSession::topLevels("Modal Dialog").size(), 1u);
            dialog = AppSession::topLevels("Modal Dialog").front();
            session.pressKey(VK_SPACE, U' ', display::ModAlt);
        })
        .then([&] {
            EXPECT_NE(openWindowMenu(), nullptr);
            session.pressKey(VK_ESCAPE);  // closes the menu, not the dialog
        })
        .then([&] {
            EXPECT_EQ(openWindowMenu(), nullptr);
            EXPECT_TRUE(IsWindowVisible(dialog));
            // With the menu gone, the same key now reaches the dialog and ends it, which shows
            // that the first Escape was used up by the menu.
            session.pressKey(VK_ESCAPE);
        })
        .then([&] { EXPECT_TRUE(AppSession::topLevels("Modal Dialog").empty()); });
    EXPECT_EQ(session.run(), 0);
}

}  // namespace
}  // namespace tamsery_test
