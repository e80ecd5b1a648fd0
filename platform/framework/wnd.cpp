// CWnd: the handle map, the framework's window and dialog procedures, message
// routing, window operations and the nested modal loop.
#include "platform/framework/wnd.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/base/styles.h"
#include "platform/framework/diagnostics.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/framework_state.h"
#include "platform/framework/win_app.h"
#include "platform/user/dialog_manager.h"
#include "platform/user/nested_loop.h"
#include "platform/user/window.h"

namespace {

// The handler a message map chain has for a window message, remembered: the
// chain is walked table by table, base after base, for every message sent,
// and most messages (those no class handles) walk all of it. Message maps
// are static tables, so what is found for a map and message never changes.
// Direct-mapped, per thread: a collision just walks the chain again.
class MessageEntryCache {
  public:
    const AFX_MSGMAP_ENTRY* find(const AFX_MSGMAP* map, UINT message) {
        Slot& slot = m_slots[(message ^ (reinterpret_cast<std::uintptr_t>(map) >> 4)) % size];
        if (slot.map == map && slot.message == message) [[likely]] {
            return slot.entry;
        }
        return fill(slot, map, message);
    }

  private:
    struct Slot {
        const AFX_MSGMAP* map = nullptr;
        UINT message = 0;
        const AFX_MSGMAP_ENTRY* entry = nullptr;
    };

    // Apart, so that a hit costs its callers no saved registers.
    [[gnu::noinline]] static const AFX_MSGMAP_ENTRY* fill(Slot& slot, const AFX_MSGMAP* map,
                                                          UINT message) {
        slot = {map, message, AfxFindMessageEntryInChain(map, message, 0, 0)};
        return slot.entry;
    }
    static constexpr std::size_t size = 256;
    Slot m_slots[size];
};

thread_local MessageEntryCache t_messageEntries;

// Makes a message the one being handled while it is routed.
class CurrentMessageScope {
  public:
    CurrentMessageScope(AfxFrameworkState& state, UINT message, WPARAM wParam, LPARAM lParam)
        : m_current(state.currentMessage), m_saved(state.currentMessage) {
        m_current = {message, wParam, lParam};
    }
    ~CurrentMessageScope() { m_current = m_saved; }
    CurrentMessageScope(const CurrentMessageScope&) = delete;
    CurrentMessageScope& operator=(const CurrentMessageScope&) = delete;

