// Message maps: look-up order through the class chain, ID ranges and
// notification codes, and commands that go on to the application object.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/framework/button.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/framework_state.h"
#include "platform/framework/message_map.h"
#include "platform/framework/win_app.h"
#include "platform/user/window.h"
#include "tests/framework/framework_fixture.h"

namespace fwtest {
namespace {

constexpr UINT WM_TEST_BASE = WM_USER + 10;
constexpr UINT WM_TEST_DERIVED = WM_USER + 11;
constexpr UINT WM_TEST_UNMAPPED = WM_USER + 12;

class BaseFrame : public CFrameWnd {
  protected:
    afx_msg void OnShared() { calls().push_back("base shared"); }
    afx_msg void OnBaseOnly() { calls().push_back("base only"); }
    afx_msg void OnRange(UINT nID) { calls().push_back("base range " + std::to_string(nID)); }
    afx_msg void OnDoubleClicked() { calls().push_back("base double-clicked"); }
    afx_msg LRESULT OnTestBase(WPARAM wParam, LPARAM) {
        calls().push_back("base message");
        return static_cast<LRESULT>(wParam) * 2;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseFrame, CFrameWnd)
ON_COMMAND(2001, OnShared)
ON_COMMAND(2002, OnBaseOnly)
ON_COMMAND_RANGE(2100, 2109, OnRange)
ON_BN_DOUBLECLICKED(2200, OnDoubleClicked)
ON_MESSAGE(WM_TEST_BASE, OnTestBase)
END_MESSAGE_MAP()

class DerivedFrame : public BaseFrame {
  protected:
    afx_msg void OnShared() { calls().push_back("derived shared"); }
    afx_msg void OnClicked() { calls().push_back("derived clicked"); }
    afx_msg LRESULT OnTestDerived(WPARAM, LPARAM) {
        calls().push_back("derived message");
        return 7;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedFrame, BaseFrame)
ON_COMMAND(2001, OnShared)
ON_BN_CLICKED(2200, OnClicked)
ON_MESSAGE(WM_TEST_DERIVED, OnTestDerived)
END_MESSAGE_MAP()

class RoutingTest : public FrameworkTest {
  protected:
    void SetUp() override {
        m_frame = createMainFrame<DerivedFrame>();
        m_button.Create("Control", WS_CHILD | WS_VISIBLE, RECT{10, 10, 60, 30}, m_frame, 2200);
        calls().clear();
    }
    DerivedFrame* m_frame = nullptr;
    CButton m_button;
};

struct CommandCase {
    UINT id;
    WORD code;
    bool fromControl;      // lParam is the button (a control notification), else null
    const char* expected;  // the one handler that runs; null: none
};

TEST_F(RoutingTest, CommandsFindTheFirstMatchingEntryFromTheDerivedMapUp) {
    const CommandCase cases[] = {
        {2001, 0, false, "derived shared"},   // derived entry hides the base's
        {2002, 0, false, "base only"},        // not in the derived map: the base's
        {2100, 0, false, "base range 2100"},  // first of a range
        {2109, 0, false, "base range 2109"},  // last of a range
        {2110, 0, false, nullptr},            // just past it
        {2099, 0, false, nullptr},            // just before it
        {2200, BN_CLICKED, true, "derived clicked"},
        {2200, BN_DOUBLECLICKED, true, "base double-clicked"},  // same ID, other code
        {2200, 7, true, nullptr},                               // a code nobody maps
        {2002, 7, true, nullptr},           // a plain command's entry needs code 0
        {2002, 7, false, "base only"},      // without a control the code counts as a command
        {ID_APP_COMMAND, 0, false, "app"},  // the frame passes it to the application
        {ID_APP_COMMAND, BN_CLICKED, true, "app"},
        {ID_APP_COMMAND, 9, true, nullptr},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " code " << c.code);
        calls().clear();
        const LPARAM control = c.fromControl ? reinterpret_cast<LPARAM>(m_button.m_hWnd) : 0;
        ::SendMessage(m_frame->m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(c.id), c.code),
                      control);
        if (c.expected == nullptr) {
            EXPECT_TRUE(calls().empty()) << calls().front();
        } else {
            EXPECT_EQ(calls(), std::vector<std::string>{c.expected});
        }
    }
}

TEST_F(RoutingTest, WindowMessagesReachTheMappedHandlerWithItsResult) {
    EXPECT_EQ(::SendMessage(m_frame->m_hWnd, WM_TEST_BASE, 21, 0), 42);
    EXPECT_EQ(::SendMessage(m_frame->m_hWnd, WM_TEST_DERIVED, 0, 0), 7);
    EXPECT_EQ(calls(), (std::vector<std::string>{"base message", "derived message"}));
}

// Handlers are remembered per map and message: a message one class maps and
// its base class does not reaches each window by its own class, in any order.
TEST_F(RoutingTest, EachClassKeepsItsOwnHandlersForTheSameMessage) {
    auto* base = new BaseFrame;
    ASSERT_TRUE(base->Create(nullptr, "Base", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100}));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(::SendMessage(m_frame->m_hWnd, WM_TEST_DERIVED, 0, 0), 7);
        EXPECT_EQ(::SendMessage(base->m_hWnd, WM_TEST_DERIVED, 0, 0), 0);
        EXPECT_EQ(::SendMessage(base->m_hWnd, WM_TEST_BASE, 2, 0), 4);
    }
    EXPECT_EQ(calls(), (std::vector<std::string>{"derived message", "base message",
                                                 "derived message", "base message"}));
    base->DestroyWindow();
}

