// CDialog: the modal run (owner disabled during, enabled and active after,
// the result, a quit handed on), showing on idle or on WM_SYSKEYDOWN / WM_SYSTIMER, automatic
// centring with its conditions and clamp, modeless creation, and the
// temporary objects that stand for the controls of a dialog's template.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/framework/dialog.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/memory.h"
#include "platform/user/window.h"
#include "tests/framework/framework_fixture.h"

namespace fwtest {
namespace {

// A private message that, posted to the frame, marks a chosen place in the queue at which a test
// can look at the dialog.
constexpr UINT WM_PROBE = WM_USER + 20;

// Runs a test's function when WM_PROBE is dispatched to it. The function usually captures locals
// of the test by reference, so it must be replaced or left unused once those are gone.
class ProbeFrame : public CFrameWnd {
  public:
    std::function<void()> onProbe;

  protected:
    afx_msg LRESULT OnProbe(WPARAM, LPARAM) {
        // Calling an empty std::function throws, so a probe without a job is simply answered with
        // 0.
        if (onProbe) {
            onProbe();
        }
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ProbeFrame, CFrameWnd)
ON_MESSAGE(WM_PROBE, OnProbe)
END_MESSAGE_MAP()

// A dialog whose initialisation can be given a job.
class TestDialog : public CDialog {
  public:
    // The constructor with an id is for DoModal, the default one for modeless dialogs, which name
    // their template in Create.
    explicit TestDialog(UINT id, CWnd* parent = nullptr) : CDialog(id, parent) {}
    TestDialog() = default;
    std::function<void(TestDialog&)> onInit;

    BOOL OnInitDialog() override {
        // The base class goes first so that the job finds an initialised dialog. It still runs
        // before the modal loop shows or centres the window, which the tests of skipped centring
        // depend on.
        CDialog::OnInitDialog();
        if (onInit) {
            onInit(*this);
        }
        return TRUE;
    }

  protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestDialog, CDialog)
END_MESSAGE_MAP()

class DialogTest : public FrameworkTest {
  protected:
    // Runs `dialog` modally; `whileRunning` is called once, on the first idle
    // of the modal loop, and should end the dialog.
    int runModal(CDialog& dialog, std::function<void()> whileRunning) {
        // The screen may become idle many times in one run. The flag is set before the call, so an
        // idle pass during whileRunning cannot start it again.
        bool called = false;
        screen().setIdleCallback([&] {
            if (!called) {
                called = true;
                whileRunning();
            }
        });
        const int result = dialog.DoModal();
        // The callback refers to locals of this function and must be removed before they go out of
        // scope.
        screen().setIdleCallback({});
        EXPECT_TRUE(called);
        return result;
    }
    // Posted and not sent, so the command is handled by the modal loop after the idle callback has
    // returned. The parameters are those of a click on the button.
    static void postCommand(const CWnd& dialog, WORD id) {
        ::PostMessage(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(::GetDlgItem(dialog.m_hWnd, id)));
    }
    static POINT topLeft(HWND hWnd) {
        const RECT rect = windowRect(hWnd);
        return {rect.left, rect.top};
    }
    // Where the centring formula puts `dialog` over `over`, before clamping.
    static POINT centredOver(const RECT& over, HWND dialog) {
        // Integer division drops the halves: a rectangle {101, 60, 500, 301} has its centre at
        // (300, 180), from 601 / 2 and 361 / 2. The width and height are halved on their own
        // before they are subtracted.
        const RECT rect = windowRect(dialog);
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        return {(over.left + over.right) / 2 - width / 2,
                (over.top + over.bottom) / 2 - height / 2};
    }
};

TEST_F(DialogTest, DoModalDisablesTheOwnerWhileItRunsAndReturnsTheEndCode) {
    const struct {
        const char* name;
        std::function<void(TestDialog&)> end;
        int expected;
    } cases[] = {
        {"OK button", [](TestDialog& d) { postCommand(d, IDOK); }, IDOK},
        {"Cancel button", [](TestDialog& d) { postCommand(d, IDCANCEL); }, IDCANCEL},
        {"close request", [](TestDialog& d) { ::PostMessage(d.m_hWnd, WM_CLOSE, 0, 0); }, IDCANCEL},
        {"EndDialog with a code", [](TestDialog& d) { d.EndDialog(42); }, 42},
    };
    ProbeFrame* frame = createMainFrame<ProbeFrame>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each row the same start, so that the active window checked after the run does not
        // depend on the row before.
        frame->SetActiveWindow();
        TestDialog dialog(IDD_CENTRED);
        bool ownerDisabled = false;
        bool dialogVisible = false;
        HWND hWndDialog = nullptr;
        const int result = runModal(dialog, [&] {
            // Kept in a local because the object has lost its handle by the time DoModal returns,
            // and the test still needs to ask whether the window exists.
            hWndDialog = dialog.m_hWnd;
            ownerDisabled = !frame->IsWindowEnabled();
            dialogVisible = dialog.IsWindowVisible() != FALSE;
            // The dialog was made without a parent, so its owner has to be the main window.
            EXPECT_EQ(::GetWindow(dialog.m_hWnd, GW_OWNER), frame->m_hWnd);
            c.end(dialog);
        });
        EXPECT_EQ(result, c.expected);
        EXPECT_TRUE(ownerDisabled);
        EXPECT_TRUE(dialogVisible);
        EXPECT_TRUE(frame->IsWindowEnabled());
        EXPECT_EQ(::GetActiveWindow(), frame->m_hWnd);
        EXPECT_FALSE(::IsWindow(hWndDialog));
        EXPECT_EQ(dialog.m_hWnd, nullptr);
    }
}

TEST_F(DialogTest, AQuitWhileTheModalLoopRunsEndsItAndIsHandedOnOnce) {
    ProbeFrame* frame = createMainFrame<ProbeFrame>();
    TestDialog dialog(IDD_CENTRED);
    HWND hWndDialog = nullptr;
    const int result = runModal(dialog, [&] {
        hWndDialog = dialog.m_hWnd;
        ::PostQuitMessage(5);
    });
    // The result is -1 and not the quit code 5; the code travels on in the WM_QUIT that is
    // collected below.
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(::IsWindow(hWndDialog));
    EXPECT_TRUE(frame->IsWindowEnabled());
    std::vector<WPARAM> quits;
    MSG msg{};
    // PeekMessage goes on past a WM_QUIT and stops when the queue is empty, so a second quit would
    // be found too. No quit gives an empty list and two give {5, 5}; both differ from the single 5
    // expected.
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quits.push_back(msg.wParam);
        }
    }
    EXPECT_EQ(quits, std::vector<WPARAM>{5});
}

TEST_F(DialogTest, KeysReachTheModalDialogThroughItsPreTranslation) {
    const struct {
        unsigned key;
        int expected;
    } cases[] = {{VK_RETURN, IDOK}, {VK_ESCAPE, IDCANCEL}};
    createMainFrame<ProbeFrame>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        TestDialog dialog(IDD_CENTRED);
        // The key is the one thing that ends this run; no command is posted by the test itself.
        EXPECT_EQ(runModal(dialog, [&] { screen().pressKey(c.key); }), c.expected);
    }
}

TEST_F(DialogTest, DoModalReturnsMinusOneWhenTheDialogCannotBeMade) {
    ProbeFrame* frame = createMainFrame<ProbeFrame>();
    const std::size_t windowsBefore = m_system->liveWindowCount();
    for (UINT id : {IDD_MISSING, IDD_BROKEN}) {
        SCOPED_TRACE(id);
        TestDialog dialog(id);
        // Called directly, not through runModal, which expects an idle callback that a dialog that
        // was never made does not reach.
        EXPECT_EQ(dialog.DoModal(), -1);
        EXPECT_TRUE(frame->IsWindowEnabled());
        // A dialog that failed halfway must not leave any of its windows behind.
        EXPECT_EQ(m_system->liveWindowCount(), windowsBefore);
    }
}

