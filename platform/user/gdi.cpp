// Brushes and the drawing calls on a device context, on top of the
// renderer's painter and fonts.
#include "platform/user/gdi.h"

#include <cstring>
#include <string>

#include "platform/user/fonts.h"
#include "platform/user/metrics.h"
#include "platform/user/painting.h"
#include "platform/user/rects.h"
#include "platform/user/window.h"

namespace user {
namespace {

// Handle values of brushes carry their kind in the top byte: system colour
// brushes are COLOR_x + 1 (the classic convention), solid brushes 0x01BBGGRR.
constexpr std::uintptr_t solidBrushTag = 0x01000000;
constexpr std::uintptr_t tagMask = 0xFF000000;
constexpr std::uintptr_t maxSysColorBrush = 31;

// Classic text drawing takes '&' as the mnemonic prefix: it is not shown and
// "&&" shows one '&'.
std::string withoutPrefixes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        out.push_back(text[i]);
    }
    return out;
}

constexpr UINT noPrefix = 0x0800;  // DT_NOPREFIX

}  // namespace

gfx::Color brushColor(HBRUSH brush, bool* isNull) {
    const auto value = reinterpret_cast<std::uintptr_t>(brush);
    if (isNull)
        *isNull = false;
    if (value >= 1 && value <= maxSysColorBrush)
        return sysColor(static_cast<int>(value - 1));
    if ((value & tagMask) == solidBrushTag)
        return toColor(static_cast<COLORREF>(value & 0xFFFFFF));
    if (isNull)
        *isNull = true;
    return 0;
}

}  // namespace user

using user::DeviceContext;

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    gfx::Painter* p = user::painterOf(dc);
    bool isNull = false;
    const gfx::Color color = user::brushColor(brush, &isNull);
    if (!p || !rect || isNull)
        return 0;
    p->fillRect(user::toRect(*rect), color);
    return 1;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
    gfx::Painter* p = user::painterOf(dc);
    if (!p || !rect)
        return FALSE;
    p->drawFocusRect(user::toRect(*rect));
    return TRUE;
}

int DrawText(HDC hdc, const char* text, int length, RECT* rect, UINT format) {
    DeviceContext* dc = user::dcOf(hdc);
    if (!dc || !text || !rect)
        return 0;
    const std::string_view raw(text,
                               length < 0 ? std::strlen(text) : static_cast<std::size_t>(length));
    const std::string shown =
        (format & user::noPrefix) ? std::string(raw) : user::withoutPrefixes(raw);
    const auto font = user::fontOf(dc->font);
    gfx::TextAlign align = gfx::TextAlign::Left;
    if (format & DT_CENTER)
        align = gfx::TextAlign::Center;
    else if (format & DT_RIGHT)
        align = gfx::TextAlign::Right;
    gfx::TextVAlign valign = gfx::TextVAlign::Top;
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
        valign = gfx::TextVAlign::Center;
    else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM))
        valign = gfx::TextVAlign::Bottom;
    // FIXME: no line breaking; text without DT_SINGLELINE is drawn as one line too.
    // The background mode is kept but text is always drawn transparently
    // (there is no SetBkColor to give an opaque background a colour).
    dc->painter->drawText(user::toRect(*rect), shown, *font, user::toColor(dc->textColor), align,
                          valign);
    return font->metrics().height;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = user::dcOf(hdc);
    if (!dc)
        return 0;
    const COLORREF old = dc->textColor;
    dc->textColor = color;
    return old;
}

int SetBkMode(HDC hdc, int mode) {
    DeviceContext* dc = user::dcOf(hdc);
    if (!dc)
        return 0;
    const int old = dc->backgroundMode;
    dc->backgroundMode = mode;
    return old;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    DeviceContext* dc = user::dcOf(hdc);
    if (!dc || !user::isFontHandle(object))
        return nullptr;
    HFONT old = dc->font ? dc->font : user::fontHandle(gfx::systemFontRequest());
    dc->font = static_cast<HFONT>(object);
    return old;
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* metrics) {
    DeviceContext* dc = user::dcOf(hdc);
    if (!dc || !metrics)
        return FALSE;
    const gfx::FontMetrics& m = user::fontOf(dc->font)->metrics();
    *metrics = TEXTMETRIC{m.height, m.ascent, m.descent, m.averageWidth};
    return TRUE;
}

BOOL GetTextExtentPoint32(HDC hdc, const char* text, int length, SIZE* size) {
    DeviceContext* dc = user::dcOf(hdc);
    if (!dc || !text || !size || length < 0)
        return FALSE;
    const auto font = user::fontOf(dc->font);
    size->cx = font->measure(std::string_view(text, static_cast<std::size_t>(length)));
    size->cy = font->metrics().height;
    return TRUE;
}

HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || static_cast<std::uintptr_t>(index) >= user::maxSysColorBrush)
        return nullptr;
    return reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(index) + 1);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    return reinterpret_cast<HBRUSH>(user::solidBrushTag | (color & 0xFFFFFF));
}
