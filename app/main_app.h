// The application object: where the framework enters Tamsery's own code.
#pragma once

#include "platform/framework/win_app.h"

class CMainApp : public CWinApp {
  public:
    CMainApp();
    ~CMainApp() override;

    BOOL InitInstance() override;
};

extern CMainApp theApp;
