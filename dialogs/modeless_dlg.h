// The dialog "Modeless Dialog": any number of them, each opened by a click.
#pragma once

#include "platform/framework/dialog.h"

class CModelessDlg : public CDialog {
  public:
    CModelessDlg();
    ~CModelessDlg() override;

  protected:
    DECLARE_MESSAGE_MAP()
};
