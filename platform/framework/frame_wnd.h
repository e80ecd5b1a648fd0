// CFrameWnd: an overlapped top-level window with the framework's default frame
// class. Its frame behaviour: closing the main window hides the application's
// windows and destroys it; disabling a parentless frame disables the framework
// windows it owns and enabling it enables exactly those again.
#pragma once

#include <vector>

#include "platform/base/styles.h"
#include "platform/framework/wnd.h"
#include "platform/user/window.h"

class CFrameWnd : public CWnd {
  public:
    // Position and size left to the window system.
    static const RECT rectDefault;

    CFrameWnd();
    ~CFrameWnd() override;

    // Creates the frame. A null class name takes the framework's default
    // frame class; the menu name and creation context are accepted but this
    // framework has no menus or documents.
    BOOL Create(const char* lpszClassName, const char* lpszWindowName,
                DWORD dwStyle = WS_OVERLAPPEDWINDOW, const RECT& rect = rectDefault,
                CWnd* pParentWnd = nullptr, const char* lpszMenuName = nullptr, DWORD dwExStyle = 0,
                CCreateContext* pContext = nullptr);

    // Commands not handled by the frame go on to the application object.
    BOOL OnCmdMsg(UINT nID, int nCode) override;

  protected:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    // The frame deletes itself once its window is gone.
    void PostNcDestroy() override;

    afx_msg void OnClose();
    afx_msg void OnEnable(BOOL bEnable);

    DECLARE_MESSAGE_MAP()

  private:
    void disableOwnedWindows();
    void enableDisabledWindows();

    // The owned windows this frame disabled when it was disabled itself.
    std::vector<HWND> m_disabledWindows;
    // The owned windows gathered while disabling; kept for its storage, so
    // that a modal run allocates nothing per open window.
    std::vector<HWND> m_ownedWindows;
    bool m_bModalDisabled = false;
};

// The framework's default frame class (registered with the current window
// system on first use): CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, COLOR_WINDOW + 1
// background, the arrow cursor and the default application icon.
const char* AfxFrameWndClassName();