TEST_F(RoutingTest, AClickOnAFrameworkButtonArrivesAsItsCommand) {
    // The button window is subclassed by the framework and still behaves as
    // the window system's button.
    EXPECT_EQ(CWnd::FromHandlePermanent(m_button.m_hWnd), &m_button);
    ::SendMessage(m_button.m_hWnd, BM_CLICK, 0, 0);
    EXPECT_EQ(calls(), std::vector<std::string>{"derived clicked"});
}

// A message no entry takes goes to the default procedure at once only where
// the class, its bases included, keeps CWnd's routing; an override is still
// called, also in a class with no map of its own (it has its base's map).
class OwnWindowProc : public DerivedFrame {
  public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TEST_UNMAPPED)
            calls().push_back("WindowProc");
        return DerivedFrame::WindowProc(message, wParam, lParam);
    }

  protected:
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(OwnWindowProc, DerivedFrame)
END_MESSAGE_MAP()

class OwnOnWndMsg : public DerivedFrame {
  public:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
        if (message == WM_TEST_UNMAPPED)
            calls().push_back("OnWndMsg");
        return DerivedFrame::OnWndMsg(message, wParam, lParam, pResult);
    }
};

class OwnDefWindowProc : public DerivedFrame {
  protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TEST_UNMAPPED)
            calls().push_back("DefWindowProc");
        return DerivedFrame::DefWindowProc(message, wParam, lParam);
    }
};

// Whose routing lies below the overrides: the class with an override of its
// own and a map, and one with neither that derives from it.
class BelowOwnOnWndMsg : public OwnOnWndMsg {
  protected:
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(BelowOwnOnWndMsg, OwnOnWndMsg)
END_MESSAGE_MAP()
class BelowOwnWindowProc : public OwnWindowProc {};

static_assert(AfxDefaultRouting<CFrameWnd>::value && AfxDefaultRouting<DerivedFrame>::value);
static_assert(!AfxDefaultRouting<OwnWindowProc>::value && !AfxDefaultRouting<OwnOnWndMsg>::value &&
              !AfxDefaultRouting<OwnDefWindowProc>::value &&
              !AfxDefaultRouting<BelowOwnOnWndMsg>::value);
static_assert(!AfxDefaultRouting<CWinApp>::value, "no window, no window routing");

template <typename Frame>
void expectOverrideCalled(const char* expected) {
    calls().clear();
    auto* frame = new Frame;
    ASSERT_TRUE(frame->Create(nullptr, "Routed", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100}));
    for (int round = 0; round < 2; ++round) {
        // The default procedure's answer, as much through an override as without.
        EXPECT_EQ(::SendMessage(frame->m_hWnd, WM_GETTEXTLENGTH, 0, 0), 6);
        EXPECT_EQ(::SendMessage(frame->m_hWnd, WM_TEST_UNMAPPED, 0, 0), 0);
        EXPECT_EQ(::SendMessage(frame->m_hWnd, WM_TEST_BASE, 4, 0), 8) << "mapped all the same";
    }
    std::vector<std::string> want;
    for (int round = 0; round < 2; ++round) {
        if (expected)
            want.push_back(expected);
        want.push_back("base message");
    }
    EXPECT_EQ(calls(), want) << (expected ? expected : "no override");
    frame->DestroyWindow();
}

