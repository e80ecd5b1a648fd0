// The one place where window-system coordinates become X coordinates and
// back: X pixels are window-system units times an integer HiDPI scale, chosen
// from the Xft.dpi resource the way desktops publish their resolution.
#pragma once

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "platform/gfx/geometry.h"

namespace display::x11 {

class Connection;

// The value of Xft.dpi in an X resource database string (the root window's
// RESOURCE_MANAGER property: "name:\tvalue" lines); nothing when it is absent
// or not a positive number. A later line wins, as when xrdb merges.
inline std::optional<double> xftDpi(std::string_view resources) {
    constexpr std::string_view name = "Xft.dpi";
    constexpr std::string_view blanks = " \t";
    std::optional<double> dpi;
    while (!resources.empty()) {
        const std::size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
        line.remove_prefix(std::min(line.size(), line.find_first_not_of(blanks)));
        if (!line.starts_with(name))
            continue;
        line.remove_prefix(name.size());
        line.remove_prefix(std::min(line.size(), line.find_first_not_of(blanks)));
        if (!line.starts_with(':'))
            continue;
        line.remove_prefix(1);
        line.remove_prefix(std::min(line.size(), line.find_first_not_of(blanks)));
        double value = 0;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        const std::string_view tail = line.substr(static_cast<std::size_t>(rest - line.data()));
        if (error == std::errc{} && value > 0 &&
            tail.find_first_not_of(" \t\r") == std::string_view::npos)
            dpi = value;
    }
    return dpi;
}

// 1 below 144 dpi, 2 up to 239, 3 from 240.
inline int scaleForDpi(std::optional<double> dpi) {
    if (!dpi || *dpi < 144)
        return 1;
    return *dpi < 240 ? 2 : 3;
}

// Window-system units to X pixels and back, at one integer factor.
class Scale {
  public:
    explicit Scale(int factor = 1) : m_factor(factor < 1 ? 1 : factor) {}
    int factor() const { return m_factor; }

    int toNative(int units) const { return units * m_factor; }
    gfx::Point toNative(gfx::Point p) const { return {toNative(p.x), toNative(p.y)}; }
    gfx::Rect toNative(const gfx::Rect& r) const {
        return {toNative(r.left), toNative(r.top), toNative(r.right), toNative(r.bottom)};
    }

    // Positions round down (towards minus infinity, so a pixel left of the
    // origin stays left of it).
    int fromNative(int pixels) const { return floorDivide(pixels); }
    gfx::Point fromNative(gfx::Point p) const { return {fromNative(p.x), fromNative(p.y)}; }
    // A geometry (a window, a monitor, a work area): its origin rounds down
    // and its size divides, rounding down, so what we told X comes back as it was.
    gfx::Rect fromNative(const gfx::Rect& r) const {
        return gfx::Rect::fromSize(fromNative(r.origin()),
                                   {r.width() / m_factor, r.height() / m_factor});
    }
    // An area to paint again: every unit it touches.
    gfx::Rect fromNativeOutwards(const gfx::Rect& r) const {
        return {floorDivide(r.left), floorDivide(r.top), ceilDivide(r.right), ceilDivide(r.bottom)};
    }

  private:
    int floorDivide(int v) const {
        return v >= 0 ? v / m_factor : -((-v + m_factor - 1) / m_factor);
    }
    int ceilDivide(int v) const { return -floorDivide(-v); }

    int m_factor;
};

// The scale of the server's resources (Xft.dpi on the root window); a round trip.
Scale readScale(const Connection& connection);

}  // namespace display::x11
