// A block of 32-bit pixels (0x00RRGGBB, the top byte unused) that painting
// writes to and the screen presents.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/gfx/geometry.h"

namespace gfx {

using Color = std::uint32_t;  // 0x00RRGGBB

// Leaves pixels it makes uninitialised: a surface is filled or painted
// before it is read, so growing one writes no pixel twice.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

constexpr Color rgb(unsigned r, unsigned g, unsigned b) {
    return (r << 16) | (g << 8) | b;
}

class Surface {
  public:
    Surface() = default;
    Surface(int width, int height, Color fill = 0);

    int width() const { return m_width; }
    int height() const { return m_height; }
    Size size() const { return {m_width, m_height}; }
    Rect bounds() const { return {0, 0, m_width, m_height}; }
    // Pixels per row; rows are contiguous.
    int stride() const { return m_width; }

    Color* data() { return m_pixels.data(); }
    const Color* data() const { return m_pixels.data(); }
    Color pixel(int x, int y) const { return m_pixels[static_cast<size_t>(y) * m_width + x]; }
    void setPixel(int x, int y, Color c) { m_pixels[static_cast<size_t>(y) * m_width + x] = c; }

    // Resizes without keeping the contents; keeps the allocation when it is
    // large enough, so a scratch surface reused for painting does not churn.
    void reset(int width, int height);
    // Copies `source` rectangle `from` to `to` in this surface, clipped to both.
    void blit(const Surface& source, const Rect& from, Point to);

  private:
    int m_width = 0;
    int m_height = 0;
    std::vector<Color, UninitialisedAllocator<Color>> m_pixels;
};

}  // namespace gfx
