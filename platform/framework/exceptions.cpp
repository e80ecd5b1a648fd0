// The framework's exceptions and the functions that throw them.
#include "platform/framework/exceptions.h"

#include <cstdio>

namespace {

// Thrown on exhaustion: it must exist before memory runs out.
CMemoryException s_memoryException(FALSE);

// Truncates to fit: with size 4, "Out of memory." becomes "Out" and the terminator. Without a
// buffer or room it writes nothing and returns FALSE.
BOOL copyMessage(const char* text, char* buffer, UINT size) {
    if (buffer == nullptr || size == 0) {
        return FALSE;
    }
    std::snprintf(buffer, size, "%s", text);
    return TRUE;
}

}  // namespace

void CException::Delete() {
    if (m_bAutoDelete) {
        delete this;
    }
}

// The base class has no text of its own: it empties the buffer and returns FALSE, which makes
// errorMessage use its fallback.
BOOL CException::GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext) const {
    if (pnHelpContext != nullptr) {
        *pnHelpContext = 0;
    }
    copyMessage("", lpszError, nMaxError);
    return FALSE;
}

std::string CException::errorMessage() const {
    char text[256] = {};
    if (!GetErrorMessage(text, sizeof text)) {
        return "An unknown error occurred.";
    }
    return text;
}

BOOL CMemoryException::GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext) const {
    if (pnHelpContext != nullptr) {
        *pnHelpContext = 0;
    }
    return copyMessage("Out of memory.", lpszError, nMaxError);
}

BOOL CUserException::GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext) const {
    if (pnHelpContext != nullptr) {
        *pnHelpContext = 0;
    }
    return copyMessage("The operation was stopped.", lpszError, nMaxError);
}

// The cast sets the type that handlers match: CException* catches it, CMemoryException* does not.
// Throws from here share one static object, which Delete() leaves alone.
void AfxThrowMemoryException() {
    throw static_cast<CException*>(&s_memoryException);
}

// Allocated for each throw, so the handler has to call Delete(), as CDialog::UpdateData does.
void AfxThrowUserException() {
    throw new CUserException;
}
