// Pointer and keyboard routing: the deepest enabled visible child, capture,
// double clicks, caption drags and border resizes, caption boxes that press
// and release like buttons, and the keyboard shortcuts of the frame.
#include "tests/user/window_fixture.h"

namespace window_test {
namespace {

class InputTest : public WindowTest {
  protected:
    // Showing the frame produces messages of its own. Pumping them and then clearing the log
    // leaves each test with only the messages it causes itself.
    InputTest() {
        m_frame = createFrame();
        ShowWindow(m_frame, SW_SHOW);
        pump();
        m_recorder.log.clear();
    }
    // Keeps the left-button messages of whatever window got them, in order of arrival.
    // WM_LBUTTONDBLCLK is included so that an unwanted double click shows up as a wrong message,
    // not as a lost one.
    std::vector<Received> clicks() const {
        return m_recorder.only({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK});
    }
    HWND m_frame = nullptr;
};

// Child rectangles are relative to the parent's client area, so a click that falls through a child
// must arrive in the panel's own coordinates: (1, 1) in the disabled child at {70, 20} is (71, 21)
// in the panel, and (1, 1) in the hidden child at {20, 70} is (21, 71).
TEST_F(InputTest, ClicksGoToTheDeepestEnabledVisibleChildInItsCoordinates) {
    HWND panel = createChild(m_frame, {10, 10, 110, 110}, 1);
    HWND inner = createChild(panel, {20, 20, 60, 60}, 2);
    HWND disabled = createChild(panel, {70, 20, 90, 60}, 3, popupClass, WS_VISIBLE | WS_DISABLED);
    HWND hidden = createChild(panel, {20, 70, 60, 90}, 4, popupClass, 0);
    const struct {
        const char* name;
        gfx::Point at;
        HWND expected;
        int x, y;  // in the receiver's client coordinates
    } cases[] = {
        {"inner child", onScreen(inner, 3, 4), inner, 3, 4},
        {"panel around it", onScreen(panel, 5, 5), panel, 5, 5},
        {"disabled child: its parent", onScreen(disabled, 1, 1), panel, 71, 21},
        {"hidden child: its parent", onScreen(hidden, 1, 1), panel, 21, 71},
        {"frame client", onScreen(m_frame, 200, 100), m_frame, 200, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_recorder.log.clear();
        m_screen->click(c.at);
        pump();
        const std::vector<Received> got = clicks();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].message, WM_LBUTTONDOWN);
        EXPECT_EQ(got[0].hwnd, c.expected);
        EXPECT_EQ(GET_X_LPARAM(got[0].lParam), c.x);
        EXPECT_EQ(GET_Y_LPARAM(got[0].lParam), c.y);
        EXPECT_EQ(got[0].wParam & MK_LBUTTON, MK_LBUTTON);
        EXPECT_EQ(got[1].message, WM_LBUTTONUP);
    }
    EXPECT_EQ(WindowFromPoint({onScreen(inner, 1, 1).x, onScreen(inner, 1, 1).y}), inner);
}

TEST_F(InputTest, CaptureTakesThePointerAnywhere) {
    HWND child = createChild(m_frame, {10, 10, 50, 50}, 1);
    SetCapture(child);
    // The child holds the capture, yet the screen's grab is expected on its top-level frame. A
    // move and release far outside the frame must still be routed to the child.
    EXPECT_EQ(m_screen->pointerGrab(), idOf(m_frame));
    m_screen->movePointer({600, 500});
    m_screen->releaseButton({600, 500});
    pump();
    const std::vector<Received> got = m_recorder.only({WM_MOUSEMOVE, WM_LBUTTONUP});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].hwnd, child);
    // Coordinates stay relative to the capturing child: the frame's left edge at 25 plus 6 of
    // border puts the client area at 31, the child starts 10 further in, so x is 559.
    EXPECT_EQ(GET_X_LPARAM(got[1].lParam), 600 - 31 - 10);
    ReleaseCapture();
    EXPECT_EQ(m_screen->pointerGrab(), 0u);
    // No pump runs after ReleaseCapture, so the notice has to arrive as a direct call, and just
    // once.
    EXPECT_EQ(m_recorder.messagesOf(child, {WM_CAPTURECHANGED}),
              std::vector<UINT>{WM_CAPTURECHANGED});
}

// Each row clicks twice and expects press, release, second press, release. A pause of 600 is too
// long and 100 is not; a shift of 4 pixels still counts and 5 does not. Without CS_DBLCLKS even a
// quick second click at the same spot stays WM_LBUTTONDOWN.
TEST_F(InputTest, DoubleClicksNeedTheClassStyleTheTimeAndTheDistance) {
    HWND plain = createChild(m_frame, {0, 0, 100, 100}, 1);
    HWND wants = createChild(m_frame, {100, 0, 200, 100}, 2, dblClickClass);
    const struct {
        const char* name;
        HWND target;
        std::uint32_t pause;
        int moved;
        UINT second;
    } cases[] = {
        {"CS_DBLCLKS", wants, 100, 0, WM_LBUTTONDBLCLK},
        {"no CS_DBLCLKS", plain, 100, 0, WM_LBUTTONDOWN},
        {"too slow", wants, 600, 0, WM_LBUTTONDOWN},
        {"too far", wants, 100, 5, WM_LBUTTONDOWN},
        {"just close enough", wants, 100, 4, WM_LBUTTONDBLCLK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_screen->advanceClock(1000);  // no double click with the previous row
        const gfx::Point at = onScreen(c.target, 50, 50);
        m_screen->click(at);
        m_screen->advanceClock(c.pause);
        m_screen->click({at.x + c.moved, at.y});
        // Both clicks are still queued here, so this drops older messages only; pump() then
        // delivers all four.
        m_recorder.log.clear();
        pump();
        const std::vector<Received> got = clicks();
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[0].message, WM_LBUTTONDOWN);
        EXPECT_EQ(got[2].message, c.second);
    }
}

