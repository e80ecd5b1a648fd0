// Integer geometry shared by the renderer, the screen interface and the window
// system: points, sizes, half-open rectangles and regions made of rectangles.
#pragma once

#include <algorithm>
#include <span>
#include <vector>

namespace gfx {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle covering [left, right) x [top, bottom), like the classic RECT.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static Rect fromSize(Point origin, Size size) {
        return {origin.x, origin.y, origin.x + size.width, origin.y + size.height};
    }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    Size size() const { return {width(), height()}; }
    Point origin() const { return {left, top}; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool contains(Point p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // Every pixel of `o` is in this rectangle (an empty one always is).
    bool holds(const Rect& o) const {
        return o.isEmpty() ||
               (o.left >= left && o.right <= right && o.top >= top && o.bottom <= bottom);
    }
    Rect translated(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    Rect inflated(int dx, int dy) const { return {left - dx, top - dy, right + dx, bottom + dy}; }
    Rect intersected(const Rect& o) const {
        Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
               std::min(bottom, o.bottom)};
        return r.isEmpty() ? Rect{} : r;
    }
    bool intersects(const Rect& o) const { return !intersected(o).isEmpty(); }
    // The smallest rectangle holding both; an empty operand is ignored.
    Rect united(const Rect& o) const {
        if (isEmpty())
            return o;
        if (o.isEmpty())
            return *this;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                std::max(bottom, o.bottom)};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A set of pixels held as non-overlapping rectangles. Small on purpose: the
// window system's update and clip regions hold a handful of rectangles.
// The rectangles are kept in one canonical banded order, so regions covering
// the same pixels compare equal.
class Region {
  public:
    Region() = default;
    explicit Region(const Rect& r) {
        if (!r.isEmpty())
            m_rects.push_back(r);
    }

    const std::vector<Rect>& rects() const { return m_rects; }
    bool isEmpty() const { return m_rects.empty(); }
    Rect bounds() const;
    bool contains(Point p) const;

    void unite(const Rect& r);
    void unite(const Region& other);
    // Adds many rectangles at once, cheaper than one at a time.
    void unite(std::span<const Rect> rects);
    void subtract(const Rect& r);
    void subtract(const Region& other);
    void intersect(const Rect& r);
    void intersect(const Region& other);
    void translate(int dx, int dy);
    void clear() { m_rects.clear(); }

    friend bool operator==(const Region&, const Region&) = default;

  private:
    std::vector<Rect> m_rects;
};

}  // namespace gfx
