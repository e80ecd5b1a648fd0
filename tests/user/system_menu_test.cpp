// The window menu: the ways it opens on a frame and on a dialog, which items
// are greyed in each state, choosing by keys and by the pointer, dismissing,
// the loop dispatching everything else and losing nothing, a quit ending the
// nested loops, the keyboard move and size modes, and what the open menu
// looks like.
#include <functional>
#include <optional>
#include <string>

#include "platform/user/system_menu.h"
#include "tests/user/window_fixture.h"

namespace window_test {
namespace {

// The commands a menu item can send. They serve as a filter because WM_SYSCOMMAND also carries
// requests to open the menu, such as SC_KEYMENU.
constexpr WPARAM itemCommands[] = {SC_RESTORE,  SC_MOVE,     SC_SIZE,
                                   SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE};

bool isItemCommand(WPARAM command) {
    // The match is exact: a command with a hit-test code in its low bits, such as SC_MOVE +
    // HTCAPTION, does not count.
    for (WPARAM c : itemCommands) {
        if (c == command)
            return true;
    }
    return false;
}

// Callback for EnumWindows; param carries the address of the HWND to fill. FALSE stops at the
// first visible menu window, and without one the target keeps its null. A class name cut short by
// the buffer would not match, so systemMenuClass must stay under 32 characters.
BOOL findMenu(HWND hwnd, LPARAM param) {
    char name[32];
    GetClassName(hwnd, name, sizeof name);
    if (std::string(name) == user::systemMenuClass && IsWindowVisible(hwnd)) {
        *reinterpret_cast<HWND*>(param) = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The menu window while a menu runs, else null.
HWND openMenu() {
    HWND menu = nullptr;
    EnumWindows(findMenu, reinterpret_cast<LPARAM>(&menu));
    return menu;
}

// One input step a table row feeds the screen ahead of the pump.
using Step = std::function<void(display::HeadlessScreen&)>;

Step key(unsigned virtualKey, char32_t character = 0, unsigned modifiers = 0) {
    // Captures by value, because the step runs after the arguments are gone.
    return [=](display::HeadlessScreen& s) { s.pressKey(virtualKey, character, modifiers); };
}
// Opening by keyboard also highlights the first enabled item, while a click on the icon highlights
// nothing; the rows below rely on the difference.
const Step altSpace = key(VK_SPACE, ' ', display::ModAlt);
Step click(gfx::Point at, display::MouseButton button = display::MouseButton::Left) {
    return [=](display::HeadlessScreen& s) { s.click(at, button); };
}

class SystemMenuTest : public WindowTest {
  protected:
    SystemMenuTest() {
        m_frame = createFrame();
        ShowWindow(m_frame, SW_SHOW);
        pump();
        m_recorder.log.clear();
    }

    // Feeds the steps, runs the queue, and returns the item commands the
    // windows received. With `intercept`, those commands are recorded only,
    // so a chosen Move or Size starts no keyboard mode.
    enum class Commands { Intercept, Perform };
    // All steps are queued before pump() runs. The message that opens the menu starts a nested
    // loop inside that pump, which takes the remaining steps from the same queue, so a sequence
    // has to end the menu itself or leave that to an idle callback. The result covers the log
    // since it was last cleared.
    std::vector<WPARAM> run(const std::vector<Step>& steps, Commands commands) {
        if (commands == Commands::Intercept) {
            // Returning true keeps the command from its default handling, so even a chosen Close
            // leaves the frame alive for the next row.
            m_recorder.hook = [](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT&) {
                return message == WM_SYSCOMMAND && isItemCommand(wParam);
            };
        }
        for (const Step& step : steps)
            step(*m_screen);
        pump();
        m_recorder.hook = nullptr;
        std::vector<WPARAM> out;
        for (const Received& r : m_recorder.only({WM_SYSCOMMAND})) {
            if (isItemCommand(r.wParam))
                out.push_back(r.wParam);
        }
        return out;
    }

    // Where the menu of `owner` opens below its caption icon.
    static gfx::Point belowIcon(HWND owner, int frame) {
        // For the test frame at (25, 25) and a frame of 4 this gives {29, 47}: 25 + 4 across, 25 +
        // 4 + 18 down.
        const RECT r = windowRect(owner);
        return {r.left + frame, r.top + frame + 18};
    }
    // The screen centre of item `index` of a menu at `origin` for `owner`.
    static gfx::Point itemAt(HWND owner, gfx::Point origin, std::size_t index) {
        // The layout follows the owner's state at the time of the call. Its rectangles are
        // relative to the menu's corner, hence the added origin. An index past the last item makes
        // at() throw.
        const user::SystemMenuLayout layout = user::layoutSystemMenu(user::systemMenuItems(owner));
        const gfx::Rect& r = layout.items.at(index);
        return {origin.x + (r.left + r.right) / 2, origin.y + (r.top + r.bottom) / 2};
    }

    HWND m_frame = nullptr;
};

TEST_F(SystemMenuTest, OpensByIconRightClickAndAltSpaceOnFramesAndDialogs) {
    HWND dialog = createPopup(m_frame, {300, 300, 500, 400});
    const gfx::Point frameIcon{32, 38};
    const gfx::Point frameCaption{200, 35};
    const gfx::Point dialogCaption{400, 310};
    const struct {
        const char* name;
        HWND window;
        Step open;
        gfx::Point at;  // where the menu's top-left corner should be
        std::size_t items;
    } cases[] = {
        {"frame: caption icon", m_frame, click(frameIcon), belowIcon(m_frame, 4), 7},
        {"frame: right click on the caption", m_frame,
         click(frameCaption, display::MouseButton::Right), frameCaption, 7},
        {"frame: Alt+Space", m_frame, altSpace, belowIcon(m_frame, 4), 7},
        {"dialog: right click on the caption", dialog,
         click(dialogCaption, display::MouseButton::Right), dialogCaption, 3},
        {"dialog: Alt+Space", dialog, altSpace, belowIcon(dialog, 3), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShowWindow(c.window, SW_SHOW);
        // Alt+Space goes to the active window, so the row's own window has to be active first.
        SetActiveWindow(c.window);
        pump();
        m_screen->advanceClock(1000);  // no double click with the previous row
        m_recorder.log.clear();
        HWND seen = nullptr;
        RECT seenRect{};
        bool seenCapture = false;
        // Stays empty if the screen has no state for the menu window, so the comparison below
        // fails instead of a null pointer being read.
        std::optional<display::WindowType> seenType;
        // Runs once the menu's loop has emptied the queue and would wait, which is when the open
        // menu can be examined. The first call that finds a menu measures it and presses Escape;
        // without that key the loop would have nothing left to wait for.
        m_screen->setIdleCallback([&] {
            if (seen || !(seen = openMenu()))
                return;
            seenRect = windowRect(seen);
            seenCapture = GetCapture() == seen;
            if (const display::WindowState* state = m_screen->state(idOf(seen)))
                seenType = state->type;
            m_screen->pressKey(VK_ESCAPE);
        });
        EXPECT_TRUE(run({c.open}, Commands::Perform).empty());
        // The callback refers to locals of this row and must not outlive them.
        m_screen->setIdleCallback(nullptr);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seenRect.left, c.at.x);
        EXPECT_EQ(seenRect.top, c.at.y);
        EXPECT_EQ(gfx::Size(seenRect.right - seenRect.left, seenRect.bottom - seenRect.top),
                  user::layoutSystemMenu(user::systemMenuItems(c.window)).size);
        EXPECT_EQ(user::systemMenuItems(c.window).size(), c.items);
        EXPECT_TRUE(seenCapture);
        EXPECT_EQ(seenType, display::WindowType::PopupMenu);
        EXPECT_EQ(m_recorder.messagesOf(c.window, {WM_ENTERMENULOOP, WM_EXITMENULOOP}),
                  (std::vector<UINT>{WM_ENTERMENULOOP, WM_EXITMENULOOP}));
        EXPECT_FALSE(IsWindow(seen)) << "the menu window goes with the menu";
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(GetActiveWindow(), c.window) << "the menu never takes the activation";
    }
}

TEST_F(SystemMenuTest, ItemsAreGreyedWhereTheyDoNotApply) {
    HWND dialog = createPopup(m_frame);
    // Has neither WS_THICKFRAME nor WS_MAXIMIZEBOX, so Size and Maximize must be grey while
    // Minimize stays enabled.
    HWND fixed = CreateWindowEx(0, frameClass, "fixed", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                10, 10, 200, 100, nullptr, nullptr, nullptr, nullptr);
    const struct {
        const char* name;
        HWND window;
        int show;
        std::vector<WPARAM> enabled;
    } cases[] = {
        {"frame restored",
         m_frame,
         SW_RESTORE,
         {SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE}},
        {"frame maximised", m_frame, SW_SHOWMAXIMIZED, {SC_RESTORE, SC_MINIMIZE, SC_CLOSE}},
        {"frame minimised", m_frame, SW_MINIMIZE, {SC_RESTORE, SC_MAXIMIZE, SC_CLOSE}},
        {"no sizing frame, no maximise box", fixed, SW_SHOW, {SC_MOVE, SC_MINIMIZE, SC_CLOSE}},
        {"dialog", dialog, SW_SHOW, {SC_MOVE, SC_CLOSE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShowWindow(c.window, c.show);
        std::vector<WPARAM> enabled;
        for (const user::SystemMenuItem& item : user::systemMenuItems(c.window)) {
            if (!item.isSeparator() && item.state == user::ItemState::Enabled)
                enabled.push_back(item.command);
        }
        EXPECT_EQ(enabled, c.enabled);
    }
    // The frame is minimised by now and still has seven items: its state changes which ones are
    // grey, not which ones exist.
    const std::vector<user::SystemMenuItem> items = user::systemMenuItems(m_frame);
    ASSERT_EQ(items.size(), 7u);
    EXPECT_TRUE(items[5].isSeparator()) << "a separator before Close";
    EXPECT_EQ(items[6].label, "&Close");
    EXPECT_EQ(items[6].accelerator, "Alt+F4");
}

TEST_F(SystemMenuTest, ChoosingByKeysAndPointerAndDismissing) {
    // Positions are computed once. That holds for every row, because the commands are intercepted
    // and the frame neither moves nor changes state.
    const gfx::Point menu = belowIcon(m_frame, 4);
    const gfx::Point icon{32, 38};
    const Step openByIcon = click(icon);
    // Items of the restored frame: 0 Restore (greyed), 1 Move, 2 Size,
    // 3 Minimize, 4 Maximize, 5 separator, 6 Close.
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<WPARAM> chosen;
    } cases[] = {
        {"Enter: the first enabled item", {altSpace, key(VK_RETURN)}, {SC_MOVE}},
        {"Down twice, Enter",
         {altSpace, key(VK_DOWN), key(VK_DOWN), key(VK_RETURN)},
         {SC_MINIMIZE}},
        {"Up skips greyed Restore and the separator",
         {altSpace, key(VK_UP), key(VK_RETURN)},
         {SC_CLOSE}},
        {"Down from the last wraps past Restore",
         {altSpace, key(VK_UP), key(VK_DOWN), key(VK_RETURN)},
         {SC_MOVE}},
        {"mnemonic", {altSpace, key('X', 'x')}, {SC_MAXIMIZE}},
        {"mnemonic with Alt still held", {altSpace, key('N', 'n', display::ModAlt)}, {SC_MINIMIZE}},
        {"greyed item's mnemonic does nothing", {altSpace, key('R', 'r'), key(VK_ESCAPE)}, {}},
        {"Escape", {altSpace, key(VK_ESCAPE)}, {}},
        {"Alt+F4 while open", {altSpace, key(VK_F4, 0, display::ModAlt)}, {SC_CLOSE}},
        {"click on an item", {openByIcon, click(itemAt(m_frame, menu, 2))}, {SC_SIZE}},
        {"click on a greyed item does nothing",
         {openByIcon, click(itemAt(m_frame, menu, 0)), click(itemAt(m_frame, menu, 5)),
          key(VK_ESCAPE)},
         {}},
        {"right button release on an item",
         {click({200, 35}, display::MouseButton::Right),
          click(itemAt(m_frame, {200, 35}, 6), display::MouseButton::Right)},
         {SC_CLOSE}},
        {"click outside dismisses", {openByIcon, click({600, 500}), key(VK_RETURN)}, {}},
        {"Enter with nothing highlighted dismisses", {openByIcon, key(VK_RETURN)}, {}},
        {"double click on the icon closes", {openByIcon, click(icon)}, {SC_CLOSE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_screen->advanceClock(1000);  // no double click with the previous row
        m_recorder.log.clear();
        // The clock stands still within a row, so in the last one the second click on the icon is
        // a double click and gives SC_CLOSE.
        EXPECT_EQ(run(c.steps, Commands::Intercept), c.chosen);
        EXPECT_EQ(openMenu(), nullptr);
        EXPECT_EQ(m_recorder.messagesOf(m_frame, {WM_EXITMENULOOP}).size(), 1u);
        EXPECT_TRUE(IsWindow(m_frame));
    }
}

TEST_F(SystemMenuTest, ChosenCommandsChangeTheWindow) {
    // The rows form a chain on one frame, with Close last because it destroys the window. Left 25
    // is the position the frame had before it was maximised.
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::function<bool(HWND)> holds;
    } cases[] = {
        {"Maximize", {altSpace, key('X', 'x')}, [](HWND w) { return IsZoomed(w) != FALSE; }},
        {"Restore from maximised",
         {altSpace, key('R', 'r')},
         [](HWND w) { return !IsZoomed(w) && windowRect(w).left == 25; }},
        {"Minimize", {altSpace, key('N', 'n')}, [](HWND w) { return IsIconic(w) != FALSE; }},
        {"Restore from minimised",
         {altSpace, key('R', 'r')},
         [](HWND w) { return !IsIconic(w) && IsWindowVisible(w); }},
        {"Close", {altSpace, key('C', 'c')}, [](HWND w) { return IsWindow(w) == FALSE; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Minimising can take activation and focus from the frame, and the keys of the next row go
        // to the window with the focus.
        SetActiveWindow(m_frame);
        SetFocus(m_frame);
        run(c.steps, Commands::Perform);
        EXPECT_TRUE(c.holds(m_frame));
    }
}

TEST_F(SystemMenuTest, TheLoopDispatchesOtherMessagesAndLosesNoneWhenItEnds) {
    constexpr UINT during = WM_USER + 1;
    int step = 0;
    // The first idle call queues everything at once, so the menu's loop meets its Escape with more
    // input behind it. It has to stop reading there; a loop that read ahead would swallow the Q
    // and the click.
    m_screen->setIdleCallback([&] {
        if (step++ != 0)
            return;
        PostMessage(m_frame, during, 0, 0);
        m_screen->pressKey(VK_ESCAPE);
        // Input after the menu ended belongs to the windows again.
        m_screen->pressKey('Q', 'q');
        m_screen->click(onScreen(m_frame, 200, 100));
    });
    run({altSpace}, Commands::Perform);
    m_screen->setIdleCallback(nullptr);
    const std::vector<UINT> order =
        m_recorder.messagesOf(m_frame, {WM_ENTERMENULOOP, during, WM_EXITMENULOOP, WM_KEYDOWN,
                                        WM_CHAR, WM_LBUTTONDOWN, WM_LBUTTONUP});
    // The posted message falls between entering and leaving, so the menu's loop dispatched it. The
    // single WM_KEYDOWN is the Q: the Escape was used up by the menu and did not reach the frame.
    EXPECT_EQ(order, (std::vector<UINT>{WM_ENTERMENULOOP, during, WM_EXITMENULOOP, WM_KEYDOWN,
                                        WM_CHAR, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_EQ(m_recorder.only({WM_KEYDOWN}).back().wParam, static_cast<WPARAM>('Q'));
}

TEST_F(SystemMenuTest, AQuitWhileTheMenuOrAKeyboardModeRunsEndsItAndIsHandedOnOnce) {
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"the menu", {altSpace}},
        {"keyboard move", {altSpace, key('M', 'm'), key(VK_RIGHT)}},
        {"keyboard size", {altSpace, key('S', 's'), key(VK_RIGHT)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool posted = false;
        // No row ends its own menu or mode, so the nested loop runs dry and calls this. The flag
        // limits it to one quit request.
        m_screen->setIdleCallback([&] {
            if (!posted) {
                posted = true;
                PostQuitMessage(7);
            }
        });
        for (const Step& step : c.steps)
            step(*m_screen);
        std::vector<WPARAM> quits;
        MSG msg;
        // Written out in place of pump() to collect the quits. A nested loop that takes WM_QUIT
        // has to hand it on to this outer one; a list of just 7 shows that the exit code survived
        // and arrived once.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quits.push_back(msg.wParam);
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        m_screen->setIdleCallback(nullptr);
        EXPECT_TRUE(posted) << "the nested loop waited";
        EXPECT_EQ(quits, std::vector<WPARAM>{7});
        EXPECT_EQ(openMenu(), nullptr);
        EXPECT_EQ(GetCapture(), nullptr);
    }
}

TEST_F(SystemMenuTest, ADisabledWindowsMenuDoesNotOpen) {
    HWND dialog = createPopup(m_frame);
    ShowWindow(dialog, SW_SHOW);
    EnableWindow(m_frame, FALSE);
    pump();
    m_recorder.log.clear();
    run({click({32, 38}), click({200, 35}, display::MouseButton::Right)}, Commands::Perform);
    // Sent straight to the frame, because a real Alt+Space would go to the window with the focus.
    SendMessage(m_frame, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    EXPECT_TRUE(m_recorder.only({WM_ENTERMENULOOP}).empty());
    EXPECT_EQ(GetActiveWindow(), dialog) << "the click on the icon activates the blocking dialog";
}

TEST_F(SystemMenuTest, KeyboardMoveAndSize) {
    const RECT start{25, 25, 410, 200};
    // The first Right only picks the right edge. Forty steps of 8 to the left would bring it to
    // 410 - 320 = 90, a width of 65, so it stops at the minimum width of 112, at 137.
    std::vector<Step> shrinkPastMinimum = {altSpace, key('S', 's'), key(VK_RIGHT)};
    shrinkPastMinimum.insert(shrinkPastMinimum.end(), 40, key(VK_LEFT));
    shrinkPastMinimum.push_back(key(VK_RETURN));
    // An arrow moves by 8, so two Rights and a Down take the corner from (25, 25) to (41, 33).
    // When sizing, the first arrow of an axis only selects the edge: three Rights move the right
    // edge by 16 to 426, and Up then Down moves the top edge to 33. The click at (600, 500) ends
    // the move although it lies outside the frame.
    const struct {
        const char* name;
        std::vector<Step> steps;
        RECT expected;
    } cases[] = {
        {"move: arrows and Enter",
         {altSpace, key('M', 'm'), key(VK_RIGHT), key(VK_RIGHT), key(VK_DOWN), key(VK_RETURN)},
         {41, 33, 426, 208}},
        {"move: Escape puts it back",
         {altSpace, key('M', 'm'), key(VK_LEFT), key(VK_UP), key(VK_ESCAPE)},
         start},
        {"move: a click accepts",
         {altSpace, key('M', 'm'), key(VK_LEFT), click({600, 500})},
         {17, 25, 402, 200}},
        {"size: the first arrow of each axis picks the edge",
         {altSpace, key('S', 's'), key(VK_RIGHT), key(VK_RIGHT), key(VK_RIGHT), key(VK_UP),
          key(VK_DOWN), key(VK_RETURN)},
         {25, 33, 426, 200}},
        {"size: left edge, Escape puts it back",
         {altSpace, key('S', 's'), key(VK_LEFT), key(VK_LEFT), key(VK_ESCAPE)},
         start},
        {"size: not below the minimum width", shrinkPastMinimum, {25, 25, 25 + 112, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MoveWindow(m_frame, start.left, start.top, start.right - start.left,
                   start.bottom - start.top, TRUE);
        m_screen->advanceClock(1000);
        m_recorder.log.clear();
        run(c.steps, Commands::Perform);
        const RECT r = windowRect(m_frame);
        EXPECT_TRUE(EqualRect(&r, &c.expected))
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        EXPECT_EQ(m_recorder.messagesOf(m_frame, {WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}),
                  (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}));
        EXPECT_EQ(GetCapture(), nullptr);
    }
}

TEST_F(SystemMenuTest, TheOpenMenuShowsTheHighlightAndGreyedText) {
    const gfx::Point origin = belowIcon(m_frame, 4);
    const user::SystemMenuLayout layout = user::layoutSystemMenu(user::systemMenuItems(m_frame));
    gfx::Surface shot;
    // WM_PAINT is delivered before the loop waits, so the menu has painted itself by now. The
    // width check makes sure the picture is taken once.
    m_screen->setIdleCallback([&] {
        if (!openMenu() || shot.width() > 0)
            return;
        shot = m_screen->compose();
        m_screen->pressKey(VK_ESCAPE);
    });
    run({altSpace}, Commands::Perform);
    m_screen->setIdleCallback(nullptr);
    ASSERT_GT(shot.width(), 0);
    // Counts the pixels of exactly this colour in one item. The picture covers the whole screen,
    // so the menu-relative rectangle is shifted by origin; right and bottom are exclusive.
    auto count = [&](const gfx::Rect& item, gfx::Color colour) {
        int n = 0;
        for (int y = item.top; y < item.bottom; ++y) {
            for (int x = item.left; x < item.right; ++x)
                n += shot.pixel(origin.x + x, origin.y + y) == colour;
        }
        return n;
    };
    const gfx::Rect restore = layout.items[0];
    const gfx::Rect move = layout.items[1];  // highlighted when opened by the keyboard
    const gfx::Rect size = layout.items[2];
    // Two pixels in from the corner lies background, not text, so this checks the fill.
    EXPECT_EQ(shot.pixel(origin.x + move.left + 2, origin.y + move.top + 2), 0x000080u);
    // Text is checked by a minimum count, which does not depend on exact glyph shapes. The checks
    // for zero further down show that an item has none of the colours of another state.
    EXPECT_GT(count(move, 0xFFFFFF), 10) << "white text on the highlight";
    EXPECT_EQ(shot.pixel(origin.x + restore.left + 2, origin.y + restore.top + 2), 0xC0C0C0u);
    EXPECT_GT(count(restore, 0x808080), 10) << "grey text on the greyed item";
    EXPECT_GT(count(restore, 0xFFFFFF), 5) << "its white emboss";
    EXPECT_EQ(count(restore, 0x000080), 0);
    EXPECT_GT(count(size, 0x000000), 10) << "black text on an enabled item";
    EXPECT_EQ(count(size, 0x808080), 0);
}

}  // namespace
}  // namespace window_test