// The messages are posted before the loop starts and are handled in order. With the probe alone
// the dialog is still hidden when the probe runs; with a system key or timer message ahead of it
// the dialog is already visible.
TEST_F(DialogTest, TheModalLoopShowsTheDialogWhenTheQueueFirstEmptiesOrOnASystemKeyOrTimer) {
    const struct {
        UINT queuedFirst;  // posted to the frame before the loop starts; 0: nothing
        bool visibleAtProbe;
    } cases[] = {{0, false}, {WM_SYSKEYDOWN, true}, {WM_SYSTIMER, true}};
    ProbeFrame* frame = createMainFrame<ProbeFrame>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queuedFirst);
        TestDialog dialog(IDD_CENTRED);
        // Starts as the opposite of what is expected, so the check fails if the probe never runs.
        bool visibleAtProbe = !c.visibleAtProbe;
        frame->onProbe = [&] { visibleAtProbe = dialog.IsWindowVisible() != FALSE; };
        if (c.queuedFirst != 0) {
            frame->PostMessage(c.queuedFirst, VK_SHIFT, 0);
        }
        frame->PostMessage(WM_PROBE);
        bool visibleAtIdle = false;
        runModal(dialog, [&] {
            visibleAtIdle = dialog.IsWindowVisible() != FALSE;
            postCommand(dialog, IDOK);
        });
        EXPECT_EQ(visibleAtProbe, c.visibleAtProbe);
        EXPECT_TRUE(visibleAtIdle);
    }
}

TEST_F(DialogTest, AModalDialogIsCentredOverItsOwnerOnce) {
    // Odd sums of the edges on both axes make the rounding of the centre part of the check.
    ProbeFrame* frame = createMainFrame<ProbeFrame>(RECT{101, 60, 500, 301});
    TestDialog dialog(IDD_CENTRED);
    POINT expected{};
    POINT shown{};
    runModal(dialog, [&] {
        expected = centredOver(windowRect(frame->m_hWnd), dialog.m_hWnd);
        shown = topLeft(dialog.m_hWnd);
        postCommand(dialog, IDOK);
    });
    EXPECT_EQ(shown.x, expected.x);
    EXPECT_EQ(shown.y, expected.y);
}

TEST_F(DialogTest, CentringKeepsTheDialogInsideTheWorkAreaOfTheOwnersMonitor) {
    enum class Edge { None, Low, High };  // which edge of the work area stops it
    // In the first row the owner's centre is at y = (500 + 675) / 2 = 587, so a centred dialog
    // would reach below 600 and is moved up until its bottom is 600. Its x centre, 492, leaves
    // room on both sides. In the last row both edges are crossed and the low one wins, which puts
    // the corner at (0, 0).
    const struct {
        const char* name;
        RECT workArea;
        RECT owner;
        Edge x, y;
    } cases[] = {
        {"owner near the bottom of a work area smaller than the screen",
         {0, 0, 1024, 600},
         {300, 500, 685, 675},
         Edge::None,
         Edge::High},
        {"owner at the right edge of the screen",
         {0, 0, 1024, 600},
         {900, 200, 1285, 375},
         Edge::High,
         Edge::None},
        {"owner left of an inset work area",
         {100, 50, 1024, 768},
         {0, 300, 200, 400},
         Edge::Low,
         Edge::None},
        {"owner above an inset work area",
         {100, 50, 1024, 768},
         {400, 0, 700, 80},
         Edge::None,
         Edge::Low},
        {"a work area smaller than the dialog: its top-left corner stays inside",
         {0, 0, 200, 100},
         {150, 60, 535, 235},
         Edge::Low,
         Edge::Low},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen().setWorkArea(
            {c.workArea.left, c.workArea.top, c.workArea.right, c.workArea.bottom});
        ProbeFrame* frame = createMainFrame<ProbeFrame>(c.owner);
        TestDialog dialog(IDD_CENTRED);
        RECT shown{};
        POINT centred{};
        runModal(dialog, [&] {
            shown = windowRect(dialog.m_hWnd);
            centred = centredOver(windowRect(frame->m_hWnd), dialog.m_hWnd);
            postCommand(dialog, IDOK);
        });
        // Each edge is compared on the side that touches it, left for Low and right for High, so
        // the dialog's size need not be known here.
        switch (c.x) {
            case Edge::None:
                EXPECT_EQ(shown.left, centred.x);
                break;
            case Edge::Low:
                EXPECT_EQ(shown.left, c.workArea.left);
                break;
            case Edge::High:
                EXPECT_EQ(shown.right, c.workArea.right);
                break;
        }
        switch (c.y) {
            case Edge::None:
                EXPECT_EQ(shown.top, centred.y);
                break;
            case Edge::Low:
                EXPECT_EQ(shown.top, c.workArea.top);
                break;
            case Edge::High:
                EXPECT_EQ(shown.bottom, c.workArea.bottom);
                break;
        }
        // Each row makes a main frame of its own. Whatever its destruction leaves in the queue is
        // handled here, since a quit left over would end the next row's modal loop.
        frame->DestroyWindow();
        pump();
    }
}

