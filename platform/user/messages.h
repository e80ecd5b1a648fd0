// Message numbers, notification codes and the other classic constants of the
// window system's API, with their classic values.
#pragma once

#include "platform/user/types.h"

// Window messages
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
// The numbers have gaps (nothing here is 0x0004), so each value is spelled out; counting them up
// in sequence would shift every later message.
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
// Painting has no entry in the queue's deques, so it can't be found by searching them for this
// number.
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
// The queue keeps quitting as a flag and an exit code, not as an entry among the posted messages.
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_CANCELMODE = 0x001F;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
// Despite its higher number this comes before WM_CREATE in a window's life, and WM_NCDESTROY comes
// after WM_DESTROY, so numeric order says nothing about sending order.
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCCALCSIZE = 0x0083;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
// The non-client mouse messages lie 0x0160 below their client counterparts: WM_NCLBUTTONDOWN
// 0x00A1 + 0x0160 = 0x0201, WM_LBUTTONDOWN. Keep the two runs in step.
inline constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCLBUTTONUP = 0x00A2;
inline constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr UINT WM_NCRBUTTONUP = 0x00A5;
// WM_KEYFIRST and WM_KEYLAST are the inclusive ends of the keyboard range for message filters. The
// first shares its value with WM_KEYDOWN, so a switch can't have a case for both.
inline constexpr UINT WM_KEYFIRST = 0x0100;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
// The system variants are the plain ones plus 4: WM_KEYDOWN 0x0100 becomes 0x0104 and WM_CHAR
// 0x0102 becomes 0x0106.
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
// This end lies two above WM_SYSCHAR, so a range test also lets through 0x0107 and 0x0108, which
// have no name here.
inline constexpr UINT WM_KEYLAST = 0x0108;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
// A number apart from WM_TIMER, so a window procedure can tell the two kinds of timer message from
// each other.
inline constexpr UINT WM_SYSTIMER = 0x0118;
inline constexpr UINT WM_ENTERIDLE = 0x0121;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
// Lower inclusive end of the client mouse range, equal to WM_MOUSEMOVE. The non-client mouse
// messages lie outside it and need a range of their own.
inline constexpr UINT WM_MOUSEFIRST = 0x0200;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
// Each button has three consecutive numbers, down, up and double click, so a double click is its
// down message plus 2: for the right button 0x0204 + 2 = 0x0206.
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
// By the API's rules a double click replaces the second down message, and just for windows whose
// class has CS_DBLCLKS; others get a plain second press.
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
// Equal to WM_MBUTTONDBLCLK, the highest button message here; anything from 0x0210 on is no mouse
// input to a range test.
inline constexpr UINT WM_MOUSELAST = 0x0209;
inline constexpr UINT WM_PARENTNOTIFY = 0x0210;
inline constexpr UINT WM_ENTERMENULOOP = 0x0211;
inline constexpr UINT WM_EXITMENULOOP = 0x0212;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
inline constexpr UINT WM_MOVING = 0x0216;
inline constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
inline constexpr UINT WM_EXITSIZEMOVE = 0x0232;
// From here on numbers belong to the window class, so the same value can mean different things to
// different windows; know the class before sending one.
inline constexpr UINT WM_USER = 0x0400;

// Dialog messages
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
// This is 0x0401 and has its meaning for dialog windows alone, as it lies in the class-private
// range.
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
// Stands in the high word of the DM_GETDEFID result, with the button's identifier in the low word:
// identifier 1 gives 0x534B0001. The mark tells a real answer from a plain 0.
inline constexpr WORD DC_HASDEFID = 0x534B;

// Button messages and notifications
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTATE = 0x00F3;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BM_CLICK = 0x00F5;
// BST_PUSHED and BST_FOCUS are bits of the BM_GETSTATE result, whose two lowest bits hold the
// check state, so test them with a mask and not by equality.
inline constexpr UINT BST_PUSHED = 0x0004;
inline constexpr UINT BST_FOCUS = 0x0008;
// Notification codes travel in the high word of WM_COMMAND's wParam. A click is 0, so for a click
// wParam equals the bare control identifier.
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD BN_DOUBLECLICKED = 5;

