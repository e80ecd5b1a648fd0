// Makes the README's pictures from the headless screen: the main window, the
// modal dialog over it, three modeless dialogs, and the frame minimised. Written to docs/images in
// the source tree (and to the build folder), so every test run keeps them
// current.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/gfx/png.h"
#include "platform/gfx/surface.h"
#include "platform/user/window.h"
#include "resources/resource_ids.h"
#include "tests/app/app_session.h"

namespace tamsery_test {
namespace {

// Saves the part of the screen that holds every visible window, with a margin
// of desktop round it.
void save(AppSession& session, const std::string& name) {
    gfx::Rect area;
    for (HWND w : AppSession::visibleTopLevels())
        area = area.united(AppSession::windowRect(w));
    area = area.inflated(12, 12).intersected(gfx::Rect{0, 0, 1024, 768});
    const gfx::Surface screen = session.screen().compose();
    gfx::Surface picture(area.width(), area.height());
    picture.blit(screen, area, {0, 0});
    for (const std::string& folder : {std::string(TAMSERY_BINARY_DIR) + "/screenshots",
                                      std::string(TAMSERY_SOURCE_DIR) + "/docs/images"}) {
        std::filesystem::create_directories(folder);
        std::string error;
        EXPECT_TRUE(gfx::writePng(folder + "/" + name + ".png", picture, &error)) << error;
    }
}

TEST(Screenshots, MainWindowModalDialogThreeModelessDialogsAndTheMinimisedFrame) {
    AppSession session;
    session.then([&] { save(session, "main-window"); })
        .then([&] { session.clickControl(AppSession::frame(), IDC_MODAL_BUTTON); })
        .then([&] {
            ASSERT_EQ(AppSession::topLevels("Modal Dialog").size(), 1u);
            save(session, "modal-dialog");
            session.pressKey(VK_ESCAPE, 0x1B);
        });
    for (int i = 0; i < 3; ++i) {
        session.then([&] { session.clickControl(AppSession::frame(), IDC_MODELESS_BUTTON); })
            .then([&, i] {
                for (HWND d : AppSession::topLevels("Modeless Dialog")) {
                    if (AppSession::windowRect(d).left == 31 && i < 2) {
                        const int x = 440 + 60 * i;
                        const int y = 40 + 120 * i;
                        session.moveFromOutside(d, {x, y, x + 285, y + 170});
                    }
                }
            });
    }
    session
        .then([&] {
            ASSERT_EQ(AppSession::topLevels("Modeless Dialog").size(), 3u);
            save(session, "modeless-dialogs");
            // The frame's minimise box: on the bare desktop, an iconic title bar.
            const gfx::Rect frame = AppSession::windowRect(AppSession::frame());
            session.click({frame.right - 47, frame.top + 13});
        })
        .then([&] {
            ASSERT_TRUE(IsIconic(AppSession::frame()));
            save(session, "minimized-title-bar");
        });
    EXPECT_EQ(session.run(), 0);
}

}  // namespace
}  // namespace tamsery_test
