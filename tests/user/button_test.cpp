// The push button control: press, drag and release with the mouse, the space
// bar, its notification, its messages and its classic look.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/gfx/surface.h"
#include "platform/user/window.h"
#include "tests/user/dialog_fixture.h"

namespace dialog_test {
namespace {

// Drives a push button through simulated input and direct messages, and checks its state, its
// notifications and its pixels. parentProc collects each WM_COMMAND in g_commands, so the size of
// that list is the number of clicks the parent heard of. The fixture places the button at a fixed
// spot on the screen, which the points `inside` and `outside` rely on. For the look,
// m_screen->compose() gives a picture of the screen, and ButtonPixels reads it in the button's own
// coordinates; pending messages are pumped first so that the picture shows the finished painting.
struct Command {
    WPARAM wParam;
    LPARAM lParam;
};
// Global because a window procedure is a plain function with no access to the fixture. It outlives
// each test, so the fixture empties it at the start.
std::vector<Command> g_commands;

LRESULT parentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND)
        g_commands.push_back({wParam, lParam});
    // Commands are passed on as well: recording them does not replace the default handling.
    return DefWindowProc(hwnd, message, wParam, lParam);
}

constexpr int buttonId = 42;
constexpr int buttonWidth = 75;
constexpr int buttonHeight = 23;

// A borderless parent at (100, 100) with one button at (10, 10) in it.
class ButtonTest : public WindowSystemTest {
  protected:
    ButtonTest() {
        g_commands.clear();
        WNDCLASS wc{};
        wc.lpfnWndProc = parentProc;
        // A class brush may be a system colour index plus one; the added one keeps index 0 from
        // reading as no brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_WINDOW + 1));
        wc.lpszClassName = "ButtonTestParent";
        RegisterClass(&wc);
        // A popup without border or caption has its client area at its window origin, so the
        // button's (10, 10) is (110, 110) on the screen.
        m_parent = CreateWindowEx(0, "ButtonTestParent", "Parent", WS_POPUP | WS_VISIBLE, 100, 100,
                                  200, 100, nullptr, nullptr, nullptr, nullptr);
    }

    HWND makeButton(DWORD type, const char* text = "OK") {
        // For a child window the menu argument carries the control's id, which comes back in
        // WM_COMMAND.
        HWND button = CreateWindowEx(
            0, "Button", text, WS_CHILD | WS_VISIBLE | type, 10, 10, buttonWidth, buttonHeight,
            m_parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(buttonId)), nullptr, nullptr);
        pump();
        return button;
    }

    // The state holds other flags too, such as the focus, so the pushed bit is masked out before
    // it becomes a bool.
    static bool pressed(HWND button) { return SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED; }

    // The button's middle: 110 + 75 / 2 = 147 and 110 + 23 / 2 = 121. It moves with the positions
    // given in the constructor and makeButton.
    const gfx::Point inside{110 + buttonWidth / 2, 110 + buttonHeight / 2};
    // Still over the parent, which spans 100 to 299 by 100 to 199, but right of and below the
    // button.
    const gfx::Point outside{250, 150};
    HWND m_parent = nullptr;
};

