// CFrameWnd: the default frame class, closing the main window, and the
// disabling of owned framework windows while the frame is disabled.
#include "platform/framework/frame_wnd.h"

#include "platform/framework/diagnostics.h"
#include "platform/framework/win_app.h"
#include "platform/user/window.h"

namespace {

constexpr const char* frameClassName = "AfxFrameWnd";

bool isOwnedBy(HWND hWnd, HWND owner) {
    for (HWND up = ::GetWindow(hWnd, GW_OWNER); up != nullptr; up = ::GetWindow(up, GW_OWNER)) {
        if (up == owner) {
            return true;
        }
    }
    return false;
}

struct OwnedSearch {
    HWND owner;
    std::vector<HWND>* found;
};

// Appends the top-level windows owned by `owner`, directly or through other
// owned windows, topmost first.
void appendOwnedWindows(HWND owner, std::vector<HWND>& owned) {
    OwnedSearch search{owner, &owned};
    ::EnumWindows(
        [](HWND hWnd, LPARAM param) -> BOOL {
            const OwnedSearch& s = *reinterpret_cast<const OwnedSearch*>(param);
            if (hWnd != s.owner && isOwnedBy(hWnd, s.owner)) {
                s.found->push_back(hWnd);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
}

}  // namespace

const char* AfxFrameWndClassName() {
    WNDCLASS existing{};
    if (!::GetClassInfo(nullptr, frameClassName, &existing)) {
        WNDCLASS wc{};
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &AfxWndProc;
        wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        wc.hIcon = ::LoadIcon(nullptr, IDI_APPLICATION);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_WINDOW + 1));
        wc.lpszClassName = frameClassName;
        ::RegisterClass(&wc);
    }
    return frameClassName;
}

const RECT CFrameWnd::rectDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() = default;

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CLOSE()
ON_WM_ENABLE()
END_MESSAGE_MAP()

BOOL CFrameWnd::Create(const char* lpszClassName, const char* lpszWindowName, DWORD dwStyle,
                       const RECT& rect, CWnd* pParentWnd, const char* lpszMenuName,
                       DWORD dwExStyle, CCreateContext* pContext) {
    if (lpszMenuName != nullptr) {
        TRACE("warning: frame menus are not supported; menu ignored");
    }
    // CW_USEDEFAULT in left stands for the whole position and size.
    const bool defaultRect = rect.left == CW_USEDEFAULT;
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
                    defaultRect ? CW_USEDEFAULT : rect.right - rect.left,
                    defaultRect ? CW_USEDEFAULT : rect.bottom - rect.top,
                    pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr, nullptr, pContext);
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (cs.lpszClass == nullptr) {
        cs.lpszClass = AfxFrameWndClassName();
    }
    cs.dwExStyle |= WS_EX_CLIENTEDGE;
    return TRUE;
}

void CFrameWnd::PostNcDestroy() {
    delete this;
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode) {
    if (CWnd::OnCmdMsg(nID, nCode)) {
        return TRUE;
    }
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        return FALSE;
    }
    AfxTraceIf(traceCmdRouting, "command %u (code %d) not in %s's maps: offered to %s", nID, nCode,
               diagnosticClassName(), app->diagnosticClassName());
    if (app->OnCmdMsg(nID, nCode)) {
        return TRUE;
    }
    AfxTraceIf(traceCmdRouting, "command %u (code %d) not handled", nID, nCode);
    return FALSE;
}

void CFrameWnd::OnClose() {
    // Also when the application ends with it: destroying the frame takes it
    // and every window it owns off the screen in one push, and hands the
    // activation to none of them on the way out (a window owned by one
    // being destroyed cannot take it), so nothing is hidden one by one first.
    DestroyWindow();
}

void CFrameWnd::OnEnable(BOOL bEnable) {
    Default();
    if (::GetParent(m_hWnd) != nullptr) {
        return;  // only a frame with neither parent nor owner
    }
    if (!bEnable && !m_bModalDisabled) {
        m_bModalDisabled = true;
        disableOwnedWindows();
    } else if (bEnable && m_bModalDisabled) {
        m_bModalDisabled = false;
        enableDisabledWindows();
        if (::GetActiveWindow() == m_hWnd) {
            SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
        }
    }
}

void CFrameWnd::disableOwnedWindows() {
    m_disabledWindows.clear();
    // All are gathered before the first is disabled, since the messages that
    // disabling sends may open or close windows.
    std::vector<HWND> owned;
    owned.swap(m_ownedWindows);
    appendOwnedWindows(m_hWnd, owned);
    for (HWND hWnd : owned) {
        if (::IsWindowEnabled(hWnd) && CWnd::FromHandlePermanent(hWnd) != nullptr) {
            ::EnableWindow(hWnd, FALSE);
            m_disabledWindows.push_back(hWnd);
        }
    }
    owned.clear();
    if (m_ownedWindows.empty()) {
        m_ownedWindows.swap(owned);
    }
}

void CFrameWnd::enableDisabledWindows() {
    // Taken first: a window enabled here may disable the frame again, which
    // fills the list anew. Its storage goes back for the next run otherwise.
    std::vector<HWND> windows;
    windows.swap(m_disabledWindows);
    for (HWND hWnd : windows) {
        if (::IsWindow(hWnd)) {
            ::EnableWindow(hWnd, TRUE);
        }
    }
    windows.clear();
    if (m_disabledWindows.empty()) {
        m_disabledWindows.swap(windows);
    }
}