TEST_F(RoutingTest, AnUnmappedMessageStillReachesEveryOverrideOfTheRouting) {
    expectOverrideCalled<DerivedFrame>(nullptr);
    expectOverrideCalled<OwnWindowProc>("WindowProc");
    expectOverrideCalled<OwnOnWndMsg>("OnWndMsg");
    expectOverrideCalled<OwnDefWindowProc>("DefWindowProc");
    expectOverrideCalled<BelowOwnOnWndMsg>("OnWndMsg");
    expectOverrideCalled<BelowOwnWindowProc>("WindowProc");
}

// Asked for the same handle over and over (the window procedure, then the
// dialog procedure), the handle map still follows every attach and detach.
TEST(HandleMap, AnswersFollowAttachingAndDetaching) {
    AfxFrameworkState state;
    CWnd first;
    CWnd second;
    const HWND hWnd = reinterpret_cast<HWND>(std::uintptr_t{0x10001});
    const HWND other = reinterpret_cast<HWND>(std::uintptr_t{0x10002});
    EXPECT_EQ(state.attached(hWnd), nullptr);
    state.attach(hWnd, &first);
    EXPECT_EQ(state.attached(hWnd), &first);
    EXPECT_EQ(state.attached(other), nullptr);
    EXPECT_EQ(state.attached(hWnd), &first);
    state.detach(hWnd, &second);
    EXPECT_EQ(state.attached(hWnd), &first) << "another object's detach leaves it";
    state.detach(hWnd, &first);
    EXPECT_EQ(state.attached(hWnd), nullptr);
    state.attach(hWnd, &second);
    EXPECT_EQ(state.attached(hWnd), &second);
    state.attach(other, &first);
    EXPECT_EQ(state.attached(hWnd), &second);
    EXPECT_EQ(state.attached(other), &first);
    state.detach(hWnd, &second);
    state.detach(other, &first);
}

TEST(MessageMapLookup, EntriesMatchMessageCodeAndIdRange) {
    const AFX_MSGMAP_ENTRY entries[] = {
        {WM_COMMAND, 0, 10, 10, AfxSig_vv, nullptr},
        {WM_COMMAND, 5, 10, 20, AfxSig_vw, nullptr},
        {WM_CLOSE, 0, 0, 0, AfxSig_vv, nullptr},
        {0, 0, 0, 0, AfxSig_end, nullptr},
    };
    EXPECT_EQ(AfxFindMessageEntry(entries, WM_COMMAND, 0, 10), &entries[0]);
    EXPECT_EQ(AfxFindMessageEntry(entries, WM_COMMAND, 0, 11), nullptr);
    EXPECT_EQ(AfxFindMessageEntry(entries, WM_COMMAND, 5, 10), &entries[1]);
    EXPECT_EQ(AfxFindMessageEntry(entries, WM_COMMAND, 5, 20), &entries[1]);
    EXPECT_EQ(AfxFindMessageEntry(entries, WM_COMMAND, 5, 21), nullptr);
    EXPECT_EQ(AfxFindMessageEntry(entries, WM_CLOSE, 0, 0), &entries[2]);
    EXPECT_EQ(AfxFindMessageEntry(entries, WM_DESTROY, 0, 0), nullptr);
}

}  // namespace
}  // namespace fwtest
