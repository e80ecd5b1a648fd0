// The modal dialog and the main window's command that runs it.
#include "dialogs/modal_dlg.h"

#include "app/main_frame.h"
#include "resources/resource_ids.h"

CModalDlg::CModalDlg() : CDialog(IDD_MODAL_DIALOG, nullptr) {}

CModalDlg::~CModalDlg() = default;

BEGIN_MESSAGE_MAP(CModalDlg, CDialog)
END_MESSAGE_MAP()

void CMainFrame::OnModalButton() {
    CModalDlg dlg;
    dlg.DoModal();
}
