// The frame window: its class and styles, the WM_ENABLE cascade over owned
// framework windows, and closing the main window.
#include <gtest/gtest.h>

#include "platform/framework/dialog.h"
#include "platform/framework/frame_wnd.h"
#include "platform/user/window.h"
#include "tests/framework/framework_fixture.h"

namespace fwtest {
namespace {

// Must be created with new, because the frame deletes itself once its window is destroyed. The
// destructor logs that moment, which lets tests place it among other events.
class CountingFrame : public CFrameWnd {
  public:
    ~CountingFrame() override { calls().push_back("frame deleted"); }
    int activations = 0;

  protected:
    // Counts activation by mouse click as well as by other means, since both differ from
    // WA_INACTIVE. The base class still gets the message.
    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) {
        if (nState != WA_INACTIVE) {
            ++activations;
        }
        CFrameWnd::OnActivate(nState, pWndOther, bMinimized);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CountingFrame, CFrameWnd)
ON_WM_ACTIVATE()
END_MESSAGE_MAP()

// A modeless dialog that notes, when its window is destroyed, whether it and
// the main window were still visible.
class WatchingDialog : public CDialog {
  public:
    explicit WatchingDialog(const char* name) : m_name(name) {}

  protected:
    // WM_DESTROY arrives while the window still exists, so its visibility can still be asked for.
    // The base handler is called last, after the state has been noted.
    afx_msg void OnDestroy() {
        // The main window may already be gone, in which case it is logged as not visible.
        const HWND main = AfxGetMainWnd() != nullptr ? AfxGetMainWnd()->m_hWnd : nullptr;
        calls().push_back(m_name + " destroyed; visible " + (IsWindowVisible() ? "yes" : "no") +
                          ", main visible " +
                          (main != nullptr && ::IsWindowVisible(main) ? "yes" : "no"));
        CDialog::OnDestroy();
    }
    DECLARE_MESSAGE_MAP()

  private:
    std::string m_name;
};

BEGIN_MESSAGE_MAP(WatchingDialog, CDialog)
ON_WM_DESTROY()
END_MESSAGE_MAP()

using FrameTest = FrameworkTest;

TEST_F(FrameTest, CreateUsesTheDefaultFrameClassAndAddsTheClientEdge) {
    CountingFrame* frame = createMainFrame<CountingFrame>();
    // The style is masked because other bits may be set as well, whereas the extended style below
    // must match exactly.
    EXPECT_EQ(frame->GetStyle() & WS_OVERLAPPEDWINDOW, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
    EXPECT_EQ(frame->GetExStyle(), static_cast<DWORD>(WS_EX_CLIENTEDGE));
    char className[64] = {};
    ::GetClassName(frame->m_hWnd, className, sizeof className);
    WNDCLASS wc{};
    ASSERT_TRUE(::GetClassInfo(nullptr, className, &wc));
    EXPECT_EQ(wc.style, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
    // A window class may name a system colour in place of a brush, as the colour index plus one.
    EXPECT_EQ(wc.hbrBackground, reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_WINDOW + 1)));
    EXPECT_EQ(wc.hCursor, ::LoadCursor(nullptr, IDC_ARROW));
    EXPECT_EQ(wc.hIcon, ::LoadIcon(nullptr, IDI_APPLICATION));
    const RECT rect = windowRect(frame->m_hWnd);
    EXPECT_EQ(rect.left, 25);
    EXPECT_EQ(rect.right, 410);
}

TEST_F(FrameTest, DisablingTheFrameDisablesOnlyEnabledFrameworkWindowsItOwnsAndEnablesThemAgain) {
    CountingFrame* frame = createMainFrame<CountingFrame>();
    WatchingDialog direct("direct"), indirect("indirect"), alreadyDisabled("disabled");
    ASSERT_TRUE(direct.Create(IDD_POSITIONED));
    ASSERT_TRUE(indirect.Create(IDD_POSITIONED, &direct));  // owned through `direct`
    ASSERT_TRUE(alreadyDisabled.Create(IDD_POSITIONED));
    // Disabled before the frame is, so the cascade has to remember which windows it disabled
    // itself and leave this one alone when enabling.
    alreadyDisabled.EnableWindow(FALSE);
    // Owned by the frame but not a framework window: left alone.
    const HWND foreign = ::CreateWindowEx(0, "Button", "foreign", WS_POPUP, 0, 0, 50, 20,
                                          frame->m_hWnd, nullptr, nullptr, nullptr);
    ASSERT_NE(foreign, nullptr);
    // Confirms the set-up: the owner is the other dialog and not the frame, so the cascade reaches
    // this window only by following the chain of owners.
    ASSERT_EQ(::GetWindow(indirect.m_hWnd, GW_OWNER), direct.m_hWnd);

    frame->EnableWindow(FALSE);
    EXPECT_FALSE(direct.IsWindowEnabled());
    EXPECT_FALSE(indirect.IsWindowEnabled());
    EXPECT_FALSE(alreadyDisabled.IsWindowEnabled());
    EXPECT_TRUE(::IsWindowEnabled(foreign));

    frame->EnableWindow(TRUE);
    EXPECT_TRUE(direct.IsWindowEnabled());
    EXPECT_TRUE(indirect.IsWindowEnabled());
    EXPECT_FALSE(alreadyDisabled.IsWindowEnabled());  // was not enabled before
    EXPECT_TRUE(::IsWindowEnabled(foreign));
    ::DestroyWindow(foreign);
}

TEST_F(FrameTest, EnablingTheActiveFrameSendsItAnActivation) {
    CountingFrame* frame = createMainFrame<CountingFrame>();
    frame->SetActiveWindow();
    ASSERT_EQ(::GetActiveWindow(), frame->m_hWnd);
    frame->EnableWindow(FALSE);
    // Read after the disabling, so only activations caused by enabling count. The test asks for at
    // least one more, not an exact number.
    const int before = frame->activations;
    frame->EnableWindow(TRUE);
    EXPECT_GT(frame->activations, before);
}

TEST_F(FrameTest, DestroyingTheMainWindowPostsQuitZeroClearsTheMainWindowAndDeletesTheFrame) {
    CountingFrame* frame = createMainFrame<CountingFrame>();
    // Saved first, because DestroyWindow deletes the frame and the pointer must not be used after
    // it.
    const HWND hWnd = frame->m_hWnd;
    frame->DestroyWindow();
    EXPECT_EQ(m_app.m_pMainWnd, nullptr);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), nullptr);
    EXPECT_EQ(calls(), std::vector<std::string>{"frame deleted"});
    MSG msg{};
    // GetMessage returns zero for WM_QUIT. Without a posted quit this call would wait instead of
    // returning.
    EXPECT_FALSE(::GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 0u);
}

