// Surface allocation and copying.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/gfx/surface.h"

namespace gfx {

Surface::Surface(int width, int height, Color fill)
    : m_width(std::max(width, 0)),
      m_height(std::max(height, 0)),
      m_pixels(static_cast<std::size_t>(m_width) * m_height, fill) {}

void Surface::reset(int width, int height) {
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    // resize() never gives capacity back, so a reused scratch surface settles
    // at its largest size.
    m_pixels.resize(static_cast<std::size_t>(m_width) * m_height);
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
