// Iconic title bars: when a window shows as one, where it goes, its layout.
#include "platform/user/iconic_bars.h"

#include <algorithm>
#include <vector>

#include "platform/base/styles.h"
#include "platform/user/monitors.h"
#include "platform/user/screen_mirror.h"
#include "platform/user/window_pos.h"
#include "platform/user/window_table.h"

namespace user {

bool showsIconicBar(const Window& w) {
    return !w.parent && (w.style & WS_MINIMIZE) && !screen().managesMinimized();
}

gfx::Rect iconicBarPlace(const Window& w) {
    const gfx::Rect work = monitorForRect(w.restoreRect()).workArea;
    std::vector<gfx::Rect> taken;
    for (HWND h : topLevelOrder()) {
        const Window* other = findWindow(h);
        if (other && other != &w && other->visibleStyle() && showsIconicBar(*other))
            taken.push_back(other->rect);
    }
    const int perRow = std::max(1, work.width() / iconicBarSize.width);
    // Each bar taken rules out at most four places, so a free one is found.
    for (int place = 0;; ++place) {
        const gfx::Rect candidate =
            gfx::Rect::fromSize({work.left + place % perRow * iconicBarSize.width,
                                 work.bottom - (place / perRow + 1) * iconicBarSize.height},
                                iconicBarSize);
        if (std::none_of(taken.begin(), taken.end(),
                         [&](const gfx::Rect& r) { return r.intersects(candidate); }))
            return candidate;
    }
}

void keepIconicBarsInWorkAreas() {
    // In the order of their rows, from the bottom and from the left, so that
    // the bars keep their order as they move.
    std::vector<HWND> bars;
    for (HWND h : topLevelOrder()) {
        const Window* w = findWindow(h);
        if (w && w->visibleStyle() && showsIconicBar(*w))
            bars.push_back(h);
    }
    std::sort(bars.begin(), bars.end(), [](HWND a, HWND b) {
        const gfx::Rect& ra = findWindow(a)->rect;
        const gfx::Rect& rb = findWindow(b)->rect;
        return ra.top != rb.top ? ra.top > rb.top : ra.left < rb.left;
    });
    for (HWND h : bars) {
        Window* w = findWindow(h);
        if (!w)
            continue;  // closed by what a move before it sent
        const gfx::Rect work = monitorForRect(w->restoreRect()).workArea;
        if (work.intersected(w->rect) != w->rect)
            setWindowRect(*w, iconicBarPlace(*w), SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

NonClientLayout iconicBarLayout(const Window& w, IconPresence icon) {
    const DWORD style = (w.style & ~(WS_THICKFRAME | WS_MAXIMIZEBOX)) | WS_MINIMIZEBOX;
    NonClientLayout layout =
        computeNonClientLayout(style, w.exStyle & ~WS_EX_CLIENTEDGE, w.rect.size(), icon);
    layout.minimizeBox = layout.maximizeBox;
    layout.maximizeBox = {};
    return layout;
}

}  // namespace user
