// Window and client rectangles derived from the styles and the metrics, the
// non-client hit test, and the maximised / restored rectangles.
#include "tests/user/window_fixture.h"

namespace window_test {
namespace {

using GeometryTest = WindowTest;

// Creates windows of known outer rectangles and checks the geometry the window system derives from
// them: client origin and size, child offsets, hit-test codes, and the rectangles used while
// maximised, minimised and restored. Expected values are written out by hand from the frame
// metrics, so a changed metric breaks them in several tests at once. The frames use a 4-pixel
// sizing border or a 3-pixel dialog border, an 18-pixel caption and a 2-pixel client edge. Hit
// tests go through hitAt, which sends the message to the window procedure as a real caller would.
TEST_F(GeometryTest, ClientAreaFollowsFromTheStyleAndTheMetrics) {
    const struct {
        const char* name;
        DWORD style;
        DWORD exStyle;
        RECT outer;
        // Screen coordinates, right and bottom exclusive. In the first case the left inset is 4 +
        // 2 = 6, so 25 becomes 31, and the top inset is 4 + 18 + 2 = 24, so 25 becomes 49.
        RECT clientOnScreen;
    } cases[] = {
        {"frame with client edge",
         WS_OVERLAPPEDWINDOW,
         WS_EX_CLIENTEDGE,
         {25, 25, 410, 200},
         {31, 49, 404, 194}},
        {"frame without client edge", WS_OVERLAPPEDWINDOW, 0, {0, 0, 200, 100}, {4, 22, 196, 96}},
        {"modal dialog frame",
         WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
         WS_EX_DLGMODALFRAME,
         {10, 20, 289, 187},
         {13, 41, 286, 184}},
        {"caption without sizing", WS_POPUP | WS_CAPTION, 0, {0, 0, 100, 50}, {3, 21, 97, 47}},
        {"sizing popup without caption",
         WS_POPUP | WS_THICKFRAME,
         0,
         {0, 0, 50, 50},
         {4, 4, 46, 46}},
        {"thin border", WS_POPUP | WS_BORDER, 0, {5, 5, 25, 25}, {6, 6, 24, 24}},
        {"bare popup", WS_POPUP, 0, {5, 5, 25, 25}, {5, 5, 25, 25}},
        {"smaller than its frame", WS_OVERLAPPEDWINDOW, 0, {0, 0, 6, 10}, {4, 22, 4, 22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = CreateWindowEx(c.exStyle, popupClass, "", c.style, c.outer.left, c.outer.top,
                                   c.outer.right - c.outer.left, c.outer.bottom - c.outer.top,
                                   nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        RECT client;
        ASSERT_TRUE(GetClientRect(hwnd, &client));
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        // GetClientRect reports a rectangle starting at (0, 0), so the position has to come from
        // mapping the client origin to the screen, while right and bottom below are plain sizes.
        EXPECT_EQ(origin.x, c.clientOnScreen.left);
        EXPECT_EQ(origin.y, c.clientOnScreen.top);
        EXPECT_EQ(client.right, c.clientOnScreen.right - c.clientOnScreen.left);
        EXPECT_EQ(client.bottom, c.clientOnScreen.bottom - c.clientOnScreen.top);

        // AdjustWindowRectEx is the inverse for every window larger than its frame.
        if (c.clientOnScreen.right > c.clientOnScreen.left) {
            // The 6 x 10 case has to be left out: its client area is clamped to empty at (4, 22),
            // and growing that by the frame would give 8 x 26 instead of the original size.
            RECT adjusted = c.clientOnScreen;
            AdjustWindowRectEx(&adjusted, c.style, FALSE, c.exStyle);
            EXPECT_TRUE(EqualRect(&adjusted, &c.outer));
        }
        DestroyWindow(hwnd);
    }
}

TEST_F(GeometryTest, ChildCoordinatesAreRelativeToTheParentsClientArea) {
    HWND frame = createFrame();
    HWND child = createChild(frame, {12, 12, 150, 62}, 7, popupClass, WS_VISIBLE | WS_BORDER);
    HWND grandChild = createChild(child, {5, 5, 15, 15}, 8);
    EXPECT_EQ(windowRect(child).left, 31 + 12);
    EXPECT_EQ(windowRect(child).top, 49 + 12);
    // The grandchild sits inside the child's one-pixel border.
    EXPECT_EQ(windowRect(grandChild).left, 31 + 12 + 1 + 5);
    POINT p{0, 0};
    // The return value packs the offset that was applied, x in the low word and y in the high
    // word: 12 for the child's position, 1 for its border, 5 for the grandchild's position, 18 on
    // each axis.
    EXPECT_EQ(MapWindowPoints(grandChild, frame, &p, 1),
              static_cast<int>(MAKELONG(12 + 1 + 5, 12 + 1 + 5)));
    EXPECT_EQ(p.x, 18);
    // The point also lies in the grandchild, which covers 18 to 28 on both axes here, yet the
    // search stops at direct children. A client point over no child gives the parent itself, and a
    // point outside the client area gives null.
    EXPECT_EQ(ChildWindowFromPoint(frame, {20, 20}), child);
    EXPECT_EQ(ChildWindowFromPoint(frame, {200, 20}), frame);
    EXPECT_EQ(ChildWindowFromPoint(frame, {-1, 20}), nullptr);
}

// Takes screen coordinates. The casts to WORD keep the low 16 bits, so -4 travels as 0xFFFC and
// the receiver must read it back as signed for windows reaching past the left or top edge.
LRESULT hitAt(HWND hwnd, int x, int y) {
    return SendMessage(hwnd, WM_NCHITTEST, 0,
                       MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
}

TEST_F(GeometryTest, HitTestingFindsEveryPartOfTheFrame) {
    HWND frame = createFrame();  // screen (25, 25) - (410, 200)
    // Points sit on both sides of each boundary. The close box spans x 388 to 403 and y 31 to 44,
    // so 387, 404 and y 45 are already caption. (409, 30) is a corner although it lies 5 pixels
    // below the top, so corners reach further along an edge than the border is thick. (30, 100)
    // falls on the client edge, between the sizing border and the client area, and cannot size.
    const struct {
        int x, y;
        LRESULT expected;
    } cases[] = {
        {388, 31, HTCLOSE},      {403, 44, HTCLOSE},    {387, 31, HTCAPTION},
        {404, 31, HTCAPTION},    {388, 45, HTCAPTION},  {370, 38, HTMAXBUTTON},
        {355, 38, HTMINBUTTON},  {32, 38, HTSYSMENU},   {200, 38, HTCAPTION},
        {25, 100, HTLEFT},       {409, 100, HTRIGHT},   {200, 25, HTTOP},
        {200, 199, HTBOTTOM},    {25, 25, HTTOPLEFT},   {409, 199, HTBOTTOMRIGHT},
        {26, 199, HTBOTTOMLEFT}, {409, 30, HTTOPRIGHT}, {31, 49, HTCLIENT},
        {403, 193, HTCLIENT},    {30, 100, HTBORDER},   {200, 300, HTNOWHERE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "at (" << c.x << ", " << c.y << ")");
        EXPECT_EQ(hitAt(frame, c.x, c.y), c.expected);
    }
}

TEST_F(GeometryTest, DialogCaptionHasTheCloseBoxAloneAndNoSizingBorders) {
    HWND dialog = createPopup(nullptr, {0, 0, 200, 100});
    EXPECT_EQ(hitAt(dialog, 200 - 3 - 2 - 8, 10), HTCLOSE);
    // Steps from the right edge over the 3-pixel border, a 2-pixel margin, the 16-pixel close box
    // and a 2-pixel gap to x = 169, the middle of where a maximise box would be.
    EXPECT_EQ(hitAt(dialog, 200 - 3 - 2 - 16 - 2 - 8, 10), HTCAPTION) << "no maximise box";
    EXPECT_EQ(hitAt(dialog, 10, 10), HTCAPTION) << "no icon without a class icon";
    EXPECT_EQ(hitAt(dialog, 0, 50), HTBORDER);
    EXPECT_EQ(hitAt(dialog, 199, 99), HTBORDER);
}

TEST_F(GeometryTest, MaximisedCoversTheWorkAreaWithItsBordersOutsideAndRestoresItsRectangle) {
    // Must be set before the window is maximised, as the expected rectangle is this area grown by
    // the 4-pixel sizing border: 0 - 4 = -4, 30 - 4 = 26, 1024 + 4 = 1028, 738 + 4 = 742.
    m_screen->setWorkArea({0, 30, 1024, 738});
    HWND frame = createFrame();
    ShowWindow(frame, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(IsZoomed(frame));
    RECT r = windowRect(frame);
    EXPECT_EQ(r.left, -4);
    EXPECT_EQ(r.top, 26);
    EXPECT_EQ(r.right, 1028);
    EXPECT_EQ(r.bottom, 742);
    EXPECT_EQ(hitAt(frame, -4, 300), HTBORDER) << "a maximised window does not size";
    ASSERT_NE(m_screen->state(idOf(frame)), nullptr);
    EXPECT_EQ(m_screen->state(idOf(frame))->show, display::ShowState::Maximized);

    WINDOWPLACEMENT placement{};
    GetWindowPlacement(frame, &placement);
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
    // The normal rectangle is kept apart from the current one, so it still holds 25 and 410 while
    // the window spans -4 to 1028.
    EXPECT_EQ(placement.rcNormalPosition.left, 25);
    EXPECT_EQ(placement.rcNormalPosition.right, 410);

    ShowWindow(frame, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(frame));
    r = windowRect(frame);
    EXPECT_EQ(r.left, 25);
    EXPECT_EQ(r.bottom, 200);
    EXPECT_EQ(m_screen->state(idOf(frame))->show, display::ShowState::Normal);
}

TEST_F(GeometryTest, MinimisedThenRestoredReturnsToTheStateBefore) {
    HWND frame = createFrame();
    ShowWindow(frame, SW_SHOWMAXIMIZED);
    ShowWindow(frame, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(frame));
    EXPECT_FALSE(IsZoomed(frame));
    // Minimised is not hidden: the window still counts as visible, while the iconic state replaces
    // the zoomed one.
    EXPECT_TRUE(IsWindowVisible(frame));
    EXPECT_EQ(m_screen->state(idOf(frame))->show, display::ShowState::Minimized);
    ShowWindow(frame, SW_RESTORE);
    EXPECT_TRUE(IsZoomed(frame)) << "a window minimised from maximised restores maximised";
    // Each restore undoes one step: the first leads from minimised to maximised, this one from
    // maximised to the normal rectangle.
    ShowWindow(frame, SW_RESTORE);
    EXPECT_EQ(windowRect(frame).left, 25);
}

}  // namespace
}  // namespace window_test
