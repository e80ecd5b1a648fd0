// A dialog procedure for the dialog tests that records what reaches it and
// ends the dialog on IDOK / IDCANCEL, as the framework's dialogs do.
#pragma once

#include <vector>

#include "platform/user/dialog_manager.h"
#include "platform/user/window.h"

namespace dialog_test {

struct Recorder {
    INT_PTR initResult = TRUE;  // what WM_INITDIALOG returns
    bool endOnCommand = true;

    bool initialised = false;
    WPARAM initFocus = 0;
    LPARAM initParam = 0;
    bool controlsAtInit = false;
    std::vector<WORD> commands;
    // Seen right after EndDialog returned, inside the WM_COMMAND handler.
    BOOL visibleAfterEnd = -1;
    BOOL windowAfterEnd = -1;
};

// initParam is the Recorder; it is kept in DWLP_USER.
inline INT_PTR recordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG)
        SetWindowLongPtr(dialog, DWLP_USER, lParam);
    auto* recorder = reinterpret_cast<Recorder*>(GetWindowLongPtr(dialog, DWLP_USER));
    if (!recorder)
        return FALSE;
    switch (message) {
        case WM_INITDIALOG:
            recorder->initialised = true;
            recorder->initFocus = wParam;
            recorder->initParam = lParam;
            recorder->controlsAtInit =
                GetDlgItem(dialog, IDOK) != nullptr && GetDlgItem(dialog, IDCANCEL) != nullptr;
            return recorder->initResult;
        case WM_COMMAND: {
            WORD id = LOWORD(wParam);
            recorder->commands.push_back(id);
            if (recorder->endOnCommand && (id == IDOK || id == IDCANCEL)) {
                EndDialog(dialog, id);
                recorder->visibleAfterEnd = IsWindowVisible(dialog);
                recorder->windowAfterEnd = IsWindow(dialog);
            }
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace dialog_test
