// Minimised top-level windows on a bare desktop: iconic title bars side by
// side along the bottom of their monitor's work area, restored by a click,
// with working boxes and window menu; under a window manager, minimised out
// of sight as before.
#include <string>
#include <vector>

#include "platform/user/system_menu.h"
#include "tests/user/window_fixture.h"

namespace window_test {
namespace {

// The window's rectangle as a gfx::Rect, so that it can be compared with bar() and with the
// rectangles the screen holds.
gfx::Rect rectOf(HWND hwnd) {
    const RECT r = windowRect(hwnd);
    return {r.left, r.top, r.right, r.bottom};
}

// The expected rectangle of a bar with its top-left corner at (x, y). On a work area ending at y =
// 768 the bottom row therefore starts at 768 - 24 = 744, and neighbours are 160 apart.
gfx::Rect bar(int x, int y) {
    return gfx::Rect::fromSize({x, y}, {160, 24});
}

// Parts of a bar at `b`: a 3 px frame, the caption, the icon at its left
// end, the restore box beside the close box at its right end.
gfx::Point captionOf(const gfx::Rect& b) {
    // Between the icon and the boxes, at half the bar's height.
    return {b.left + 70, b.top + 12};
}
gfx::Point iconOf(const gfx::Rect& b) {
    return {b.left + 10, b.top + 12};
}
gfx::Point restoreBoxOf(const gfx::Rect& b) {
    // Counted from the right edge: 5 px to the close box, its 16 px, a gap of 2 px, then half of
    // the restore box. For bar(0, 744) that is x = 160 - 31 = 129, the middle of a box covering
    // 121 to 136.
    return {b.right - 5 - 16 - 2 - 8, b.top + 12};
}
gfx::Point closeBoxOf(const gfx::Rect& b) {
    return {b.right - 5 - 8, b.top + 12};
}

// Helpers that leave a frame settled in its state: each pumps after the change, so tests can read
// rectangles and screen states straight away.
class IconicBarTest : public WindowTest {
  protected:
    HWND shownFrame(RECT r = {25, 25, 410, 200}, int show = SW_SHOW) {
        HWND frame = createFrame("A frame with a long caption", r);
        ShowWindow(frame, show);
        pump();
        return frame;
    }
    // Shows the frame at `r` before minimising it, so it has a normal place to keep and to return
    // to.
    HWND minimizedFrame(RECT r = {25, 25, 410, 200}) {
        HWND frame = shownFrame(r);
        ShowWindow(frame, SW_MINIMIZE);
        pump();
        return frame;
    }
};

// Minimises the frames of each case in order, then checks them all together, so a later bar that
// pushed an earlier one aside would be noticed too.
TEST_F(IconicBarTest, BarsLineUpFromTheBottomLeftOfTheWorkAreaOfTheirMonitor) {
    const gfx::Rect screen{0, 0, 1024, 768};
    const gfx::Rect right{1024, 0, 2048, 768};
    struct Case {
        const char* name;
        std::vector<display::Monitor> monitors;
        std::vector<RECT> frames;  // minimised in this order
        std::vector<gfx::Rect> bars;
    };
    // A bar sits at the work area's bottom less 24: 700 - 24 = 676 in the inset case. In the 400
    // px wide area a third bar would end at 480, so it starts a new row at 744 - 24 = 720. With
    // two monitors each counts its own bars: the first and third frames lie on the right one and
    // get x = 1024 and 1184.
    const Case cases[] = {
        {"whole screen",
         {{screen, screen, true}},
         {{25, 25, 410, 200}, {50, 50, 435, 225}, {75, 75, 460, 250}},
         {bar(0, 744), bar(160, 744), bar(320, 744)}},
        {"work area inset",
         {{screen, {100, 0, 1024, 700}, true}},
         {{25, 25, 410, 200}, {50, 50, 435, 225}},
         {bar(100, 676), bar(260, 676)}},
        {"two to a row",
         {{screen, {0, 0, 400, 768}, true}},
         {{25, 25, 410, 200}, {50, 50, 435, 225}, {75, 75, 460, 250}},
         {bar(0, 744), bar(160, 744), bar(0, 720)}},
        {"the monitor of each window",
         {{screen, screen, true}, {right, right, false}},
         {{1100, 100, 1485, 275}, {25, 25, 410, 200}, {1200, 300, 1585, 475}},
         {bar(1024, 744), bar(0, 744), bar(1184, 744)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_screen->setMonitors(c.monitors);
        pump();
        std::vector<HWND> frames;
        for (const RECT& r : c.frames)
            frames.push_back(minimizedFrame(r));
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_TRUE(IsIconic(frames[i]));
            EXPECT_TRUE(IsWindowVisible(frames[i]));
            EXPECT_EQ(rectOf(frames[i]), c.bars[i]) << "bar " << i;
            const display::WindowState* state = m_screen->state(idOf(frames[i]));
            ASSERT_NE(state, nullptr);
            EXPECT_TRUE(state->visible);
            EXPECT_EQ(state->rect, c.bars[i]) << "shown where it is";
            WINDOWPLACEMENT placement{};
            // GetWindowPlacement expects the caller to fill in the structure's length first.
            placement.length = sizeof placement;
            GetWindowPlacement(frames[i], &placement);
            EXPECT_EQ(placement.rcNormalPosition.left, c.frames[i].left) << "the normal place kept";
        }
        // Bars left over would occupy the first places and shift those of the next case.
        for (HWND frame : frames)
            DestroyWindow(frame);
    }
}

// Places are 160 px apart, so three bars stand at 0, 160 and 320. Restoring the second frees 160
// without moving the others, and the fourth window takes it. When the second is minimised again
// its former place is occupied, so it goes to the next free one, 3 * 160 = 480.
TEST_F(IconicBarTest, ARestoredBarLeavesAGapTheNextOneTakes) {
    HWND first = minimizedFrame();
    HWND second = minimizedFrame();
    HWND third = minimizedFrame();
    ShowWindow(second, SW_RESTORE);
    pump();
    EXPECT_EQ(rectOf(first), bar(0, 744)) << "the others stay where they are";
    EXPECT_EQ(rectOf(third), bar(320, 744));
    HWND fourth = minimizedFrame();
    EXPECT_EQ(rectOf(fourth), bar(160, 744));
    ShowWindow(second, SW_MINIMIZE);
    pump();
    EXPECT_EQ(rectOf(second), bar(480, 744));
}

TEST_F(IconicBarTest, BarsOutsideANewWorkAreaMoveIntoIt) {
    HWND first = minimizedFrame();
    HWND second = minimizedFrame();
    // A panel takes the bottom 40 px: both bars move up into the new row.
    m_screen->setWorkArea({0, 0, 1024, 728});
    pump();
    // Bars at 744 to 768 no longer fit a work area ending at 728, so they move to 728 - 24 = 704
    // and keep their columns.
    EXPECT_EQ(rectOf(first), bar(0, 704));
    EXPECT_EQ(rectOf(second), bar(160, 704));
    EXPECT_EQ(m_screen->state(idOf(second))->rect, bar(160, 704));
    // A larger one leaves them where they are, inside it.
    m_screen->setWorkArea({0, 0, 1024, 768});
    pump();
    EXPECT_EQ(rectOf(first), bar(0, 704));
    ShowWindow(first, SW_RESTORE);
    pump();
    // Moving the bar must not have touched the normal rectangle.
    EXPECT_EQ(rectOf(first), (gfx::Rect{25, 25, 410, 200}));
}

// Each case makes a new frame with an owned popup, minimises it and plays one press and release on
// the bar. The popup must vanish with its owner and come back when the owner is restored.
TEST_F(IconicBarTest, AClickRestoresAndTheBoxesRestoreAndClose) {
    struct Case {
        const char* name;
        int shownAs;  // how the window was before it was minimised
        gfx::Point (*from)(const gfx::Rect&);
        // Differs from `from` only in the case that lets go 100 px above the bar, where the press
        // must have no effect.
        gfx::Point (*to)(const gfx::Rect&);  // where the button goes up
        enum { Restored, RestoredMaximized, StillMinimized, Closed } outcome;
    };
    const Case cases[] = {
        {"click on the caption", SW_SHOW, captionOf, captionOf, Case::Restored},
        {"click on the restore box", SW_SHOW, restoreBoxOf, restoreBoxOf, Case::Restored},
        {"maximised before", SW_SHOWMAXIMIZED, captionOf, captionOf, Case::RestoredMaximized},
        {"press on the caption, release off it", SW_SHOW, captionOf,
         [](const gfx::Rect& b) {
             return gfx::Point{b.left + 70, b.top - 100};
         },
         Case::StillMinimized},
        {"click on the close box", SW_SHOW, closeBoxOf, closeBoxOf, Case::Closed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND frame = shownFrame({25, 25, 410, 200}, c.shownAs);
        HWND owned = createPopup(frame, {500, 100, 700, 200});
        ShowWindow(owned, SW_SHOWNA);
        pump();
        ShowWindow(frame, SW_MINIMIZE);
        pump();
        EXPECT_FALSE(IsWindowVisible(owned));
        const gfx::Rect b = rectOf(frame);
        // Every case destroys its frame, so the bar is back in the first place each time; the
        // points below are computed from it.
        ASSERT_EQ(b, bar(0, 744));
        // Moves the clock on so that this press is well apart in time from the one in the case
        // before.
        m_screen->advanceClock(1000);
        m_screen->pressButton(c.from(b));
        m_screen->releaseButton(c.to(b));
        pump();
        switch (c.outcome) {
            case Case::Restored:
                EXPECT_FALSE(IsIconic(frame));
                EXPECT_EQ(rectOf(frame), (gfx::Rect{25, 25, 410, 200}));
                EXPECT_EQ(m_screen->state(idOf(frame))->show, display::ShowState::Normal);
                EXPECT_TRUE(IsWindowVisible(owned)) << "what it owns comes back";
                EXPECT_EQ(GetActiveWindow(), frame);
                break;
            case Case::RestoredMaximized:
                EXPECT_FALSE(IsIconic(frame));
                EXPECT_TRUE(IsZoomed(frame));
                break;
            case Case::StillMinimized:
                EXPECT_TRUE(IsIconic(frame));
                EXPECT_EQ(rectOf(frame), b);
                break;
            case Case::Closed:
                EXPECT_FALSE(IsWindow(frame));
                break;
        }
        // The close box has already destroyed the frame in its case. Under Win32 rules an owned
        // window goes with its owner, so the popup needs no call of its own.
        if (IsWindow(frame))
            DestroyWindow(frame);
    }
}

// Opens the menu from the icon and by a right click, and picks Restore from inside the idle
// callback, since the menu is up only while the click is being handled. One frame serves both
// cases, so each pass ends by minimising it again.
TEST_F(IconicBarTest, TheWindowMenuOpensAboveTheBarAndRestores) {
    HWND frame = minimizedFrame();
    const gfx::Rect b = rectOf(frame);
    struct Case {
        const char* name;
        display::MouseButton button;
        gfx::Point (*at)(const gfx::Rect&);
        int bottom;  // the menu ends above the bar, or above the pointer
    };
    const Case cases[] = {
        {"the icon", display::MouseButton::Left, iconOf, b.top},
        {"a right click on the caption", display::MouseButton::Right, captionOf, captionOf(b).y},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(IsIconic(frame));
        m_screen->advanceClock(1000);
        std::optional<gfx::Rect> menu;
        // Records the menu's rectangle while it is open and then presses R. Once a rectangle is
        // recorded later idle calls do nothing, so no further key is sent.
        m_screen->setIdleCallback([&] {
            if (menu)
                return;
            // The enumeration callback is a plain function and cannot capture, so the address of
            // `menu` is passed through the LPARAM. Returning TRUE goes on to the next window,
            // FALSE stops at the one found.
            EnumWindows(
                [](HWND hwnd, LPARAM found) {
                    char name[32];
                    GetClassName(hwnd, name, sizeof name);
                    if (std::string(name) != user::systemMenuClass || !IsWindowVisible(hwnd))
                        return TRUE;
                    *reinterpret_cast<std::optional<gfx::Rect>*>(found) = rectOf(hwnd);
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&menu));
            m_screen->pressKey('R', 'r');  // Restore
        });
        m_screen->click(c.at(b), c.button);
        pump();
        // The callback refers to `menu`, which ends with this pass, so it is removed first.
        m_screen->setIdleCallback(nullptr);
        ASSERT_TRUE(menu) << "the menu opened";
        EXPECT_EQ(menu->bottom, c.bottom) << "opened upwards";
        // From the icon the menu lines up with the inside of the 3 px frame: the click is at
        // b.left + 10, and 10 - 7 = 3. A right click opens it at the pointer's own x.
        EXPECT_EQ(menu->left, c.at(b).x - (c.button == display::MouseButton::Left ? 7 : 0));
        EXPECT_FALSE(IsIconic(frame)) << "Restore chosen";
        ShowWindow(frame, SW_MINIMIZE);
        pump();
    }
}

TEST_F(IconicBarTest, TheBarIsPaintedAsACaptionWithIconAndBoxes) {
    HWND frame = minimizedFrame();
    // The caption colour expected below is the active one, so the minimised window is made active
    // explicitly.
    SetActiveWindow(frame);
    pump();
    const gfx::Surface screen = m_screen->compose();
    const gfx::Rect b = rectOf(frame);
    EXPECT_EQ(screen.pixel(b.left + 60, b.bottom - 1), 0x000000u) << "the frame's dark shadow";
    EXPECT_EQ(screen.pixel(b.left + 60, b.top + 1), 0xFFFFFFu) << "the frame's highlight";
    EXPECT_EQ(screen.pixel(b.left + 60, b.top + 4), 0x000080u) << "active caption";
    EXPECT_EQ(screen.pixel(b.left + 60, b.bottom - 3), 0xC0C0C0u) << "the frame below it";
    // The boxes are raised buttons (a white top-left corner, 16 x 14); the
    // restore glyph is black.
    const gfx::Point restore = restoreBoxOf(b);
    // Half a 16 x 14 box up and left of its middle is its corner pixel; one pixel further left
    // must already be caption.
    EXPECT_EQ(screen.pixel(restore.x - 8, restore.y - 7), 0xFFFFFFu) << "restore box";
    EXPECT_EQ(screen.pixel(restore.x - 9, restore.y - 7), 0x000080u) << "caption left of it";
    bool glyph = false;
    // Any black pixel within 4 px of the middle will do, so the test does not depend on the
    // glyph's exact shape.
    for (int y = restore.y - 4; y <= restore.y + 4; ++y)
        for (int x = restore.x - 4; x <= restore.x + 4; ++x)
            glyph = glyph || screen.pixel(x, y) == 0x000000u;
    EXPECT_TRUE(glyph) << "a glyph in the restore box";
    EXPECT_EQ(screen.pixel(closeBoxOf(b).x - 8, closeBoxOf(b).y - 7), 0xFFFFFFu) << "close box";
    // This frame lies clear of the bar, so the same pixel can be read again; a new composition is
    // needed because `screen` holds the earlier picture.
    HWND other = shownFrame({400, 100, 785, 275});
    SetActiveWindow(other);
    pump();
    EXPECT_EQ(m_screen->compose().pixel(b.left + 60, b.top + 4), 0x808080u) << "inactive caption";
}

TEST_F(IconicBarTest, UnderAWindowManagerTheWindowIsMinimisedOutOfSight) {
    // Set before the frame is created and minimised, so no bar is made at any point.
    m_screen->setWindowManager(true);
    HWND frame = minimizedFrame();
    EXPECT_TRUE(IsIconic(frame));
    EXPECT_EQ(rectOf(frame), (gfx::Rect{25, 25, 410, 200})) << "no bar";
    EXPECT_EQ(m_screen->state(idOf(frame))->show, display::ShowState::Minimized);
    // The first bar would cover this pixel, and the next one lies inside the frame's normal
    // rectangle. Both must show the desktop, though the window still reports that rectangle.
    EXPECT_EQ(m_screen->compose().pixel(0, 760), display::HeadlessScreen::desktopColor);
    EXPECT_EQ(m_screen->compose().pixel(100, 100), display::HeadlessScreen::desktopColor);
    ShowWindow(frame, SW_RESTORE);
    pump();
    EXPECT_EQ(rectOf(frame), (gfx::Rect{25, 25, 410, 200}));
}

}  // namespace
}  // namespace window_test
