// The program's windows as X tools see them: the contract geometry of the
// frame and a dialog, the colours of their captions, where their buttons and
// caption boxes lie from each window's outer rectangle, and their stacking.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"
#include "tests/support/x11/observer.h"

namespace x11test {

// Window sizes of the look: the frame's outer rectangle and a dialog's.
inline const gfx::Rect frameRect = gfx::Rect::fromSize({25, 25}, {385, 175});
inline constexpr gfx::Size dialogSize{285, 170};
inline constexpr gfx::Color activeCaption = 0x000080;
inline constexpr gfx::Color inactiveCaption = 0x808080;
// The sizing border around a frame, which a maximised frame keeps outside
// the work area.
inline constexpr int frameBorder = 4;

inline gfx::Point center(const gfx::Rect& r) {
    return {r.left + r.width() / 2, r.top + r.height() / 2};
}

// Where things are inside a window, from its outer rectangle.
inline gfx::Point modalButton(const gfx::Rect& frame) {
    return {frame.left + 85, frame.top + 60};
}
inline gfx::Point modelessButton(const gfx::Rect& frame) {
    return {frame.left + 85, frame.top + 118};
}
inline gfx::Point frameCloseBox(const gfx::Rect& frame) {
    return {frame.right - 13, frame.top + 13};
}
inline gfx::Point maximizeBox(const gfx::Rect& frame) {
    return {frame.right - 32, frame.top + 13};
}
inline gfx::Point minimizeBox(const gfx::Rect& frame) {
    return {frame.right - 48, frame.top + 13};
}
inline gfx::Point dialogCloseBox(const gfx::Rect& dialog) {
    return {dialog.right - 13, dialog.top + 12};
}
inline gfx::Point dialogOk(const gfx::Rect& dialog) {
    return {dialog.left + 233, dialog.top + 43};
}
inline gfx::Point caption(const gfx::Rect& window) {
    return {window.left + 120, window.top + 12};
}

// Whether `upper` lies above `lower` in the server's stacking of the windows
// holding them, and in the window manager's list where it keeps one.
inline bool isAbove(Observer& observer, xcb_window_t upper, xcb_window_t lower) {
    std::vector<std::uint32_t> managed =
        observer.cardinals(observer.root(), "_NET_CLIENT_LIST_STACKING");
    auto upperAt = std::find(managed.begin(), managed.end(), upper);
    auto lowerAt = std::find(managed.begin(), managed.end(), lower);
    if (!managed.empty() &&
        (upperAt == managed.end() || lowerAt == managed.end() || upperAt < lowerAt))
        return false;
    std::vector<xcb_window_t> real = observer.stacking();
    auto upperTop = std::find(real.begin(), real.end(), observer.topLevelOf(upper));
    auto lowerTop = std::find(real.begin(), real.end(), observer.topLevelOf(lower));
    return upperTop != real.end() && lowerTop != real.end() && upperTop > lowerTop;
}

}  // namespace x11test