TEST_F(FrameTest, DestroyingAnotherFrameLeavesTheApplicationRunning) {
    createMainFrame<CountingFrame>();
    auto* other = new CountingFrame;
    other->Create(nullptr, "Other");
    // Deletes this frame too, so the log shows one deletion, but the main window and the message
    // queue are left as they were.
    other->DestroyWindow();
    EXPECT_NE(m_app.m_pMainWnd, nullptr);
    EXPECT_EQ(calls(), std::vector<std::string>{"frame deleted"});
    EXPECT_TRUE(pump());  // no quit message
}

// Notes each activation, so that a close can show it passed none to the frame.
class ActivationNotingFrame : public CountingFrame {
  protected:
    // Writes to the same log as the dialogs and the destructor, so an activation during the close
    // would show up in its place in the sequence. The base handler goes on counting.
    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) {
        if (nState != WA_INACTIVE) {
            calls().push_back("frame activated");
        }
        CountingFrame::OnActivate(nState, pWndOther, bMinimized);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ActivationNotingFrame, CountingFrame)
ON_WM_ACTIVATE()
END_MESSAGE_MAP()

// The active dialog is hidden too, without the frame being activated on its
// way out.
TEST_F(FrameTest, ClosingTheMainWindowHidesItAndItsOwnedWindowsBeforeDestroyingThem) {
    ActivationNotingFrame* frame = createMainFrame<ActivationNotingFrame>();
    auto* dialog = new WatchingDialog("dialog");
    ASSERT_TRUE(dialog->Create(IDD_POSITIONED));
    auto* active = new WatchingDialog("active dialog");
    ASSERT_TRUE(active->Create(IDD_POSITIONED));
    dialog->ShowWindow(SW_SHOW);
    active->ShowWindow(SW_SHOW);
    // The dialog shown last is the active one. Destroying an active owned window would normally
    // hand activation to its owner, which is the case under test.
    ASSERT_EQ(::GetActiveWindow(), active->m_hWnd);
    // Drops the activations logged while setting up, so the exact comparison below sees only what
    // the close does.
    calls().clear();
    ::SendMessage(frame->m_hWnd, WM_CLOSE, 0, 0);
    // The first dialog destroyed already finds the main window hidden, so hiding is finished
    // before destruction starts. The frame goes last, and no "frame activated" entry may appear.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "active dialog destroyed; visible no, main visible no",
                           "dialog destroyed; visible no, main visible no", "frame deleted"}));
    EXPECT_EQ(active->m_hWnd, nullptr);
    // Unlike the frame, a dialog object is not deleted with its window, so the test frees both.
    delete active;
    EXPECT_EQ(dialog->m_hWnd, nullptr);  // detached; the object stays its owner's
    // A false result means the close has posted the quit message.
    EXPECT_FALSE(pump());
    delete dialog;
}

}  // namespace
}  // namespace fwtest
