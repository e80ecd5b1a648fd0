// Draws the default application icon procedurally, so every size (the 16 px
// caption icon, the window-manager icons, the installed PNGs and the scalable
// picture) comes from one drawing and stays crisp.
#include "platform/gfx/app_icon.h"

#include <algorithm>
#include <cstdio>

namespace gfx {
namespace {

constexpr std::uint32_t opaque(std::uint32_t rgb) {
    return 0xFF000000u | rgb;
}
constexpr std::uint32_t outline = opaque(0x000000);
constexpr std::uint32_t titleBar = opaque(0x000080);
constexpr std::uint32_t client = opaque(0xFFFFFF);
constexpr std::uint32_t shadow = opaque(0x808080);
constexpr std::uint32_t titleButton = opaque(0xC0C0C0);

}  // namespace

std::vector<IconShape> defaultApplicationIconShapes(int size) {
    size = std::max(size, 8);
    // Proportions of the 16 px drawing, scaled by whole pixels.
    const int unit = std::max(1, size / 16);
    const int line = std::max(1, size / 32);
    const int left = unit;
    const int top = 2 * unit;
    const int right = size - 2 * unit;
    const int bottom = size - 3 * unit;
    const int titleHeight = 3 * unit;
    const int buttonSize = std::max(1, titleHeight - 2 * line);
    return {
        // Drop shadow, one unit down and right of the window.
        {left + unit, top + unit, right + unit, bottom + unit, shadow},
        // Outline, then the title bar and the client area inside it.
        {left, top, right, bottom, outline},
        {left + line, top + line, right - line, top + line + titleHeight, titleBar},
        {left + line, top + 2 * line + titleHeight, right - line, bottom - line, client},
        // A caption button at the right end of the title bar.
        {right - 2 * line - buttonSize, top + 2 * line, right - 2 * line,
         top + 2 * line + buttonSize, titleButton},
    };
}

Icon defaultApplicationIcon(int size) {
    size = std::max(size, 8);
    Icon icon{size, std::vector<std::uint32_t>(static_cast<std::size_t>(size) * size, 0)};
    for (const IconShape& shape : defaultApplicationIconShapes(size)) {
        const int right = std::min(shape.right, size);
        const int bottom = std::min(shape.bottom, size);
        for (int y = std::max(shape.top, 0); y < bottom; ++y) {
            for (int x = std::max(shape.left, 0); x < right; ++x) {
                icon.argb[static_cast<std::size_t>(y) * size + x] = shape.argb;
            }
        }
    }
    return icon;
}

std::string defaultApplicationIconSvg(int size) {
    size = std::max(size, 8);
    char line[160];
    std::snprintf(line, sizeof line,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                  "viewBox=\"0 0 %d %d\" shape-rendering=\"crispEdges\">\n",
                  size, size, size, size);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += line;
    for (const IconShape& shape : defaultApplicationIconShapes(size)) {
        const int right = std::min(shape.right, size);
        const int bottom = std::min(shape.bottom, size);
        std::snprintf(line, sizeof line,
                      "  <rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#%06X\"/>\n",
                      shape.left, shape.top, right - shape.left, bottom - shape.top,
                      static_cast<unsigned>(shape.argb & 0xFFFFFFu));
        svg += line;
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace gfx
