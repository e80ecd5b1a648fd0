// What the window system tells the screen of a top-level's frame: the pointer
// shape over each part of it, whether it may be sized and how small, which
// caption boxes it has, and where it goes when restored.
#include <gtest/gtest.h>

#include "tests/user/window_fixture.h"

namespace {

using display::Cursor;
using window_test::WindowTest;

class FrameStateTest : public WindowTest {
  protected:
    // The state the screen holds for `hwnd`. A missing state fails the test without stopping it,
    // and the caller then gets a default state; that one is static so the returned reference stays
    // valid. Call pump() after changing a window and before reading.
    const display::WindowState& pushed(HWND hwnd) {
        const display::WindowState* state = m_screen->state(window_test::idOf(hwnd));
        EXPECT_NE(state, nullptr);
        static const display::WindowState none;
        return state ? *state : none;
    }
    // The shape the pointer takes at `at`.
    std::optional<Cursor> cursorAt(gfx::Point at) {
        // The pump between the move and the read lets the window system handle the move and choose
        // a shape. An empty result compares unequal to every Cursor, so a shape that was never set
        // fails the caller's check.
        m_screen->movePointer(at);
        pump();
        return m_screen->cursor();
    }
};

TEST_F(FrameStateTest, PointerShapeFollowsTheFramePartUnderIt) {
    HWND frame = createFrame();  // (25, 25) to (410, 200), sizable
    ShowWindow(frame, SW_SHOW);
    HWND popup = createPopup(frame, {500, 300, 700, 400});  // a fixed frame
    ShowWindow(popup, SW_SHOWNA);
    pump();
    struct Case {
        const char* part;
        gfx::Point at;
        Cursor shape;
    };
    // The order matters: each point on the fixed popup follows a sizing shape on the frame, so a
    // shape left over from the point before would show up as a wrong Arrow. Right and bottom edges
    // are exclusive: x = 408 is the second column from the right of a frame that ends at 410.
    const Case cases[] = {
        {"frame client", {200, 120}, Cursor::Arrow},
        {"frame left border", {26, 100}, Cursor::SizeWestEast},
        {"frame caption", {150, 37}, Cursor::Arrow},
        {"frame right border", {408, 100}, Cursor::SizeWestEast},
        {"frame top border", {200, 26}, Cursor::SizeNorthSouth},
        {"frame bottom border", {200, 198}, Cursor::SizeNorthSouth},
        {"frame top-left corner", {26, 26}, Cursor::SizeNorthWestSouthEast},
        {"frame bottom-right corner", {408, 198}, Cursor::SizeNorthWestSouthEast},
        {"frame top-right corner", {408, 26}, Cursor::SizeNorthEastSouthWest},
        {"frame bottom-left corner", {26, 198}, Cursor::SizeNorthEastSouthWest},
        {"fixed frame left border", {501, 350}, Cursor::Arrow},
        {"frame right border again", {408, 100}, Cursor::SizeWestEast},
        {"fixed frame bottom-right corner", {698, 398}, Cursor::Arrow},
        {"frame top border again", {200, 26}, Cursor::SizeNorthSouth},
        {"fixed frame top border", {600, 301}, Cursor::Arrow},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cursorAt(c.at), c.shape) << c.part;
}

// The two windows differ in their frame style, and the limits and boxes must follow it: the popup
// has a fixed frame and offers neither box.
TEST_F(FrameStateTest, SizableAndFixedFramesTellTheirLimitsAndBoxes) {
    HWND frame = createFrame();
    ShowWindow(frame, SW_SHOW);
    HWND popup = createPopup(frame);
    ShowWindow(popup, SW_SHOWNA);
    pump();
    const display::WindowState& sizable = pushed(frame);
    EXPECT_TRUE(sizable.sizable);
    EXPECT_EQ(sizable.minimumSize, (gfx::Size{112, 27})) << "the classic minimum tracking size";
    EXPECT_TRUE(sizable.minimizeBox);
    EXPECT_TRUE(sizable.maximizeBox);
    const display::WindowState& fixed = pushed(popup);
    EXPECT_FALSE(fixed.sizable);
    EXPECT_FALSE(fixed.minimizeBox);
    EXPECT_FALSE(fixed.maximizeBox);
}

TEST_F(FrameStateTest, RestoreRectangleIsTheNormalOneInEveryShowState) {
    HWND frame = createFrame();
    ShowWindow(frame, SW_SHOW);
    pump();
    const gfx::Rect normal = gfx::Rect::fromSize({25, 25}, {385, 175});
    struct Case {
        int command;
        display::ShowState show;
    };
    // One window runs through all rows, each starting from the state the last one left, so they
    // cannot be reordered. Minimising a maximised window takes two restores to undo: the first
    // gives Maximized, the second Normal.
    const Case cases[] = {
        {SW_SHOWMAXIMIZED, display::ShowState::Maximized},
        {SW_MINIMIZE, display::ShowState::Minimized},  // from maximised
        {SW_RESTORE, display::ShowState::Maximized},   // back to it
        {SW_RESTORE, display::ShowState::Normal},
        {SW_MINIMIZE, display::ShowState::Minimized},
        {SW_RESTORE, display::ShowState::Normal},
    };
    for (const Case& c : cases) {
        ShowWindow(frame, c.command);
        pump();
        const display::WindowState& state = pushed(frame);
        EXPECT_EQ(state.show, c.show) << c.command;
        EXPECT_EQ(state.restoreRect, normal) << c.command;
    }
    // The loop compares only the announced rectangle; this checks that the window really ended up
    // there.
    EXPECT_EQ(pushed(frame).rect, normal);
}

}  // namespace
