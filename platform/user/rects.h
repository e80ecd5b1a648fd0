// RECT, the classic rectangle of the API, and the renderer's gfx::Rect.
#pragma once

#include "platform/gfx/geometry.h"
#include "platform/user/types.h"

namespace user {

inline gfx::Rect toRect(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

inline RECT toRECT(const gfx::Rect& r) {
    return RECT{r.left, r.top, r.right, r.bottom};
}

}  // namespace user
