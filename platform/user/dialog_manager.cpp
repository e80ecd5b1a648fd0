// The dialog manager's creation and ending of dialogs: a DLGTEMPLATE turned
// into a dialog window and its controls, dialog units and EndDialog.
#include "platform/user/dialog_manager.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/resfmt/dialog_template.h"
#include "platform/user/controls.h"
#include "platform/user/dialog_proc.h"
#include "platform/user/dialog_state.h"
#include "platform/user/fonts.h"
#include "platform/user/resource.h"
#include "platform/user/window.h"
#include "platform/user/window_table.h"
#include "platform/user/window_tree.h"

namespace user {
namespace {

// Classic MulDiv: a * b / c rounded half away from zero; -1 when c is 0.
int mulDiv(int a, int b, int c) {
    if (c == 0)
        return -1;
    // Multiplied in 64 bits, where the product of two ints always fits, so overflow is left to be
    // checked once, on the quotient.
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    std::int64_t quotient = product / c;
    const std::int64_t remainder = product % c;
    // Division truncates toward zero, so doubling the remainder's magnitude and comparing it with
    // |c| finds the halves to push outward: 7 * 6 / 4 is 10 remainder 2, and 4 >= 4 makes it 11;
    // with -7 it becomes -11. Negating c in 64 bits keeps INT_MIN from overflowing.
    if (2 * (remainder < 0 ? -remainder : remainder) >= (c < 0 ? -std::int64_t{c} : c))
        quotient += ((product < 0) != (c < 0)) ? -1 : 1;
    // An out-of-range quotient shares -1 with division by zero, and a true result of -1 looks the
    // same to the caller.
    if (quotient > std::numeric_limits<int>::max() || quotient < std::numeric_limits<int>::min())
        return -1;
    return static_cast<int>(quotient);
}

// The screen resolution dialog fonts are sized for.
constexpr int dotsPerInch = 96;

// A classic DLGTEMPLATE has no length field. Without a size from the caller
// the template is trusted to be well formed, and the parser, which reads no
// further than the structure it decodes, is given this much room.
constexpr std::size_t unsizedTemplateLimit = std::size_t{1} << 20;

void reportFailure(const std::string& what) {
    std::fprintf(stderr, "tamsery: cannot create dialog: %s\n", what.c_str());
}

// The class of a template item; empty when the ordinal names no class this
// window system knows.
std::string itemClassName(const resfmt::Name& name) {
    if (name.kind == resfmt::Name::Kind::String)
        return name.text;
    if (name.kind != resfmt::Name::Kind::Ordinal)
        return {};
    return std::string(resfmt::predefinedClassName(name.ordinal));
}

// Pixels covered by 4 horizontal (x) and 8 vertical (y) dialog units; hence the divisors 4 and 8
// in the conversions.
struct BaseUnits {
    int x = 0;
    int y = 0;
};

BaseUnits baseUnitsOf(HFONT font) {
    const gfx::FontMetrics& metrics = fontOf(font)->metrics();
    return {metrics.averageWidth, metrics.height};
}

// Each edge converted on its own, as MapDialogRect does.
RECT toPixels(int x, int y, int cx, int cy, BaseUnits units) {
    // Rounding x + cx rather than cx alone makes items that touch in dialog units touch in pixels.
    // With units.x 6, x 3 and cx 3 the edges are 4.5 -> 5 and 9, so the width is 4 and a neighbour
    // at x 6 starts at 9; a width rounded alone would be 5 and overlap it.
    return RECT{mulDiv(x, units.x, 4), mulDiv(y, units.y, 8), mulDiv(x + cx, units.x, 4),
                mulDiv(y + cy, units.y, 8)};
}

// A given point selects the monitor nearest to it; otherwise the window's monitor counts, or the
// primary one when the window is null or on no monitor.
RECT workAreaNear(HWND window, const POINT* point) {
    HMONITOR monitor = point ? MonitorFromPoint(*point, MONITOR_DEFAULTTONEAREST)
                             : MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfo(monitor, &info))
        return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return info.rcWork;
}

// The dialog's outer rectangle: the template position taken in the owner's
// client coordinates (screen ones with DS_ABSALIGN), or centred in a work
// area with DS_CENTER / DS_CENTERMOUSE; a top-level dialog is kept within the
// work area of its monitor.
RECT placeDialog(const resfmt::DialogTemplate& tmpl, DWORD style, HWND owner, SIZE outer,
                 BaseUnits units) {
    const bool child = (style & WS_CHILD) != 0;
    RECT rect{};
    // Tested before DS_CENTER, so it wins when a template sets both; a child dialog ignores both
    // styles.
    if (!child && (style & DS_CENTERMOUSE)) {
        POINT cursor{};
        GetCursorPos(&cursor);
        RECT area = workAreaNear(owner, &cursor);
        // The far edges are the near ones plus the full size, so an odd size loses no pixel to the
        // halving: a cursor at 300 and a width of 101 give 250 to 351.
        SetRect(&rect, cursor.x - outer.cx / 2, cursor.y - outer.cy / 2,
                cursor.x - outer.cx / 2 + outer.cx, cursor.y - outer.cy / 2 + outer.cy);
        rect = keptInside(rect, area);
        return rect;
    }
    if (!child && (style & DS_CENTER)) {
        RECT area = workAreaNear(owner, nullptr);
        int left = area.left + (area.right - area.left - outer.cx) / 2;
        int top = area.top + (area.bottom - area.top - outer.cy) / 2;
        SetRect(&rect, left, top, left + outer.cx, top + outer.cy);
        rect = keptInside(rect, area);
        return rect;
    }
    // For a child dialog this origin stays relative to its parent, which is what CreateWindowEx
    // expects; only an owned top-level dialog needs the step to screen coordinates.
    POINT origin{mulDiv(tmpl.x, units.x, 4), mulDiv(tmpl.y, units.y, 8)};
    if (owner && !(style & (WS_CHILD | DS_ABSALIGN)))
        ClientToScreen(owner, &origin);
    SetRect(&rect, origin.x, origin.y, origin.x + outer.cx, origin.y + outer.cy);
    // A child's rectangle is in its parent's coordinates and cannot be compared with a work area,
    // which is in screen ones.
    if (!child)
        rect = keptInside(rect, workAreaNear(owner, nullptr));
    return rect;
}

// Creates the controls in template order. False when one cannot be created
// and the template does not ask for DS_NOFAILCREATE.
bool createControls(HWND dialog, HINSTANCE instance, const resfmt::DialogTemplate& tmpl, HFONT font,
                    BaseUnits units) {
    for (const resfmt::DialogItem& item : tmpl.items) {
        std::string className = itemClassName(item.windowClass);
        std::string text = item.title.kind == resfmt::Name::Kind::String ? item.title.text : "";
        RECT r = toPixels(item.x, item.y, item.cx, item.cy, units);
        // A control must be a child window whatever its template says: only then does
        // CreateWindowEx take the menu argument below as the control's id.
        DWORD style = (item.style | WS_CHILD) & ~static_cast<DWORD>(WS_POPUP);
        void* creationData =
            item.creationData.empty() ? nullptr : const_cast<std::byte*>(item.creationData.data());
        // A class that could not be named skips the call and joins the failure path of a window
        // that was not created.
        HWND control = className.empty()
                           ? nullptr
                           : CreateWindowEx(item.exStyle | WS_EX_NOPARENTNOTIFY, className.c_str(),
                                            text.c_str(), style, r.left, r.top, r.right - r.left,
                                            r.bottom - r.top, dialog,
                                            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)),
                                            instance, creationData);
        // Controls made before the failing one are left in place here; createDialog destroys them
        // together with the dialog.
        if (!control) {
            if (tmpl.style & DS_NOFAILCREATE)
                continue;
            reportFailure(
                "control " + std::to_string(item.id) + " of class '" +
                (className.empty() ? "#" + std::to_string(item.windowClass.ordinal) : className) +
                "' cannot be created");
            return false;
        }
        if (tmpl.style & DS_SETFONT)
            SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // Fetched again for each control, because creating one and sending it WM_SETFONT run
        // window procedures, and the state lasts only as long as the dialog window. An id of 0
        // means no default yet, so the first default push button in template order is kept and
        // later ones change nothing.
        DialogState* state = dialogState(dialog);
        if (state && state->defaultId == 0 && className == "Button" &&
            (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            state->defaultId = item.id;
    }
    return true;
}

// Measures the font, sizes and places the window, creates it hidden, attaches the dialog state and
// procedure, adds the controls, sends WM_INITDIALOG and only then sets the focus and shows the
// dialog. The order matters: each step relies on what the earlier ones stored on the window. The
// result is null if the dialog fails or is destroyed on the way.
HWND createDialog(HINSTANCE instance, const resfmt::DialogTemplate& tmpl, HWND owner,
                  DLGPROC dialogProc, LPARAM initParam) {
    if (tmpl.menu.kind != resfmt::Name::Kind::None) {
        reportFailure("dialog menus are not supported");
        return nullptr;
    }
    std::string className = WC_DIALOG;
    if (tmpl.windowClass.kind == resfmt::Name::Kind::String) {
        className = tmpl.windowClass.text;
    } else if (tmpl.windowClass.kind == resfmt::Name::Kind::Ordinal) {
        reportFailure("a dialog class given by atom is not supported");
        return nullptr;
    }

    HFONT font = nullptr;
    if (tmpl.style & DS_SETFONT) {
        // Points are 1/72 inch, so 8 points at 96 dots per inch are 10.67, rounded to 11 pixels.
        font = fontHandle(gfx::FontRequest{
            tmpl.fontFace, mulDiv(tmpl.fontPointSize, dotsPerInch, 72), gfx::FontWeight::Normal});
    }
    const BaseUnits units = baseUnitsOf(font);

    // The window stays hidden while its controls are made and WM_INITDIALOG runs, so it does not
    // appear half built; the visible bit is read from the template again at the end.
    const DWORD style = tmpl.style & ~static_cast<DWORD>(WS_VISIBLE);
    DWORD exStyle = tmpl.exStyle;
    // Added before AdjustWindowRectEx, which must count this frame in the outer size.
    if (style & DS_MODALFRAME)
        exStyle |= WS_EX_DLGMODALFRAME;
    // The template gives the size of the client area, so the frame and caption are added around
    // it. With base units of 6 by 13, 200 by 100 dialog units make a client area of 300 by 163
    // pixels.
    RECT frame{0, 0, mulDiv(tmpl.cx, units.x, 4), mulDiv(tmpl.cy, units.y, 8)};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    SIZE outer{frame.right - frame.left, frame.bottom - frame.top};
    if (!(style & WS_CHILD)) {
        // No larger than any window may grow: a template asking for tens of
        // thousands of pixels would otherwise cost gigabytes of pixels.
        outer.cx = std::min<LONG>(outer.cx, GetSystemMetrics(SM_CXMAXTRACK));
        outer.cy = std::min<LONG>(outer.cy, GetSystemMetrics(SM_CYMAXTRACK));
    }
    RECT rect = placeDialog(tmpl, style, owner, outer, units);

    HWND dialog = CreateWindowEx(exStyle, className.c_str(), tmpl.caption.c_str(), style, rect.left,
                                 rect.top, outer.cx, outer.cy, owner, nullptr, instance, nullptr);
    if (!dialog) {
        reportFailure("the dialog window of class '" + className + "' cannot be created");
        return nullptr;
    }
    // The state has to exist before the controls do, as createControls records the default button
    // in it. While CreateWindowEx was running there was none, so DefDlgProc treated the window as
    // a plain one.
    DialogState& state = findWindow(dialog)->branch().makeDialog();
    state.font = font;
    state.baseUnitX = units.x;
    state.baseUnitY = units.y;
    state.templateLeavesPlacement = tmpl.x == 0 && tmpl.y == 0 &&
                                    (tmpl.style & (DS_ABSALIGN | DS_CENTER | DS_CENTERMOUSE)) == 0;
    // Set only after the window exists, so the dialog procedure does not see the dialog's own
    // creation messages such as WM_CREATE.
    SetWindowLongPtr(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(dialogProc));

    if (tmpl.style & DS_SETFONT)
        SendMessage(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The dialog procedure is already attached, so on this path it receives the destruction
    // messages without having had a WM_INITDIALOG.
    if (!createControls(dialog, instance, tmpl, font, units)) {
        DestroyWindow(dialog);
        return nullptr;
    }

    HWND firstTab = GetNextDlgTabItem(dialog, nullptr, FALSE);
    LRESULT wantsFocus =
        SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTab), initParam);
    if (!IsWindow(dialog))
        return nullptr;
    // A nonzero answer leaves the focus to the dialog manager; zero means the procedure has dealt
    // with it. While the dialog is still hidden, setDialogFocus merely remembers the control, and
    // restoreFocus gives it the focus on activation.
    if (wantsFocus) {
        // The dialog procedure may have removed or disabled the first one.
        setDialogFocus(dialog, GetNextDlgTabItem(dialog, nullptr, FALSE));
    }
    // Skipped when the procedure has already shown the dialog during WM_INITDIALOG.
    if ((tmpl.style & WS_VISIBLE) && !IsWindowVisible(dialog)) {
        ShowWindow(dialog, SW_SHOWNORMAL);
        UpdateWindow(dialog);
    }
    return dialog;
}

}  // namespace