  private:
    AfxFrameworkState::CurrentMessage& m_current;
    AfxFrameworkState::CurrentMessage m_saved;
};

// The object of the window the handle map answered for last, or null: most
// messages go to that window (the dialog procedure asks after the window
// procedure), and the window and dialog procedures then make no call
// before the object's own.
CWnd* lastAttachedObject(HWND hWnd) {
    const AfxFrameworkState* state = AfxFrameworkState::current();
    return state != nullptr ? state->lastAttached(hWnd) : nullptr;
}

WNDPROC windowProcOf(HWND hWnd) {
    return reinterpret_cast<WNDPROC>(::GetWindowLongPtr(hWnd, GWLP_WNDPROC));
}

// Attaches the object being created to `hWnd` and routes the window's
// messages through the framework.
CWnd* attachWindowBeingCreated(HWND hWnd) {
    AfxFrameworkState* state = AfxFrameworkState::current();
    CWnd* wnd = state != nullptr ? state->windowBeingCreated : nullptr;
    if (wnd == nullptr) {
        return nullptr;
    }
    state->windowBeingCreated = nullptr;
    wnd->SubclassWindow(hWnd);
    return wnd;
}

// Takes and dispatches one message, through the application's pump when
// there is an application object. False on WM_QUIT.
bool pumpMessage(CWinApp* app, MSG* msg) {
    if (app != nullptr) {
        return app->PumpMessage() != FALSE;
    }
    if (!::GetMessage(msg, nullptr, 0, 0)) {
        return false;
    }
    if (!CWnd::WalkPreTranslateTree(nullptr, msg)) {
        ::TranslateMessage(msg);
        ::DispatchMessage(msg);
    }
    return true;
}

// What the window looked like when WM_INITDIALOG arrived.
struct BeforeInitDialog {
    DWORD style = 0;
    RECT rect{};
};

BeforeInitDialog captureBeforeInitDialog(HWND hWnd) {
    BeforeInitDialog before;
    before.style = static_cast<DWORD>(::GetWindowLongPtr(hWnd, GWL_STYLE));
    ::GetWindowRect(hWnd, &before.rect);
    return before;
}

// Centres a dialog after its initialisation when nothing placed or showed
// it, and its owner cannot take input (or there is none).
void centreAfterInitDialog(CWnd* wnd, HWND hWnd, const BeforeInitDialog& before) {
    if ((before.style & WS_VISIBLE) != 0) {
        return;
    }
    const auto style = static_cast<DWORD>(::GetWindowLongPtr(hWnd, GWL_STYLE));
    if ((style & (WS_VISIBLE | WS_CHILD)) != 0) {
        return;
    }
    RECT now{};
    ::GetWindowRect(hWnd, &now);
    if (now.left != before.rect.left || now.top != before.rect.top) {
        return;
    }
    const HWND owner = ::GetWindow(hWnd, GW_OWNER);
    if (owner != nullptr && ::IsWindowEnabled(owner)) {
        return;
    }
    if (!wnd->CheckAutoCenter()) {
        return;
    }
    wnd->CenterWindow();
}

// A framework exception that left a handler: reported, and the message
// counts as handled.
LRESULT handleWindowProcException(CException* exception, HWND hWnd, UINT message) {
    const std::string text = exception->errorMessage();
    std::fprintf(stderr, "tamsery: exception in the handler of message 0x%04X: %s\n", message,
                 text.c_str());
    std::fflush(stderr);
    TRACE("exception in the handler of message 0x%04X: %s", message, text.c_str());
    exception->Delete();
    if (message == WM_CREATE) {
        return -1;  // the window is not created
    }
    if (message == WM_PAINT) {
        ::ValidateRect(hWnd, nullptr);  // do not ask again for the same paint
    }
    return 0;
}

// Routes a message to the object's WindowProc as the message being handled.
// Inline in both callers: the path every message takes makes no call more.
[[gnu::always_inline]] inline LRESULT routeToObject(CWnd* pWnd, HWND hWnd, UINT message,
                                                    WPARAM wParam, LPARAM lParam) {
    // An attached object was reached: the framework state exists.
    CurrentMessageScope scope(*AfxFrameworkState::current(), message, wParam, lParam);
    if (AfxTraceCategoryEnabled(traceWinMsg)) {
        AfxTrace("WndProc: %s hwnd %p message 0x%04X wParam 0x%llX lParam 0x%llX",
                 pWnd->diagnosticClassName(), static_cast<void*>(hWnd), message,
                 static_cast<unsigned long long>(wParam), static_cast<unsigned long long>(lParam));
    }
    try {
        return pWnd->RouteWindowMessage(message, wParam, lParam);
    } catch (CException* exception) {
        return handleWindowProcException(exception, hWnd, message);
    }
}

// WM_INITDIALOG, apart from the path of every other message: the dialog is
// centred afterwards when its initialisation neither placed nor showed it.
[[gnu::noinline]] LRESULT callWithInitDialog(CWnd* pWnd, HWND hWnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    const BeforeInitDialog before = captureBeforeInitDialog(hWnd);
    const LRESULT result = routeToObject(pWnd, hWnd, message, wParam, lParam);
    // pWnd may be gone now: look the handle up again before touching it.
    if (CWnd::FromHandlePermanent(hWnd) == pWnd) {
        centreAfterInitDialog(pWnd, hWnd, before);
    }
    return result;
}

// The window procedure for a window other than the last one asked: its
// object is looked up, or the object being created attached to it.
[[gnu::noinline]] LRESULT routeToWindow(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
    if (wnd == nullptr) {
        wnd = attachWindowBeingCreated(hWnd);
    }
    if (wnd == nullptr) {
        return ::DefWindowProc(hWnd, message, wParam, lParam);
    }
    return AfxCallWndProc(wnd, hWnd, message, wParam, lParam);
}

// The dialog procedure for a dialog other than the last one asked.
[[gnu::noinline]] INT_PTR routeToDialog(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (CWnd::FromHandlePermanent(hWnd) != nullptr) {
        // The framework's window procedure saw the message already.
        return FALSE;
    }
    CWnd* wnd = attachWindowBeingCreated(hWnd);
    if (wnd != nullptr && message == WM_INITDIALOG) {
        // Attached by this very message: route it as the window procedure would.
        return AfxCallWndProc(wnd, hWnd, message, wParam, lParam);
    }
    return FALSE;
}

}  // namespace