TEST_F(InputTest, DraggingTheCaptionMovesAndABorderResizes) {
    // The rows build on each other: each drag starts from the rectangle the row before it left.
    // Right and bottom are exclusive, so the corner of {55, 45, 440, 220} is grabbed at (439,
    // 219). In the last row, moving the left edge by 400 would leave a width of 15, so it stops at
    // 460 - 112 = 348.
    const struct {
        const char* name;
        gfx::Point from;
        gfx::Point to;
        RECT expected;
    } cases[] = {
        {"caption", {200, 35}, {230, 55}, {55, 45, 440, 220}},
        {"bottom-right corner", {439, 219}, {459, 239}, {55, 45, 460, 240}},
        {"left border", {55, 120}, {45, 130}, {45, 45, 460, 240}},
        {"not below the minimum width", {45, 120}, {445, 120}, {348, 45, 460, 240}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_screen->drag(c.from, c.to);
        pump();
        const RECT r = windowRect(m_frame);
        EXPECT_TRUE(EqualRect(&r, &c.expected))
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        EXPECT_EQ(m_screen->state(idOf(m_frame))->rect,
                  (gfx::Rect{r.left, r.top, r.right, r.bottom}));
        EXPECT_EQ(GetCapture(), nullptr);
    }
    EXPECT_FALSE(m_recorder.only({WM_SIZE}).empty());
    // The log is not cleared between rows, so this is one sizing loop for each drag, the plain
    // move included.
    EXPECT_EQ(m_recorder.only({WM_ENTERSIZEMOVE}).size(), 4u);
}

TEST_F(InputTest, CaptionBoxesActOnlyWhenReleasedOverThem) {
    const gfx::Point close{395, 38};  // the frame's close box
    const gfx::Point outside{300, 100};
    // Leaving the box does not cancel the press for good: coming back before the release still
    // closes. That row is last because the frame is gone after it.
    const struct {
        const char* name;
        std::vector<gfx::Point> path;  // press at the first, move along, release at the last
        bool closes;
    } cases[] = {
        {"press and drag out", {close, outside}, false},
        {"drag out and back", {close, outside, close}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_recorder.log.clear();
        m_screen->advanceClock(1000);  // not a double click with the previous row
        m_screen->pressButton(c.path.front());
        for (std::size_t i = 1; i < c.path.size(); ++i)
            m_screen->movePointer(c.path[i]);
        m_screen->releaseButton(c.path.back());
        pump();
        EXPECT_EQ(m_recorder.only({WM_CLOSE}).size(), c.closes ? 1u : 0u);
        EXPECT_EQ(IsWindow(m_frame) != FALSE, !c.closes);
    }
}

TEST_F(InputTest, MaximiseAndMinimiseBoxesAndTheCaptionDoubleClick) {
    m_screen->click({378, 38});  // maximise box
    pump();
    EXPECT_TRUE(IsZoomed(m_frame));
    const RECT zoomed = windowRect(m_frame);
    // The clock stands still between these two clicks, so they pair up as a double click, while
    // the box clicked before is too far away to pair with the first.
    m_screen->click({500, 10});
    m_screen->click({500, 10});  // a double click on the maximised caption restores
    pump();
    EXPECT_FALSE(IsZoomed(m_frame));
    EXPECT_EQ(windowRect(m_frame).left, 25);
    EXPECT_NE(zoomed.left, 25);
    // The restore box clicked again within the double-click time, after the
    // frame was maximised from outside: a second press of the box.
    const gfx::Point restoreBox{zoomed.right - 32, zoomed.top + 13};
    ShowWindow(m_frame, SW_SHOWMAXIMIZED);
    // Moves past the double-click time, so the next click is a first press and the one after the
    // second maximise is its double.
    m_screen->advanceClock(1000);
    m_screen->click(restoreBox);
    pump();
    ASSERT_FALSE(IsZoomed(m_frame));
    ShowWindow(m_frame, SW_SHOWMAXIMIZED);
    m_screen->click(restoreBox);
    pump();
    EXPECT_FALSE(IsZoomed(m_frame)) << "the second click restores too";
    m_screen->click({360, 38});  // minimise box
    pump();
    EXPECT_TRUE(IsIconic(m_frame));
}

TEST_F(InputTest, AltF4AndTheScreensCloseRequestSendWmClose) {
    m_screen->pressKey(VK_F4, 0, display::ModAlt);
    pump();
    EXPECT_EQ(m_recorder.only({WM_SYSCOMMAND}).size(), 1u);
    EXPECT_FALSE(IsWindow(m_frame)) << "WM_CLOSE destroys by default";

    HWND second = createFrame();
    ShowWindow(second, SW_SHOW);
    m_screen->requestClose(idOf(second));
    pump();
    EXPECT_FALSE(IsWindow(second));
    EXPECT_EQ(m_recorder.only({WM_CLOSE}).size(), 2u);
}

TEST_F(InputTest, ScreenEventsFromOutsideUpdateTheWindowWithoutEcho) {
    m_screen->moveFromOutside(idOf(m_frame), {100, 100, 500, 300});
    pump();
    const RECT r = windowRect(m_frame);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right, 500);
    const std::vector<Received> sizes = m_recorder.only({WM_SIZE});
    ASSERT_FALSE(sizes.empty());
    // The new width is 400, and 6 pixels of border on each side leave a client width of 388 in the
    // low word of WM_SIZE.
    EXPECT_EQ(LOWORD(static_cast<UINT_PTR>(sizes.back().lParam)), 400 - 12);
}

}  // namespace
}  // namespace window_test
