// Creation and destruction: classes, the order of the destruction messages,
// owned windows going with their owner, handles that never come back to
// life, destruction while the window's own message is dispatched, text and
// control identifiers.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/user/window_tree.h"
#include "tests/user/window_fixture.h"

namespace window_test {
namespace {

using TreeTest = WindowTest;

std::vector<HWND> topLevels() {
    std::vector<HWND> out;
    EnumWindows(
        [](HWND h, LPARAM param) {
            reinterpret_cast<std::vector<HWND>*>(param)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

TEST_F(TreeTest, ClassesAreFoundByNameRegardlessOfCaseAndRegisteredOnce) {
    WNDCLASS info{};
    EXPECT_TRUE(GetClassInfo(nullptr, "testframe", &info));
    EXPECT_EQ(info.lpfnWndProc, recordingProc);
    WNDCLASS again{};
    again.lpfnWndProc = DefWindowProc;
    again.lpszClassName = "TESTFRAME";
    EXPECT_EQ(RegisterClass(&again), 0) << "a second class of the same name";
    EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr),
              nullptr);
    EXPECT_EQ(createChild(reinterpret_cast<HWND>(0x12345), {0, 0, 1, 1}, 1), nullptr)
        << "a child needs a parent that exists";
    char name[32];
    HWND frame = createFrame();
    EXPECT_EQ(GetClassName(frame, name, sizeof name), 9);
    EXPECT_STREQ(name, "TestFrame");
}

TEST_F(TreeTest, CreationSendsItsMessagesAndAFailedCreateLeavesNoWindow) {
    const std::size_t before = m_system->liveWindowCount();
    m_recorder.hook = [](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
        if (message != WM_CREATE)
            return false;
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        result = std::string(cs->lpszName) == "refuse" ? -1 : 0;
        return true;
    };
    HWND ok = createFrame("accept");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(m_recorder.messagesOf(ok, {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}),
              (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
    EXPECT_FALSE(IsWindowVisible(ok)) << "created hidden without WS_VISIBLE";

    EXPECT_EQ(createFrame("refuse"), nullptr);
    EXPECT_EQ(m_system->liveWindowCount(), before + 1);
    EXPECT_EQ(m_recorder.only({WM_NCDESTROY}).size(), 1u) << "the refused window was torn down";
}

TEST_F(TreeTest, DestructionGoesOwnedFirstThenDestroyDownAndNcDestroyUp) {
    const std::size_t before = m_system->liveWindowCount();
    HWND owner = createFrame();
    HWND child = createChild(owner, {0, 0, 10, 10}, 1);
    HWND grandChild = createChild(child, {0, 0, 5, 5}, 2);
    HWND owned = createPopup(owner);
    HWND ownedByOwned = createPopup(owned);
    EXPECT_EQ(GetWindow(ownedByOwned, GW_OWNER), owned);
    m_recorder.log.clear();

    ASSERT_TRUE(DestroyWindow(owner));
    const std::vector<Received> expected = {
        {ownedByOwned, WM_DESTROY, 0, 0}, {ownedByOwned, WM_NCDESTROY, 0, 0},
        {owned, WM_DESTROY, 0, 0},        {owned, WM_NCDESTROY, 0, 0},
        {owner, WM_DESTROY, 0, 0},        {child, WM_DESTROY, 0, 0},
        {grandChild, WM_DESTROY, 0, 0},   {grandChild, WM_NCDESTROY, 0, 0},
        {child, WM_NCDESTROY, 0, 0},      {owner, WM_NCDESTROY, 0, 0},
    };
    EXPECT_EQ(m_recorder.only({WM_DESTROY, WM_NCDESTROY}), expected);
    for (HWND h : {owner, child, grandChild, owned, ownedByOwned})
        EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(m_system->liveWindowCount(), before);
    EXPECT_FALSE(DestroyWindow(owner)) << "a second destruction does nothing";

    // Slots are reused, handles never: the old handle stays dead.
    HWND next = createFrame();
    EXPECT_NE(next, owner);
    EXPECT_FALSE(IsWindow(owner));
    EXPECT_EQ(SendMessage(owner, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessage(owner, WM_USER, 0, 0));
}

// Handlers that run while an owner's windows go see only live windows, and a
// window made owned by the dying owner outlives it, unowned.
TEST_F(TreeTest, WhileAnOwnerGoesItsGoneWindowsStayGoneAndLateOwnedOnesSurvive) {
    HWND owner = createFrame();
    ShowWindow(owner, SW_SHOWNA);
    std::vector<HWND> popups;
    for (int i = 0; i < 3; ++i) {
        popups.push_back(createPopup(owner));
        ShowWindow(popups.back(), SW_SHOWNA);
    }
    HWND other = createFrame("Other");
    ShowWindow(other, SW_SHOWNA);
    // The top popup goes first; when the middle one goes, the top one is gone.
    std::vector<HWND> seen;
    HWND late = nullptr;
    m_recorder.hook = [&](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT&) {
        if (hwnd != popups[1] || message != WM_DESTROY)
            return false;
        seen = topLevels();
        late = createPopup(owner, {0, 0, 50, 50}, "Late");
        ShowWindow(late, SW_SHOWNA);
        return false;
    };
    ASSERT_TRUE(DestroyWindow(owner));
    m_recorder.hook = nullptr;
    EXPECT_EQ(seen, (std::vector<HWND>{other, popups[1], popups[0], owner}));
    for (HWND h : popups)
        EXPECT_FALSE(IsWindow(h));
    ASSERT_TRUE(IsWindow(late));
    EXPECT_EQ(GetWindow(late, GW_OWNER), nullptr);
    EXPECT_EQ(topLevels(), (std::vector<HWND>{late, other}));
    EXPECT_EQ(m_screen->stacking(), (std::vector<display::WindowId>{idOf(late), idOf(other)}))
        << "the screen is told the stacking that is left";
}

// Every change of the top-level order shows in the next enumeration and in
// each window's neighbours, windows coming and going in the middle of it too.
TEST_F(TreeTest, TheTopLevelOrderFollowsEveryKindOfChange) {
    HWND a = createFrame("a");
    HWND b = createFrame("b");
    HWND c = createFrame("c");
    HWND popup = nullptr;
    HWND inner = nullptr;
    HWND second = nullptr;
    const struct {
        const char* step;
        std::function<void()> change;
        std::function<std::vector<HWND>()> expected;
    } steps[] = {
        {"created", [] {},
         [&] {
             return std::vector<HWND>{c, b, a};
         }},
        {"to the bottom",
         [&] { SetWindowPos(c, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); },
         [&] {
             return std::vector<HWND>{b, a, c};
         }},
        {"after another",
         [&] { SetWindowPos(b, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); },
         [&] {
             return std::vector<HWND>{a, b, c};
         }},
        {"to the top", [&] { BringWindowToTop(c); },
         [&] {
             return std::vector<HWND>{c, a, b};
         }},
        {"an owned one over its owner", [&] { popup = createPopup(b); },
         [&] {
             return std::vector<HWND>{c, a, popup, b};
         }},
        {"one owned by the owned one", [&] { inner = createPopup(popup); },
         [&] {
             return std::vector<HWND>{c, a, inner, popup, b};
         }},
        {"a second one of the same owner, over the first one's own",
         [&] { second = createPopup(b); },
         [&] { return std::vector<HWND>{c, a, second, inner, popup, b}; }},
        {"one in the middle destroyed", [&] { DestroyWindow(inner); },
         [&] {
             return std::vector<HWND>{c, a, second, popup, b};
         }},
        {"given another owner",
         [&] { SetWindowLongPtr(popup, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(c)); },
         [&] {
             return std::vector<HWND>{popup, c, a, second, b};
         }},
        {"its owner destroyed", [&] { DestroyWindow(c); },
         [&] {
             return std::vector<HWND>{a, second, b};
         }},
    };
    for (const auto& s : steps) {
        s.change();
        const std::vector<HWND> order = s.expected();
        EXPECT_EQ(topLevels(), order) << s.step;
        EXPECT_EQ(GetTopWindow(nullptr), order.front()) << s.step;
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(GetWindow(order[i], GW_HWNDFIRST), order.front()) << s.step;
            EXPECT_EQ(GetWindow(order[i], GW_HWNDLAST), order.back()) << s.step;
            EXPECT_EQ(GetWindow(order[i], GW_HWNDPREV), i > 0 ? order[i - 1] : nullptr) << s.step;
            EXPECT_EQ(GetWindow(order[i], GW_HWNDNEXT),
                      i + 1 < order.size() ? order[i + 1] : nullptr)
                << s.step;
        }
    }
}

TEST_F(TreeTest, DestructionDuringItsOwnDispatchIsSafeAndDropsLaterMessages) {
    HWND victim = createFrame();
    HWND other = createFrame();
    m_recorder.hook = [&](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT& result) {
        if (hwnd != victim || message != WM_USER)
            return false;
        DestroyWindow(hwnd);
        // The handle is dead at once, and using it is harmless.
        EXPECT_FALSE(IsWindow(hwnd));
        SetWindowText(hwnd, "late");
        InvalidateRect(hwnd, nullptr, TRUE);
        result = 7;
        return true;
    };
    PostMessage(victim, WM_USER, 0, 0);
    PostMessage(victim, WM_USER + 1, 0, 0);
    PostMessage(other, WM_USER + 2, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
    EXPECT_EQ(DispatchMessage(&msg), 7);
    EXPECT_EQ(DispatchMessage(&msg), 0) << "dispatching a dead window's message does nothing";
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, other) << "the dead window's queued message was dropped";
    EXPECT_EQ(msg.message, WM_USER + 2);
    EXPECT_TRUE(m_recorder.messagesOf(victim, {WM_USER + 1}).empty());
}

TEST_F(TreeTest, DestroyLaterWaitsForTheOutermostDispatch) {
    HWND hwnd = createFrame();
    bool aliveAfterRequest = false;
    m_recorder.hook = [&](HWND h, UINT message, WPARAM, LPARAM, LRESULT&) {
        if (message == WM_USER) {
            user::destroyWindowLater(h);
            SendMessage(h, WM_USER + 1, 0, 0);  // nested: must not destroy either
            aliveAfterRequest = IsWindow(h) != FALSE;
        }
        return false;
    };
    PostMessage(hwnd, WM_USER, 0, 0);
    pump();
    EXPECT_TRUE(aliveAfterRequest);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(TreeTest, TextAndControlIdentifiers) {
    HWND frame = createFrame("Tamsery");
    char buffer[5];
    EXPECT_EQ(GetWindowText(frame, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "Tams") << "truncated to the buffer";
    EXPECT_EQ(GetWindowTextLength(frame), 7);
    SetWindowText(frame, "Renamed");
    EXPECT_EQ(m_screen->state(idOf(frame))->title, "Renamed");

    HWND a = createChild(frame, {0, 0, 10, 10}, 1005);
    HWND b = createChild(frame, {0, 20, 10, 30}, 1006);
    EXPECT_EQ(GetDlgItem(frame, 1006), b);
    EXPECT_EQ(GetDlgItem(frame, 1), nullptr);
    EXPECT_EQ(GetDlgCtrlID(a), 1005);
    EXPECT_EQ(GetParent(a), frame);
    EXPECT_TRUE(IsChild(frame, a));
    EXPECT_EQ(GetWindow(frame, GW_CHILD), a) << "the first child created is on top";
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
}

// A text of up to 15 bytes is kept inside the window, a longer one on the
// heap: every length on either side of that, and from one kind to the other,
// reads back whole, on a top-level (its caption pushed) and on a child.
TEST_F(TreeTest, WindowTextOfAnyLengthReadsBackWhole) {
    HWND frame = createFrame();
    HWND child = createChild(frame, {0, 0, 10, 10}, 1);
    const std::string long300(300, 'x');
    for (const std::string& text :
         {std::string(), std::string("a"), std::string(14, 'b'), std::string(15, 'c'),
          std::string(16, 'd'), long300, std::string("OK"), long300 + "y", std::string()}) {
        SCOPED_TRACE(text.size());
        for (HWND hwnd : {frame, child}) {
            ASSERT_TRUE(SetWindowText(hwnd, text.c_str()));
            EXPECT_EQ(GetWindowTextLength(hwnd), static_cast<int>(text.size()));
            std::vector<char> buffer(text.size() + 1, '?');
            EXPECT_EQ(GetWindowText(hwnd, buffer.data(), static_cast<int>(buffer.size())),
                      static_cast<int>(text.size()));
            EXPECT_EQ(std::string(buffer.data()), text);
        }
        EXPECT_EQ(m_screen->state(idOf(frame))->title, text);
    }
}

// Window objects come from chunks of blocks reused as windows go: windows
// made across several chunks and into freed blocks each keep their own
// state, and a parent with many children takes all of them with it.
TEST_F(TreeTest, ManyWindowsMadeAndDestroyedInTurnEachKeepTheirOwnState) {
    const std::size_t before = m_system->liveWindowCount();
    HWND frame = createFrame();
    std::vector<std::pair<HWND, int>> live;
    for (int id = 1; id <= 150; ++id)
        live.emplace_back(createChild(frame, {0, 0, 5, 5}, id), id);
    std::vector<HWND> gone;
    for (std::size_t i = 0; i < live.size(); i += 3) {
        EXPECT_TRUE(DestroyWindow(live[i].first));
        gone.push_back(live[i].first);
    }
    std::erase_if(live, [](const auto& child) { return !IsWindow(child.first); });
    for (int id = 1001; id <= 1100; ++id)
        live.emplace_back(createChild(frame, {0, 0, 5, 5}, id), id);
    // The new windows took the freed slots; the old handles stay dead.
    for (HWND old : gone) {
        EXPECT_FALSE(IsWindow(old));
        EXPECT_EQ(GetDlgCtrlID(old), 0);
    }
    for (const auto& [child, id] : live) {
        ASSERT_EQ(GetDlgCtrlID(child), id);
        ASSERT_EQ(GetDlgItem(frame, id), child);
        ASSERT_EQ(GetParent(child), frame);
    }
    EXPECT_EQ(m_system->liveWindowCount(), before + 1 + live.size());
    EXPECT_TRUE(DestroyWindow(frame));
    EXPECT_EQ(m_system->liveWindowCount(), before);
    for (const auto& [child, id] : live)
        EXPECT_FALSE(IsWindow(child)) << id;
}

// A window's extra bytes lie in its block after the window (and after the
// state only top-levels have); a class asking for many goes to the heap. The
// bytes start zeroed also in a block that an earlier window used.
TEST_F(TreeTest, WindowLongsHoldStyleUserDataAndExtraBytes) {
    HWND frame = createFrame();
    struct Case {
        int slots;
        bool child;
    };
    for (const Case c : {Case{2, false}, Case{2, true}, Case{9, false}, Case{9, true},
                         Case{200, false}, Case{200, true}}) {
        const std::string name = "WithExtra" + std::to_string(c.slots);
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.cbWndExtra = c.slots * static_cast<int>(sizeof(LONG_PTR));
        wc.lpszClassName = name.c_str();
        RegisterClass(&wc);
        const DWORD style = c.child ? WS_CHILD : WS_POPUP;
        const HWND parent = c.child ? frame : nullptr;
        const int last = (c.slots - 1) * static_cast<int>(sizeof(LONG_PTR));
        SCOPED_TRACE(name + (c.child ? " child" : " top-level"));
        for (int round = 0; round < 2; ++round) {
            HWND hwnd = CreateWindowEx(0, name.c_str(), "", style, 0, 0, 10, 10, parent, nullptr,
                                       nullptr, nullptr);
            ASSERT_NE(hwnd, nullptr);
            EXPECT_EQ(GetWindowLongPtr(hwnd, 0), 0) << "extra bytes start zeroed";
            EXPECT_EQ(GetWindowLongPtr(hwnd, last), 0) << "extra bytes start zeroed";
            EXPECT_EQ(SetWindowLongPtr(hwnd, 0, 41), 0);
            EXPECT_EQ(SetWindowLongPtr(hwnd, last, 42), 0);
            SetWindowLongPtr(hwnd, GWLP_USERDATA, 9);
            // A child of its own gives a child window its branch state: the
            // extra bytes stay as they were.
            createChild(hwnd, {0, 0, 1, 1}, 1);
            EXPECT_EQ(GetWindowLongPtr(hwnd, 0), 41);
            EXPECT_EQ(GetWindowLongPtr(hwnd, last), 42);
            EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_USERDATA), 9);
            EXPECT_EQ(GetWindowLongPtr(hwnd, last + static_cast<int>(sizeof(LONG_PTR))), 0)
                << "out of range reads nothing";
            EXPECT_EQ(SetWindowLongPtr(hwnd, last + 1, 7), 0) << "a slot past the end is refused";
            EXPECT_EQ(GetWindowLongPtr(hwnd, GWL_STYLE) & style, static_cast<LONG_PTR>(style));
            DestroyWindow(hwnd);
        }
    }
}

// A procedure set with GWLP_WNDPROC takes a window's messages in place of its
// class's, on a child (which has no branch state until then) as on a
// top-level, until the class's is set back.
TEST_F(TreeTest, AWindowProcedureSetReplacesItsClasssUntilSetBack) {
    static std::vector<HWND> seen;
    seen.clear();
    const WNDPROC subclass = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_USER + 7)
            seen.push_back(hwnd);
        return DefWindowProc(hwnd, message, wParam, lParam);
    };
    HWND frame = createFrame();
    for (HWND hwnd : {createChild(frame, {0, 0, 5, 5}, 1), frame}) {
        const LONG_PTR classProc = GetWindowLongPtr(hwnd, GWLP_WNDPROC);
        EXPECT_EQ(classProc, reinterpret_cast<LONG_PTR>(recordingProc));
        EXPECT_EQ(SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclass)),
                  classProc);
        EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(subclass));
        SendMessage(hwnd, WM_USER + 7, 0, 0);
        EXPECT_EQ(seen, std::vector<HWND>{hwnd});
        SetWindowLongPtr(hwnd, GWLP_WNDPROC, classProc);
        SendMessage(hwnd, WM_USER + 7, 0, 0);
        EXPECT_EQ(seen, std::vector<HWND>{hwnd}) << "the class's procedure has it again";
        EXPECT_EQ(m_recorder.messagesOf(hwnd, {WM_USER + 7}), std::vector<UINT>{WM_USER + 7});
        seen.clear();
    }
}

