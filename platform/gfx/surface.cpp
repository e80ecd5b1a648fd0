// Surface allocation and copying.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/gfx/surface.h"

namespace gfx {

Surface::Surface(int width, int height, Color color) {
    reset(width, height);
    fill(color);
}

Surface::Surface(const Surface& other) {
    *this = other;
}

Surface& Surface::operator=(const Surface& other) {
    if (this != &other) {
        reset(other.m_width, other.m_height);
        std::copy_n(other.data(), static_cast<std::size_t>(m_width) * m_height, data());
    }
    return *this;
}

Surface::Surface(Surface&& other) noexcept {
    *this = std::move(other);
}

Surface& Surface::operator=(Surface&& other) noexcept {
    if (this == &other)
        return *this;
    m_width = std::exchange(other.m_width, 0);
    m_height = std::exchange(other.m_height, 0);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_pixels = std::move(other.m_pixels);
    return *this;
}

void Surface::reset(int width, int height) {
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    // The allocation is never given back, so a reused scratch surface settles
    // at its largest size.
    const std::size_t count = static_cast<std::size_t>(m_width) * m_height;
    if (count > m_capacity) {
        m_pixels.reset(new Color[count]);
        m_capacity = count;
    }
}

void Surface::fill(const Rect& area, Color color) {
    const Rect in = area.intersected(bounds());
    if (in.isEmpty())
        return;
    const auto width = static_cast<std::size_t>(in.width());
    const auto rowOf = [&](int y) {
        return data() + static_cast<std::size_t>(y) * stride() + in.left;
    };
    // Narrow rows are filled directly. A wide one is filled by copying the
    // pixels already filled onto the rest, doubling each time, and the rows
    // below are copies of it: as fast as a loop in a plain build, and a few
    // steps per row instead of one per pixel in builds that instrument every
    // step of a loop.
    constexpr std::size_t narrow = 16;
    if (width <= narrow) {
        for (int y = in.top; y < in.bottom; ++y)
            std::fill_n(rowOf(y), width, color);
        return;
    }
    Color* first = rowOf(in.top);
    first[0] = color;
    for (std::size_t filled = 1; filled < width; filled *= 2)
        std::memcpy(first + filled, first, std::min(filled, width - filled) * sizeof(Color));
    for (int y = in.top + 1; y < in.bottom; ++y)
        std::memcpy(rowOf(y), first, width * sizeof(Color));
}

void Surface::blit(const Surface& source, const Rect& from, Point to) {
    // Clip the source rectangle to the source, then its image to this surface.
    Rect src = from.intersected(source.bounds());
    if (src.isEmpty())
        return;
    const int dx = to.x - from.left;
    const int dy = to.y - from.top;
    const Rect dst = src.translated(dx, dy).intersected(bounds());
    if (dst.isEmpty())
        return;
    src = dst.translated(-dx, -dy);
    // Rows are copied in an order that survives overlap when source is this;
    // memmove handles overlap within a row.
    const bool bottomUp = &source == this && dy > 0;
    for (int i = 0; i < dst.height(); ++i) {
        const int row = bottomUp ? dst.height() - 1 - i : i;
        const Color* in =
            source.data() + static_cast<std::size_t>(src.top + row) * source.stride() + src.left;
        Color* out = data() + static_cast<std::size_t>(dst.top + row) * stride() + dst.left;
        std::memmove(out, in, static_cast<std::size_t>(dst.width()) * sizeof(Color));
    }
}

}  // namespace gfx
