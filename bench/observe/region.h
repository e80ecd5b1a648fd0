// Rectangles and small rectangle lists for the observer: enough arithmetic to
// split a damage rectangle among the windows stacked over it and to measure how
// much of a window has been painted.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace observe {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool empty() const { return width <= 0 || height <= 0; }
    int64_t area() const { return empty() ? 0 : int64_t{width} * height; }
    bool operator==(const Rect&) const = default;
};

inline Rect intersect(const Rect& a, const Rect& b) {
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.right(), b.right());
    const int bottom = std::min(a.bottom(), b.bottom());
    if (right <= left || bottom <= top) {
        return {};
    }
    return {left, top, right - left, bottom - top};
}

// A set of pixels kept as non-overlapping rectangles. The lists stay short
// (a window's paint arrives in a handful of rectangles), so the quadratic
// operations are cheaper than anything smarter.
class Region {
  public:
    Region() = default;
    explicit Region(const Rect& rect) {
        if (!rect.empty()) {
            m_rects.push_back(rect);
        }
    }

    const std::vector<Rect>& rects() const { return m_rects; }
    bool empty() const { return m_rects.empty(); }

    int64_t area() const {
        int64_t total = 0;
        for (const Rect& rect : m_rects) {
            total += rect.area();
        }
        return total;
    }

    void subtract(const Rect& cut) {
        if (cut.empty()) {
            return;
        }
        std::vector<Rect> kept;
        kept.reserve(m_rects.size() + 4);
        for (const Rect& rect : m_rects) {
            const Rect overlap = intersect(rect, cut);
            if (overlap.empty()) {
                kept.push_back(rect);
                continue;
            }
            // Up to four pieces: the bands above and below the cut, then the
            // parts left and right of it within the cut's rows.
            const Rect pieces[] = {
                {rect.x, rect.y, rect.width, overlap.y - rect.y},
                {rect.x, overlap.bottom(), rect.width, rect.bottom() - overlap.bottom()},
                {rect.x, overlap.y, overlap.x - rect.x, overlap.height},
                {overlap.right(), overlap.y, rect.right() - overlap.right(), overlap.height},
            };
            for (const Rect& piece : pieces) {
                if (!piece.empty()) {
                    kept.push_back(piece);
                }
            }
        }
        m_rects = std::move(kept);
    }

    void add(const Rect& rect) {
        if (rect.empty()) {
            return;
        }
        // Keep the rectangles disjoint: add only the parts not yet covered.
        Region fresh(rect);
        for (const Rect& existing : m_rects) {
            fresh.subtract(existing);
        }
        m_rects.insert(m_rects.end(), fresh.m_rects.begin(), fresh.m_rects.end());
    }

    Region intersected(const Rect& clip) const {
        Region result;
        for (const Rect& rect : m_rects) {
            const Rect part = intersect(rect, clip);
            if (!part.empty()) {
                result.m_rects.push_back(part);
            }
        }
        return result;
    }

  private:
    std::vector<Rect> m_rects;
};

}  // namespace observe