TEST_F(ButtonTest, ClickNeedsTheReleaseOverTheButton) {
    enum class Step { Press, DragOut, DragBack, Release, ReleaseOutside };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        // One entry per step; the loop indexes both lists with the same `i`, so they must be
        // equally long.
        std::vector<bool> pressedAfter;
        size_t clicks;
    };
    const Row rows[] = {
        {"press, release", {Step::Press, Step::Release}, {true, false}, 1},
        {"press, drag out, release outside",
         {Step::Press, Step::DragOut, Step::ReleaseOutside},
         {true, false, false},
         0},
        {"press, drag out, drag back, release",
         {Step::Press, Step::DragOut, Step::DragBack, Step::Release},
         {true, false, true, false},
         1},
        {"press, release outside", {Step::Press, Step::ReleaseOutside}, {true, false}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_commands.clear();
        HWND button = makeButton(BS_PUSHBUTTON);
        ASSERT_NE(button, nullptr);
        for (size_t i = 0; i < row.steps.size(); ++i) {
            switch (row.steps[i]) {
                case Step::Press:
                    m_screen->pressButton(inside);
                    break;
                case Step::DragOut:
                    m_screen->movePointer(outside);
                    break;
                case Step::DragBack:
                    m_screen->movePointer(inside);
                    break;
                case Step::Release:
                    m_screen->releaseButton(inside);
                    break;
                case Step::ReleaseOutside:
                    m_screen->releaseButton(outside);
                    break;
            }
            pump();
            EXPECT_EQ(pressed(button), row.pressedAfter[i]) << "after step " << i;
            // Capture outlasts the pushed look. In the second row, step 1 has dragged out and the
            // button is up, but 1 + 1 < 3, so capture is still expected; after step 2, 2 + 1 < 3
            // fails and it must be gone.
            EXPECT_EQ(GetCapture() == button, row.pressedAfter[i] || i + 1 < row.steps.size())
                << "capture held from press to release, step " << i;
        }
        EXPECT_EQ(GetFocus(), button) << "a press takes the focus";
        EXPECT_EQ(g_commands.size(), row.clicks);
        // The next row's button goes to the same place, so this one must not be left there to take
        // its input.
        DestroyWindow(button);
    }
}

TEST_F(ButtonTest, ClickNotifiesTheParentWithIdAndHandle) {
    HWND button = makeButton(BS_PUSHBUTTON);
    m_screen->click(inside);
    pump();
    ASSERT_EQ(g_commands.size(), 1u);
    // The low word is the id and the high word the notification code.
    EXPECT_EQ(g_commands[0].wParam, MAKEWPARAM(buttonId, BN_CLICKED));
    EXPECT_EQ(g_commands[0].lParam, reinterpret_cast<LPARAM>(button));
}

TEST_F(ButtonTest, SpaceClicksOnReleaseButOtherKeysDoNothingOutsideDialogs) {
    HWND button = makeButton(BS_DEFPUSHBUTTON);
    // Keys go to the window with the focus, so it is set and checked before any key is sent.
    SetFocus(button);
    pump();
    ASSERT_EQ(GetFocus(), button);

    m_screen->keyDown(VK_SPACE, ' ');
    pump();
    EXPECT_TRUE(pressed(button));
    EXPECT_TRUE(g_commands.empty()) << "the click comes with the release";
    m_screen->keyUp(VK_SPACE);
    pump();
    EXPECT_FALSE(pressed(button));
    EXPECT_EQ(g_commands.size(), 1u);

    // Enter, Escape and Tab belong to the dialog manager alone.
    for (unsigned key : {VK_RETURN, VK_ESCAPE, VK_TAB})
        m_screen->pressKey(key);
    pump();
    // Still the one click from the space bar: none of the three keys added another.
    EXPECT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(GetFocus(), button);
}

