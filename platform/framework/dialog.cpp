// CDialog: finding the template, modal and modeless creation, the modal run,
// OK / Cancel, EndDialog, and whether the template asks for centring.
#include "platform/framework/dialog.h"

#include "platform/base/styles.h"
#include "platform/framework/diagnostics.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/win_app.h"
#include "platform/user/dialog_manager.h"
#include "platform/user/dialog_proc.h"
#include "platform/user/resource.h"
#include "platform/user/window.h"

namespace {

// The top-level window that owns a dialog made for `parent`; without one, the
// main window.
HWND ownerFor(CWnd* parent) {
    if (parent == nullptr) {
        parent = AfxGetMainWnd();
    }
    // Also covers a CWnd whose window does not exist; the dialog then has no owner and DoModal
    // disables nothing.
    if (parent == nullptr || parent->m_hWnd == nullptr) {
        return nullptr;
    }
    return ::GetAncestor(parent->m_hWnd, GA_ROOT);
}

}  // namespace

CDialog::CDialog() = default;

// The id travels as a pointer made from its low 16 bits, so 65537 would name template 1.
CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCE(static_cast<WORD>(nIDTemplate))),
      m_pParentWnd(pParentWnd) {}

// Only the pointer is kept, so a string name has to stay valid until DoModal looks the template
// up.
CDialog::CDialog(const char* lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

std::span<const std::byte> CDialog::findTemplate() const {
    if (m_lpszTemplateName == nullptr) {
        return {};
    }
    const HRSRC resource = ::FindResource(nullptr, m_lpszTemplateName, RT_DIALOG);
    if (resource == nullptr) {
        return {};
    }
    const void* data = ::LockResource(::LoadResource(nullptr, resource));
    if (data == nullptr) {
        return {};
    }
    // The span views the resource's own bytes without copying them; callers take an empty span as
    // "not found".
    return {static_cast<const std::byte*>(data), ::SizeofResource(nullptr, resource)};
}

// The hook ties the window about to be created to this object, so that messages sent during
// creation can already reach its message map. Each hook is matched by one unhook, on the throwing
// path too.
BOOL CDialog::createFromTemplate(std::span<const std::byte> dialogTemplate, HWND hWndOwner) {
    AfxHookWindowCreate(this);
    HWND hWnd = nullptr;
    try {
        hWnd = ::CreateDialogIndirectSized(nullptr, dialogTemplate, hWndOwner, &AfxDlgProc, 0);
    } catch (...) {
        AfxUnhookWindowCreate(this, nullptr);
        throw;
    }
    // Success is judged by whether the window was attached to this object, not by the handle
    // alone.
    const bool attached = AfxUnhookWindowCreate(this, hWnd);
    if (!attached) {
        TRACE("warning: creating a dialog from its template failed");
        return FALSE;
    }
    return TRUE;
}

int CDialog::DoModal() {
    const std::span<const std::byte> dialogTemplate = findTemplate();
    if (dialogTemplate.empty()) {
        TRACE("warning: dialog template not found");
        return -1;
    }
    const HWND owner = ownerFor(m_pParentWnd);
    // Set only when this call did the disabling: an owner that was already disabled, say by an
    // outer modal dialog, stays disabled afterwards.
    bool enableOwner = false;
    if (owner != nullptr && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        enableOwner = true;
    }
    m_nModalResult = -1;
    if (createFromTemplate(dialogTemplate, owner)) {
        ::SetDialogModalLoop(m_hWnd, TRUE);
        DWORD flags = MLF_SHOWONIDLE;
        if ((GetStyle() & DS_NOIDLEMSG) != 0) {
            flags |= MLF_NOIDLEMSG;
        }
        RunModalLoop(flags);
        // The window system's record replaces the member's value, so a code passed straight to
        // ::EndDialog is returned as well.
        INT_PTR ended = 0;
        if (m_hWnd != nullptr && ::IsDialogEnded(m_hWnd, &ended)) {
            m_nModalResult = static_cast<int>(ended);
        }
    }
    // Hide before the owner is enabled, so it never shows under an enabled owner.
    if (m_hWnd != nullptr) {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
    if (enableOwner) {
        ::EnableWindow(owner, TRUE);
    }
    // Activation is handed over only if the dialog still has it, and only after the owner is
    // enabled again; another window that became active meanwhile keeps it.
    if (owner != nullptr && m_hWnd != nullptr && ::GetActiveWindow() == m_hWnd) {
        ::SetActiveWindow(owner);
    }
    DestroyWindow();
    return m_nModalResult;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    return Create(MAKEINTRESOURCE(static_cast<WORD>(nIDTemplate)), pParentWnd);
}

BOOL CDialog::Create(const char* lpszTemplateName, CWnd* pParentWnd) {
    m_lpszTemplateName = lpszTemplateName;
    const std::span<const std::byte> dialogTemplate = findTemplate();
    if (dialogTemplate.empty()) {
        TRACE("warning: dialog template not found");
        return FALSE;
    }
    return CreateIndirect(dialogTemplate, pParentWnd);
}

BOOL CDialog::CreateIndirect(std::span<const std::byte> dialogTemplate, CWnd* pParentWnd) {
    m_pParentWnd = pParentWnd;
    return createFromTemplate(dialogTemplate, ownerFor(pParentWnd));
}

// Destroys nothing: the empty message wakes a loop that is waiting for input, so that it asks
// ContinueModal again, and DoModal destroys the window once the loop has returned.
void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    PostMessage(WM_NULL);
    ::EndDialog(m_hWnd, nResult);
}

// The loop stops on the base class's own condition or once the window system has marked the dialog
// as ended.
BOOL CDialog::ContinueModal() {
    return CWnd::ContinueModal() && !::IsDialogEnded(m_hWnd, nullptr);
}

BOOL CDialog::CheckAutoCenter() {
    return ::DialogTemplateLeavesPlacement(m_hWnd);
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    if (m_hWnd == nullptr || pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST) {
        return FALSE;
    }
    if (pMsg->hwnd != m_hWnd && !::IsChild(m_hWnd, pMsg->hwnd)) {
        return FALSE;
    }
    // TRUE means the dialog manager has already processed the key, so the message must not be
    // dispatched again.
    return ::IsDialogMessage(m_hWnd, pMsg);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    return OnInitDialog();
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

// FALSE comes only from a CUserException thrown during the exchange; other exceptions pass on to
// the caller.
BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange exchange(this, bSaveAndValidate);
    try {
        DoDataExchange(&exchange);
    } catch (CUserException* exception) {
        // Validation failed and has been reported by whoever threw.
        exception->Delete();
        return FALSE;
    }
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

// A failed exchange leaves the dialog open, so the input can be corrected.
void CDialog::OnOK() {
    if (!UpdateData(TRUE)) {
        return;
    }
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::PostNcDestroy() {}
