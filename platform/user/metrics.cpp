// System metrics and colours, defined once.
#include "platform/user/metrics.h"

#include "platform/user/monitors.h"
#include "platform/user/nonclient.h"
#include "platform/user/window.h"
#include "platform/user/window_system.h"

namespace user {
namespace {

struct ColorEntry {
    int index;
    gfx::Color color;  // 0x00RRGGBB
};

constexpr ColorEntry colorTable[] = {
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

}  // namespace

gfx::Color sysColor(int index) {
    for (const ColorEntry& e : colorTable) {
        if (e.index == index)
            return e.color;
    }
    return 0;
}

}  // namespace user

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
        case SM_CYSCREEN: {
            if (!user::WindowSystem::current())
                return 0;
            const gfx::Rect b = user::primaryMonitor().bounds;
            return index == SM_CXSCREEN ? b.width() : b.height();
        }
        case SM_CXMAXIMIZED:
        case SM_CYMAXIMIZED: {
            if (!user::WindowSystem::current())
                return 0;
            const gfx::Rect w = user::primaryMonitor().workArea;
            return (index == SM_CXMAXIMIZED ? w.width() : w.height()) + 2 * 4;
        }
        case SM_XVIRTUALSCREEN:
        case SM_YVIRTUALSCREEN:
        case SM_CXVIRTUALSCREEN:
        case SM_CYVIRTUALSCREEN:
        case SM_CXMAXTRACK:
        case SM_CYMAXTRACK: {
            if (!user::WindowSystem::current())
                return 0;
            // The rectangle holding every monitor; a window may grow to it
            // plus a sizing frame on each side.
            gfx::Rect all;
            for (const auto& monitor : user::monitorList())
                all = all.united(monitor.bounds);
            switch (index) {
                case SM_XVIRTUALSCREEN:
                    return all.left;
                case SM_YVIRTUALSCREEN:
                    return all.top;
                case SM_CXVIRTUALSCREEN:
                    return all.width();
                case SM_CYVIRTUALSCREEN:
                    return all.height();
                case SM_CXMAXTRACK:
                    return all.width() + 2 * 4;
                default:
                    return all.height() + 2 * 4;
            }
        }
        case SM_CMONITORS:
            return user::WindowSystem::current() ? static_cast<int>(user::monitorList().size()) : 0;
        case SM_CYCAPTION:
            return 18;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return 4;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXSIZE:
            return 16;
        case SM_CYSIZE:
            return 14;
        case SM_CXMINTRACK:
            return 112;
        case SM_CYMINTRACK:
            return 27;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return 4;
        default:
            return 0;
    }
}

COLORREF GetSysColor(int index) {
    const gfx::Color c = user::sysColor(index);
    return RGB(static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c));
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD exStyle) {
    if (!rect)
        return FALSE;
    // Any size large enough for the frame gives the same insets.
    constexpr int probe = 1000;
    const user::NonClientLayout layout =
        user::computeNonClientLayout(style, exStyle, {probe, probe}, user::IconPresence::None);
    rect->left -= layout.client.left;
    rect->top -= layout.client.top;
    rect->right += probe - layout.client.right;
    rect->bottom += probe - layout.client.bottom;
    return TRUE;
}
