// The dialog keyboard interface and the ways a dialog ends: Enter, Escape,
// Tab and arrows, the close box and Alt+F4, the default button, EndDialog with
// and without a modal loop, and the window system's own modal loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/user/dialog_manager.h"
#include "platform/user/dialog_proc.h"
#include "platform/user/window.h"
#include "tests/user/dialog_fixture.h"
#include "tests/user/dialog_recorder.h"

namespace dialog_test {
namespace {

// Feeds synthetic keys and mouse input to a two-button dialog and checks the command IDs, focus,
// default frame and lifetime that result. A test opens a dialog from template bytes, drives the
// headless screen, then pumps, because the queued messages have to pass through the dialog's key
// handling first. The dialog procedure gets the fixture's recorder through the creation parameter,
// and the tests read the received commands there. Where a command must not end the dialog, the
// test turns off endOnCommand beforehand.
struct Key {
    unsigned virtualKey;
    char32_t character = 0;
    unsigned modifiers = 0;
};

class DialogKeyboard : public WindowSystemTest {
  protected:
    // The template lacks WS_VISIBLE, so the dialog is shown here, and the pump settles activation
    // so that the focus is on OK before a test presses anything. A failed creation comes back as
    // null for the caller to assert on.
    HWND open(HWND owner = nullptr) {
        m_bytes = build(modalTemplate());
        HWND dialog = CreateDialogIndirectSized(nullptr, m_bytes, owner, recordingProc,
                                                reinterpret_cast<LPARAM>(&m_recorder));
        if (dialog) {
            ShowWindow(dialog, SW_SHOW);
            pump(dialog);
        }
        return dialog;
    }

    void press(const Key& key) {
        // Shift is also held down as a key of its own around the stroke, so that the key state and
        // the event's modifiers agree. Alt is passed only as a modifier.
        if (key.modifiers & display::ModShift)
            m_screen->keyDown(VK_SHIFT, 0, display::ModShift);
        m_screen->pressKey(key.virtualKey, key.character, key.modifiers);
        if (key.modifiers & display::ModShift)
            m_screen->keyUp(VK_SHIFT);
    }

    // Asks the button itself, so the answer is the frame it currently claims, independent of the
    // default ID the dialog stores.
    bool hasDefaultLook(HWND dialog, int id) {
        return SendMessage(GetDlgItem(dialog, id), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON;
    }

    std::vector<std::byte> m_bytes;
    Recorder m_recorder;
};

const Key enter{VK_RETURN, '\r'};
const Key escape{VK_ESCAPE, 0x1B};
const Key tab{VK_TAB, '\t'};
const Key shiftTab{VK_TAB, '\t', display::ModShift};
const Key space{VK_SPACE, ' '};
const Key altF4{VK_F4, 0, display::ModAlt};

TEST_F(DialogKeyboard, KeysMoveTheFocusAndSendCommands) {
    struct Row {
        const char* name;
        std::vector<Key> keys;
        int focus;  // the control with the focus and the default frame afterwards
        std::vector<WORD> commands;
    };
    // Each row starts with the focus on OK. With two buttons in one group a step either way
    // reaches Cancel, and two Tabs return to OK; a trailing Enter shows that the default command
    // moved along with the focus.
    const Row rows[] = {
        {"Enter sends the default button's ID", {enter}, IDOK, {IDOK}},
        {"Escape sends IDCANCEL", {escape}, IDOK, {IDCANCEL}},
        {"Tab moves the focus and the default frame", {tab, enter}, IDCANCEL, {IDCANCEL}},
        {"Tab wraps around", {tab, tab, enter}, IDOK, {IDOK}},
        {"Shift+Tab goes backwards", {shiftTab}, IDCANCEL, {}},
        {"Right arrow moves within the group", {Key{VK_RIGHT}}, IDCANCEL, {}},
        {"Left arrow wraps within the group", {Key{VK_LEFT}}, IDCANCEL, {}},
        {"Down then Up comes back", {Key{VK_DOWN}, Key{VK_UP}}, IDOK, {}},
        {"Space clicks the focused button", {tab, space}, IDCANCEL, {IDCANCEL}},
        {"Alt+F4 closes with IDCANCEL", {altF4}, IDOK, {IDCANCEL}},
    };
    // Commands must leave the dialog alive, since its focus and frames are read after them.
    m_recorder.endOnCommand = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_recorder.commands.clear();
        HWND dialog = open();
        ASSERT_NE(dialog, nullptr);
        for (const Key& key : row.keys)
            press(key);
        pump(dialog);
        EXPECT_EQ(m_recorder.commands, row.commands);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), row.focus);
        EXPECT_TRUE(hasDefaultLook(dialog, row.focus));
        // The frame has to leave the other button as well, or two would look like the default.
        EXPECT_FALSE(hasDefaultLook(dialog, row.focus == IDOK ? IDCANCEL : IDOK));
        DestroyWindow(dialog);
    }
}

