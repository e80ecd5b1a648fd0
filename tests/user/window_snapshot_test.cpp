// What the screen shows: a framed window with a default push button against
// a reference image, the active and inactive caption colours, and the
// composition of overlapping windows in stacking order.
#include "platform/gfx/png.h"
#include "tests/support/image_compare.h"
#include "tests/user/window_fixture.h"

namespace window_test {
namespace {

class SnapshotTest : public WindowTest {
  protected:
    SnapshotTest() {
        // A small desktop keeps the reference image small.
        auto screen = std::make_unique<display::HeadlessScreen>(gfx::Size{440, 230});
        m_system.reset();
        m_screen = screen.get();
        m_system = std::make_unique<user::WindowSystem>(std::move(screen));
        registerClass(frameClass, 0, LoadIcon(nullptr, IDI_APPLICATION), COLOR_WINDOW);
        registerClass(popupClass, 0, nullptr, COLOR_3DFACE);
    }
};

TEST_F(SnapshotTest, FramedWindowWithADefaultPushButtonMatchesTheReference) {
    HWND frame = createFrame("Tamsery");
    CreateWindowEx(0, "Button", "Modal dialog", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 12, 12,
                   138, 50, frame, reinterpret_cast<HMENU>(1005), nullptr, nullptr);
    ShowWindow(frame, SW_SHOWNORMAL);
    pump();
    const gfx::Surface shot = m_screen->compose();
    // Text may differ a little between font builds: the caption title and the
    // button caption are compared with tolerance, everything else exactly.
    const std::vector<gfx::Rect> textRects = {{49, 29, 352, 47}, {47, 65, 177, 107}};
    EXPECT_TRUE(matchesReference(shot, "window_frame", textRects));
    EXPECT_EQ(shot.pixel(31, 49), 0xFFFFFFu) << "client area at (31, 49)";
    EXPECT_EQ(shot.pixel(29, 48), 0x808080u) << "client edge just outside it";
    EXPECT_EQ(shot.pixel(5, 5), 0x008080u) << "desktop";
}

TEST_F(SnapshotTest, CaptionIsDrawnActiveOnlyOnTheActiveWindow) {
    HWND first = createFrame("first", {10, 10, 200, 100});
    HWND second = createFrame("second", {220, 10, 420, 100});
    ShowWindow(first, SW_SHOW);
    ShowWindow(second, SW_SHOW);
    pump();
    const gfx::Point firstCaption{100, 20};
    const gfx::Point secondCaption{300, 20};
    gfx::Surface shot = m_screen->compose();
    EXPECT_EQ(shot.pixel(firstCaption.x, firstCaption.y), 0x808080u);
    EXPECT_EQ(shot.pixel(secondCaption.x, secondCaption.y), 0x000080u);
    SetActiveWindow(first);
    pump();
    shot = m_screen->compose();
    EXPECT_EQ(shot.pixel(firstCaption.x, firstCaption.y), 0x000080u);
    EXPECT_EQ(shot.pixel(secondCaption.x, secondCaption.y), 0x808080u);
}

TEST_F(SnapshotTest, OverlappingWindowsComposeInStackingOrderAndMinimisedOnesVanish) {
    HWND below = createFrame("below", {20, 20, 220, 150});
    HWND above = createFrame("above", {120, 60, 320, 190});
    ShowWindow(below, SW_SHOW);
    ShowWindow(above, SW_SHOW);
    pump();
    const gfx::Point overlap{180, 120};  // in both client areas
    RECT r{};
    GetClientRect(above, &r);
    HDC dc = GetDC(above);
    FillRect(dc, &r, CreateSolidBrush(RGB(255, 0, 0)));
    ReleaseDC(above, dc);
    EXPECT_EQ(m_screen->compose().pixel(overlap.x, overlap.y), 0xFF0000u);
    SetActiveWindow(below);
    EXPECT_EQ(m_screen->compose().pixel(overlap.x, overlap.y), 0xFFFFFFu) << "below is on top";
    ShowWindow(below, SW_MINIMIZE);
    EXPECT_EQ(m_screen->compose().pixel(overlap.x, overlap.y), 0xFF0000u);
    EXPECT_EQ(m_screen->compose().pixel(25, 25), 0x008080u);

    const std::string path = testing::TempDir() + "headless_snapshot.png";
    ASSERT_TRUE(m_screen->snapshot(path));
    const std::optional<gfx::Surface> written = gfx::readPng(path);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->pixel(overlap.x, overlap.y), 0xFF0000u);
}

}  // namespace
}  // namespace window_test
