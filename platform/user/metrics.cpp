// System metrics and colours, defined once, and the monitors of the screen.
#include <algorithm>
#include <climits>

#include "platform/user/drawing.h"
#include "platform/user/window.h"
#include "platform/user/window_system_impl.h"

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

const display::Monitor& fallbackMonitor() {
    static const display::Monitor monitor{{0, 0, 1024, 768}, {0, 0, 1024, 768}, true};
    return monitor;
}

const display::Monitor& primaryMonitor() {
    const std::vector<display::Monitor>& list = monitorList();
    for (const display::Monitor& m : list) {
        if (m.primary)
            return m;
    }
    return list.front();
}

HMONITOR monitorHandle(const display::Monitor& m) {
    const std::vector<display::Monitor>& list = monitorList();
    const auto index = static_cast<std::uintptr_t>(&m - list.data());
    return reinterpret_cast<HMONITOR>(index + 1);
}

long long distanceSquared(const gfx::Rect& r, gfx::Point p) {
    const long long dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
    const long long dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

// The monitor sharing most area with `rect`; when none does, by `flags`.
HMONITOR monitorFor(const gfx::Rect& rect, DWORD flags) {
    if (!currentImpl())
        return nullptr;
    const std::vector<display::Monitor>& list = monitorList();
    const display::Monitor* best = nullptr;
    long long bestArea = 0;
    for (const display::Monitor& m : list) {
        const gfx::Rect overlap = m.bounds.intersected(rect);
        const long long area = static_cast<long long>(overlap.width()) * overlap.height();
        if (area > bestArea) {
            bestArea = area;
            best = &m;
        }
    }
    if (!best && rect.isEmpty()) {
        for (const display::Monitor& m : list) {
            if (m.bounds.contains(rect.origin()))
                best = &m;
        }
    }
    if (best)
        return monitorHandle(*best);
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return monitorHandle(primaryMonitor());
    if (flags == MONITOR_DEFAULTTONEAREST) {
        const gfx::Point centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        const display::Monitor* nearest = &list.front();
        long long nearestDistance = LLONG_MAX;
        for (const display::Monitor& m : list) {
            const long long d = distanceSquared(m.bounds, centre);
            if (d < nearestDistance) {
                nearestDistance = d;
                nearest = &m;
            }
        }
        return monitorHandle(*nearest);
    }
    return nullptr;
}

}  // namespace

const std::vector<display::Monitor>& monitorList() {
    // Asked each time, so a changed work area counts at once; kept while equal
    // so references into the list stay valid.
    WindowSystem::Impl& sys = *currentImpl();
    std::vector<display::Monitor> fresh = sys.screen->monitors();
    if (fresh.empty())
        fresh.push_back(fallbackMonitor());
    if (fresh != sys.monitors)
        sys.monitors = std::move(fresh);
    return sys.monitors;
}

const display::Monitor& monitorForRect(const gfx::Rect& rect) {
    HMONITOR m = monitorFor(rect, MONITOR_DEFAULTTONEAREST);
    return monitorList()[reinterpret_cast<std::uintptr_t>(m) - 1];
}

gfx::Rect toRect(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

RECT toRECT(const gfx::Rect& r) {
    return RECT{r.left, r.top, r.right, r.bottom};
}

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
            if (!user::currentImpl())
                return 0;
            const gfx::Rect b = user::primaryMonitor().bounds;
            return index == SM_CXSCREEN ? b.width() : b.height();
        }
        case SM_CXMAXIMIZED:
        case SM_CYMAXIMIZED: {
            if (!user::currentImpl())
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
            if (!user::currentImpl())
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
            return user::currentImpl() ? static_cast<int>(user::monitorList().size()) : 0;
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

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r;
    if (!GetWindowRect(hwnd, &r))
        return flags == MONITOR_DEFAULTTONULL ? nullptr : user::monitorFor({}, flags);
    return user::monitorFor(user::toRect(r), flags);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    return user::monitorFor({point.x, point.y, point.x + 1, point.y + 1}, flags);
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    if (!rect)
        return nullptr;
    return user::monitorFor(user::toRect(*rect), flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
    if (!user::currentImpl() || !info)
        return FALSE;
    const auto index = reinterpret_cast<std::uintptr_t>(monitor);
    const std::vector<display::Monitor>& list = user::monitorList();
    if (index == 0 || index > list.size())
        return FALSE;
    const display::Monitor& m = list[index - 1];
    info->rcMonitor = user::toRECT(m.bounds);
    info->rcWork = user::toRECT(m.workArea);
    info->dwFlags = &m == &user::primaryMonitor() ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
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

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
    if (!rect)
        return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL OffsetRect(RECT* rect, int dx, int dy) {
    if (!rect)
        return FALSE;
    *rect = RECT{rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy};
    return TRUE;
}

BOOL InflateRect(RECT* rect, int dx, int dy) {
    if (!rect)
        return FALSE;
    *rect = RECT{rect->left - dx, rect->top - dy, rect->right + dx, rect->bottom + dy};
    return TRUE;
}

BOOL PtInRect(const RECT* rect, POINT point) {
    return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
           point.y < rect->bottom;
}

BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b)
        return FALSE;
    const gfx::Rect r = user::toRect(*a).intersected(user::toRect(*b));
    *out = user::toRECT(r);
    return r.isEmpty() ? FALSE : TRUE;
}

BOOL IsRectEmpty(const RECT* rect) {
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
           a->bottom == b->bottom;
}
