// The framework's exceptions. They are thrown as pointers, classic style, and
// each knows whether the catcher deletes it (Delete()).
#pragma once

#include <string>

#include "platform/framework/object.h"
#include "platform/user/types.h"

class CException : public CObject {
  public:
    // An exception made with bAutoDelete = FALSE lives in static storage and
    // Delete() leaves it alone.
    explicit CException(BOOL bAutoDelete = TRUE) : m_bAutoDelete(bAutoDelete) {}

    // Ends the exception's life after it has been handled.
    void Delete();
    // A one-line description into `lpszError` (truncated to nMaxError - 1).
    virtual BOOL GetErrorMessage(char* lpszError, UINT nMaxError,
                                 UINT* pnHelpContext = nullptr) const;
    std::string errorMessage() const;

  protected:
    BOOL m_bAutoDelete;
};

// Out of memory in the framework allocator.
class CMemoryException : public CException {
  public:
    using CException::CException;
    BOOL GetErrorMessage(char* lpszError, UINT nMaxError,
                         UINT* pnHelpContext = nullptr) const override;
};

// A user-level stop, e.g. failed data validation; it has been reported already.
class CUserException : public CException {
  public:
    using CException::CException;
    BOOL GetErrorMessage(char* lpszError, UINT nMaxError,
                         UINT* pnHelpContext = nullptr) const override;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowUserException();
