// The monitors of the screen: the list as the screen gives it, the monitor
// of a rectangle or a point, and their handles.
#include "platform/user/monitors.h"

#include <climits>

#include "platform/user/rects.h"
#include "platform/user/screen_mirror.h"
#include "platform/user/window.h"
#include "platform/user/window_system.h"

namespace user {
namespace {

// Stands in when the screen reports no monitor, so the list has at least one entry and front() is
// valid.
const display::Monitor& fallbackMonitor() {
    static const display::Monitor monitor{{0, 0, 1024, 768}, {0, 0, 1024, 768}, true};
    return monitor;
}

// A handle is the position in the list plus 1, which keeps 0 for null: the second monitor is 2.
// `m` must be an element of the list itself, not a copy, because the position comes from its
// address.
HMONITOR monitorHandle(const display::Monitor& m) {
    const std::vector<display::Monitor>& list = monitorList();
    const auto index = static_cast<std::uintptr_t>(&m - list.data());
    return reinterpret_cast<HMONITOR>(index + 1);
}

// 0 inside the rectangle. Right and bottom are exclusive, hence the + 1: with right at 1024, x =
// 1024 is 1 away. The square suffices for comparing.
long long distanceSquared(const gfx::Rect& r, gfx::Point p) {
    const long long dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
    const long long dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

// The monitor sharing most area with `rect`; when none does, by `flags`.
HMONITOR monitorFor(const gfx::Rect& rect, DWORD flags) {
    if (!WindowSystem::current())
        return nullptr;
    const std::vector<display::Monitor>& list = monitorList();
    const display::Monitor* best = nullptr;
    // Starting at 0 with a strict comparison means mere touching doesn't count, and on equal areas
    // the earlier monitor wins.
    long long bestArea = 0;
    for (const display::Monitor& m : list) {
        const gfx::Rect overlap = m.bounds.intersected(rect);
        const long long area = static_cast<long long>(overlap.width()) * overlap.height();
        if (area > bestArea) {
            bestArea = area;
            best = &m;
        }
    }
    // An empty rectangle overlaps nothing, so its origin decides before the flags do.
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
        // Relies on monitorList never being empty.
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
    std::vector<display::Monitor>& list = monitors().list;
    std::vector<display::Monitor> fresh = screen().monitors();
    if (fresh.empty())
        fresh.push_back(fallbackMonitor());
    // A real change replaces the elements, so references to monitors should not be kept across it,
    // and an old handle then names whatever is at its position.
    if (fresh != list)
        list = std::move(fresh);
    return list;
}

const display::Monitor& primaryMonitor() {
    const std::vector<display::Monitor>& list = monitorList();
    for (const display::Monitor& m : list) {
        if (m.primary)
            return m;
    }
    // No monitor is marked primary: the first one serves.
    return list.front();
}

// Needs a current window system; the nearest-monitor flag then yields a handle of at least 1, and
// taking 1 off gives the index.
const display::Monitor& monitorForRect(const gfx::Rect& rect) {
    HMONITOR m = monitorFor(rect, MONITOR_DEFAULTTONEAREST);
    return monitorList()[reinterpret_cast<std::uintptr_t>(m) - 1];
}

}  // namespace user

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r;
    // Without a window rectangle the default rectangle is used, so the flags decide unless its
    // origin lies on a monitor.
    if (!GetWindowRect(hwnd, &r))
        return flags == MONITOR_DEFAULTTONULL ? nullptr : user::monitorFor({}, flags);
    return user::monitorFor(user::toRect(r), flags);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    // One pixel wide and high, so the monitor holding the point overlaps it with area 1.
    return user::monitorFor({point.x, point.y, point.x + 1, point.y + 1}, flags);
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    if (!rect)
        return nullptr;
    return user::monitorFor(user::toRect(*rect), flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
    if (!user::WindowSystem::current() || !info)
        return FALSE;
    const auto index = reinterpret_cast<std::uintptr_t>(monitor);
    const std::vector<display::Monitor>& list = user::monitorList();
    // Rejects null and positions past the end, such as a handle from a longer, earlier list.
    if (index == 0 || index > list.size())
        return FALSE;
    const display::Monitor& m = list[index - 1];
    info->rcMonitor = user::toRECT(m.bounds);
    info->rcWork = user::toRECT(m.workArea);
    // Comparing addresses works because primaryMonitor returns an element of this same list.
    info->dwFlags = &m == &user::primaryMonitor() ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}