// WM_GETDLGCODE results
inline constexpr UINT DLGC_WANTARROWS = 0x0001;
// These are bits that a control combines: arrows and characters together are 0x0001 | 0x0080 =
// 0x0081.
inline constexpr UINT DLGC_WANTTAB = 0x0002;
inline constexpr UINT DLGC_WANTALLKEYS = 0x0004;
// Same bit as DLGC_WANTALLKEYS, so a result with 0x0004 set can't show which of the two names the
// control used.
inline constexpr UINT DLGC_WANTMESSAGE = 0x0004;
inline constexpr UINT DLGC_HASSETSEL = 0x0008;
// This bit and the next tell a dialog which push buttons can take or give up the default state as
// the focus moves.
inline constexpr UINT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr UINT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr UINT DLGC_RADIOBUTTON = 0x0040;
inline constexpr UINT DLGC_WANTCHARS = 0x0080;
inline constexpr UINT DLGC_STATIC = 0x0100;
inline constexpr UINT DLGC_BUTTON = 0x2000;

// WM_ACTIVATE states
inline constexpr WORD WA_INACTIVE = 0;
// The state is the low word of WM_ACTIVATE's wParam; the high word tells whether the window is
// minimized, so compare the low word and not the whole value.
inline constexpr WORD WA_ACTIVE = 1;
inline constexpr WORD WA_CLICKACTIVE = 2;

// WM_MOUSEACTIVATE results
inline constexpr LRESULT MA_ACTIVATE = 1;
// The values come in pairs: 1 and 2 activate, 3 and 4 do not, and the second of each pair also
// discards the mouse message.
inline constexpr LRESULT MA_ACTIVATEANDEAT = 2;
inline constexpr LRESULT MA_NOACTIVATE = 3;
inline constexpr LRESULT MA_NOACTIVATEANDEAT = 4;

// WM_SIZE kinds
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// WM_SYSCOMMAND commands (the low four bits are the system's own)
inline constexpr WPARAM SC_SIZE = 0xF000;
// The commands are 0x10 apart or more, which leaves the low four bits free. Mask them off before
// comparing: 0xF012 & 0xFFF0 = 0xF010, SC_MOVE.
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_NEXTWINDOW = 0xF040;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_MOUSEMENU = 0xF090;
inline constexpr WPARAM SC_KEYMENU = 0xF100;
inline constexpr WPARAM SC_RESTORE = 0xF120;

// WM_NCHITTEST results
inline constexpr LRESULT HTERROR = -2;
// Negative results need care when a hit code is carried in a 16-bit word, as in WM_SETCURSOR's
// lParam: -1 arrives as 0xFFFF and must be sign-extended before it is compared.
inline constexpr LRESULT HTTRANSPARENT = -1;
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;
inline constexpr LRESULT HTSYSMENU = 3;
inline constexpr LRESULT HTMENU = 5;
inline constexpr LRESULT HTMINBUTTON = 8;
inline constexpr LRESULT HTMAXBUTTON = 9;
// The eight sizing edges and corners run from 10 to 17 without a gap, so a range test from HTLEFT
// to HTBOTTOMRIGHT finds them all.
inline constexpr LRESULT HTLEFT = 10;
inline constexpr LRESULT HTRIGHT = 11;
inline constexpr LRESULT HTTOP = 12;
inline constexpr LRESULT HTTOPLEFT = 13;
inline constexpr LRESULT HTTOPRIGHT = 14;
inline constexpr LRESULT HTBOTTOM = 15;
inline constexpr LRESULT HTBOTTOMLEFT = 16;
inline constexpr LRESULT HTBOTTOMRIGHT = 17;
// Just past the sizing run: a border that can't be dragged to size, which such a range test must
// leave out.
inline constexpr LRESULT HTBORDER = 18;
inline constexpr LRESULT HTCLOSE = 20;

// ShowWindow commands
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
// Some commands have two names for one value, here 1 and below 3 for maximizing; a switch may list
// just one of each pair.
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;

// SetWindowPos flags
inline constexpr UINT SWP_NOSIZE = 0x0001;
// The SWP_NO bits switch parts of the call off, so flags of 0 ask for a move, a resize, a
// reordering and an activation. SWP_NOSIZE | SWP_NOMOVE = 0x0003 leaves the rectangle alone.
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;
// The null handle means the top of the stacking order, not an unchanged place; SWP_NOZORDER asks
// for that.
inline const HWND HWND_TOP = nullptr;
// A marker and not a window, so it must not be looked up as one. The cast from a number is not
// allowed in a constant expression, hence const and not constexpr.
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);

