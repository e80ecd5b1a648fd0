// CWnd: a framework object attached to a window of the window system. The
// handle map (in the framework state) ties each attached HWND to its object
// and back; the framework's window procedure routes the window's messages to
// WindowProc, OnWndMsg and the message map, and what no entry takes to the
// window's default procedure.
#pragma once

#include "platform/framework/cmd_target.h"
#include "platform/user/messages.h"
#include "platform/user/types.h"

struct CCreateContext;  // document/view creation data; not used by this framework

// A message the window system's class and the framework do not define: the
// modal loop's idle kick to the dialog it runs (wParam: MSGF_DIALOGBOX,
// lParam: the idle count). A nonzero result asks for more idle calls.
inline constexpr UINT WM_KICKIDLE = 0x036A;
inline constexpr WPARAM MSGF_DIALOGBOX = 0;

// RunModalLoop flags.
inline constexpr DWORD MLF_NOIDLEMSG = 0x0001;   // no WM_ENTERIDLE to the owner
inline constexpr DWORD MLF_NOKICKIDLE = 0x0002;  // no WM_KICKIDLE to the window
inline constexpr DWORD MLF_SHOWONIDLE = 0x0004;  // show the window when the queue first empties

class CWnd : public CCmdTarget {
  public:
    CWnd();
    // Destroys a window still attached (its PostNcDestroy no longer reaches
    // the derived class then).
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The object attached to `hWnd`; for a window the framework did not
    // create (a dialog's template control), a temporary object that lives
    // until the application's next idle time. Null for no window.
    static CWnd* FromHandle(HWND hWnd);
    // The object attached to `hWnd`, or null.
    static CWnd* FromHandlePermanent(HWND hWnd);

    BOOL Attach(HWND hWnd);
    HWND Detach();
    // Attaches and routes the window's messages through the framework,
    // keeping its procedure as the default.
    BOOL SubclassWindow(HWND hWnd);
    HWND UnsubclassWindow();

    BOOL CreateEx(DWORD dwExStyle, const char* lpszClassName, const char* lpszWindowName,
                  DWORD dwStyle, int x, int y, int nWidth, int nHeight, HWND hWndParent,
                  HMENU nIDorHMenu, void* lpParam = nullptr);
    BOOL Create(const char* lpszClassName, const char* lpszWindowName, DWORD dwStyle,
                const RECT& rect, CWnd* pParentWnd, UINT nID, CCreateContext* pContext = nullptr);
    virtual BOOL DestroyWindow();

    // Window state.
    BOOL ShowWindow(int nCmdShow);
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    BOOL UpdateWindow();
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    int GetDlgCtrlID() const;
    void SetWindowText(const char* lpszString);
    int GetWindowText(char* lpszStringBuf, int nMaxCount) const;

    // Geometry.
    void GetWindowRect(RECT* lpRect) const;
    void GetClientRect(RECT* lpRect) const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    // Centres the window over its owner (a child: its parent), or over
    // `pAlternateOwner`, kept inside the work area of that window's monitor
    // as the dialog manager keeps a dialog (its top-left corner first); a
    // hidden or minimised owner is replaced by the work area of the main
    // window's monitor.
    void CenterWindow(CWnd* pAlternateOwner = nullptr);

    // Relations, as FromHandle gives them: attached or temporary objects.
    CWnd* GetParent() const;
    CWnd* GetDlgItem(int nID) const;
    CWnd* GetTopLevelParent() const;

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    CWnd* SetActiveWindow();
    CWnd* SetFocus();

    // Gives the windows from the message's target up to `hWndStop` (through
    // parents and owners) a look at the message before it is dispatched.
    static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);
    virtual BOOL PreTranslateMessage(MSG* pMsg);

    // A nested message loop that runs until EndModalLoop or ContinueModal
    // says so; returns the modal result.
    int RunModalLoop(DWORD dwFlags = 0);
    virtual BOOL ContinueModal();
    virtual void EndModalLoop(int nResult);

    // Whether the automatic centring after WM_INITDIALOG may apply to this
    // window at all (a dialog: when its template asks for no position).
    virtual BOOL CheckAutoCenter();

    // The framework's message routing, public so the window procedure and
    // tests can drive it.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // What the window procedure calls: WindowProc, or the default procedure
    // at once where WindowProc would do nothing else, since the class keeps
    // CWnd's routing and no entry of its map chain takes the message.
    LRESULT RouteWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);

  protected:
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default procedure applied to the message being handled.
    LRESULT Default();
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    // Called last, after the window is gone and the object detached.
    virtual void PostNcDestroy();

    afx_msg int OnCreate(CREATESTRUCT* lpCreateStruct);
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnClose();
    afx_msg void OnEnable(BOOL bEnable);
    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);

    // The window's own procedure when the framework subclassed it.
    WNDPROC m_pfnSuper = nullptr;
    int m_nModalResult = -1;
    bool m_bContinueModal = false;

    DECLARE_MESSAGE_MAP()

    friend LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT message, WPARAM wParam,
                                  LPARAM lParam);
    friend class AfxFrameworkState;
    template <typename T>
    friend struct AfxDefaultRouting;
};

// The framework's window procedure: the class procedure of the framework's
// own window classes and the subclass procedure of every other window it
// attaches. The first message of a window being created attaches it.
LRESULT AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Routes one message to `pWnd`: trace, WindowProc, the centring after
// WM_INITDIALOG, and framework exceptions caught and reported.
LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// The dialog procedure the framework gives the dialog manager.
INT_PTR AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Creation hook: `pWnd` is attached to the first window that reaches the
// framework's procedures until AfxUnhookWindowCreate; that one attaches (and
// subclasses) `hWndCreated` if nothing did. Returns whether pWnd is attached.
void AfxHookWindowCreate(CWnd* pWnd);
bool AfxUnhookWindowCreate(CWnd* pWnd, HWND hWndCreated);
