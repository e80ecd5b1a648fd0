// Painter primitives at scale 2 and 3: each is its scale-1 picture with every
// pixel a scale x scale square, including the origin, the clip and the dotted
// focus rectangle; text is rendered with the font at the scaled size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/gfx/font.h"
#include "platform/gfx/painter.h"
#include "platform/gfx/surface.h"
#include "platform/user/metrics.h"

namespace {

using gfx::Painter;
using gfx::Point;
using gfx::Rect;
using gfx::Region;
using gfx::Surface;

constexpr gfx::Color background = 0x123456;
constexpr gfx::Size logicalSize{24, 16};
constexpr Point origin{3, 2};                // painter (0, 0) on the surface, in units
constexpr Rect clip{1, 1, 21, 14};           // surface units
constexpr Rect narrowed{-2, -1, 15, 10};     // painter units, for intersectClip
constexpr gfx::Color imagePixel = 0xAA5500;  // of a 2 x 1 unit image

// Paints `draw` on a surface at `scale`, with the origin and clip scaled.
Surface paint(int scale, const std::function<void(Painter&)>& draw) {
    Surface s(logicalSize.width * scale, logicalSize.height * scale, background);
    Painter p(
        s, {origin.x * scale, origin.y * scale},
        Region({clip.left * scale, clip.top * scale, clip.right * scale, clip.bottom * scale}),
        scale);
    draw(p);
    return s;
}

// The first pixel of `large` that is not the pixel of `small` it covers.
std::string firstDifference(const Surface& small, const Surface& large, int scale) {
    for (int y = 0; y < large.height(); ++y) {
        for (int x = 0; x < large.width(); ++x) {
            if (large.pixel(x, y) != small.pixel(x / scale, y / scale))
                return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    }
    return {};
}

TEST(ScaledPainter, EveryPrimitiveIsItsClassicPictureScaledUp) {
    const gfx::BevelColors colors = user::bevelColors();
    const struct {
        const char* name;
        std::function<void(Painter&)> draw;
    } cases[] = {
        {"fillRect",
         [](Painter& p) {
             p.fillRect({-5, 2, 9, 30}, 0xFF0000);
         }},
        {"frameRect",
         [](Painter& p) {
             p.frameRect({1, 1, 12, 9}, 0x00FF00);
         }},
        {"lines",
         [](Painter& p) {
             p.horizontalLine(9, 0, 3, 0x0000FF);
             p.verticalLine(5, 0, 20, 0x00FFFF);
         }},
        {"raised edge",
         [&](Painter& p) {
             p.drawEdge({0, 0, 12, 8}, gfx::Edge::Raised, colors);
         }},
        {"window frame",
         [&](Painter& p) {
             p.drawEdge({-1, -1, 30, 20}, gfx::Edge::WindowFrame, colors);
         }},
        {"client edge",
         [&](Painter& p) {
             p.drawEdge({2, 2, 10, 7}, gfx::Edge::ClientEdge, colors);
         }},
        {"focus rect",
         [](Painter& p) {
             p.fillRect({0, 0, 20, 12}, 0xC0C0C0);
             p.drawFocusRect({1, 1, 16, 10});
         }},
        {"narrowed clip",
         [](Painter& p) {
             p.intersectClip(narrowed);
             p.fillRect({-10, -10, 40, 40}, 0x808000);
         }},
        {"image",
         [](Painter& p) {
             const int s = p.scale();
             Surface image(2 * s, s, imagePixel);
             for (int y = 0; y < s; ++y) {
                 for (int x = 0; x < s; ++x)
                     image.setPixel(x, y, 0xFF00FF);  // the transparent first unit
             }
             p.drawImage({15, 4}, image, gfx::Color{0xFF00FF});
         }},
    };
    for (const auto& c : cases) {
        const Surface classic = paint(1, c.draw);
        for (int scale : {2, 3}) {
            const Surface scaled = paint(scale, c.draw);
            EXPECT_EQ(firstDifference(classic, scaled, scale), "")
                << c.name << " at scale " << scale;
        }
    }
}

TEST(ScaledPainter, TextIsRenderedWithTheFontAtTheScaledSize) {
    const std::shared_ptr<const gfx::Font> font =
        gfx::FontLibrary::instance().open(gfx::dialogFontRequest());
    const std::shared_ptr<const gfx::Font> large = gfx::FontLibrary::instance().open(
        {font->request().face, font->request().pixelSize * 2, font->request().weight});
    if (font->fileName().empty())
        GTEST_SKIP() << "no font face installed";

    // At scale 2 the text at (1, 12) on the baseline is exactly what the 22 px
    // font draws at (2, 24) on a plain painter.
    Surface scaled(100, 40, background);
    Painter(scaled, {}, Region(scaled.bounds()), 2).drawTextAt({1, 12}, "Hg", *font, 0xFFFFFF);
    Surface direct(100, 40, background);
    Painter(direct, {}, Region(direct.bounds())).drawTextAt({2, 24}, "Hg", *large, 0xFFFFFF);
    EXPECT_EQ(firstDifference(direct, scaled, 1), "");
    int inked = 0;
    for (int y = 0; y < scaled.height(); ++y) {
        for (int x = 0; x < scaled.width(); ++x)
            inked += scaled.pixel(x, y) != background ? 1 : 0;
    }
    EXPECT_GT(inked, 50);

    // Centred by its rendered extent, clipped to the scaled box.
    Surface boxed(100, 40, background);
    Painter(boxed, {}, Region(boxed.bounds()), 2)
        .drawText({0, 0, 50, 20}, "Hg", *font, 0xFFFFFF, gfx::TextAlign::Center,
                  gfx::TextVAlign::Center);
    int left = boxed.width();
    int right = 0;
    for (int y = 0; y < boxed.height(); ++y) {
        for (int x = 0; x < boxed.width(); ++x) {
            if (boxed.pixel(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
            }
        }
    }
    ASSERT_LT(left, right);
    EXPECT_LE(std::abs((left + right) / 2 - 50), 3) << left << ".." << right;
}

}  // namespace
