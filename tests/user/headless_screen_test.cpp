// The headless screen's pixels: a window shows what was presented to it and
// white where nothing was, also when it reuses a destroyed window's memory.
#include <gtest/gtest.h>

#include <vector>

#include "platform/display/headless/headless_screen.h"

namespace {

using display::HeadlessScreen;
using display::WindowId;
using display::WindowState;

constexpr gfx::Color unpainted = 0xFFFFFF;
constexpr gfx::Color red = 0xFF0000;

WindowState shownAt(const gfx::Rect& rect) {
    WindowState state;
    state.rect = rect;
    state.visible = true;
    return state;
}

// Presents `color` over the whole of a window of `size`.
void paint(HeadlessScreen& screen, WindowId window, gfx::Size size, gfx::Color color) {
    const gfx::Surface image(size.width, size.height, color);
    const std::vector<gfx::Rect> all{image.bounds()};
    screen.present(window, image, {0, 0}, all);
}

TEST(HeadlessScreen, WindowShownAfterADestroyedOneStartsUnpainted) {
    HeadlessScreen screen({100, 100});
    screen.update(1, shownAt({0, 0, 30, 20}));
    paint(screen, 1, {30, 20}, red);
    screen.destroy(1);

    screen.update(2, shownAt({10, 10, 40, 30}));  // the same size, elsewhere
    const std::vector<WindowId> stacking{2};
    screen.restack(stacking, 0);
    const gfx::Surface shot = screen.compose();
    EXPECT_EQ(shot.pixel(5, 5), HeadlessScreen::desktopColor);
    EXPECT_EQ(shot.pixel(10, 10), unpainted);
    EXPECT_EQ(shot.pixel(39, 29), unpainted);
    EXPECT_EQ(shot.pixel(40, 30), HeadlessScreen::desktopColor);
}

TEST(HeadlessScreen, GrownWindowKeepsItsPixelsAndShowsTheNewPartUnpainted) {
    HeadlessScreen screen({100, 100});
    screen.update(1, shownAt({0, 0, 20, 10}));
    paint(screen, 1, {20, 10}, red);
    screen.update(2, shownAt({50, 50, 90, 90}));
    paint(screen, 2, {40, 40}, red);
    screen.destroy(2);  // leaves red memory that the larger size below reuses

    screen.update(1, shownAt({0, 0, 30, 20}));
    const std::vector<WindowId> stacking{1};
    screen.restack(stacking, 0);
    const gfx::Surface shot = screen.compose();
    EXPECT_EQ(shot.pixel(0, 0), red);
    EXPECT_EQ(shot.pixel(19, 9), red);
    EXPECT_EQ(shot.pixel(20, 9), unpainted);
    EXPECT_EQ(shot.pixel(19, 10), unpainted);
    EXPECT_EQ(shot.pixel(29, 19), unpainted);
}

}  // namespace
