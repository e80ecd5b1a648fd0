// The main window, its buttons and the commands they send.
#include "app/main_frame.h"

#include "resources/resource_ids.h"

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_BN_CLICKED(IDC_MODAL_BUTTON, OnModalButton)
ON_BN_CLICKED(IDC_MODELESS_BUTTON, OnModelessButton)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() {
    // RECT holds edges, not a size: 410 - 25 by 200 - 25 makes the window 385 by 175.
    Create(nullptr, "Tamsery", WS_OVERLAPPEDWINDOW, RECT{25, 25, 410, 200}, nullptr, nullptr, 0,
           nullptr);
    // A child needs an existing parent, so the frame is created first. The IDs given here are what
    // the message map matches clicks against.
    m_btnModal.Create("Modal dialog", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON,
                      RECT{12, 12, 150, 62}, this, IDC_MODAL_BUTTON);
    m_btnModeless.Create("Modaless dialog", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON,
                         RECT{12, 70, 150, 120}, this, IDC_MODELESS_BUTTON);
}

CMainFrame::~CMainFrame() = default;
