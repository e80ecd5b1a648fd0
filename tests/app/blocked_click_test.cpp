// A click on any window the modal dialog blocks brings the modal dialog up:
// active and on top, also when it was no longer active and another client
// had raised the clicked window over it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/user/window.h"
#include "resources/resource_ids.h"
#include "tests/app/app_session.h"

namespace tamsery_test {
namespace {

HWND onlyTopLevel(const char* caption) {
    const auto found = AppSession::topLevels(caption);
    return found.size() == 1 ? found.front() : nullptr;
}

TEST(BlockedClick, RaisesAndActivatesTheModalDialog) {
    struct Case {
        const char* name;
        bool frame;         // the frame is clicked, else the modeless dialog
        gfx::Point offset;  // from the clicked window's top-left, clear of the dialog
    };
    const Case cases[] = {
        {"the frame's client area", true, {360, 150}},
        {"the frame's caption", true, {40, 12}},
        {"the modeless dialog's client area", false, {40, 100}},
        {"the modeless dialog's caption", false, {40, 12}},
    };
    AppSession session;
    HWND modeless = nullptr;
    session.then([&] { session.clickControl(AppSession::frame(), IDC_MODELESS_BUTTON); })
        .then([&] {
            modeless = onlyTopLevel("Modeless Dialog");
            ASSERT_NE(modeless, nullptr);
            session.moveFromOutside(modeless, {500, 400, 785, 570});
        })
        .then([&] { session.clickControl(AppSession::frame(), IDC_MODAL_BUTTON); });
    for (const Case& c : cases) {
        session
            .then([&, c] {
                SCOPED_TRACE(c.name);
                HWND modal = onlyTopLevel("Modal Dialog");
                ASSERT_NE(modal, nullptr);
                // The focus leaves for another client's window, and another
                // client raises the window about to be clicked.
                display::Event away;
                away.type = display::EventType::FocusOut;
                away.window = user::windowIdOf(modal);
                session.screen().inject(away);
                HWND clicked = c.frame ? AppSession::frame() : modeless;
                session.screen().raiseFromOutside(user::windowIdOf(clicked));
                const gfx::Rect r = AppSession::windowRect(clicked);
                session.click({r.left + c.offset.x, r.top + c.offset.y});
            })
            .then([&, c] {
                SCOPED_TRACE(c.name);
                HWND modal = onlyTopLevel("Modal Dialog");
                ASSERT_NE(modal, nullptr);
                EXPECT_EQ(GetActiveWindow(), modal);
                const std::vector<display::WindowId> stacking = session.screen().stacking();
                ASSERT_FALSE(stacking.empty());
                EXPECT_EQ(stacking.front(), user::windowIdOf(modal)) << "on top on the screen";
                EXPECT_EQ(AppSession::topLevels("Modeless Dialog").size(), 1u)
                    << "the click did nothing else";
            });
    }
    session.then([&] { session.pressKey(VK_ESCAPE); }).then([&] {
        EXPECT_EQ(onlyTopLevel("Modal Dialog"), nullptr);
    });
    EXPECT_EQ(session.run(), 0);
}

}  // namespace
}  // namespace tamsery_test