// A third button tells the directions apart: from OK, Left wraps to 3 while Right reaches Cancel,
// and Up twice goes 1, 3, 2. The added item has no WS_GROUP, so it joins the group of the other
// two.
TEST_F(DialogKeyboard, ArrowsWalkTheGroupInBothDirections) {
    Template t = modalTemplate();
    t.items.push_back({0x50010000, 129, 41, 50, 14, 3, 0x0080, "Third"});
    struct Row {
        std::vector<unsigned> keys;
        int focus;
    };
    const Row rows[] = {
        {{VK_RIGHT}, IDCANCEL},     {{VK_DOWN, VK_DOWN}, 3},     {{VK_LEFT}, 3},
        {{VK_UP, VK_UP}, IDCANCEL}, {{VK_RIGHT, VK_LEFT}, IDOK},
    };
    for (const Row& row : rows) {
        m_bytes = build(t);
        HWND dialog = CreateDialogIndirectSized(nullptr, m_bytes, nullptr, recordingProc,
                                                reinterpret_cast<LPARAM>(&m_recorder));
        ASSERT_NE(dialog, nullptr);
        ShowWindow(dialog, SW_SHOW);
        pump(dialog);
        for (unsigned key : row.keys)
            m_screen->pressKey(key);
        pump(dialog);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), row.focus) << "after " << row.keys.size() << " keys";
        DestroyWindow(dialog);
    }
}

// These keys act on behalf of a button, so disabling that button has to silence them; Alt+F4 must
// not fall back to destroying the dialog.
TEST_F(DialogKeyboard, DisabledTargetsIgnoreTheirKeys) {
    struct Row {
        const char* name;
        int disabled;
        Key key;
    };
    const Row rows[] = {
        {"Escape with Cancel disabled", IDCANCEL, escape},
        {"Alt+F4 with Cancel disabled", IDCANCEL, altF4},
        {"Enter with the default button disabled", IDOK, enter},
    };
    m_recorder.endOnCommand = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_recorder.commands.clear();
        HWND dialog = open();
        ASSERT_NE(dialog, nullptr);
        EnableWindow(GetDlgItem(dialog, row.disabled), FALSE);
        press(row.key);
        pump(dialog);
        EXPECT_TRUE(m_recorder.commands.empty());
        EXPECT_TRUE(IsWindow(dialog));
        DestroyWindow(dialog);
    }
}

TEST_F(DialogKeyboard, SetDefIdMovesTheDefaultFrameAndEnter) {
    m_recorder.endOnCommand = false;
    HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    // Only the default ID is changed and the focus is not touched, so the Enter below shows that
    // the key follows that ID.
    SendMessage(dialog, DM_SETDEFID, IDCANCEL, 0);
    EXPECT_EQ(SendMessage(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDCANCEL, DC_HASDEFID));
    EXPECT_TRUE(hasDefaultLook(dialog, IDCANCEL));
    EXPECT_FALSE(hasDefaultLook(dialog, IDOK));
    press(enter);
    pump(dialog);
    EXPECT_EQ(m_recorder.commands, std::vector<WORD>{IDCANCEL});
}

