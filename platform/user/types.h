// The window system's basic types with their classic names: integers of fixed
// width, handles, and the plain structures passed through the API.
#pragma once

#include <cstdint>

namespace user_detail {
// Distinct opaque handle types; their values are numbers issued by the
// window system, never addresses of anything.
struct HWND_tag;
// Declared but given no body here, so code including this header can copy and compare handles but
// not dereference them. A separate tag per kind makes passing an HFONT where an HBRUSH is expected
// a compile error; HGDIOBJ, a plain void*, gives up that check.
struct HFONT_tag;
struct HBRUSH_tag;
struct HCURSOR_tag;
struct HICON_tag;
struct HDC_tag;
struct HMENU_tag;
struct HINSTANCE_tag;
struct HMONITOR_tag;
struct HRSRC_tag;
}  // namespace user_detail

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using COLORREF = DWORD;  // 0x00BBGGRR, as the classic RGB macro builds it

// BOOL is an int and any nonzero value counts as true, so test results against FALSE or zero, not
// for equality with TRUE.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

using HWND = user_detail::HWND_tag*;
using HFONT = user_detail::HFONT_tag*;
using HBRUSH = user_detail::HBRUSH_tag*;
using HCURSOR = user_detail::HCURSOR_tag*;
using HICON = user_detail::HICON_tag*;
using HDC = user_detail::HDC_tag*;
using HMENU = user_detail::HMENU_tag*;
using HINSTANCE = user_detail::HINSTANCE_tag*;
using HMONITOR = user_detail::HMONITOR_tag*;
using HRSRC = user_detail::HRSRC_tag*;
using HGDIOBJ = void*;
using HGLOBAL = const void*;

struct POINT {
    LONG x;
    LONG y;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

// right and bottom lie just outside the rectangle: left 10 and right 110 give a width of 100.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};

// Height comes before width and y before x, the reverse of CreateWindowEx's parameters. All four
// are ints, so a positional initializer in the wrong order still compiles.
struct CREATESTRUCT {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    const char* lpszName;
    const char* lpszClass;
    DWORD dwExStyle;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};

struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};

struct TEXTMETRIC {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmAveCharWidth;
};

struct LOGFONT {
    LONG lfHeight;  // negative: em size in pixels; positive: cell height
    LONG lfWeight;  // FW_NORMAL = 400, FW_BOLD = 700
    // Room for 31 bytes and the terminating zero.
    char lfFaceName[32];
};

constexpr WORD LOWORD(UINT_PTR v) {
    return static_cast<WORD>(v & 0xFFFF);
}
// Keeps bits 16 to 31 only; on 64-bit builds anything above them is dropped. 0x12345678 gives
// 0x1234.
constexpr WORD HIWORD(UINT_PTR v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr DWORD MAKELONG(WORD low, WORD high) {
    // Widening before the shift matters: a WORD would promote to signed int, and a high word of
    // 0x8000 or more would run into the sign bit.
    return static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16);
}
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return MAKELONG(low, high);
}
// The DWORD is zero-extended where LPARAM has 64 bits, so packing two words of 0xFFFF gives
// 0xFFFFFFFF there, not -1.
constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
    return static_cast<LPARAM>(MAKELONG(low, high));
}
// Signed coordinates packed in an LPARAM of a mouse message.
constexpr int GET_X_LPARAM(LPARAM lp) {
    // The cast to short restores the sign: x = -5 is packed as 0xFFFB, which LOWORD returns as
    // 65531 and the cast turns back into -5.
    return static_cast<short>(LOWORD(static_cast<UINT_PTR>(lp)));
}
constexpr int GET_Y_LPARAM(LPARAM lp) {
    return static_cast<short>(HIWORD(static_cast<UINT_PTR>(lp)));
}
// Red lands in the lowest byte: RGB(0x11, 0x22, 0x33) is 0x00332211.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}
// An integer resource identifier passed where a name is expected.
inline const char* MAKEINTRESOURCE(WORD id) {
    // The result is a number in pointer form and must not be read as a string; check with
    // IS_INTRESOURCE first.
    return reinterpret_cast<const char*>(static_cast<UINT_PTR>(id));
}
// A null name also passes this test, as identifier 0.
inline bool IS_INTRESOURCE(const char* name) {
    return (reinterpret_cast<UINT_PTR>(name) >> 16) == 0;
}
