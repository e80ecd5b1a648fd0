// The default application icon: the generic program window shown for an
// application that has no icon of its own, drawn at any square size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

struct Icon {
    int size = 0;                     // width and height in pixels
    std::vector<std::uint32_t> argb;  // 0xAARRGGBB, rows top to bottom; alpha 0 or 0xFF
    std::uint32_t pixel(int x, int y) const { return argb[static_cast<std::size_t>(y) * size + x]; }
};

// One filled rectangle of the icon's drawing, in pixels of its size; the
// right and bottom edges are exclusive.
struct IconShape {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    std::uint32_t argb = 0;
};

// The icon at `size` (>= 8) as rectangles painted in order over a transparent
// square: both the pixels and the scalable picture are made from this list.
std::vector<IconShape> defaultApplicationIconShapes(int size);

// A small window in the classic style: a dark outline, a navy title bar, a
// white client area and a grey shadow on its lower right. `size` >= 8.
Icon defaultApplicationIcon(int size);

// The drawing at `size` as an SVG document of whole-pixel rectangles: scaled
// by a viewer it is the same picture at any size, and at `size` itself it has
// exactly the pixels of defaultApplicationIcon(size).
std::string defaultApplicationIconSvg(int size);

// Writes `icon` as an RGBA PNG. Returns false, with `error` set, on failure.
bool writeIconPng(const std::string& path, const Icon& icon, std::string* error = nullptr);

}  // namespace gfx