// RedrawWindow flags
inline constexpr UINT RDW_INVALIDATE = 0x0001;
// Has an effect together with RDW_INVALIDATE, so the usual pair is 0x0001 | 0x0004 = 0x0005.
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_VALIDATE = 0x0008;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
// Has the painting done before RedrawWindow returns, so window procedures run inside the call.
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_FRAME = 0x0400;

// GetWindow relations
inline constexpr UINT GW_HWNDFIRST = 0;
// Relations are plain values and not bits; they can't be combined.
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;
inline constexpr UINT GW_ENABLEDPOPUP = 6;

// GetAncestor relations
inline constexpr UINT GA_PARENT = 1;
inline constexpr UINT GA_ROOT = 2;
// Goes on through owners as well as parents, so for an owned dialog it can give a different window
// than GA_ROOT.
inline constexpr UINT GA_ROOTOWNER = 3;

// Get/SetWindowLongPtr indices
inline constexpr int GWLP_WNDPROC = -4;
// Negative indices name the window's own fields; indices from 0 up are byte offsets into its extra
// bytes, so the sign keeps the two apart.
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int DWLP_MSGRESULT = 0;
// Offsets step by 8, the size of a 64-bit pointer. The last field starts at 16 and ends at 24,
// which fits in the 30 bytes of DLGWINDOWEXTRA.
inline constexpr int DWLP_DLGPROC = 8;
inline constexpr int DWLP_USER = 16;
// Extra window bytes a dialog class reserves for the indices above.
inline constexpr int DLGWINDOWEXTRA = 30;

// Class styles
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
// Without this bit a window of the class gets no double-click messages.
inline constexpr UINT CS_DBLCLKS = 0x0008;
inline constexpr UINT CS_OWNDC = 0x0020;
inline constexpr UINT CS_SAVEBITS = 0x0800;

// PeekMessage flags
inline constexpr UINT PM_NOREMOVE = 0x0000;
// Being 0, PM_REMOVE's absence is what means "leave it in the queue"; masking with PM_NOREMOVE
// never yields a set bit.
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

// Mouse-message key state (wParam)
inline constexpr WPARAM MK_LBUTTON = 0x0001;
// Bits of one wParam: the left button held with Control is 0x0001 | 0x0008 = 0x0009. There is no
// bit for Alt.
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;

// Virtual-key codes
inline constexpr UINT VK_LBUTTON = 0x01;
inline constexpr UINT VK_RBUTTON = 0x02;
inline constexpr UINT VK_MBUTTON = 0x04;
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
// The Alt key.
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_PAUSE = 0x13;
inline constexpr UINT VK_CAPITAL = 0x14;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
// The arrows run left, up, right, down from 0x25, so the opposite direction is two away.
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_INSERT = 0x2D;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_LWIN = 0x5B;
inline constexpr UINT VK_RWIN = 0x5C;
inline constexpr UINT VK_APPS = 0x5D;
// The ten keypad digits follow one another, so keypad 7 is 0x60 + 7 = 0x67, and 0x69 ends just
// before VK_MULTIPLY.
inline constexpr UINT VK_NUMPAD0 = 0x60;
inline constexpr UINT VK_MULTIPLY = 0x6A;
inline constexpr UINT VK_ADD = 0x6B;
inline constexpr UINT VK_SUBTRACT = 0x6D;
inline constexpr UINT VK_DECIMAL = 0x6E;
inline constexpr UINT VK_DIVIDE = 0x6F;
// Function key n is VK_F1 + n - 1: F10 is 0x70 + 9 = 0x79.
inline constexpr UINT VK_F1 = 0x70;
inline constexpr UINT VK_F4 = 0x73;
inline constexpr UINT VK_F10 = 0x79;
inline constexpr UINT VK_F12 = 0x7B;
inline constexpr UINT VK_NUMLOCK = 0x90;
inline constexpr UINT VK_SCROLL = 0x91;
// Key messages carry the sideless VK_SHIFT, VK_CONTROL and VK_MENU; the sided codes serve queries
// of the key state.
inline constexpr UINT VK_LSHIFT = 0xA0;
inline constexpr UINT VK_RSHIFT = 0xA1;
inline constexpr UINT VK_LCONTROL = 0xA2;
inline constexpr UINT VK_RCONTROL = 0xA3;
inline constexpr UINT VK_LMENU = 0xA4;
inline constexpr UINT VK_RMENU = 0xA5;
// Letters and digits are their ASCII capitals: 'A' .. 'Z', '0' .. '9'.

