// The dialog "Modal Dialog", run modally from the main window.
#pragma once

#include "platform/framework/dialog.h"

class CModalDlg : public CDialog {
  public:
    CModalDlg();
    ~CModalDlg() override;

  protected:
    DECLARE_MESSAGE_MAP()
};
