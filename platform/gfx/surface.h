// A block of 32-bit pixels (0x00RRGGBB, the top byte unused) that painting
// writes to and the screen presents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/gfx/geometry.h"

namespace gfx {

using Color = std::uint32_t;  // 0x00RRGGBB

constexpr Color rgb(unsigned r, unsigned g, unsigned b) {
    return (r << 16) | (g << 8) | b;
}

class Surface {
  public:
    Surface() = default;
    Surface(int width, int height, Color color = 0);
    Surface(const Surface& other);
    Surface& operator=(const Surface& other);
    Surface(Surface&& other) noexcept;
    Surface& operator=(Surface&& other) noexcept;

    int width() const { return m_width; }
    int height() const { return m_height; }
    Size size() const { return {m_width, m_height}; }
    Rect bounds() const { return {0, 0, m_width, m_height}; }
    // Pixels per row; rows are contiguous.
    int stride() const { return m_width; }

    Color* data() { return m_pixels.get(); }
    const Color* data() const { return m_pixels.get(); }
    Color pixel(int x, int y) const { return m_pixels[static_cast<size_t>(y) * m_width + x]; }
    void setPixel(int x, int y, Color c) { m_pixels[static_cast<size_t>(y) * m_width + x] = c; }

    // Resizes without keeping the contents; keeps the allocation when it is
    // large enough, so a scratch surface reused for painting does not churn.
    void reset(int width, int height);
    // Sets every pixel to `color`, or those of `area` (clipped to the surface).
    void fill(Color color) { fill(bounds(), color); }
    void fill(const Rect& area, Color color);
    // Copies `source` rectangle `from` to `to` in this surface, clipped to both.
    void blit(const Surface& source, const Rect& from, Point to);

  private:
    int m_width = 0;
    int m_height = 0;
    // Pixels a surface makes are left uninitialised: a surface is filled or
    // painted before it is read, so growing one writes no pixel twice. A
    // plain array rather than a vector with an allocator that skips the
    // initialisation: the vector would still walk every pixel to construct
    // and destroy it, and in checked builds that walk stays.
    std::size_t m_capacity = 0;
    std::unique_ptr<Color[]> m_pixels;
};

}  // namespace gfx