// GetSystemMetrics indices
inline constexpr int SM_CXSCREEN = 0;
// The screen size is the primary monitor's, and 0 while there is no window system.
inline constexpr int SM_CYSCREEN = 1;
// An index without a case in GetSystemMetrics is looked up in metricTable, which yields 0 for a
// missing entry; a new index needs one or the other.
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
inline constexpr int SM_CXMINTRACK = 34;
inline constexpr int SM_CYMINTRACK = 35;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
inline constexpr int SM_CXEDGE = 45;
inline constexpr int SM_CYEDGE = 46;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
inline constexpr int SM_CXSIZE = 30;
inline constexpr int SM_CYSIZE = 31;
// Work area plus a sizing frame on both sides: 1024 wide gives 1024 + 2 * 4 = 1032.
inline constexpr int SM_CXMAXIMIZED = 61;
inline constexpr int SM_CYMAXIMIZED = 62;
// The span of all monitors plus both frames, capped at 8192 divided by the screen's scale: a span
// of 5000 gives 5008 at scale 1 but 4096 at scale 2.
inline constexpr int SM_CXMAXTRACK = 59;
inline constexpr int SM_CYMAXTRACK = 60;
// The left edge of the span of all monitors; negative when a monitor lies left of the origin.
inline constexpr int SM_XVIRTUALSCREEN = 76;
inline constexpr int SM_YVIRTUALSCREEN = 77;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;
// Defined through the older name, so both find the same metricTable entry.
inline constexpr int SM_CXFIXEDFRAME = SM_CXDLGFRAME;
inline constexpr int SM_CYFIXEDFRAME = SM_CYDLGFRAME;
inline constexpr int SM_CXSIZEFRAME = SM_CXFRAME;
inline constexpr int SM_CYSIZEFRAME = SM_CYFRAME;

// GetSysColor indices
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
// Shares 1 with COLOR_BACKGROUND. colorTable is searched by value, so its one entry answers for
// both names; the 3D and button pairs below work alike.
inline constexpr int COLOR_DESKTOP = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_ACTIVEBORDER = 10;
inline constexpr int COLOR_INACTIVEBORDER = 11;
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_3DFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_3DSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DHIGHLIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;

// MonitorFrom* flags
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
// Compared by equality in monitorFor, not as bits; an unknown value there acts like
// MONITOR_DEFAULTTONULL.
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
// Not a choice for the look-up like the three above but an answer, set in dwFlags by
// GetMonitorInfo.
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;

// Stock objects
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;

// Font weights
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;

// Resource types
inline const char* const RT_DIALOG = reinterpret_cast<const char*>(static_cast<UINT_PTR>(5));
// The same 5 as a number, for comparing with a WORD and for constant expressions, where the
// pointer form can't be used.
inline constexpr WORD RT_DIALOG_ID = 5;

// Standard cursor and icon identifiers (for LoadCursor / LoadIcon with a null instance)
inline const char* const IDC_ARROW = reinterpret_cast<const char*>(static_cast<UINT_PTR>(32512));
// A number in a pointer's clothing: it must be compared or converted back, never read as a string.
inline const char* const IDC_SIZENWSE = reinterpret_cast<const char*>(static_cast<UINT_PTR>(32642));
inline const char* const IDC_SIZENESW = reinterpret_cast<const char*>(static_cast<UINT_PTR>(32643));
inline const char* const IDC_SIZEWE = reinterpret_cast<const char*>(static_cast<UINT_PTR>(32644));
inline const char* const IDC_SIZENS = reinterpret_cast<const char*>(static_cast<UINT_PTR>(32645));
// The same number as IDC_ARROW; just the call it is given to, LoadIcon or LoadCursor, tells them
// apart.
inline const char* const IDI_APPLICATION =
    reinterpret_cast<const char*>(static_cast<UINT_PTR>(32512));

// DrawText formats
inline constexpr UINT DT_LEFT = 0x0000;
// DT_LEFT is 0, so left alignment shows as neither this bit nor DT_RIGHT being set.
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
// This and DT_BOTTOM count together with DT_SINGLELINE: one centred line is 0x0001 | 0x0004 |
// 0x0020 = 0x0025.
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_SINGLELINE = 0x0020;

// Background modes
inline constexpr int TRANSPARENT = 1;
// The modes start at 1, which leaves 0 free for SetBkMode to report failure.
inline constexpr int OPAQUE = 2;