TEST_F(DialogKeyboard, PressingAButtonGivesItTheDefaultFrame) {
    HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    RECT cancel;
    GetWindowRect(GetDlgItem(dialog, IDCANCEL), &cancel);
    // A press without a release, in screen coordinates at the middle of Cancel: focus and frame
    // move at once, while the command waits for the release.
    m_screen->pressButton({(cancel.left + cancel.right) / 2, (cancel.top + cancel.bottom) / 2});
    pump(dialog);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDCANCEL);
    EXPECT_TRUE(hasDefaultLook(dialog, IDCANCEL));
    EXPECT_FALSE(hasDefaultLook(dialog, IDOK));
    EXPECT_TRUE(m_recorder.commands.empty()) << "no click before the release";
}

TEST_F(DialogKeyboard, CloseBoxSendsCancel) {
    m_recorder.endOnCommand = false;
    HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    // Added up, the click is 13 px left of the outer right edge (3 + 2 + half of 16) and 12 px
    // below the top (3 + half of 18).
    RECT outer;
    GetWindowRect(dialog, &outer);
    // The close box: 16 x 14, 2 px in from the caption's right end, inside the
    // 3 px dialog frame, vertically centred in the 18 px caption.
    m_screen->click({outer.right - 3 - 2 - 8, outer.top + 3 + 9});
    pump(dialog);
    EXPECT_EQ(m_recorder.commands, std::vector<WORD>{IDCANCEL});
}

TEST_F(DialogKeyboard, EndedModelessDialogIsHiddenAtOnceAndDestroyedAfterTheMessage) {
    // Counted before opening, so that an equal count at the end covers the two buttons as well as
    // the dialog.
    const std::size_t windowsBefore = m_system->liveWindowCount();
    HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    press(enter);
    pump(dialog);
    EXPECT_EQ(m_recorder.commands, std::vector<WORD>{IDOK});
    EXPECT_EQ(m_recorder.visibleAfterEnd, FALSE) << "hidden as EndDialog returns";
    EXPECT_EQ(m_recorder.windowAfterEnd, TRUE) << "not destroyed under its own handler";
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(m_system->liveWindowCount(), windowsBefore);
}

TEST_F(DialogKeyboard, DialogInAModalLoopIsLeftToTheLoop) {
    HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    // This has to precede Escape: without the mark the dialog would be destroyed after the
    // message, as in the test above, and its result could not be collected.
    SetDialogModalLoop(dialog, TRUE);
    auto id = static_cast<display::WindowId>(reinterpret_cast<std::uintptr_t>(dialog));
    ASSERT_NE(m_screen->state(id), nullptr);
    EXPECT_TRUE(m_screen->state(id)->modal);
    INT_PTR result = 0;
    EXPECT_FALSE(IsDialogEnded(dialog, &result));

    press(escape);
    pump(dialog);
    EXPECT_TRUE(IsDialogEnded(dialog, &result));
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowVisible(dialog)) << "the loop hides it when it is done";
}

// A subclass in the framework's manner: it sees every message first and
// passes each on to the dialog class's procedure.
WNDPROC g_original = nullptr;
// A plain window procedure receives no test object, so the record is global and the test clears it
// before use.
std::vector<WORD> g_subclassCommands;

LRESULT subclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND)
        g_subclassCommands.push_back(LOWORD(wParam));
    return CallWindowProc(g_original, hwnd, message, wParam, lParam);
}

TEST_F(DialogKeyboard, SubclassedDialogStillGetsItsCommands) {
    m_recorder.endOnCommand = false;
    g_subclassCommands.clear();
    HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    // SetWindowLongPtr returns the procedure it replaces. subclassProc forwards through it, so it
    // has to be stored before the next message is dispatched.
    g_original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProc)));
    ASSERT_EQ(g_original, DefDlgProc);
    press(enter);
    press(altF4);
    pump(dialog);
    EXPECT_EQ(g_subclassCommands, (std::vector<WORD>{IDOK, IDCANCEL}));
    EXPECT_EQ(m_recorder.commands, (std::vector<WORD>{IDOK, IDCANCEL}));
}

}  // namespace
}  // namespace dialog_test
