// Dialog creation from templates: geometry in dialog units, placement, the
// controls and their font, WM_INITDIALOG and the focus, malformed templates,
// and the tab and group order of the controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/user/dialog_manager.h"
#include "platform/user/dialog_proc.h"
#include "platform/user/window.h"
#include "tests/user/dialog_fixture.h"
#include "tests/user/dialog_recorder.h"

namespace dialog_test {
namespace {

// Creates dialogs from template bytes and checks the windows that result: size and place in
// pixels, child controls, initial focus, failure paths and the order of keyboard navigation. Most
// expected pixels rest on the template font's base units of 6 x 13, with a horizontal dialog unit
// being a quarter of the width and a vertical one an eighth of the height. Creation here neither
// shows nor pumps, so a test that needs activation or painting arranges for it itself. The
// recorder passed as creation parameter reports what WM_INITDIALOG saw.
RECT rectIn(HWND dialog, HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    // GetWindowRect reports screen coordinates, so both corners are converted to the dialog's
    // client area, where template positions are measured.
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ScreenToClient(dialog, &corners[0]);
    ScreenToClient(dialog, &corners[1]);
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

std::string classOf(HWND hwnd) {
    char name[64] = {};
    GetClassName(hwnd, name, sizeof(name));
    return name;
}

std::string textOf(HWND hwnd) {
    char text[64] = {};
    GetWindowText(hwnd, text, sizeof(text));
    return text;
}

// The client area begins 6 px in and 24 px down: a 4 px sizing frame and a 2 px client edge, plus
// the 18 px caption vertically. The placement test depends on these styles.
HWND makeOwner(int x, int y) {
    return CreateWindowEx(WS_EX_CLIENTEDGE, plainClass, "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                          x, y, 385, 175, nullptr, nullptr, nullptr, nullptr);
}

class DialogCreation : public WindowSystemTest {
  protected:
    HWND create(const Template& t, HWND owner = nullptr) {
        m_bytes = build(t);
        return CreateDialogIndirectSized(nullptr, m_bytes, owner, recordingProc,
                                         reinterpret_cast<LPARAM>(&m_recorder));
    }
    std::vector<std::byte> m_bytes;
    Recorder m_recorder;
};

TEST_F(DialogCreation, ModalTemplateGivesTheClassicGeometryAndControls) {
    HWND dialog = create(modalTemplate());
    ASSERT_NE(dialog, nullptr);

    RECT client, outer;
    GetClientRect(dialog, &client);
    GetWindowRect(dialog, &outer);
    // 186 * 6 / 4 = 279, and 90 * 13 / 8 = 146.25 rounds to 146. A 3 px frame on each side makes
    // 285 wide, and with the 18 px caption 146 + 6 + 18 = 170 high.
    EXPECT_EQ(client.right, 279);
    EXPECT_EQ(client.bottom, 146);
    EXPECT_EQ(outer.right - outer.left, 285);
    EXPECT_EQ(outer.bottom - outer.top, 170);
    EXPECT_EQ(classOf(dialog), WC_DIALOG);
    EXPECT_EQ(textOf(dialog), "Modal Dialog");
    EXPECT_FALSE(IsWindowVisible(dialog)) << "created hidden: the template lacks WS_VISIBLE";

    struct Expected {
        int id;
        const char* text;
        RECT rect;
        DWORD style;
    };
    // For OK, left is 129 * 6 / 4 = 193.5, rounded to 194, and top is 7 * 13 / 8 = 11.375, rounded
    // to 11. The size 50 x 14 becomes 75 x 23, which gives 269 and 34.
    const Expected controls[] = {
        {IDOK, "OK", {194, 11, 269, 34}, 0x50010001},
        {IDCANCEL, "Cancel", {194, 39, 269, 62}, 0x50010000},
    };
    HWND font = reinterpret_cast<HWND>(SendMessage(dialog, WM_GETFONT, 0, 0));
    EXPECT_NE(font, nullptr) << "DS_SETFONT gives the dialog the template's font";
    // Walks the siblings in step with the table, so lookup by ID and position in the list must
    // name the same window.
    HWND child = GetWindow(dialog, GW_CHILD);
    for (const Expected& e : controls) {
        SCOPED_TRACE(e.text);
        HWND control = GetDlgItem(dialog, e.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control, child) << "controls in template order";
        child = GetWindow(child, GW_HWNDNEXT);
        EXPECT_EQ(classOf(control), "Button");
        EXPECT_EQ(textOf(control), e.text);
        RECT r = rectIn(dialog, control);
        EXPECT_EQ(r.left, e.rect.left);
        EXPECT_EQ(r.top, e.rect.top);
        EXPECT_EQ(r.right, e.rect.right);
        EXPECT_EQ(r.bottom, e.rect.bottom);
        // The type bits are masked out because being the default push button is a state that moves
        // between buttons; the remaining style must match the template.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(control, GWL_STYLE)) & ~BS_TYPEMASK,
                  e.style & ~BS_TYPEMASK);
        EXPECT_EQ(reinterpret_cast<HWND>(SendMessage(control, WM_GETFONT, 0, 0)), font);
    }

    EXPECT_TRUE(m_recorder.initialised);
    EXPECT_TRUE(m_recorder.controlsAtInit) << "WM_INITDIALOG comes after the controls";
    EXPECT_EQ(reinterpret_cast<HWND>(m_recorder.initFocus), GetDlgItem(dialog, IDOK));
    EXPECT_EQ(m_recorder.initParam, reinterpret_cast<LPARAM>(&m_recorder));
}

TEST_F(DialogCreation, ShownDialogHasTheFocusOnTheDefaultButton) {
    HWND dialog = create(modalTemplate());
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    pump(dialog);

    HWND ok = GetDlgItem(dialog, IDOK);
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    EXPECT_EQ(GetFocus(), ok);
    EXPECT_EQ(SendMessage(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
    EXPECT_TRUE(SendMessage(ok, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
    EXPECT_TRUE(SendMessage(cancel, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON);
}

TEST_F(DialogCreation, InitDialogReturningFalseLeavesTheFocusAlone) {
    // Set before creation because WM_INITDIALOG is sent while the dialog is being created; FALSE
    // tells the dialog manager not to set the focus.
    m_recorder.initResult = FALSE;
    HWND dialog = create(modalTemplate());
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(GetFocus(), GetDlgItem(dialog, IDOK));
}

TEST_F(DialogCreation, VisibleTemplateIsShownAtOnce) {
    Template t = modalTemplate();
    t.style |= WS_VISIBLE;
    HWND dialog = create(t);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog));
}

TEST_F(DialogCreation, PlacementFollowsTheTemplateStyle) {
    // The work area is made shorter than the 768 px screen, so centring on the whole screen would
    // give a top of 299 instead of 285 and be noticed.
    m_screen->setWorkArea({0, 0, 1024, 740});
    struct Row {
        const char* name;
        DWORD extraStyle;
        short x, y;
        POINT ownerAt;
        POINT expected;  // outer top-left on the screen
    };
    // The owner's client area starts at (ownerAt + (6, 24)) for its frame and
    // client edge; template units convert at 6 x 13 pixels per 4 x 8 units.
    const Row rows[] = {
        {"owner client origin", 0, 0, 0, {25, 25}, {31, 49}},
        {"template offset in dialog units", 0, 10, 16, {25, 25}, {31 + 15, 49 + 26}},
        {"DS_ABSALIGN takes screen coordinates", DS_ABSALIGN, 10, 16, {25, 25}, {15, 26}},
        {"DS_CENTER centres in the work area",
         DS_CENTER,
         0,
         0,
         {25, 25},
         {(1024 - 285) / 2, (740 - 170) / 2}},
        {"kept inside the work area", 0, 0, 0, {900, 650}, {1024 - 285, 740 - 170}},
    };
    // In the last row the owner's client area starts at (906, 674), where a 285 x 170 dialog would
    // end at (1191, 844), so it is pushed back to (739, 570).
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HWND owner = makeOwner(row.ownerAt.x, row.ownerAt.y);
        ASSERT_NE(owner, nullptr);
        Template t = modalTemplate();
        t.style |= row.extraStyle;
        t.x = row.x;
        t.y = row.y;
        HWND dialog = create(t, owner);
        ASSERT_NE(dialog, nullptr);
        RECT outer;
        GetWindowRect(dialog, &outer);
        EXPECT_EQ(outer.left, row.expected.x);
        EXPECT_EQ(outer.top, row.expected.y);
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner);
        // Destroying only the owner shows that the dialog follows it, and clears the screen for
        // the next row.
        DestroyWindow(owner);
        EXPECT_FALSE(IsWindow(dialog)) << "an owned dialog goes with its owner";
    }
}

// A template asking for far more than the screen gives a dialog no larger
// than any window may grow: the virtual screen plus a sizing frame each side.
TEST_F(DialogCreation, OversizedTemplateIsLimitedToTheLargestWindow) {
    Template t = modalTemplate();
    // This is the largest value the signed 16-bit field holds. At 6 / 4 it would be over 49000 px
    // wide, so the limit of 1032 x 776 has to apply.
    t.cx = 32767;
    t.cy = 32767;
    t.style |= WS_VISIBLE;
    HWND dialog = create(t);
    ASSERT_NE(dialog, nullptr);
    RECT outer;
    GetWindowRect(dialog, &outer);
    EXPECT_EQ(outer.right - outer.left, 1024 + 8);
    EXPECT_EQ(outer.bottom - outer.top, 768 + 8);
}

TEST_F(DialogCreation, MalformedTemplatesFailCleanly) {
    const std::size_t windowsBefore = m_system->liveWindowCount();
    // The whole template is 150 bytes, so lengths 0 to 149 are tried. Even 148, which lacks only
    // the last item's creation data word, must be refused, and odd lengths split a word.
    const std::vector<std::byte> whole = build(modalTemplate());
    // Every truncation of a good template: each field boundary and the middle
    // of each string are among them.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        std::vector<std::byte> cut(whole.begin(), whole.begin() + static_cast<long>(size));
        EXPECT_EQ(CreateDialogIndirectSized(nullptr, cut, nullptr, recordingProc,
                                            reinterpret_cast<LPARAM>(&m_recorder)),
                  nullptr)
            << "truncated to " << size << " bytes";
    }
    EXPECT_EQ(m_system->liveWindowCount(), windowsBefore);
    EXPECT_FALSE(m_recorder.initialised);
}

TEST_F(DialogCreation, UncreatableControlFailsTheDialogUnlessAskedNotTo) {
    const std::size_t windowsBefore = m_system->liveWindowCount();
    Template t = modalTemplate();
    // Placed last, so the two good buttons precede it in template order and may not survive its
    // failure.
    t.items.push_back({0x50010000, 7, 7, 50, 14, 100, 0x0099, "unknown class"});
    EXPECT_EQ(create(t), nullptr);
    EXPECT_EQ(m_system->liveWindowCount(), windowsBefore) << "nothing left behind";

    t.style |= DS_NOFAILCREATE;
    HWND dialog = create(t);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(GetDlgItem(dialog, IDOK), nullptr);
    EXPECT_EQ(GetDlgItem(dialog, 100), nullptr);
}

TEST_F(DialogCreation, WithoutSetFontTheSystemFontsUnitsApply) {
    Template t = modalTemplate();
    // Clearing the bit also makes build leave out the point size and face, so the template stays
    // well formed.
    t.style &= ~static_cast<DWORD>(DS_SETFONT);
    HWND dialog = create(t);
    ASSERT_NE(dialog, nullptr);
    LONG units = GetDialogBaseUnits();
    RECT client;
    GetClientRect(dialog, &client);
    // Adding 2 before dividing by 4 rounds to the nearest pixel; a base width of 8, for example,
    // gives (1488 + 2) / 4 = 372.
    EXPECT_EQ(client.right, (186 * LOWORD(static_cast<DWORD>(units)) + 2) / 4);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessage(dialog, WM_GETFONT, 0, 0)), nullptr);
}

TEST_F(DialogCreation, MapDialogRectRoundsHalfAwayFromZero) {
    HWND dialog = create(modalTemplate());  // 6 x 13 base units
    ASSERT_NE(dialog, nullptr);
    struct Row {
        RECT units;
        RECT pixels;
    };
    // Negative values need the half subtracted instead of added: for -1 unit, (-6 + 2) / 4 would
    // give -1, while the row expects -2.
    const Row rows[] = {
        {{129, 7, 179, 21}, {194, 11, 269, 34}},  // 193.5 -> 194, 268.5 -> 269
        {{1, 4, 2, 12}, {2, 7, 3, 20}},           // 1.5 -> 2, 6.5 -> 7, 19.5 -> 20
        {{-1, -4, 0, 0}, {-2, -7, 0, 0}},         // -1.5 -> -2, -6.5 -> -7
        {{0, 1, 4, 3}, {0, 2, 6, 5}},             // 1.625 -> 2, 4.875 -> 5
    };
    for (const Row& row : rows) {
        RECT r = row.units;
        ASSERT_TRUE(MapDialogRect(dialog, &r));
        EXPECT_EQ(r.left, row.pixels.left);
        EXPECT_EQ(r.top, row.pixels.top);
        EXPECT_EQ(r.right, row.pixels.right);
        EXPECT_EQ(r.bottom, row.pixels.bottom);
    }
    RECT r{};
    EXPECT_FALSE(MapDialogRect(nullptr, &r)) << "not a dialog";
}

// Controls: 10 static, 11 A (group), 12 B, 13 C disabled, 14 D (group),
// 15 E hidden, 16 F; all but the static are tab stops.
Template navigationTemplate() {
    constexpr DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    Template t = modalTemplate();
    // A group runs from one WS_GROUP control up to the next, here 11 to 13 and 14 to 16. The
    // assignment also drops the OK and Cancel items.
    t.items = {
        {WS_CHILD | WS_VISIBLE, 0, 0, 20, 8, 10, 0x0082, "label"},
        {button | WS_GROUP, 0, 10, 20, 8, 11, 0x0080, "A"},
        {button, 0, 20, 20, 8, 12, 0x0080, "B"},
        {button | WS_DISABLED, 0, 30, 20, 8, 13, 0x0080, "C"},
        {button | WS_GROUP, 0, 40, 20, 8, 14, 0x0080, "D"},
        {(button & ~static_cast<DWORD>(WS_VISIBLE)), 0, 50, 20, 8, 15, 0x0080, "E"},
        {button, 0, 60, 20, 8, 16, 0x0080, "F"},
    };
    return t;
}

TEST_F(DialogCreation, TabAndGroupOrderSkipWhatCannotTakeTheFocus) {
    // The dialog is never shown here, so a control has to count as hidden by its own WS_VISIBLE
    // bit; testing effective visibility would rule out all of them.
    HWND dialog = create(navigationTemplate());
    ASSERT_NE(dialog, nullptr);
    enum class Walk { Tab, Group };
    struct Row {
        Walk walk;
        int from;  // 0: no control
        BOOL previous;
        int expected;
    };
    // A null start gives the first tab stop going forward and the last going back. Tab from 12
    // skips disabled 13 and reaches 14, and from 16 it wraps past the label to 11. A group step
    // from 12 skips 13 too, but wraps to 11 instead of entering the next group.
    const Row rows[] = {
        {Walk::Tab, 0, FALSE, 11},    {Walk::Tab, 0, TRUE, 16},    {Walk::Tab, 11, FALSE, 12},
        {Walk::Tab, 12, FALSE, 14},   {Walk::Tab, 14, FALSE, 16},  {Walk::Tab, 16, FALSE, 11},
        {Walk::Tab, 11, TRUE, 16},    {Walk::Tab, 14, TRUE, 12},   {Walk::Group, 11, FALSE, 12},
        {Walk::Group, 12, FALSE, 11}, {Walk::Group, 11, TRUE, 12}, {Walk::Group, 14, FALSE, 16},
        {Walk::Group, 16, FALSE, 14}, {Walk::Group, 16, TRUE, 14},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.walk == Walk::Tab ? "tab" : "group") << " from "
                                        << row.from << (row.previous ? " back" : ""));
        HWND from = row.from ? GetDlgItem(dialog, row.from) : nullptr;
        HWND next = row.walk == Walk::Tab ? GetNextDlgTabItem(dialog, from, row.previous)
                                          : GetNextDlgGroupItem(dialog, from, row.previous);
        EXPECT_EQ(GetDlgCtrlID(next), row.expected);
    }
}

