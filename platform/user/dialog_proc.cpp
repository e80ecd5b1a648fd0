// The default dialog procedure and the dialog keyboard interface: the dialog
// procedure called first, the default push button following the focus, the
// focus kept across activation, and Enter, Escape, Tab and the arrow keys.
#include "platform/user/dialog_proc.h"

#include <cstring>
#include <vector>

#include "platform/user/dialog_state.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"
#include "platform/user/window_table.h"

namespace user {
namespace {

std::vector<HWND> childrenOf(HWND dialog) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

// Style bits, not IsWindowVisible: a dialog still hidden has its controls laid
// out for the focus all the same.
LONG_PTR styleOf(HWND hwnd) {
    return GetWindowLongPtr(hwnd, GWL_STYLE);
}

bool canTakeFocus(HWND control) {
    LONG_PTR style = styleOf(control);
    return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

UINT dialogCodeOf(HWND control, const MSG* msg = nullptr) {
    WPARAM key = msg ? msg->wParam : 0;
    return static_cast<UINT>(
        SendMessage(control, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(msg)));
}

bool isPushButton(HWND control) {
    return (dialogCodeOf(control) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

// Index of `control` in `children`, or -1.
int indexOf(const std::vector<HWND>& children, HWND control) {
    for (size_t i = 0; i < children.size(); ++i) {
        if (children[i] == control)
            return static_cast<int>(i);
    }
    return -1;
}

// The next child after `from` (or, with `previous`, before it) in the cyclic
// range [begin, end) that `accept` takes; `from` itself is tried last.
template <typename Accept>
HWND cycle(const std::vector<HWND>& children, int from, int begin, int end, bool previous,
           Accept accept) {
    const int count = end - begin;
    for (int step = 1; step <= count; ++step) {
        int offset = previous ? from - begin - step : from - begin + step;
        int i = begin + ((offset % count) + count) % count;
        if (accept(children[static_cast<size_t>(i)]))
            return children[static_cast<size_t>(i)];
    }
    return nullptr;
}

void saveFocus(HWND dialog, DialogState& state) {
    HWND focus = GetFocus();
    if (focus && IsChild(dialog, focus))
        state.savedFocus = focus;
}

// The focus goes back to the control that had it, else to the first tab stop.
void restoreFocus(HWND dialog, DialogState& state) {
    HWND target = state.savedFocus;
    if (!target || !IsWindow(target) || !IsChild(dialog, target) || !canTakeFocus(target))
        target = GetNextDlgTabItem(dialog, nullptr, FALSE);
    if (!target)
        return;
    // The dialog is getting the focus, so the control takes it even if the
    // dialog is not marked visible yet.
    state.savedFocus = target;
    if (GetFocus() != target)
        SetFocus(target);
    updateDefaultButton(dialog, target);
}

LRESULT onClose(HWND dialog) {
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    if (cancel && !IsWindowEnabled(cancel))
        return 0;
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                reinterpret_cast<LPARAM>(cancel));
    return 0;
}

LRESULT onSetDefaultId(HWND dialog, DialogState& state, WPARAM id) {
    // The frame goes to the new default button at once, wherever the focus is;
    // it follows the focus again on the next focus change.
    state.defaultId = static_cast<WORD>(id);
    updateDefaultButton(dialog, nullptr);
    return TRUE;
}

LRESULT onGetDefaultId(const DialogState& state) {
    if (state.defaultId == 0)
        return 0;
    return static_cast<LRESULT>(MAKELONG(state.defaultId, DC_HASDEFID));
}

LRESULT onNextControl(HWND dialog, WPARAM wParam, LPARAM byHandle) {
    HWND target = byHandle ? reinterpret_cast<HWND>(wParam)
                           : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
    if (target && IsChild(dialog, target))
        setDialogFocus(dialog, target);
    return 0;
}

// The default handling of a message the dialog procedure left alone.
LRESULT defaultDialogHandling(Window& w, DialogState& state, UINT message, WPARAM wParam,
                              LPARAM lParam) {
    const HWND dialog = w.handle;
    switch (message) {
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                saveFocus(dialog, state);
                return DefWindowProc(dialog, message, wParam, lParam);
            }
            restoreFocus(dialog, state);
            if (!GetFocus())
                SetFocus(dialog);
            return 0;
        case WM_SETFOCUS:
            restoreFocus(dialog, state);
            return 0;
        case WM_SHOWWINDOW:
            if (!wParam)
                saveFocus(dialog, state);
            return DefWindowProc(dialog, message, wParam, lParam);
        case WM_CLOSE:
            return onClose(dialog);
        case DM_GETDEFID:
            return onGetDefaultId(state);
        case DM_SETDEFID:
            return onSetDefaultId(dialog, state, wParam);
        case WM_NEXTDLGCTL:
            return onNextControl(dialog, wParam, lParam);
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(state.font);
        default:
            return defWindowProc(w, message, wParam, lParam);
    }
}

// Messages whose result is the dialog procedure's return value itself rather
// than DWLP_MSGRESULT.
bool returnsDirectly(UINT message) {
    switch (message) {
        case WM_INITDIALOG:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
            return true;
        default:
            return false;
    }
}

LRESULT onKeyDown(HWND dialog, MSG* msg) {
    UINT code = dialogCodeOf(msg->hwnd, msg);
    if (code & DLGC_WANTMESSAGE)
        return FALSE;
    switch (msg->wParam) {
        case VK_TAB: {
            if (code & DLGC_WANTTAB)
                return FALSE;
            bool backwards = GetKeyState(VK_SHIFT) < 0;
            HWND next = GetNextDlgTabItem(dialog, GetFocus(), backwards ? TRUE : FALSE);
            if (next)
                setDialogFocus(dialog, next);
            return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (code & DLGC_WANTARROWS)
                return FALSE;
            bool backwards = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
            HWND next = GetNextDlgGroupItem(dialog, GetFocus(), backwards ? TRUE : FALSE);
            if (next)
                setDialogFocus(dialog, next);
            return TRUE;
        }
        case VK_RETURN: {
            WORD id = IDOK;
            HWND focus = GetFocus();
            if (focus && IsChild(dialog, focus) && (code & DLGC_DEFPUSHBUTTON)) {
                id = static_cast<WORD>(GetDlgCtrlID(focus));
            } else {
                auto defaultId = static_cast<DWORD>(SendMessage(dialog, DM_GETDEFID, 0, 0));
                if (HIWORD(defaultId) == DC_HASDEFID)
                    id = LOWORD(defaultId);
            }
            HWND button = GetDlgItem(dialog, id);
            if (button && !IsWindowEnabled(button))
                return TRUE;
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(button));
            return TRUE;
        }
        case VK_ESCAPE: {
            HWND cancel = GetDlgItem(dialog, IDCANCEL);
            if (cancel && !IsWindowEnabled(cancel))
                return TRUE;
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                        reinterpret_cast<LPARAM>(cancel));
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// The dialog procedure in the window's extra bytes, read in place: every
// message to a dialog asks for it first.
DLGPROC dialogProcOf(Window& w) {
    if (w.extraSize < DWLP_DLGPROC + sizeof(DLGPROC))
        return nullptr;
    DLGPROC procedure;
    std::memcpy(&procedure, w.extraBytes() + DWLP_DLGPROC, sizeof procedure);
    return procedure;
}

}  // namespace

void updateDefaultButton(HWND dialog, HWND focus) {
    DialogState* state = dialogState(dialog);
    if (!state)
        return;
    HWND target = nullptr;
    if (focus && GetParent(focus) == dialog && isPushButton(focus)) {
        target = focus;
    } else if (state->defaultId) {
        HWND byId = GetDlgItem(dialog, state->defaultId);
        if (byId && isPushButton(byId))
            target = byId;
    }
    for (HWND child : childrenOf(dialog)) {
        UINT code = dialogCodeOf(child);
        if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
            continue;
        bool wanted = child == target;
        bool has = (code & DLGC_DEFPUSHBUTTON) != 0;
        if (wanted != has)
            SendMessage(child, BM_SETSTYLE, wanted ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
}

void controlFocused(HWND control) {
    HWND dialog = GetParent(control);
    DialogState* state = dialogState(dialog);
    if (!state)
        return;
    state->savedFocus = control;
    updateDefaultButton(dialog, control);
}

void setDialogFocus(HWND dialog, HWND control) {
    DialogState* state = dialogState(dialog);
    if (!state || !control)
        return;
    state->savedFocus = control;
    if (IsWindowVisible(dialog) && GetFocus() != control)
        SetFocus(control);
    updateDefaultButton(dialog, control);
}

}  // namespace user

using user::DialogState;

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    user::Window* w = user::findWindow(dialog);
    if (!w)
        return 0;
    if (const DLGPROC procedure = user::dialogProcOf(*w)) {
        INT_PTR handled = procedure(dialog, message, wParam, lParam);
        if (user::returnsDirectly(message))
            return handled;
        if (handled && message != WM_NCDESTROY)
            return GetWindowLongPtr(dialog, DWLP_MSGRESULT);
        // Looked up again: the procedure may have destroyed the window.
        if (!(w = user::findWindow(dialog)))
            return 0;
    }
    if (message == WM_NCDESTROY) {
        if (w->branchState)
            w->branchState->dropDialog();
        return user::defWindowProc(*w, message, wParam, lParam);
    }
    DialogState* state = w->dialog();
    if (!state)  // not (or no longer) a dialog of the dialog manager's
        return user::defWindowProc(*w, message, wParam, lParam);
    return user::defaultDialogHandling(*w, *state, message, wParam, lParam);
}

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
    if (!dialog || !msg || !msg->hwnd)
        return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))
        return FALSE;
    if (msg->message == WM_KEYDOWN && user::onKeyDown(dialog, msg))
        return TRUE;
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> children = user::childrenOf(dialog);
    if (children.empty())
        return nullptr;
    const int count = static_cast<int>(children.size());
    int from = user::indexOf(children, control);
    if (from < 0)
        from = previous ? 0 : count - 1;  // so that the search starts at an end
    HWND found = user::cycle(children, from, 0, count, previous != FALSE, [](HWND child) {
        return (user::styleOf(child) & WS_TABSTOP) && user::canTakeFocus(child);
    });
    return found ? found : control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> children = user::childrenOf(dialog);
    if (children.empty())
        return nullptr;
    int from = user::indexOf(children, control);
    if (from < 0)
        from = 0;
    // The group runs from the last WS_GROUP control at or before `from` up to
    // the next WS_GROUP control.
    int begin = from;
    while (begin > 0 && !(user::styleOf(children[static_cast<size_t>(begin)]) & WS_GROUP))
        --begin;
    int end = from + 1;
    while (end < static_cast<int>(children.size()) &&
           !(user::styleOf(children[static_cast<size_t>(end)]) & WS_GROUP))
        ++end;
    HWND found = user::cycle(children, from, begin, end, previous != FALSE, user::canTakeFocus);
    return found ? found : control;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SendMessage(control, message, wParam, lParam) : 0;
}
