// The one place where window-system coordinates become X coordinates and
// back. They are 1:1 today; a HiDPI scale goes into these two functions.
#pragma once

#include "platform/gfx/geometry.h"

namespace display::x11 {

inline int toNative(int logical) {
    return logical;
}
inline int fromNative(int native) {
    return native;
}

inline gfx::Point toNative(gfx::Point p) {
    return {toNative(p.x), toNative(p.y)};
}
inline gfx::Point fromNative(gfx::Point p) {
    return {fromNative(p.x), fromNative(p.y)};
}
inline gfx::Rect toNative(const gfx::Rect& r) {
    return {toNative(r.left), toNative(r.top), toNative(r.right), toNative(r.bottom)};
}
inline gfx::Rect fromNative(const gfx::Rect& r) {
    return {fromNative(r.left), fromNative(r.top), fromNative(r.right), fromNative(r.bottom)};
}

}  // namespace display::x11