// The far edges are tested first and the near ones last, and the second test replaces the shift
// instead of adding to it. In an area from 0 to 1000, 900 to 1100 moves by -100 to 800 to 1000;
// 100 to 1300 would need -300, which puts its left at -200, so the shift becomes -100 and it ends
// at 0 to 1200.
RECT keptInside(RECT rect, const RECT& area) {
    int dx = 0;
    int dy = 0;
    if (rect.right > area.right)
        dx = area.right - rect.right;
    if (rect.left + dx < area.left)
        dx = area.left - rect.left;
    if (rect.bottom > area.bottom)
        dy = area.bottom - rect.bottom;
    if (rect.top + dy < area.top)
        dy = area.top - rect.top;
    OffsetRect(&rect, dx, dy);
    return rect;
}

}  // namespace user

using user::DialogState;

// The other two creation functions end up here. The whole template is parsed before any window is
// made, so a malformed one leaves nothing to undo.
HWND CreateDialogIndirectSized(HINSTANCE instance, std::span<const std::byte> templateBytes,
                               HWND owner, DLGPROC dialogProc, LPARAM initParam) {
    std::string error;
    std::optional<resfmt::DialogTemplate> tmpl = resfmt::parseDialogTemplate(templateBytes, &error);
    if (!tmpl) {
        user::reportFailure("malformed template: " + error);
        return nullptr;
    }
    return user::createDialog(instance, *tmpl, owner, dialogProc, initParam);
}

