// The dialog manager's state of one dialog window, kept on the window from
// the dialog's creation until its WM_NCDESTROY.
#pragma once

#include "platform/user/types.h"

namespace user {

// The members go from the largest to the smallest, leaving no padding.
struct DialogState {
    HFONT font = nullptr;       // the template's font; null: the system font
    HWND savedFocus = nullptr;  // the control to give the focus back to on activation
    INT_PTR result = 0;
    int baseUnitX = 0;  // dialog base units in pixels
    int baseUnitY = 0;
    WORD defaultId = 0;  // DM_SETDEFID, or the template's first BS_DEFPUSHBUTTON
    bool ended = false;
    bool modalLoop = false;  // a modal loop runs the dialog and destroys it when ended
    // The template is at (0, 0) with none of DS_ABSALIGN, DS_CENTER, DS_CENTERMOUSE.
    bool templateLeavesPlacement = false;
};

}  // namespace user