// --- the handle map --------------------------------------------------------

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    const AfxFrameworkState* state = AfxFrameworkState::current();
    if (hWnd == nullptr || state == nullptr) {
        return nullptr;
    }
    return state->attached(hWnd);
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    if (CWnd* wnd = FromHandlePermanent(hWnd)) {
        return wnd;
    }
    AfxFrameworkState* state = AfxFrameworkState::current();
    if (hWnd == nullptr || state == nullptr || !::IsWindow(hWnd)) {
        return nullptr;
    }
    return state->temporary(hWnd);
}

BOOL CWnd::Attach(HWND hWnd) {
    AfxFrameworkState* state = AfxFrameworkState::current();
    ASSERT(state != nullptr);  // the application's start-up makes one
    ASSERT(m_hWnd == nullptr);
    ASSERT(FromHandlePermanent(hWnd) == nullptr);
    if (state == nullptr || hWnd == nullptr || m_hWnd != nullptr ||
        FromHandlePermanent(hWnd) != nullptr) {
        return FALSE;
    }
    state->attach(hWnd, this);
    m_hWnd = hWnd;
    return TRUE;
}

HWND CWnd::Detach() {
    const HWND hWnd = m_hWnd;
    if (AfxFrameworkState* state = AfxFrameworkState::current(); state && hWnd != nullptr) {
        state->detach(hWnd, this);
    }
    m_hWnd = nullptr;
    return hWnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
    if (!Attach(hWnd)) {
        return FALSE;
    }
    const WNDPROC current = windowProcOf(hWnd);
    if (current != &AfxWndProc) {
        ::SetWindowLongPtr(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc));
        m_pfnSuper = current;
    }
    return TRUE;
}

HWND CWnd::UnsubclassWindow() {
    if (m_pfnSuper != nullptr && m_hWnd != nullptr) {
        ::SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    }
    m_pfnSuper = nullptr;
    return Detach();
}

void AfxHookWindowCreate(CWnd* pWnd) {
    AfxFrameworkState* state = AfxFrameworkState::current();
    ASSERT(state != nullptr);  // the application's start-up makes one
    if (state != nullptr) {
        state->windowBeingCreated = pWnd;
    }
}

bool AfxUnhookWindowCreate(CWnd* pWnd, HWND hWndCreated) {
    AfxFrameworkState* state = AfxFrameworkState::current();
    if (state != nullptr && state->windowBeingCreated == pWnd) {
        // The window's class procedure is not the framework's: nothing
        // reached us during creation, so attach now.
        state->windowBeingCreated = nullptr;
        if (hWndCreated != nullptr && ::IsWindow(hWndCreated)) {
            pWnd->SubclassWindow(hWndCreated);
        }
    }
    return pWnd->m_hWnd != nullptr && pWnd->m_hWnd == hWndCreated;
}

// --- window and dialog procedures ------------------------------------------

LRESULT AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (CWnd* wnd = lastAttachedObject(hWnd)) {
        return AfxCallWndProc(wnd, hWnd, message, wParam, lParam);
    }
    return routeToWindow(hWnd, message, wParam, lParam);
}

LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        return callWithInitDialog(pWnd, hWnd, message, wParam, lParam);
    }
    const LRESULT result = routeToObject(pWnd, hWnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // A class that took WM_NCDESTROY without the base's handling still
        // must not leave its handle mapped. pWnd may be gone (a frame deletes
        // itself on WM_NCDESTROY): the handle is looked up again.
        if (CWnd* still = CWnd::FromHandlePermanent(hWnd)) {
            still->m_pfnSuper = nullptr;
            still->Detach();
        }
    }
    return result;
}

INT_PTR AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (lastAttachedObject(hWnd) != nullptr) {
        return FALSE;  // the framework's window procedure saw the message already
    }
    return routeToDialog(hWnd, message, wParam, lParam);
}

// --- construction and creation ---------------------------------------------

CWnd::CWnd() = default;

CWnd::~CWnd() {
    if (m_hWnd != nullptr) {
        if (::IsWindow(m_hWnd)) {
            TRACE("warning: %s destroyed with its window; destroying the window",
                  diagnosticClassName());
            ::DestroyWindow(m_hWnd);
        }
        m_pfnSuper = nullptr;
        Detach();
    }
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) {
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, const char* lpszClassName, const char* lpszWindowName,
                    DWORD dwStyle, int x, int y, int nWidth, int nHeight, HWND hWndParent,
                    HMENU nIDorHMenu, void* lpParam) {
    ASSERT(m_hWnd == nullptr);
    if (m_hWnd != nullptr) {
        return FALSE;
    }
    CREATESTRUCT cs{};
    cs.dwExStyle = dwExStyle;
    cs.lpszClass = lpszClassName;
    cs.lpszName = lpszWindowName;
    cs.style = static_cast<LONG>(dwStyle);
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.hwndParent = hWndParent;
    cs.hMenu = nIDorHMenu;
    cs.lpCreateParams = lpParam;
    if (!PreCreateWindow(cs)) {
        PostNcDestroy();
        return FALSE;
    }
    AfxHookWindowCreate(this);
    const HWND hWnd = ::CreateWindowEx(cs.dwExStyle, cs.lpszClass, cs.lpszName,
                                       static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx, cs.cy,
                                       cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    if (!AfxUnhookWindowCreate(this, hWnd)) {
        TRACE("warning: creating a window of class '%s' failed",
              IS_INTRESOURCE(cs.lpszClass) ? "#atom" : cs.lpszClass);
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::Create(const char* lpszClassName, const char* lpszWindowName, DWORD dwStyle,
                  const RECT& rect, CWnd* pParentWnd, UINT nID, CCreateContext* pContext) {
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top,
                    pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), pContext);
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr) {
        return FALSE;
    }
    return ::DestroyWindow(m_hWnd);
}

void CWnd::PostNcDestroy() {}

// --- routing ----------------------------------------------------------------

LRESULT CWnd::RouteWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        return WindowProc(message, wParam, lParam);
    }
    // The map must be the object's own class's: a class without a map of its
    // own may override the routing all the same.
    const AFX_MSGMAP* map = GetMessageMap();
    if (map->bDefaultRouting && &typeid(*this) == map->pClassType &&
        t_messageEntries.find(map, message) == nullptr) {
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
    return WindowProc(message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) {
        result = DefWindowProc(message, wParam, lParam);
    }
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) {
            return FALSE;
        }
        *pResult = 0;
        return TRUE;
    }
    const AFX_MSGMAP_ENTRY* entry = t_messageEntries.find(GetMessageMap(), message);
    if (entry == nullptr) {
        return FALSE;
    }
    // The handler may destroy this object: nothing touches it afterwards.
    *pResult = AfxDispatchEntry(this, *entry, 0, wParam, lParam);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT nID = LOWORD(wParam);
    const HWND hWndCtrl = reinterpret_cast<HWND>(lParam);
    int nCode = HIWORD(wParam);
    if (hWndCtrl == nullptr) {
        nCode = static_cast<int>(CN_COMMAND);  // a menu command or an accelerator
    } else if (nID == 0) {
        return FALSE;
    }
    AfxTraceIf(traceCmdRouting, "WM_COMMAND id %u code %d reached %s", nID, nCode,
               diagnosticClassName());
    return OnCmdMsg(nID, nCode);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper != nullptr) {
        return m_pfnSuper(m_hWnd, message, wParam, lParam);  // CallWindowProc, without its call
    }
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    const AfxFrameworkState::CurrentMessage& current = AfxFrameworkState::current()->currentMessage;
    return DefWindowProc(current.message, current.wParam, current.lParam);
}

BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg) {
    for (HWND hWnd = pMsg->hwnd; hWnd != nullptr; hWnd = ::GetParent(hWnd)) {
        if (CWnd* wnd = FromHandlePermanent(hWnd)) {
            if (wnd->PreTranslateMessage(pMsg)) {
                return TRUE;
            }
        }
        if (hWnd == hWndStop) {
            break;
        }
    }
    return FALSE;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

// --- message handlers -------------------------------------------------------

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_NCDESTROY()
END_MESSAGE_MAP()

int CWnd::OnCreate(CREATESTRUCT*) {
    return static_cast<int>(Default());
}

void CWnd::OnDestroy() {
    Default();
}

void CWnd::OnClose() {
    Default();
}

void CWnd::OnEnable(BOOL) {
    Default();
}

void CWnd::OnActivate(UINT, CWnd*, BOOL) {
    Default();
}

void CWnd::OnNcDestroy() {
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == this) {
        ::PostQuitMessage(0);
        app->m_pMainWnd = nullptr;
    }
    Default();
    UnsubclassWindow();
    PostNcDestroy();
}

// --- window operations ------------------------------------------------------

BOOL CWnd::ShowWindow(int nCmdShow) {
    return ::ShowWindow(m_hWnd, nCmdShow);
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    return ::EnableWindow(m_hWnd, bEnable);
}

BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}

BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}

BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}

BOOL CWnd::UpdateWindow() {
    return ::UpdateWindow(m_hWnd);
}

DWORD CWnd::GetStyle() const {
    return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE));
}

DWORD CWnd::GetExStyle() const {
    return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE));
}

int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}

void CWnd::SetWindowText(const char* lpszString) {
    ::SetWindowText(m_hWnd, lpszString);
}

int CWnd::GetWindowText(char* lpszStringBuf, int nMaxCount) const {
    return ::GetWindowText(m_hWnd, lpszStringBuf, nMaxCount);
}

void CWnd::GetWindowRect(RECT* lpRect) const {
    ::GetWindowRect(m_hWnd, lpRect);
}