TEST_F(DialogTest, AHiddenOwnerIsReplacedByTheWorkAreaOfTheMainWindowsMonitor) {
    // Each entry gives the monitor's rectangle, its work area and whether it is the primary one.
    // The main frame lies on the second, whose work area has its centre at (1536, 399); the hidden
    // owner lies on the first, so using the wrong window or monitor gives a different place.
    screen().setMonitors({
        {{0, 0, 1024, 768}, {0, 0, 1024, 740}, true},
        {{1024, 0, 2048, 768}, {1024, 30, 2048, 768}, false},
    });
    createMainFrame<ProbeFrame>(RECT{1100, 100, 1400, 300});
    auto* hiddenOwner = new ProbeFrame;
    // The style has no WS_VISIBLE and the window is never shown, which is what makes this owner
    // hidden.
    hiddenOwner->Create(nullptr, "Hidden owner", WS_OVERLAPPEDWINDOW, RECT{10, 10, 300, 200});
    TestDialog dialog(IDD_CENTRED, hiddenOwner);
    POINT expected{};
    POINT shown{};
    runModal(dialog, [&] {
        expected = centredOver(RECT{1024, 30, 2048, 768}, dialog.m_hWnd);
        shown = topLeft(dialog.m_hWnd);
        postCommand(dialog, IDOK);
    });
    EXPECT_EQ(shown.x, expected.x);
    EXPECT_EQ(shown.y, expected.y);
    hiddenOwner->DestroyWindow();
}

