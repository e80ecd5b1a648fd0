// The main window: an overlapped frame carrying the two buttons that open the
// dialogs.
#pragma once

#include "platform/framework/button.h"
#include "platform/framework/frame_wnd.h"

class CMainFrame : public CFrameWnd {
  public:
    CMainFrame();
    ~CMainFrame() override;

  protected:
    CButton m_btnModeless;
    CButton m_btnModal;

    afx_msg void OnModalButton();
    afx_msg void OnModelessButton();

    DECLARE_MESSAGE_MAP()
};
