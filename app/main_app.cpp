// The one application object and the start-up that puts the main window up.
#include "app/main_app.h"

#include "app/main_frame.h"

CMainApp theApp;

// A null name: the framework takes the executable's file name.
CMainApp::CMainApp() : CWinApp(nullptr) {}

CMainApp::~CMainApp() = default;

BOOL CMainApp::InitInstance() {
    m_pMainWnd = new CMainFrame;
    m_pMainWnd->ShowWindow(m_nCmdShow);
    return TRUE;
}
