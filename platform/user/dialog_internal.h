// What the dialog manager's files and the predefined controls share beyond the
// classic API: each dialog's own state and the hook by which a control tells
// its dialog that it took the focus.
#pragma once

#include "platform/user/types.h"

namespace user {

// The dialog manager's state of one dialog window, from its creation until
// WM_NCDESTROY.
struct DialogState {
    HFONT font = nullptr;  // the template's font; null: the system font
    int baseUnitX = 0;     // dialog base units in pixels
    int baseUnitY = 0;
    WORD defaultId = 0;         // DM_SETDEFID, or the template's first BS_DEFPUSHBUTTON
    HWND savedFocus = nullptr;  // the control to give the focus back to on activation
    bool ended = false;
    INT_PTR result = 0;
    bool modalLoop = false;  // a modal loop runs the dialog and destroys it when ended
};

// The state of `dialog`; null when it is not a live dialog.
DialogState* dialogState(HWND dialog);
void eraseDialogState(HWND dialog);
// Forgets every dialog: a new window system starts with none.
void resetDialogStates();

// Called by a control of a dialog when it gets the focus: the default push
// button frame follows the focus.
void controlFocused(HWND control);
// Gives the default push button look to `focus` when it is a push button,
// else to the dialog's default button, and takes it from every other one.
void updateDefaultButton(HWND dialog, HWND focus);

// The dialog manager's focus change: moves the focus to `control` (or
// remembers it while the dialog is hidden) and updates the default button.
void setDialogFocus(HWND dialog, HWND control);

// Classic MulDiv: a * b / c rounded half away from zero; -1 when c is 0.
int mulDiv(int a, int b, int c);

}  // namespace user
