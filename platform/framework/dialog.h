// CDialog: a dialog created from a DLGTEMPLATE resource, run modally by
// DoModal (a nested loop until EndDialog) or modelessly by Create.
#pragma once

#include <cstddef>
#include <span>

#include "platform/framework/wnd.h"

// What DoDataExchange works on: the direction and the dialog.
class CDataExchange {
  public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
    CWnd* m_pDlgWnd;
};

class CDialog : public CWnd {
  public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    explicit CDialog(const char* lpszTemplateName, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Runs the dialog modally and returns the code given to EndDialog, or -1
    // when the template cannot be found or the window not created.
    virtual int DoModal();
    // Creates the dialog modelessly (hidden unless the template has
    // WS_VISIBLE), owned by `pParentWnd`'s top-level window or, without one,
    // by the main window. Returns at once.
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    virtual BOOL Create(const char* lpszTemplateName, CWnd* pParentWnd = nullptr);
    // The same from template bytes in memory.
    BOOL CreateIndirect(std::span<const std::byte> dialogTemplate, CWnd* pParentWnd = nullptr);

    // Records the result, posts the dialog an empty message and ends the
    // dialog in the window system.
    void EndDialog(int nResult);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    virtual BOOL OnInitDialog();
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL ContinueModal() override;
    BOOL CheckAutoCenter() override;

  protected:
    // For dialogs that name their template when they are created.
    CDialog();

    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* pDX);
    // A dialog object belongs to whoever made it; nothing is deleted here.
    void PostNcDestroy() override;

    afx_msg LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);

    const char* m_lpszTemplateName = nullptr;  // MAKEINTRESOURCE id or a name
    CWnd* m_pParentWnd = nullptr;

    DECLARE_MESSAGE_MAP()

  private:
    std::span<const std::byte> findTemplate() const;
    BOOL createFromTemplate(std::span<const std::byte> dialogTemplate, HWND hWndOwner);
};