// A window's instance is the one it was created for, or given since: a
// child created for its parent's, one created for another, and both after
// the parent is given a third.
TEST_F(TreeTest, EachWindowKeepsTheInstanceItWasCreatedForOrGiven) {
    const auto module = [](std::uintptr_t value) { return reinterpret_cast<HINSTANCE>(value); };
    const auto instanceOf = [](HWND hwnd) {
        return reinterpret_cast<HINSTANCE>(GetWindowLongPtr(hwnd, GWLP_HINSTANCE));
    };
    HWND frame = CreateWindowEx(0, frameClass, "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, module(0x1000), nullptr);
    auto child = [&](HWND parent, HINSTANCE instance) {
        return CreateWindowEx(0, popupClass, "", WS_CHILD, 0, 0, 5, 5, parent, nullptr, instance,
                              nullptr);
    };
    HWND same = child(frame, module(0x1000));
    HWND other = child(frame, module(0x2000));
    HWND grandchild = child(same, module(0x1000));
    EXPECT_EQ(instanceOf(same), module(0x1000));
    EXPECT_EQ(instanceOf(other), module(0x2000));
    EXPECT_EQ(instanceOf(grandchild), module(0x1000));
    EXPECT_EQ(SetWindowLongPtr(frame, GWLP_HINSTANCE, 0x3000), 0x1000);
    EXPECT_EQ(instanceOf(frame), module(0x3000));
    EXPECT_EQ(instanceOf(same), module(0x1000));
    EXPECT_EQ(instanceOf(other), module(0x2000));
    EXPECT_EQ(instanceOf(grandchild), module(0x1000));
    SetWindowLongPtr(same, GWLP_HINSTANCE, 0x4000);
    EXPECT_EQ(instanceOf(same), module(0x4000));
    EXPECT_EQ(instanceOf(grandchild), module(0x1000));
}

// A child window is minimised, maximised and restored like a top-level,
// keeping its normal rectangle for the restore and the placement.
TEST_F(TreeTest, AChildWindowMinimisedAndMaximisedKeepsItsNormalRectangle) {
    HWND frame = createFrame();
    HWND child = createChild(frame, {10, 20, 60, 50}, 7);
    const RECT normal = windowRect(child);
    auto placementNormal = [&] {
        WINDOWPLACEMENT placement{sizeof placement, 0, 0, {}, {}, {}};
        GetWindowPlacement(child, &placement);
        const RECT& r = placement.rcNormalPosition;
        return std::vector<LONG>{r.left, r.top, r.right, r.bottom};
    };
    ShowWindow(child, SW_SHOWMAXIMIZED);
    ASSERT_TRUE(IsZoomed(child));
    MoveWindow(child, 0, 0, 100, 90, TRUE);
    EXPECT_EQ(placementNormal(), (std::vector<LONG>{10, 20, 60, 50}))
        << "in the parent's client coordinates";
    ShowWindow(child, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(child));
    ShowWindow(child, SW_RESTORE);
    EXPECT_TRUE(IsZoomed(child)) << "back to maximised, as it was before";
    ShowWindow(child, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(child));
    const RECT back = windowRect(child);
    EXPECT_EQ((std::vector<LONG>{back.left, back.top, back.right, back.bottom}),
              (std::vector<LONG>{normal.left, normal.top, normal.right, normal.bottom}));
}

}  // namespace
}  // namespace window_test