HWND CreateDialogIndirectParam(HINSTANCE instance, const void* dialogTemplate, HWND owner,
                               DLGPROC dialogProc, LPARAM initParam) {
    if (!dialogTemplate)
        return nullptr;
    return CreateDialogIndirectSized(
        instance, {static_cast<const std::byte*>(dialogTemplate), user::unsizedTemplateLimit},
        owner, dialogProc, initParam);
}

HWND CreateDialogParam(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC dialogProc,
                       LPARAM initParam) {
    HRSRC resource = FindResource(instance, templateName, RT_DIALOG);
    if (!resource) {
        user::reportFailure("no dialog template of that name");
        return nullptr;
    }
    const void* bytes = LockResource(LoadResource(instance, resource));
    if (!bytes)
        return nullptr;
    // The resource's own size bounds the parser, unlike in CreateDialogIndirectParam, which has no
    // size to pass.
    return CreateDialogIndirectSized(
        instance, {static_cast<const std::byte*>(bytes), SizeofResource(instance, resource)}, owner,
        dialogProc, initParam);
}

// Records the outcome on the window, where a modal loop can read it through IsDialogEnded; calling
// it again before the window is gone replaces the result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    DialogState* state = user::dialogState(dialog);
    if (!state)
        return FALSE;
    state->ended = true;
    state->result = result;
    // Destruction is put off because this is usually called from the dialog's own procedure, which
    // still has to return through DefDlgProc. The state is not touched after ShowWindow, whose
    // messages run that procedure again.
    if (!state->modalLoop) {
        ShowWindow(dialog, SW_HIDE);
        user::destroyWindowLater(dialog);
    }
    return TRUE;
}

