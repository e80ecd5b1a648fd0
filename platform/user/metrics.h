// The classic look's numbers, each defined once: the system metrics at 96 dpi
// and the system colours. GetSystemMetrics and GetSysColor answer from these
// tables, and the non-client layout, input tracking and the painters read
// them too. Constant expressions, so a look-up with a constant index costs
// nothing.
#pragma once

#include "platform/gfx/painter.h"
#include "platform/user/messages.h"
#include "platform/user/types.h"

namespace user {

struct MetricEntry {
    int index;  // SM_*
    int value;  // pixels at 96 dpi
};

// The metrics that do not depend on the screen.
inline constexpr MetricEntry metricTable[] = {
    {SM_CXBORDER, 1},
    {SM_CYBORDER, 1},  // WS_BORDER, each side
    {SM_CXDLGFRAME, 3},
    {SM_CYDLGFRAME, 3},  // the dialog frame, each side
    {SM_CXFRAME, 4},
    {SM_CYFRAME, 4},     // the sizing frame, each side
    {SM_CYCAPTION, 18},  // the caption bar
    {SM_CXEDGE, 2},
    {SM_CYEDGE, 2},  // the client edge, each side
    {SM_CXSIZE, 16},
    {SM_CYSIZE, 14},  // a caption box
    {SM_CXICON, 32},
    {SM_CYICON, 32},  //
    {SM_CXSMICON, 16},
    {SM_CYSMICON, 16},  // the caption icon
    {SM_CXMINTRACK, 112},
    {SM_CYMINTRACK, 27},  // the smallest size a window is dragged to
    {SM_CXDOUBLECLK, 4},
    {SM_CYDOUBLECLK, 4},  // how far the presses of a double click may lie apart
};

// A metric of the table; 0 for one it does not hold.
constexpr int metric(int index) {
    for (const MetricEntry& e : metricTable) {
        if (e.index == index)
            return e.value;
    }
    return 0;
}

struct ColorEntry {
    int index;         // COLOR_*
    gfx::Color color;  // 0x00RRGGBB
};

inline constexpr ColorEntry colorTable[] = {
    {COLOR_SCROLLBAR, 0xC0C0C0},     {COLOR_DESKTOP, 0x008080},
    {COLOR_ACTIVECAPTION, 0x000080}, {COLOR_INACTIVECAPTION, 0x808080},
    {COLOR_MENU, 0xC0C0C0},          {COLOR_WINDOW, 0xFFFFFF},
    {COLOR_WINDOWFRAME, 0x000000},   {COLOR_MENUTEXT, 0x000000},
    {COLOR_WINDOWTEXT, 0x000000},    {COLOR_CAPTIONTEXT, 0xFFFFFF},
    {COLOR_ACTIVEBORDER, 0xC0C0C0},  {COLOR_INACTIVEBORDER, 0xC0C0C0},
    {COLOR_APPWORKSPACE, 0x808080},  {COLOR_HIGHLIGHT, 0x000080},
    {COLOR_HIGHLIGHTTEXT, 0xFFFFFF}, {COLOR_3DFACE, 0xC0C0C0},
    {COLOR_3DSHADOW, 0x808080},      {COLOR_GRAYTEXT, 0x808080},
    {COLOR_BTNTEXT, 0x000000},       {COLOR_INACTIVECAPTIONTEXT, 0xC0C0C0},
    {COLOR_3DHIGHLIGHT, 0xFFFFFF},   {COLOR_3DDKSHADOW, 0x000000},
    {COLOR_3DLIGHT, 0xC0C0C0},
};

// The system colour `index` (COLOR_*) as a renderer colour; 0 for one the
// table does not hold.
constexpr gfx::Color sysColor(int index) {
    for (const ColorEntry& e : colorTable) {
        if (e.index == index)
            return e.color;
    }
    return 0;
}

// The colours of the 3D bevels.
constexpr gfx::BevelColors bevelColors() {
    return {.face = sysColor(COLOR_3DFACE),
            .highlight = sysColor(COLOR_3DHIGHLIGHT),
            .light = sysColor(COLOR_3DLIGHT),
            .shadow = sysColor(COLOR_3DSHADOW),
            .darkShadow = sysColor(COLOR_3DDKSHADOW)};
}

// A COLORREF (0x00BBGGRR) as a renderer colour (0x00RRGGBB).
constexpr gfx::Color toColor(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

}  // namespace user