TEST_F(DialogCreation, StaticControlDrawsItsTextOnTheFace) {
    Template t = modalTemplate();
    t.style |= WS_VISIBLE;
    t.items = {{WS_CHILD | WS_VISIBLE | SS_CENTER, 10, 10, 100, 10, 10, 0x0082, "Label"}};
    HWND dialog = create(t);
    ASSERT_NE(dialog, nullptr);
    // Painting happens through messages, so the queue has to run before the screen is composed.
    pump(dialog);
    HWND label = GetDlgItem(dialog, 10);
    EXPECT_EQ(SendMessage(label, WM_GETDLGCODE, 0, 0), static_cast<LRESULT>(DLGC_STATIC));
    RECT r;
    GetWindowRect(label, &r);
    gfx::Surface screen = m_screen->compose();
    int dark = 0;
    // Starts at the right edge so that min can only move it left. With nothing drawn the offset
    // would be 150 and pass the centring check, which is why dark is checked as well.
    int darkLeft = r.right;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            gfx::Color c = screen.pixel(x, y);
            if (c == 0xC0C0C0)
                continue;
            // Text may have any shade darker than the face; the first pixel that is not darker
            // stops the test.
            ASSERT_LT(c & 0xFF, 0xC0u) << "only the face and text at " << x << "," << y;
            ++dark;
            darkLeft = std::min(darkLeft, x);
        }
    }
    EXPECT_GT(dark, 0) << "the text is drawn";
    // Left-aligned text would begin near 0. Centred text starts past 40 px as long as it is
    // narrower than 70 px, since (150 - 70) / 2 = 40.
    EXPECT_GT(darkLeft - r.left, 40) << "SS_CENTER centres it in the 150 px control";
}

}  // namespace
}  // namespace dialog_test
