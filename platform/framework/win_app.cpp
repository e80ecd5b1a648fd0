// CWinApp: registration of the one application object, its names, the
// message loop with pre-translation and idle processing, and the exit step.
#include "platform/framework/win_app.h"

#include <unistd.h>
#include <climits>
#include <string_view>

#include "platform/framework/diagnostics.h"
#include "platform/framework/framework_state.h"
#include "platform/user/window.h"

namespace {

// Registers the single application object, settles its names and runs its message loop. Run
// alternates between idle work, done while the queue is empty, and PumpMessage, which offers each
// message to PreTranslateMessage before translating and dispatching it. These steps share
// m_msgCur: IsIdleMessage judges it after the dispatch, and ExitInstance reads the exit code from
// it once WM_QUIT has ended the loop.
CWinApp* g_app = nullptr;

// The file name of `path` without directories and without its extension.
std::string baseNameWithoutExtension(std::string_view path) {
    if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) {
        path.remove_prefix(slash + 1);
    }
    // Only the last extension goes: "tool.v2.bin" becomes "tool.v2". A leading dot is part of the
    // name, so ".tool" stays whole.
    if (const std::size_t dot = path.rfind('.'); dot != std::string_view::npos && dot > 0) {
        path = path.substr(0, dot);
    }
    return std::string(path);
}

std::string executablePath() {
    char buffer[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length; a failure, -1,
    // gives an empty path.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

CWinApp* AfxGetApp() {
    return g_app;
}

CWnd* AfxGetMainWnd() {
    return g_app != nullptr ? g_app->m_pMainWnd : nullptr;
}

CWinApp::CWinApp(const char* lpszAppName) {
    ASSERT(g_app == nullptr);  // one application object at a time
    g_app = this;
    if (lpszAppName != nullptr) {
        // Must be set before setExecutablePath runs, which otherwise replaces the given name with
        // the executable's.
        m_bNameGiven = true;
        m_appName = lpszAppName;
    }
    setExecutablePath(nullptr);
}

CWinApp::~CWinApp() {
    if (g_app == this) {
        g_app = nullptr;
    }
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

void CWinApp::setExecutablePath(const char* path) {
    const std::string full =
        path != nullptr && *path != '\0' ? std::string(path) : executablePath();
    m_exeName = baseNameWithoutExtension(full);
    if (!m_bNameGiven) {
        m_appName = m_exeName;
    }
    // Taken after both strings have their final text, since assigning to a string can move its
    // buffer. Another call can therefore invalidate pointers read earlier.
    m_pszExeName = m_exeName.c_str();
    m_pszAppName = m_appName.c_str();
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::Run() {
    bool idle = true;
    LONG idleCount = 0;
    for (;;) {
        // Peeking leaves the message queued for PumpMessage. With an empty queue, this class's
        // OnIdle gets 0 and returns TRUE, then gets 1 and returns FALSE, which ends the idle
        // round.
        while (idle && !::PeekMessage(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++)) {
                idle = false;
            }
        }
        // The body runs before the queue is tested, so once idle work is done the loop waits
        // inside GetMessage instead of spinning.
        do {
            if (!PumpMessage()) {
                return ExitInstance();
            }
            // Messages that don't count as activity leave the idle round finished; any other
            // starts a new one from count 0.
            if (IsIdleMessage(&m_msgCur)) {
                idle = true;
                idleCount = 0;
            }
        } while (::PeekMessage(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWinApp::PumpMessage() {
    if (!::GetMessage(&m_msgCur, nullptr, 0, 0)) {
        AfxTraceIf(traceAppMsg, "PumpMessage: WM_QUIT, code %lld",
                   static_cast<long long>(m_msgCur.wParam));
        return FALSE;
    }
    if (m_msgCur.message != WM_MOUSEMOVE && m_msgCur.message != WM_NCMOUSEMOVE) {
        AfxTraceIf(traceAppMsg, "PumpMessage: hwnd %p message 0x%04X wParam 0x%llX lParam 0x%llX",
                   static_cast<void*>(m_msgCur.hwnd), m_msgCur.message,
                   static_cast<unsigned long long>(m_msgCur.wParam),
                   static_cast<unsigned long long>(m_msgCur.lParam));
    }
    if (!PreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessage(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinApp::PreTranslateMessage(MSG* pMsg) {
    const HWND stop = m_pMainWnd != nullptr ? m_pMainWnd->m_hWnd : nullptr;
    return CWnd::WalkPreTranslateTree(stop, pMsg);
}

BOOL CWinApp::IsIdleMessage(MSG* pMsg) {
    if (pMsg->message == WM_PAINT || pMsg->message == WM_SYSTIMER) {
        return FALSE;
    }
    if (pMsg->message == WM_MOUSEMOVE || pMsg->message == WM_NCMOUSEMOVE) {
        // A move to where the pointer already was is no activity.
        const bool same = pMsg->pt.x == m_ptLastMouseMove.x && pMsg->pt.y == m_ptLastMouseMove.y;
        m_ptLastMouseMove = pMsg->pt;
        return same ? FALSE : TRUE;
    }
    return TRUE;
}

BOOL CWinApp::OnIdle(LONG lCount) {
    // Temporary objects go on the second idle call, count 1; the first only asks for another by
    // returning TRUE.
    if (lCount >= 1) {
        if (AfxFrameworkState* state = AfxFrameworkState::current()) {
            state->deleteTemporaries();
        }
    }
    return lCount < 1 ? TRUE : FALSE;
}

int CWinApp::ExitInstance() {
    // For WM_QUIT, wParam is the code given to PostQuitMessage. Run calls this right after
    // GetMessage stored that message.
    return static_cast<int>(m_msgCur.wParam);
}
