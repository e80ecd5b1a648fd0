// What the screen shows: a framed window with a default push button against
// a reference image, the active and inactive caption colours, and the
// composition of overlapping windows in stacking order.
#include "platform/gfx/png.h"
#include "platform/user/nonclient.h"
#include "tests/support/image_compare.h"
#include "tests/user/window_fixture.h"

namespace window_test {
namespace {

// Compares composed screen pixels with a reference image or with exact colours. The constructor
// replaces the window system made by the base fixture with one on a 440 x 230 screen, so every
// window here has to fit that size. Tests generally show windows, pump the queue so that pending
// painting is done, and then compose the screen into a surface to read. Pixel values are 0xRRGGBB.
class SnapshotTest : public WindowTest {
  protected:
    SnapshotTest() {
        // A small desktop keeps the reference image small.
        auto screen = std::make_unique<display::HeadlessScreen>(gfx::Size{440, 230});
        // The old system has to go before the new one is built; the assignment below on its own
        // would construct the second while the first still existed. m_screen must then be pointed
        // at the new screen, which the system takes over.
        m_system.reset();
        m_screen = screen.get();
        m_system = std::make_unique<user::WindowSystem>(std::move(screen));
        // Class registrations do not carry over to the new system. dblClickClass is not registered
        // again, so tests of this fixture cannot create windows of it.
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
    // Both points lie in the caption band, y 14 to 31, right of the short titles and left of the
    // caption buttons, so they read plain background colour.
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

TEST_F(SnapshotTest, AnExposureOfPartOfTheFrameRepaintsOnlyThatPart) {
    const RECT r{20, 20, 300, 150};
    HWND frame = createFrame("frame", r);
    ShowWindow(frame, SW_SHOW);
    pump();
    const gfx::Surface before = m_screen->compose();
    // The maximise box would now be drawn greyed; nothing repaints it yet.
    const DWORD style = static_cast<DWORD>(GetWindowLongPtr(frame, GWL_STYLE));
    // Makes any repaint visible: the box would now come out different, so drawing beyond the
    // exposed part changes pixels outside it. The layout below uses the old style, which still has
    // the box.
    SetWindowLongPtr(frame, GWL_STYLE, static_cast<LONG_PTR>(style & ~WS_MAXIMIZEBOX));
    const gfx::Rect box =
        user::computeNonClientLayout(style, WS_EX_CLIENTEDGE, {r.right - r.left, r.bottom - r.top},
                                     user::IconPresence::Shown)
            .maximizeBox;
    // The left half of the box, and a strip of the left border, exposed.
    const gfx::Rect halfBox{box.left, box.top, (box.left + box.right) / 2, box.bottom};
    // Nothing about the border has changed, so repainting this strip must leave its pixels as they
    // were; any difference there counts as outside.
    const gfx::Rect border{0, 40, 3, 60};
    for (const gfx::Rect& exposed : {halfBox, border}) {
        display::Event e{};
        e.type = display::EventType::Exposed;
        e.window = idOf(frame);
        e.rect = exposed;
        m_screen->inject(e);
    }
    pump();
    const gfx::Surface after = m_screen->compose();
    int changedInside = 0;
    int changedOutside = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (after.pixel(x, y) == before.pixel(x, y))
                continue;
            // The layout and the exposed rectangles are relative to the window's corner, while the
            // composed surface is in screen coordinates.
            const gfx::Point inWindow{x - r.left, y - r.top};
            ++(halfBox.contains(inWindow) ? changedInside : changedOutside);
        }
    }
    EXPECT_GT(changedInside, 0) << "the exposed half of the box is drawn greyed";
    EXPECT_EQ(changedOutside, 0) << "the rest of the frame keeps the pixels it had";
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
    // Painted directly after the pump, so no pending paint is left to cover the red. It marks the
    // pixels of the upper window for the checks that follow.
    FillRect(dc, &r, CreateSolidBrush(RGB(255, 0, 0)));
    ReleaseDC(above, dc);
    EXPECT_EQ(m_screen->compose().pixel(overlap.x, overlap.y), 0xFF0000u);
    SetActiveWindow(below);
    EXPECT_EQ(m_screen->compose().pixel(overlap.x, overlap.y), 0xFFFFFFu) << "below is on top";
    // The queue is not pumped between the fill and the next check, so the red that reappears is
    // what the upper window kept while it was covered, not a repaint.
    ShowWindow(below, SW_MINIMIZE);
    EXPECT_EQ(m_screen->compose().pixel(overlap.x, overlap.y), 0xFF0000u);
    // This point was on the frame of the minimised window and under no other, so the desktop
    // colour shows through.
    EXPECT_EQ(m_screen->compose().pixel(25, 25), 0x008080u);

    const std::string path = testing::TempDir() + "headless_snapshot.png";
    ASSERT_TRUE(m_screen->snapshot(path));
    const std::optional<gfx::Surface> written = gfx::readPng(path);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->pixel(overlap.x, overlap.y), 0xFF0000u);
}

}  // namespace
}  // namespace window_test
