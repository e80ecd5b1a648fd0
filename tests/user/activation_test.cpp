// Z-order, activation and focus, the enabled state, and the show state of
// owned windows that follows their owner.
#include <algorithm>

#include "tests/user/window_fixture.h"

namespace window_test {
namespace {

using ActivationTest = WindowTest;

// Checks the rules of order, activation and enabling from two sides: through the Win32 calls, and
// through m_screen, which holds the state the display was given and also supplies the simulated
// input. zOrder() and depth() turn the enumeration of top-level windows into something that can be
// compared. Tests that look at messages clear the recorder after their setup, so that only the
// step under test is logged. Direct calls take effect at once, while clicks, keys and close
// requests need a pump() before their result is checked.
std::vector<HWND> zOrder() {
    std::vector<HWND> out;
    EnumWindows(
        [](HWND h, LPARAM p) {
            // A callback without captures converts to a plain function pointer, so the vector
            // travels through the LPARAM.
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

// Counts the windows above `h`: 0 is the topmost. A window that is not listed gets the size of the
// list, which is deeper than any listed one.
std::ptrdiff_t depth(HWND h) {
    const std::vector<HWND> order = zOrder();
    return std::find(order.begin(), order.end(), h) - order.begin();
}

TEST_F(ActivationTest, OwnedWindowsStayAboveTheirOwnerWhateverIsActivated) {
    HWND owner = createFrame("owner");
    HWND popup = createPopup(owner);
    HWND other = createFrame("other");
    for (HWND h : {owner, popup, other})
        ShowWindow(h, SW_SHOW);
    // Each list runs from the top down. The rows build on each other: every activation starts from
    // the order the row before it left.
    const struct {
        const char* name;
        HWND activate;
        std::vector<HWND> expected;
    } cases[] = {
        {"other on top", other, {other, popup, owner}},
        {"the owner brings its popup along", owner, {popup, owner, other}},
        {"back to other", other, {other, popup, owner}},
        {"the popup brings its owner along", popup, {popup, owner, other}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetActiveWindow(c.activate);
        EXPECT_EQ(GetActiveWindow(), c.activate);
        EXPECT_EQ(zOrder(), c.expected);
        std::vector<display::WindowId> ids;
        for (HWND h : c.expected)
            ids.push_back(idOf(h));
        // The same order is expected in the screen's own list, translated to its window ids, so a
        // change of order that never reached the display fails here.
        EXPECT_EQ(m_screen->stacking(), ids) << "the screen stacks them the same";
    }
    EXPECT_LT(depth(popup), depth(owner));
}

TEST_F(ActivationTest, ActivationMessagesAndTheFocusFollowTheActiveWindow) {
    HWND first = createFrame("first");
    HWND second = createFrame("second");
    ShowWindow(first, SW_SHOW);
    EXPECT_EQ(GetFocus(), first) << "an activated window takes the focus";
    // Drops what creating both windows and showing the first one logged.
    m_recorder.log.clear();
    ShowWindow(second, SW_SHOW);
    // The order is part of the check: the old window loses the focus and is deactivated before the
    // new one hears anything. In the activation messages lParam names the other window; the focus
    // messages name none.
    const std::vector<Received> expected = {
        {first, WM_KILLFOCUS, 0, 0},
        {first, WM_NCACTIVATE, FALSE, reinterpret_cast<LPARAM>(second)},
        {first, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(second)},
        {second, WM_NCACTIVATE, TRUE, reinterpret_cast<LPARAM>(first)},
        {second, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(first)},
        {second, WM_SETFOCUS, 0, 0},
    };
    EXPECT_EQ(m_recorder.only({WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS}), expected);
    EXPECT_EQ(m_screen->focus(), idOf(second));

    // Focus on a child of an inactive window activates that window first.
    HWND child = createChild(first, {0, 0, 10, 10}, 1);
    // SetFocus returns the previous focus. `second` had it before the call, so getting `first`
    // back shows that activation had already moved the focus there before the child took it.
    EXPECT_EQ(SetFocus(child), first);
    EXPECT_EQ(GetActiveWindow(), first);
    EXPECT_EQ(GetFocus(), child);
}

TEST_F(ActivationTest, ClosingTheActiveWindowActivatesItsOwner) {
    HWND owner = createFrame("owner");
    HWND other = createFrame("other");
    ShowWindow(owner, SW_SHOW);
    ShowWindow(other, SW_SHOW);
    HWND popup = createPopup(owner);
    ShowWindow(popup, SW_SHOW);
    ASSERT_EQ(zOrder().front(), popup);
    DestroyWindow(popup);
    EXPECT_EQ(GetActiveWindow(), owner) << "not the window that happened to be next";
    // This window has no owner to fall back on, so the activation goes to the remaining top-level
    // window, and to none after the last.
    DestroyWindow(owner);
    EXPECT_EQ(GetActiveWindow(), other);
    DestroyWindow(other);
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(ActivationTest, DisablingSendsWmEnableAndTakesTheFocusAway) {
    HWND frame = createFrame();
    ShowWindow(frame, SW_SHOW);
    HWND child = createChild(frame, {0, 0, 10, 10}, 1);
    SetFocus(child);
    m_recorder.log.clear();
    // EnableWindow returns whether the window was disabled before, hence FALSE on the first call.
    EXPECT_FALSE(EnableWindow(frame, FALSE)) << "it was enabled";
    EXPECT_EQ(m_recorder.only({WM_ENABLE}), (std::vector<Received>{{frame, WM_ENABLE, FALSE, 0}}));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(m_recorder.messagesOf(child, {WM_KILLFOCUS}), std::vector<UINT>{WM_KILLFOCUS});
    EXPECT_FALSE(m_screen->state(idOf(frame))->enabled);
    // The child itself was never disabled; its disabled parent is enough to refuse the focus.
    EXPECT_EQ(SetFocus(child), nullptr) << "a disabled window takes no focus";
    EXPECT_TRUE(EnableWindow(frame, TRUE)) << "it was disabled";
    EXPECT_TRUE(m_screen->state(idOf(frame))->enabled);
    EXPECT_FALSE(EnableWindow(frame, TRUE));
    // Three calls were made but only two changed the state, to disabled and back.
    EXPECT_EQ(m_recorder.only({WM_ENABLE}).size(), 2u) << "no message without a change";
}

TEST_F(ActivationTest, AClickOnADisabledOwnerActivatesItsModalPopupInstead) {
    HWND owner = createFrame();
    ShowWindow(owner, SW_SHOW);
    HWND button = createChild(owner, {10, 10, 60, 40}, 1);
    HWND modal = createPopup(owner, {300, 300, 500, 400});
    ShowWindow(modal, SW_SHOW);
    EnableWindow(owner, FALSE);
    // A third window takes the activation, so that the clicks below have something to change.
    HWND other = createFrame("other", {600, 25, 900, 200});
    ShowWindow(other, SW_SHOW);
    // Handles what the setup queued before the log is cleared, so that none of it counts as a
    // result of the clicks.
    pump();
    ASSERT_EQ(GetActiveWindow(), other);
    m_recorder.log.clear();

    // One click lands on a child of the disabled owner and one on the owner itself; the key press
    // then shows where the keyboard goes.
    m_screen->click(onScreen(button, 5, 5));
    m_screen->click(onScreen(owner, 200, 100));
    m_screen->pressKey(VK_SPACE, U' ');
    pump();
    EXPECT_EQ(GetActiveWindow(), modal);
    EXPECT_EQ(zOrder().front(), modal);
    for (HWND h : {owner, button}) {
        EXPECT_TRUE(m_recorder
                        .messagesOf(h, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_NCLBUTTONDOWN,
                                        WM_MOUSEACTIVATE, WM_KEYDOWN})
                        .empty());
    }
    EXPECT_EQ(m_recorder.messagesOf(modal, {WM_KEYDOWN}), std::vector<UINT>{WM_KEYDOWN});

    m_screen->requestClose(idOf(owner));
    pump();
    EXPECT_TRUE(IsWindow(owner)) << "a disabled window ignores a close request";
}

TEST_F(ActivationTest, AMinimisedOwnerTakesItsPopupsAlongAndRestoresThem) {
    HWND owner = createFrame();
    HWND shown = createPopup(owner);
    // Never shown, so it tells a popup hidden by its owner from one that was hidden anyway.
    HWND hidden = createPopup(owner);
    ShowWindow(owner, SW_SHOW);
    ShowWindow(shown, SW_SHOW);
    ShowWindow(owner, SW_MINIMIZE);
    EXPECT_FALSE(IsWindowVisible(shown));
    EXPECT_FALSE(m_screen->state(idOf(shown))->visible);
    // Only the owner is minimised; its popup is hidden instead.
    EXPECT_EQ(m_screen->state(idOf(owner))->show, display::ShowState::Minimized);
    ShowWindow(owner, SW_RESTORE);
    EXPECT_TRUE(IsWindowVisible(shown));
    EXPECT_FALSE(IsWindowVisible(hidden)) << "only what the owner hid comes back";
    EXPECT_TRUE(m_screen->state(idOf(shown))->visible);
}

TEST_F(ActivationTest, ShowCommandsSetVisibilityStateAndActivation) {
    // A minimised window still counts as visible, and SW_SHOWMINIMIZED even makes it active; the
    // NA and NOACTIVATE variants leave the activation alone.
    const struct {
        int command;
        bool visible;
        bool iconic;
        bool zoomed;
        bool active;
    } cases[] = {
        {SW_HIDE, false, false, false, false},       {SW_SHOWNORMAL, true, false, false, true},
        {SW_SHOWDEFAULT, true, false, false, true},  {SW_SHOW, true, false, false, true},
        {SW_SHOWNA, true, false, false, false},      {SW_SHOWNOACTIVATE, true, false, false, false},
        {SW_SHOWMINIMIZED, true, true, false, true}, {SW_SHOWMINNOACTIVE, true, true, false, false},
        {SW_SHOWMAXIMIZED, true, false, true, true},
    };
    HWND active = createFrame("already active");
    ShowWindow(active, SW_SHOW);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "SW_ command " << c.command);
        // Every row starts with the same active window, so a command that does not activate has a
        // window to leave active.
        SetActiveWindow(active);
        HWND hwnd = createFrame();
        // ShowWindow returns the earlier visibility, not success, so a new window gives FALSE for
        // every command.
        EXPECT_FALSE(ShowWindow(hwnd, c.command)) << "was not visible before";
        EXPECT_EQ(IsWindowVisible(hwnd) != FALSE, c.visible);
        EXPECT_EQ(IsIconic(hwnd) != FALSE, c.iconic);
        EXPECT_EQ(IsZoomed(hwnd) != FALSE, c.zoomed);
        EXPECT_EQ(GetActiveWindow() == hwnd, c.active);
        EXPECT_EQ(m_screen->state(idOf(hwnd))->visible, c.visible);
        DestroyWindow(hwnd);
    }
}

}  // namespace
}  // namespace window_test