BOOL IsDialogEnded(HWND dialog, INT_PTR* result) {
    DialogState* state = user::dialogState(dialog);
    if (!state) {
        // A dialog that is gone has ended, whatever a loop waiting on it thinks.
        if (result)
            *result = -1;
        return TRUE;
    }
    // Written even while the dialog is still running, when it is the initial 0, so the return
    // value must be checked first.
    if (result)
        *result = state->result;
    return state->ended ? TRUE : FALSE;
}

// Has to be called before EndDialog can be: EndDialog reads the flag at that moment, and a dialog
// it took for modeless is already due for destruction.
void SetDialogModalLoop(HWND dialog, BOOL running) {
    DialogState* state = user::dialogState(dialog);
    if (!state)
        return;
    state->modalLoop = running != FALSE;
    user::setWindowModal(dialog, state->modalLoop);
}

BOOL DialogTemplateLeavesPlacement(HWND dialog) {
    const DialogState* state = user::dialogState(dialog);
    return state && state->templateLeavesPlacement;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
    DialogState* state = user::dialogState(dialog);
    if (!state || !rect)
        return FALSE;
    // These are the units measured at creation, so a rectangle mapped later matches the controls
    // laid out from the template.
    const user::BaseUnits units{state->baseUnitX, state->baseUnitY};
    *rect = user::toPixels(rect->left, rect->top, rect->right - rect->left,
                           rect->bottom - rect->top, units);
    return TRUE;
}

// Based on the system font, not on any dialog's: the horizontal unit is in the low word and the
// vertical one in the high word, so 6 by 13 gives 13 * 65536 + 6 = 851974.
LONG GetDialogBaseUnits() {
    const user::BaseUnits units = user::baseUnitsOf(nullptr);
    return static_cast<LONG>(MAKELONG(static_cast<WORD>(units.x), static_cast<WORD>(units.y)));
}

namespace user {

// Must run before a dialog is created from a template that names no class, as createDialog then
// uses WC_DIALOG.
void registerDialogClass() {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = DefDlgProc;
    // Room for the DWLP_ slots; dialogProcOf finds no dialog procedure in a window with too few
    // extra bytes.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // A class background may be a system colour index plus one, the offset keeping colour 0
    // distinct from a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_3DFACE + 1));
    wc.lpszClassName = WC_DIALOG;
    RegisterClass(&wc);
}

}  // namespace user
