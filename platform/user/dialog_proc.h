// The default dialog procedure and the dialog keyboard interface, with the
// classic names, and the focus hooks the dialog's controls call.
#pragma once

#include "platform/user/types.h"

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsDialogMessage(HWND dialog, MSG* msg);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

namespace user {

// Called by a control of a dialog when it gets the focus: the default push
// button frame follows the focus.
void controlFocused(HWND control);
// Gives the default push button look to `focus` when it is a push button,
// else to the dialog's default button, and takes it from every other one.
void updateDefaultButton(HWND dialog, HWND focus);
// The dialog manager's focus change: moves the focus to `control` (or
// remembers it while the dialog is hidden) and updates the default button.
void setDialogFocus(HWND dialog, HWND control);

}  // namespace user
