// Surface storage: fills that touch exactly their clipped area, deep copies,
// moves that leave nothing behind, and an allocation kept across resets.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/gfx/surface.h"

namespace {

using gfx::Color;
using gfx::Rect;
using gfx::Surface;

constexpr Color background = 0x123456;
constexpr Color ink = 0xABCDEF;

// The first pixel whose colour is not what `area` says, or "" when all match.
std::string firstWrongPixel(const Surface& s, const Rect& area) {
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            const Color expected = area.contains({x, y}) ? ink : background;
            if (s.pixel(x, y) != expected)
                return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    }
    return {};
}

TEST(Surface, FillTouchesExactlyTheClippedArea) {
    // Widths on either side of the point where rows stop being filled pixel
    // by pixel, odd sizes for the doubling copies, and areas that stick out.
    const struct {
        Rect area;
        Rect filled;
    } cases[] = {
        {{3, 2, 4, 9}, {3, 2, 4, 9}},          // one pixel wide
        {{1, 1, 17, 3}, {1, 1, 17, 3}},        // sixteen wide
        {{1, 1, 18, 3}, {1, 1, 18, 3}},        // seventeen wide
        {{2, 4, 39, 11}, {2, 4, 39, 11}},      // wide, not a power of two
        {{-5, -5, 50, 50}, {0, 0, 40, 12}},    // the whole surface and beyond
        {{35, 10, 60, 30}, {35, 10, 40, 12}},  // past the bottom-right corner
        {{10, 5, 10, 9}, {}},                  // empty
        {{45, 1, 60, 3}, {}},                  // outside
    };
    for (const auto& c : cases) {
        Surface s(40, 12, background);
        s.fill(c.area, ink);
        EXPECT_EQ(firstWrongPixel(s, c.filled), "") << "area " << c.area.left << "," << c.area.top
                                                    << "," << c.area.right << "," << c.area.bottom;
    }
}

TEST(Surface, ConstructorFillsEveryPixel) {
    const Surface s(37, 5, ink);
    EXPECT_EQ(firstWrongPixel(s, s.bounds()), "");
}

TEST(Surface, CopiesAreDeepAndMovesLeaveAnEmptySurface) {
    Surface original(20, 3, background);
    Surface copy = original;
    copy.fill({0, 0, 20, 1}, ink);
    EXPECT_EQ(firstWrongPixel(original, {}), "");
    EXPECT_EQ(firstWrongPixel(copy, {0, 0, 20, 1}), "");

    Surface assigned(5, 5, ink);
    assigned = copy;
    EXPECT_EQ(assigned.size(), copy.size());
    EXPECT_EQ(firstWrongPixel(assigned, {0, 0, 20, 1}), "");

    Surface moved = std::move(copy);
    EXPECT_EQ(firstWrongPixel(moved, {0, 0, 20, 1}), "");
    EXPECT_EQ(copy.size(), (gfx::Size{0, 0}));  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(copy.data(), nullptr);
}

TEST(Surface, ResetKeepsTheAllocationUntilItIsOutgrown) {
    Surface s(30, 20, background);
    const Color* first = s.data();
    s.reset(5, 5);
    s.reset(20, 30);  // as many pixels as at first, in another shape
    EXPECT_EQ(s.data(), first);
    EXPECT_EQ(s.size(), (gfx::Size{20, 30}));
    s.reset(31, 20);
    s.fill(ink);
    EXPECT_EQ(firstWrongPixel(s, s.bounds()), "");
}

}  // namespace
