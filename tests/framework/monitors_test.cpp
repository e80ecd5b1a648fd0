// Dialog placement with several monitors, one left of the primary at
// negative coordinates: a dialog centred over its owner is kept inside the
// work area of the owner's monitor and never spans two monitors.
#include <gtest/gtest.h>

#include "platform/framework/dialog.h"
#include "platform/framework/frame_wnd.h"
#include "platform/user/window.h"
#include "tests/framework/framework_fixture.h"

namespace fwtest {
namespace {

class MonitorFrame : public CFrameWnd {};

class MonitorsTest : public FrameworkTest {
  protected:
    MonitorsTest() {
        screen().setMonitors({
            {{-1024, 0, 0, 768}, {-1024, 0, 0, 740}, false},
            {{0, 0, 1024, 768}, {0, 30, 1024, 768}, true},
        });
    }
    // The dialog's outer rectangle while it runs modally over `owner`.
    RECT placedOver(const RECT& owner) {
        auto* frame = createMainFrame<MonitorFrame>(owner);
        CDialog dialog(IDD_CENTRED);
        RECT shown{};
        bool seen = false;
        screen().setIdleCallback([&] {
            if (dialog.m_hWnd && !seen) {
                seen = true;
                shown = windowRect(dialog.m_hWnd);
                dialog.EndDialog(IDOK);
            }
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        screen().setIdleCallback({});
        frame->DestroyWindow();
        pump();
        return shown;
    }
};

TEST_F(MonitorsTest, DialogIsCentredOverItsOwnerAndKeptInsideTheOwnersMonitor) {
    const RECT leftWork{-1024, 0, 0, 740};
    const RECT rightWork{0, 30, 1024, 768};
    const struct {
        const char* name;
        RECT owner;
        RECT workArea;  // of the monitor that holds most of the owner
    } cases[] = {
        {"inside the left monitor", {-900, 200, -515, 375}, leftWork},
        {"across the boundary, mostly left", {-300, 100, 85, 275}, leftWork},
        {"across the boundary, mostly right", {-85, 100, 300, 275}, rightWork},
        {"low on the left monitor", {-600, 650, -215, 825}, leftWork},
        {"left end of the left monitor", {-1100, 300, -715, 475}, leftWork},
        {"top of the right monitor", {400, 0, 785, 175}, rightWork},
        {"right end of the right monitor", {900, 400, 1285, 575}, rightWork},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RECT shown = placedOver(c.owner);
        ASSERT_GT(shown.right - shown.left, 0) << "the dialog ran";
        EXPECT_GE(shown.left, c.workArea.left);
        EXPECT_LE(shown.right, c.workArea.right);
        EXPECT_GE(shown.top, c.workArea.top);
        EXPECT_LE(shown.bottom, c.workArea.bottom);
        // On each axis the dialog is centred over the owner unless an edge
        // of the work area stopped it.
        const int width = shown.right - shown.left;
        const int height = shown.bottom - shown.top;
        const int centredX = (c.owner.left + c.owner.right) / 2 - width / 2;
        const int centredY = (c.owner.top + c.owner.bottom) / 2 - height / 2;
        EXPECT_TRUE(shown.left == centredX || shown.left == c.workArea.left ||
                    shown.right == c.workArea.right)
            << "left " << shown.left << ", centred " << centredX;
        EXPECT_TRUE(shown.top == centredY || shown.top == c.workArea.top ||
                    shown.bottom == c.workArea.bottom)
            << "top " << shown.top << ", centred " << centredY;
    }
}

}  // namespace
}  // namespace fwtest
