// CButton: a framework object for the window system's push button control.
#pragma once

#include "platform/framework/wnd.h"

class CButton : public CWnd {
  public:
    CButton();
    ~CButton() override;

    // Creates the button control (class "Button") as a child of `pParentWnd`
    // with control ID `nID`; it notifies the parent with WM_COMMAND.
    BOOL Create(const char* lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                UINT nID);

  protected:
    DECLARE_MESSAGE_MAP()
};