void CWnd::GetClientRect(RECT* lpRect) const {
    ::GetClientRect(m_hWnd, lpRect);
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    return ::SetWindowPos(m_hWnd, pWndInsertAfter != nullptr ? pWndInsertAfter->m_hWnd : nullptr, x,
                          y, cx, cy, nFlags);
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    const DWORD style = GetStyle();
    HWND center = pAlternateOwner != nullptr ? pAlternateOwner->m_hWnd : nullptr;
    if (center == nullptr) {
        center = (style & WS_CHILD) != 0 ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
    }
    RECT dialog{};
    ::GetWindowRect(m_hWnd, &dialog);
    RECT area{};
    RECT centerRect{};
    if ((style & WS_CHILD) == 0) {
        if (center != nullptr && (!::IsWindowVisible(center) || ::IsIconic(center))) {
            center = nullptr;
        }
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (center == nullptr) {
            // Over the work area of the main window's monitor instead.
            const CWnd* main = AfxGetMainWnd();
            const HMONITOR monitor =
                main != nullptr && main->m_hWnd != nullptr
                    ? ::MonitorFromWindow(main->m_hWnd, MONITOR_DEFAULTTONEAREST)
                    : ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
            ::GetMonitorInfo(monitor, &info);
            area = info.rcWork;
            centerRect = info.rcWork;
        } else {
            ::GetWindowRect(center, &centerRect);
            ::GetMonitorInfo(::MonitorFromWindow(center, MONITOR_DEFAULTTONEAREST), &info);
            area = info.rcWork;
        }
    } else {
        // A child is centred in its parent's client area, in its coordinates.
        const HWND parent = ::GetParent(m_hWnd);
        ::GetClientRect(parent, &area);
        ::GetClientRect(center, &centerRect);
        ::MapWindowPoints(center, parent, reinterpret_cast<POINT*>(&centerRect), 2);
    }
    const int width = dialog.right - dialog.left;
    const int height = dialog.bottom - dialog.top;
    const int x = (centerRect.left + centerRect.right) / 2 - width / 2;
    const int y = (centerRect.top + centerRect.bottom) / 2 - height / 2;
    const RECT placed = user::keptInside(RECT{x, y, x + width, y + height}, area);
    ::SetWindowPos(m_hWnd, nullptr, placed.left, placed.top, -1, -1,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}

CWnd* CWnd::GetDlgItem(int nID) const {
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}

CWnd* CWnd::GetTopLevelParent() const {
    return FromHandle(::GetAncestor(m_hWnd, GA_ROOT));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

CWnd* CWnd::SetActiveWindow() {
    return FromHandle(::SetActiveWindow(m_hWnd));
}

CWnd* CWnd::SetFocus() {
    return FromHandle(::SetFocus(m_hWnd));
}

BOOL CWnd::CheckAutoCenter() {
    return TRUE;
}

// --- the modal loop -------------------------------------------------------

BOOL CWnd::ContinueModal() {
    return m_bContinueModal && m_hWnd != nullptr;
}

void CWnd::EndModalLoop(int nResult) {
    m_nModalResult = nResult;
    if (m_bContinueModal) {
        m_bContinueModal = false;
        PostMessage(WM_NULL);
    }
}

int CWnd::RunModalLoop(DWORD dwFlags) {
    m_bContinueModal = true;
    bool showOnIdle = (dwFlags & MLF_SHOWONIDLE) != 0 && (GetStyle() & WS_VISIBLE) == 0;
    const HWND hWndParent = ::GetParent(m_hWnd);
    bool idle = true;
    LONG idleCount = 0;
    CWinApp* app = AfxGetApp();
    MSG localMsg{};
    MSG& msg = app != nullptr ? app->m_msgCur : localMsg;
    const auto show = [&] {
        ShowWindow(SW_SHOWNORMAL);
        UpdateWindow();
        showOnIdle = false;
    };
    // Idle work while nothing waits (the first time, the window is shown),
    // then whether the loop is done.
    const auto finished = [&] {
        while (idle && ContinueModal() && !::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (showOnIdle) {
                show();
            }
            if ((dwFlags & MLF_NOIDLEMSG) == 0 && hWndParent != nullptr && idleCount == 0) {
                ::SendMessage(hWndParent, WM_ENTERIDLE, MSGF_DIALOGBOX,
                              reinterpret_cast<LPARAM>(m_hWnd));
            }
            if ((dwFlags & MLF_NOKICKIDLE) != 0 ||
                ::SendMessage(m_hWnd, WM_KICKIDLE, MSGF_DIALOGBOX, idleCount++) == 0) {
                idle = false;
            }
        }
        return !ContinueModal();
    };
    const user::LoopEnd end = user::runUntil(msg, finished, [&](MSG& taken) {
        if (!pumpMessage(app, &taken)) {
            return false;
        }
        if (showOnIdle && (taken.message == WM_SYSTIMER || taken.message == WM_SYSKEYDOWN)) {
            show();
        }
        if (!ContinueModal()) {
            return true;  // the loop ends before any more idle work
        }
        if (app == nullptr || app->IsIdleMessage(&taken)) {
            idle = true;
            idleCount = 0;
        }
        return true;
    });
    m_bContinueModal = false;
    return end == user::LoopEnd::Quit ? -1 : m_nModalResult;
}