TEST_F(ButtonTest, MessagesReportAndChangeItsKindAndFont) {
    HWND button = makeButton(BS_PUSHBUTTON);
    // Asks the button afresh at each call, so the same lambda shows the kind before and after
    // BM_SETSTYLE.
    auto code = [&] { return static_cast<UINT>(SendMessage(button, WM_GETDLGCODE, 0, 0)); };
    EXPECT_EQ(code(), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
    SendMessage(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EXPECT_EQ(code(), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    // The style passed above has no WS_VISIBLE in it, so storing it over the whole window style
    // would have cleared the bit.
    EXPECT_EQ(GetWindowLongPtr(button, GWL_STYLE) & WS_VISIBLE, WS_VISIBLE)
        << "BM_SETSTYLE changes only the kind";
    SendMessage(button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    EXPECT_EQ(code(), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);

    EXPECT_EQ(SendMessage(button, WM_GETFONT, 0, 0), 0) << "no font: the system font";
    HFONT font = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    SendMessage(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(button, WM_GETFONT, 0, 0)), font);

    // Clicks without mouse or keyboard input, and the parent is notified by the time SendMessage
    // returns.
    SendMessage(button, BM_CLICK, 0, 0);
    EXPECT_EQ(g_commands.size(), 1u);
    EnableWindow(button, FALSE);
    // Neither the message nor a real click may get through while the button is disabled, so the
    // count stays at the one from before.
    SendMessage(button, BM_CLICK, 0, 0);
    m_screen->click(inside);
    pump();
    EXPECT_EQ(g_commands.size(), 1u) << "a disabled button does not click";
}

// Pixels of the composed screen relative to the button's top-left corner.
class ButtonPixels {
  public:
    // Keeps a reference, so the surface must outlive this object. The button's position is read
    // once, here, and must be the one it had when the picture was taken.
    ButtonPixels(const gfx::Surface& screen, HWND button) : m_screen(screen) {
        RECT r;
        GetWindowRect(button, &r);
        m_left = r.left;
        m_top = r.top;
    }
    gfx::Color at(int x, int y) const { return m_screen.pixel(m_left + x, m_top + y); }
    // Pixels of colour `c` in [x0, x1) x [y0, y1).
    int count(gfx::Color c, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += at(x, y) == c;
        return n;
    }
    // The bounding box of the black pixels inside the bevel.
    gfx::Rect textBounds() const {
        // Starts inside out, so the first black pixel sets all four sides: one at (20, 8) gives
        // {20, 8, 21, 9}, with right and bottom exclusive. Without any black pixel the box stays
        // inverted, which is why callers check for an empty one first.
        gfx::Rect box{buttonWidth, buttonHeight, 0, 0};
        // The margin of 3 leaves out the frame and edge lines, some of which are black themselves.
        for (int y = 3; y < buttonHeight - 3; ++y) {
            for (int x = 3; x < buttonWidth - 3; ++x) {
                if (at(x, y) != 0x000000)
                    continue;
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
            }
        }
        return box;
    }

  private:
    const gfx::Surface& m_screen;
    int m_left = 0;
    int m_top = 0;
};

TEST_F(ButtonTest, LooksClassicInEachState) {
    constexpr gfx::Color white = 0xFFFFFF, face = 0xC0C0C0, shadow = 0x808080, black = 0x000000;
    // Samples are taken at the middle of each side, x = 37 or y = 11, away from the corners where
    // the light and dark lines meet.
    constexpr int midX = buttonWidth / 2, midY = buttonHeight / 2;
    constexpr int right = buttonWidth - 1, bottom = buttonHeight - 1;
    enum class Setup { None, Pressed };
    struct Pixel {
        int x, y;
        gfx::Color color;
    };
    struct Row {
        const char* name;
        DWORD type;
        Setup setup;
        std::vector<Pixel> pixels;
    };
    // The default button's black frame pushes the edge in by one pixel: its white line is at 1
    // instead of 0, and its shadow at bottom - 2 instead of bottom - 1. The pressed look has
    // shadow on all sampled sides and no white.
    const Row rows[] = {
        {"push button: raised edge",
         BS_PUSHBUTTON,
         Setup::None,
         {{midX, 0, white},
          {0, midY, white},
          {midX, bottom, black},
          {right, midY, black},
          {midX, bottom - 1, shadow},
          {right - 1, midY, shadow},
          {midX, 2, face}}},
        {"default push button: black frame around the raised edge",
         BS_DEFPUSHBUTTON,
         Setup::None,
         {{midX, 0, black},
          {0, midY, black},
          {midX, bottom, black},
          {midX, 1, white},
          {1, midY, white},
          {midX, bottom - 1, black},
          {midX, bottom - 2, shadow}}},
        {"pressed: black frame and a flat shadow line",
         BS_PUSHBUTTON,
         Setup::Pressed,
         {{midX, 0, black},
          {right, midY, black},
          {midX, 1, shadow},
          {1, midY, shadow},
          {midX, bottom - 1, shadow},
          {right - 1, midY, shadow},
          {midX, 2, face}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HWND button = makeButton(row.type);
        // Sets the pushed look directly, with no pointer or capture involved.
        if (row.setup == Setup::Pressed)
            SendMessage(button, BM_SETSTATE, TRUE, 0);
        pump();
        gfx::Surface screen = m_screen->compose();
        ButtonPixels pixels(screen, button);
        for (const Pixel& p : row.pixels)
            EXPECT_EQ(pixels.at(p.x, p.y), p.color) << "at " << p.x << "," << p.y;
        // The same margin of 3 keeps the black frame out of the count, so only the caption can
        // supply these pixels.
        EXPECT_GT(pixels.count(black, 3, 3, buttonWidth - 3, buttonHeight - 3), 0) << "text";
        DestroyWindow(button);
    }
}

TEST_F(ButtonTest, PressedTextShiftsByOnePixel) {
    HWND button = makeButton(BS_PUSHBUTTON);
    // makeButton has already pumped, so this shows the finished, raised button.
    gfx::Surface up = m_screen->compose();
    SendMessage(button, BM_SETSTATE, TRUE, 0);
    pump();
    gfx::Surface down = m_screen->compose();
    gfx::Rect before = ButtonPixels(up, button).textBounds();
    gfx::Rect after = ButtonPixels(down, button).textBounds();
    // Two captions that were not drawn would tell nothing about a shift.
    ASSERT_FALSE(before.isEmpty());
    // Comparing whole boxes shows that the text moved right and down by one and kept its size.
    EXPECT_EQ(after, before.translated(1, 1));
}

TEST_F(ButtonTest, FocusRectangleAndDisabledText) {
    constexpr gfx::Color face = 0xC0C0C0;
    HWND button = makeButton(BS_DEFPUSHBUTTON);
    gfx::Surface unfocused = m_screen->compose();
    SetFocus(button);
    pump();
    gfx::Surface focused = m_screen->compose();
    // The dotted rectangle runs 4 px in from the edge; the column outside it
    // stays the face colour.
    const int columnHeight = buttonHeight - 10;
    // The strip is one pixel wide, x = 4, and covers y = 5 to 17, so 23 - 10 = 13 pixels. Without
    // focus all 13 are face colour; with it the dots replace some of them, while the strip at x =
    // 3 keeps all 13.
    EXPECT_EQ(ButtonPixels(unfocused, button).count(face, 4, 5, 5, buttonHeight - 5), columnHeight);
    EXPECT_LT(ButtonPixels(focused, button).count(face, 4, 5, 5, buttonHeight - 5), columnHeight);
    EXPECT_EQ(ButtonPixels(focused, button).count(face, 3, 5, 4, buttonHeight - 5), columnHeight);

    EnableWindow(button, FALSE);
    pump();
    gfx::Surface disabled = m_screen->compose();
    ButtonPixels pixels(disabled, button);
    // One pixel further in than the dotted rectangle, so neither it nor the black frame can count
    // as text.
    const int x0 = 5, y0 = 5, x1 = buttonWidth - 5, y1 = buttonHeight - 5;
    // A disabled caption is drawn in shadow grey with white beside it, so all three colours are
    // checked: black gone, the other two present.
    EXPECT_EQ(pixels.count(0x000000, x0, y0, x1, y1), 0) << "no black text";
    EXPECT_GT(pixels.count(0x808080, x0, y0, x1, y1), 0) << "grey text";
    EXPECT_GT(pixels.count(0xFFFFFF, x0, y0, x1, y1), 0) << "with its white emboss";
}

}  // namespace
}  // namespace dialog_test
