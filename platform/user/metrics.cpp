// GetSystemMetrics and GetSysColor: the metrics and colours of the tables in
// metrics.h, and the screen's.
#include "platform/user/metrics.h"

#include <algorithm>

#include "platform/user/monitors.h"
#include "platform/user/screen_mirror.h"
#include "platform/user/window.h"
#include "platform/user/window_system.h"

namespace {

// The longest side of a window in device pixels, whatever the monitors the
// screen reports: a surface of it holds 256 MiB.
constexpr int maxSurfaceSide = 8192;

}  // namespace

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
            return index == SM_CXMAXIMIZED ? w.width() + 2 * user::metric(SM_CXFRAME)
                                           : w.height() + 2 * user::metric(SM_CYFRAME);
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
            // plus a sizing frame on each side, and never beyond the longest
            // side a surface may have.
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
                    return std::min(all.width() + 2 * user::metric(SM_CXFRAME),
                                    maxSurfaceSide / user::screen().scale());
                default:
                    return std::min(all.height() + 2 * user::metric(SM_CYFRAME),
                                    maxSurfaceSide / user::screen().scale());
            }
        }
        case SM_CMONITORS:
            return user::WindowSystem::current() ? static_cast<int>(user::monitorList().size()) : 0;
        default:
            return user::metric(index);
    }
}

COLORREF GetSysColor(int index) {
    const gfx::Color c = user::sysColor(index);
    return RGB(static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c));
}
