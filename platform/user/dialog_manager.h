// The dialog manager's creation and ending of dialogs: dialogs created from
// DLGTEMPLATE resources, EndDialog, dialog units, with the classic names.
#pragma once

#include <cstddef>
#include <span>

#include "platform/user/types.h"

// Creates a dialog from the template bytes at `dialogTemplate` (a DLGTEMPLATE)
// owned by `owner`; null when the template is malformed or a window cannot be
// created. Returns without running any loop.
HWND CreateDialogIndirectParam(HINSTANCE instance, const void* dialogTemplate, HWND owner,
                               DLGPROC dialogProc, LPARAM initParam);
// The same for a template of known size: nothing past `templateBytes` is read,
// so a truncated or malformed template only makes creation fail.
HWND CreateDialogIndirectSized(HINSTANCE instance, std::span<const std::byte> templateBytes,
                               HWND owner, DLGPROC dialogProc, LPARAM initParam);
// The same, with the template found by name among the embedded resources.
HWND CreateDialogParam(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC dialogProc,
                       LPARAM initParam);

// Records `result` and ends the dialog. A modeless dialog (one no modal loop
// runs) is hidden at once and destroyed once the message being handled is
// done.
BOOL EndDialog(HWND dialog, INT_PTR result);
// Whether EndDialog has been called for `dialog`, and the result it recorded.
BOOL IsDialogEnded(HWND dialog, INT_PTR* result);
// Tells the window system that a modal loop of the caller's runs `dialog`, so
// EndDialog leaves its window to that loop.
void SetDialogModalLoop(HWND dialog, BOOL running);

// Whether the template `dialog` was made from leaves its placement to the
// caller: at (0, 0) and none of DS_ABSALIGN, DS_CENTER, DS_CENTERMOUSE (which
// the dialog manager places itself). FALSE for a window that is no dialog.
BOOL DialogTemplateLeavesPlacement(HWND dialog);

BOOL MapDialogRect(HWND dialog, RECT* rect);
LONG GetDialogBaseUnits();

namespace user {

// Moves `rect` just far enough to lie within `area`, its top-left corner
// winning when it is the larger: the one clamp of dialog placement, the
// dialog manager's and the framework's CenterWindow's.
RECT keptInside(RECT rect, const RECT& area);

}  // namespace user
