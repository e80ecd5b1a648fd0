// Draws the default application icon procedurally, so every size (the 16 px
// caption icon, the window-manager icons, the installed PNGs) comes from one
// drawing and stays crisp.
#include "platform/gfx/app_icon.h"

#include <algorithm>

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

void fill(Icon& icon, int left, int top, int right, int bottom, std::uint32_t color) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, icon.size);
    bottom = std::min(bottom, icon.size);
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            icon.argb[static_cast<std::size_t>(y) * icon.size + x] = color;
        }
    }
}

}  // namespace

Icon defaultApplicationIcon(int size) {
    size = std::max(size, 8);
    Icon icon{size, std::vector<std::uint32_t>(static_cast<std::size_t>(size) * size, 0)};

    // Proportions of the 16 px drawing, scaled by whole pixels.
    const int unit = std::max(1, size / 16);
    const int line = std::max(1, size / 32);
    const int left = unit;
    const int top = 2 * unit;
    const int right = size - 2 * unit;
    const int bottom = size - 3 * unit;
    const int titleHeight = 3 * unit;

    // Drop shadow, one unit down and right of the window.
    fill(icon, left + unit, top + unit, right + unit, bottom + unit, shadow);
    // Outline, then the title bar and the client area inside it.
    fill(icon, left, top, right, bottom, outline);
    fill(icon, left + line, top + line, right - line, top + line + titleHeight, titleBar);
    fill(icon, left + line, top + 2 * line + titleHeight, right - line, bottom - line, client);
    // A caption button at the right end of the title bar.
    const int buttonSize = std::max(1, titleHeight - 2 * line);
    fill(icon, right - 2 * line - buttonSize, top + 2 * line, right - 2 * line,
         top + 2 * line + buttonSize, titleButton);
    return icon;
}

}  // namespace gfx
