// Region algebra. Every operation leaves the rectangles in one canonical form
// (horizontal bands top to bottom, spans left to right, touching spans merged,
// equal neighbouring bands joined), so two regions covering the same pixels
// compare equal.
#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "platform/gfx/geometry.h"

namespace gfx {

namespace {

using Span = std::pair<int, int>;  // [left, right)

// Appends to `spans` the sorted, merged spans of `rects` that cover the
// whole band [top, bottom).
void spansOfBand(const std::vector<Rect>& rects, int top, int bottom, std::vector<Span>& spans) {
    spans.clear();
    for (const Rect& r : rects) {
        // A rectangle covering only part of the band is left out. canonical() cuts bands at every
        // top and bottom edge, so there a rectangle spans a band wholly or not at all.
        if (r.top <= top && r.bottom >= bottom)
            spans.emplace_back(r.left, r.right);
    }
    std::sort(spans.begin(), spans.end());
    std::size_t merged = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        // Using <= joins touching spans as well as overlapping ones, and max keeps a nested span
        // from shortening its host: [0, 10), [2, 5), [10, 12) become [0, 12).
        if (merged > 0 && spans[i].first <= spans[merged - 1].second)
            spans[merged - 1].second = std::max(spans[merged - 1].second, spans[i].second);
        else
            spans[merged++] = spans[i];
    }
    spans.resize(merged);
}

// Rebuilds `rects` (non-empty, possibly overlapping) in canonical form.
std::vector<Rect> canonical(const std::vector<Rect>& rects) {
    // A lone rectangle is returned unchecked, so callers must drop empty ones first. An empty
    // list, which subtract and intersect pass when no pixel is left, stays empty.
    if (rects.size() <= 1)
        return rects;
    std::vector<int> edges;
    edges.reserve(rects.size() * 2);
    for (const Rect& r : rects) {
        edges.push_back(r.top);
        edges.push_back(r.bottom);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    std::vector<Rect> result;
    // Two buffers swapped band by band, so a band allocates nothing.
    std::vector<Span> spans;
    std::vector<Span> previousSpans;
    spans.reserve(rects.size());
    previousSpans.reserve(rects.size());
    size_t previousBandStart = 0;
    int previousBottom = 0;
    // Each pair of neighbouring edges is one band. {0, 0, 10, 10} with {5, 5, 15, 15} has edges 0,
    // 5, 10, 15 and gives spans [0, 10), [0, 15) and [5, 15), one rectangle per band.
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        const int top = edges[i];
        const int bottom = edges[i + 1];
        spansOfBand(rects, top, bottom, spans);
        if (spans.empty())
            continue;
        // Equal spans are not enough: an empty band skipped in between leaves previousBottom above
        // top, and joining across it would fill the gap.
        if (!result.empty() && previousBottom == top && spans == previousSpans) {
            // The last band is stretched down instead of repeated. previousBandStart and
            // previousSpans stay put, so a third equal band extends the same rectangles.
            for (size_t k = previousBandStart; k < result.size(); ++k)
                result[k].bottom = bottom;
        } else {
            previousBandStart = result.size();
            for (const Span& s : spans)
                result.push_back({s.first, top, s.second, bottom});
            // The old contents that land in spans are cleared by the next spansOfBand call.
            std::swap(spans, previousSpans);
        }
        previousBottom = bottom;
    }
    return result;
}

}  // namespace

// An empty region yields the default empty Rect, since united() ignores an empty operand.
Rect Region::bounds() const {
    Rect r;
    for (const Rect& part : m_rects)
        r = r.united(part);
    return r;
}

bool Region::contains(Point p) const {
    return std::any_of(m_rects.begin(), m_rects.end(),
                       [p](const Rect& r) { return r.contains(p); });
}

void Region::unite(const Rect& r) {
    if (r.isEmpty())
        return;
    if (m_rects.empty() || r.holds(bounds())) {
        m_rects.assign(1, r);
        return;
    }
    // This finds r only inside a single rectangle. If several cover it together, the rebuild below
    // arrives at the same list again.
    if (std::any_of(m_rects.begin(), m_rects.end(),
                    [&r](const Rect& part) { return part.holds(r); }))
        return;
    m_rects.push_back(r);
    m_rects = canonical(m_rects);
}

void Region::unite(const Region& other) {
    if (other.isEmpty())
        return;
    m_rects.insert(m_rects.end(), other.m_rects.begin(), other.m_rects.end());
    m_rects = canonical(m_rects);
}

void Region::unite(std::span<const Rect> rects) {
    const std::size_t before = m_rects.size();
    for (const Rect& r : rects) {
        if (!r.isEmpty())
            m_rects.push_back(r);
    }
    if (m_rects.size() != before)
        m_rects = canonical(m_rects);
}

void Region::subtract(const Rect& r) {
    // An empty region also returns here, because nothing intersects its empty bounds.
    if (r.isEmpty() || !r.intersects(bounds()))
        return;
    std::vector<Rect> pieces;
    for (const Rect& part : m_rects) {
        const Rect cut = part.intersected(r);
        if (cut.isEmpty()) {
            pieces.push_back(part);
            continue;
        }
        // Up to four pieces of `part` survive around `cut`.
        const Rect above{part.left, part.top, part.right, cut.top};
        const Rect below{part.left, cut.bottom, part.right, part.bottom};
        // The side pieces keep to the rows of cut, so no two pieces overlap. Taking {3, 3, 6, 6}
        // from {0, 0, 10, 10} leaves {0, 0, 10, 3}, {0, 6, 10, 10}, {0, 3, 3, 6} and {6, 3, 10,
        // 6}.
        const Rect leftOf{part.left, cut.top, cut.left, cut.bottom};
        const Rect rightOf{cut.right, cut.top, part.right, cut.bottom};
        for (const Rect& piece : {above, below, leftOf, rightOf}) {
            if (!piece.isEmpty())
                pieces.push_back(piece);
        }
    }
    m_rects = canonical(pieces);
}

void Region::subtract(const Region& other) {
    for (const Rect& r : other.m_rects)
        subtract(r);
}

void Region::intersect(const Region& other) {
    if (other.m_rects.size() == 1) {
        intersect(other.m_rects.front());
        return;
    }
    std::vector<Rect> pieces;
    for (const Rect& part : m_rects) {
        // Every pair is cut, so an empty other leaves no pieces and empties this region.
        for (const Rect& r : other.m_rects) {
            const Rect cut = part.intersected(r);
            if (!cut.isEmpty())
                pieces.push_back(cut);
        }
    }
    m_rects = canonical(pieces);
}

void Region::intersect(const Rect& r) {
    if (r.holds(bounds()))
        return;
    std::vector<Rect> pieces;
    for (const Rect& part : m_rects) {
        const Rect cut = part.intersected(r);
        if (!cut.isEmpty())
            pieces.push_back(cut);
    }
    m_rects = canonical(pieces);
}

// Moving every rectangle by the same offset keeps band order and merging intact, so no rebuild is
// needed.
void Region::translate(int dx, int dy) {
    for (Rect& part : m_rects)
        part = part.translated(dx, dy);
}

}  // namespace gfx
