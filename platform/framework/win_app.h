// CWinApp: the one application object. Its constructor registers it, so the
// framework's entry point finds it; the entry point calls InitInstance, Run
// (the message loop) and ExitInstance.
#pragma once

#include <string>

#include "platform/framework/cmd_target.h"
#include "platform/framework/wnd.h"
#include "platform/user/messages.h"
#include "platform/user/types.h"

class CWinApp : public CCmdTarget {
  public:
    // A null name means the executable's file name without its extension.
    explicit CWinApp(const char* lpszAppName = nullptr);
    ~CWinApp() override;

    const char* m_pszAppName = nullptr;
    const char* m_pszExeName = nullptr;  // the executable's file name without extension
    CWnd* m_pMainWnd = nullptr;
    int m_nCmdShow = SW_SHOWDEFAULT;
    MSG m_msgCur{};  // the message the loop took last

    virtual BOOL InitInstance();
    // The message loop: pumps until WM_QUIT, with idle processing whenever
    // the queue is empty, then returns ExitInstance().
    virtual int Run();
    // Returns the quit message's code.
    virtual int ExitInstance();
    // Called with 0, 1, ... while the queue stays empty; FALSE: no more idle
    // work. From 1 on it deletes the temporary objects CWnd::FromHandle made.
    virtual BOOL OnIdle(LONG lCount);
    // Gives the target window and its parents, up to the main window, a look
    // at the message first.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Takes one message and dispatches it; FALSE on WM_QUIT.
    virtual BOOL PumpMessage();
    // Whether a message restarts idle processing (not paint, the system timer
    // or a mouse move that did not move).
    virtual BOOL IsIdleMessage(MSG* pMsg);

    // Sets the names from the executable's path (argv[0]); the entry point
    // calls it. An empty path uses /proc/self/exe.
    void setExecutablePath(const char* path);

  protected:
    DECLARE_MESSAGE_MAP()

  private:
    bool m_bNameGiven = false;
    std::string m_appName;
    std::string m_exeName;
    POINT m_ptLastMouseMove{-1, -1};
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
