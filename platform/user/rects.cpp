// The rectangle helpers of the API.
#include "platform/user/rects.h"
#include "platform/user/window.h"

using user::toRect;
using user::toRECT;

// Builds, moves, resizes, tests and compares a caller's RECT, keeping no state between calls. A
// null pointer yields FALSE, except in IsRectEmpty, which counts it as empty; right and bottom
// edges are exclusive.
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

// Negative amounts can cross the edges: left 0, right 10 with dx -6 gives 6 and 4, which
// IsRectEmpty reports as empty.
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
    // Computed before out is written, so out may alias a or b.
    const gfx::Rect r = toRect(*a).intersected(toRect(*b));
    *out = toRECT(r);
    return r.isEmpty() ? FALSE : TRUE;
}

BOOL IsRectEmpty(const RECT* rect) {
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
           a->bottom == b->bottom;
}
