// The modeless dialog and the main window's command that opens one more.
#include "dialogs/modeless_dlg.h"

#include "app/main_frame.h"
#include "resources/resource_ids.h"

CModelessDlg::CModelessDlg() = default;

CModelessDlg::~CModelessDlg() = default;

BEGIN_MESSAGE_MAP(CModelessDlg, CDialog)
END_MESSAGE_MAP()

// The dialog object is never released: nothing keeps a pointer to it.
void CMainFrame::OnModelessButton() {
    CModelessDlg* pDlg = new CModelessDlg;
    pDlg->Create(IDD_MODELESS_DIALOG, nullptr);
    pDlg->ShowWindow(SW_SHOW);
}