TEST_F(DialogTest, CentringIsLeftOutWhenTheDialogPlacesOrShowsItselfOrItsTemplateDoes) {
    ProbeFrame* frame = createMainFrame<ProbeFrame>(RECT{300, 300, 700, 500});
    // The origin of the frame's client area on the screen, where a dialog that is shown but not
    // centred is expected.
    POINT client{0, 0};
    ::ClientToScreen(frame->m_hWnd, &client);
    const struct {
        const char* name;
        UINT id;
        std::function<void(TestDialog&)> init;
        // A negative x means that the exact place is not checked, only that it differs from the
        // centred one.
        POINT expected;
    } cases[] = {
        {"template position", IDD_POSITIONED, nullptr, {-1, -1}},
        {"DS_ABSALIGN", IDD_ABSALIGN, nullptr, {0, 0}},
        {"moved during initialisation",
         IDD_CENTRED,
         [](TestDialog& d) { d.SetWindowPos(nullptr, 5, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER); },
         {5, 6}},
        {"shown during initialisation",
         IDD_CENTRED,
         [](TestDialog& d) { d.ShowWindow(SW_SHOW); },
         {client.x, client.y}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDialog dialog(c.id);
        dialog.onInit = c.init;
        POINT shown{};
        POINT centred{};
        runModal(dialog, [&] {
            shown = topLeft(dialog.m_hWnd);
            centred = centredOver(windowRect(frame->m_hWnd), dialog.m_hWnd);
            postCommand(dialog, IDOK);
        });
        // One differing coordinate is enough to show that the dialog was not centred.
        EXPECT_FALSE(shown.x == centred.x && shown.y == centred.y);
        if (c.expected.x >= 0) {
            EXPECT_EQ(shown.x, c.expected.x);
            EXPECT_EQ(shown.y, c.expected.y);
        }
    }
}

TEST_F(DialogTest, ModelessDialogsAreOwnedByTheMainWindowLeftEnabledAndNotCentred) {
    ProbeFrame* frame = createMainFrame<ProbeFrame>();
    POINT client{0, 0};
    ::ClientToScreen(frame->m_hWnd, &client);
    TestDialog dialogs[3];
    for (TestDialog& dialog : dialogs) {
        ASSERT_TRUE(dialog.Create(IDD_CENTRED));
        EXPECT_FALSE(dialog.IsWindowVisible());  // Create does not show it
        dialog.ShowWindow(SW_SHOW);
        EXPECT_EQ(::GetWindow(dialog.m_hWnd, GW_OWNER), frame->m_hWnd);
        EXPECT_TRUE(frame->IsWindowEnabled());
        // All three dialogs land on the same spot, the frame's client origin, as neither centring
        // nor staggering moves them.
        const POINT at = topLeft(dialog.m_hWnd);
        EXPECT_EQ(at.x, client.x);
        EXPECT_EQ(at.y, client.y);
    }
    // Ending one ends only that one: hidden at once, gone after the message.
    ::SendMessage(dialogs[1].m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(pump());
    EXPECT_EQ(dialogs[1].m_hWnd, nullptr);
    EXPECT_TRUE(dialogs[0].IsWindowVisible());
    EXPECT_TRUE(dialogs[2].IsWindowVisible());
    EXPECT_TRUE(frame->IsWindowEnabled());
}

TEST_F(DialogTest, TemplateControlsGetTemporaryObjectsFreedAtTheNextIdleTime) {
    createMainFrame<ProbeFrame>();
    TestDialog dialog(IDD_CENTRED);
    HWND hWndOk = nullptr;
    BOOL enabledAfterCall = TRUE;
    std::size_t liveWhileUsed = 0;
    std::size_t liveAfterIdle = 0;
    BOOL windowAfterIdle = FALSE;
    runModal(dialog, [&] {
        hWndOk = ::GetDlgItem(dialog.m_hWnd, IDOK);
        // Taken before the first lookup through the framework, so the blocks counted later are
        // those made by the lookups. The handle above came from the plain window call.
        const std::uint64_t checkpoint = AfxAllocationSerial();
        CWnd* ok = dialog.GetDlgItem(IDOK);
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->m_hWnd, hWndOk);
        EXPECT_EQ(dialog.GetDlgItem(IDOK), ok) << "one object per window until idle time";
        EXPECT_EQ(CWnd::FromHandle(hWndOk), ok);
        EXPECT_EQ(CWnd::FromHandlePermanent(hWndOk), nullptr) << "not attached";
        EXPECT_EQ(dialog.GetDlgItem(999), nullptr);
        EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
        ok->EnableWindow(FALSE);
        enabledAfterCall = ::IsWindowEnabled(hWndOk);
        // Three lookups of the same button have made one object, and the two that found nothing
        // have left none.
        liveWhileUsed = AfxLiveBlocks(checkpoint).size();
        // These passes free the temporary object, so ok must not be used after them; the remaining
        // checks go through the handle.
        m_app.OnIdle(0);
        m_app.OnIdle(1);
        liveAfterIdle = AfxLiveBlocks(checkpoint).size();
        windowAfterIdle = ::IsWindow(hWndOk);
        dialog.EndDialog(IDCANCEL);
    });
    EXPECT_FALSE(enabledAfterCall);
    EXPECT_EQ(liveWhileUsed, 1u);
    EXPECT_EQ(liveAfterIdle, 0u) << "freed at idle time";
    EXPECT_TRUE(windowAfterIdle) << "freeing the object leaves its window alone";
    // DoModal has destroyed the dialog and its controls by now, so the handle no longer names a
    // window.
    EXPECT_EQ(CWnd::FromHandle(hWndOk), nullptr) << "no object for a window that is gone";
}

TEST_F(DialogTest, ModelessCreateFailsCleanlyWithoutATemplate) {
    createMainFrame<ProbeFrame>();
    TestDialog dialog;
    EXPECT_FALSE(dialog.Create(IDD_MISSING));
    // Uses the same object again, so the first failure must have left it fit for another Create.
    EXPECT_FALSE(dialog.Create(IDD_BROKEN));
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

}  // namespace
}  // namespace fwtest
