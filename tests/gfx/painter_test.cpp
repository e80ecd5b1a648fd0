// Painter primitives: exact edge and focus patterns, clipping, text and images.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/font.h"
#include "platform/gfx/painter.h"
#include "platform/gfx/surface.h"
#include "platform/user/metrics.h"

namespace {

using gfx::Color;
using gfx::Edge;
using gfx::Painter;
using gfx::Point;
using gfx::Rect;
using gfx::Region;
using gfx::Surface;

// Draws with Painter on small in-memory surfaces and reads the pixels back, so a line in the wrong
// place or a leak past the clip shows as a wrong pixel. The edge and focus tests turn the surface
// into rows of letters and compare them with an expected picture. The text tests, whose shapes
// depend on the font, check bounding boxes, shifts and colour relations instead. Drawing
// coordinates are relative to the painter's origin, while the clip given to the constructor and
// the pixels read back are in surface coordinates. The closing tests cover the surface's own reset
// and blit.
constexpr Color background = 0x123456;

// Distinct from the face so that a light line drawn in the wrong place shows.
gfx::BevelColors testColors() {
    gfx::BevelColors colors = user::bevelColors();
    colors.light = 0xD0D0D0;
    return colors;
}

// One letter a pixel: '.' background, F face, W highlight, L light,
// S shadow, K dark shadow.
std::vector<std::string> picture(const Surface& s) {
    const std::map<Color, char> letters = {{background, '.'}, {0xC0C0C0, 'F'}, {0xFFFFFF, 'W'},
                                           {0xD0D0D0, 'L'},   {0x808080, 'S'}, {0x000000, 'K'}};
    std::vector<std::string> rows;
    for (int y = 0; y < s.height(); ++y) {
        std::string row;
        for (int x = 0; x < s.width(); ++x) {
            auto found = letters.find(s.pixel(x, y));
            // A colour outside the table becomes '?', which no expected picture contains, so an
            // unexpected colour fails the comparison instead of passing for a known one.
            row += found == letters.end() ? '?' : found->second;
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(Painter, ClassicColours) {
    const gfx::BevelColors c = user::bevelColors();
    EXPECT_EQ(c.face, 0xC0C0C0u);
    EXPECT_EQ(c.highlight, 0xFFFFFFu);
    EXPECT_EQ(c.light, 0xC0C0C0u);
    EXPECT_EQ(c.shadow, 0x808080u);
    EXPECT_EQ(c.darkShadow, 0x000000u);
}

TEST(Painter, EdgesArePixelExact) {
    struct Case {
        Edge edge;
        std::vector<std::string> expected;
    };
    // The corners where the two colours of a ring meet, top right and bottom left, belong to the
    // bottom and right colour. Sunken and ClientEdge share one picture, while Raised and
    // WindowFrame differ only in which ring has the highlight and which the light colour.
    const Case cases[] = {
        {Edge::Raised,
         {"........", ".WWWWWK.", ".WLLLSK.", ".WLFFSK.", ".WSSSSK.", ".KKKKKK.", "........"}},
        {Edge::Sunken,
         {"........", ".SSSSSW.", ".SKKKLW.", ".SKFFLW.", ".SLLLLW.", ".WWWWWW.", "........"}},
        {Edge::ClientEdge,
         {"........", ".SSSSSW.", ".SKKKLW.", ".SKFFLW.", ".SLLLLW.", ".WWWWWW.", "........"}},
        {Edge::WindowFrame,
         {"........", ".LLLLLK.", ".LWWWSK.", ".LWFFSK.", ".LSSSSK.", ".KKKKKK.", "........"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.edge));
        Surface surface(8, 7, background);
        // The painter's origin is offset, so the edge is drawn relative to it.
        Painter painter(surface, {2, 1}, Region(surface.bounds()));
        painter.fillRect({-1, 0, 5, 5}, 0xC0C0C0);
        // With the origin at (2, 1) this rectangle is {1, 1, 7, 6} on the surface, which leaves a
        // one-pixel ring of background to catch anything drawn too far out.
        painter.drawEdge({-1, 0, 5, 5}, c.edge, testColors());
        EXPECT_EQ(picture(surface), c.expected);
    }
}

TEST(Painter, FocusRectInvertsEveryOtherOutlinePixel) {
    Surface surface(7, 6, 0xFFFFFF);
    Painter painter(surface, {0, 0}, Region(surface.bounds()));
    painter.drawFocusRect({1, 1, 6, 5});
    // An outline pixel is inverted where x + y is even: (1, 1), (3, 1) and (5, 1) on the top row,
    // (1, 3) and (5, 3) on the sides, (2, 4) and (4, 4) on the bottom row.
    const std::vector<std::string> expected = {
        "WWWWWWW", "WKWKWKW", "WWWWWWW", "WKWWWKW", "WWKWKWW", "WWWWWWW",
    };
    EXPECT_EQ(picture(surface), expected);

    // Drawing it again erases it, as callers rely on to remove focus.
    painter.drawFocusRect({1, 1, 6, 5});
    // Inverting twice restores a pixel only if both calls pick the same ones, so a pattern that
    // shifted between calls would leave black dots here.
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            ASSERT_EQ(surface.pixel(x, y), 0xFFFFFFu) << x << ", " << y;
}

// Every primitive, drawn across a two-part clip and beyond the surface,
// touches only clipped pixels and does draw inside the clip.
TEST(Painter, NothingIsDrawnOutsideTheClip) {
    const auto font = gfx::FontLibrary::instance().open(gfx::dialogFontRequest());
    Surface image(40, 40, 0x00FF00);
    const std::map<std::string, std::function<void(Painter&)>> primitives = {
        {"fill",
         [](Painter& p) {
             p.fillRect({-50, -50, 100, 100}, 0xFF0000);
         }},
        {"frame",
         [](Painter& p) {
             // On the surface this is {0, 3, 29, 18}: the left side lies outside the clip and the
             // right and bottom sides lie past the surface, so only the top row at y = 3 can show,
             // in the first clip part.
             p.frameRect({-3, 2, 26, 17}, 0xFF0000);
         }},
        {"lines",
         [](Painter& p) {
             p.horizontalLine(-10, 90, 5, 0xFF0000);
             p.verticalLine(4, -10, 90, 0xFF0000);
         }},
        {"edge",
         [](Painter& p) {
             p.drawEdge({-3, 2, 26, 17}, Edge::Raised, testColors());
         }},
        {"focus",
         [](Painter& p) {
             p.drawFocusRect({-3, 2, 26, 17});
         }},
        {"text",
         [&](Painter& p) {
             p.drawText({-8, -2, 60, 30}, "WWWWWWWWWWWW", *font, 0xFF0000);
         }},
        {"text at",
         [&](Painter& p) {
             p.drawTextAt({-8, 12}, "WWWWWWWWWWWW", *font, 0xFF0000);
         }},
        {"image",
         [&](Painter& p) {
             // The image spans (-17, -19) to (23, 21) on the surface, enough to paint all of its
             // 20 x 16 pixels if the clip were ignored.
             p.drawImage({-20, -20}, image);
         }},
    };
    // The two parts do not touch, so a primitive that respected only the clip's bounding box would
    // be caught drawing in the gap between them.
    Region clip(Rect{2, 3, 9, 8});
    clip.unite(Rect{14, 10, 30, 30});  // reaches past the surface's right and bottom
    for (const auto& [name, draw] : primitives) {
        SCOPED_TRACE(name);
        Surface surface(20, 16, background);
        Painter painter(surface, {3, 1}, clip);
        draw(painter);
        int inside = 0;
        for (int y = 0; y < surface.height(); ++y) {
            for (int x = 0; x < surface.width(); ++x) {
                if (surface.pixel(x, y) == background)
                    continue;
                ASSERT_TRUE(clip.contains({x, y})) << "drew at " << x << ", " << y;
                ++inside;
            }
        }
        // Without this check a primitive that drew nothing at all would pass.
        EXPECT_GT(inside, 0);
    }
}

TEST(Painter, IntersectClipIsInPainterCoordinates) {
    Surface surface(10, 10, background);
    Painter painter(surface, {4, 4}, Region(surface.bounds()));
    painter.intersectClip({0, 0, 2, 2});
    // The origin (4, 4) moves {0, 0, 2, 2} to {4, 4, 6, 6}, so the argument is in painter units
    // while clip() reports surface units.
    EXPECT_EQ(painter.clip().rects(), (std::vector<Rect>{{4, 4, 6, 6}}));
    painter.fillRect({-10, -10, 20, 20}, 0);
    EXPECT_EQ(surface.pixel(5, 5), 0u);
    EXPECT_EQ(surface.pixel(6, 5), background);
    EXPECT_EQ(surface.pixel(3, 4), background);
}

TEST(Painter, ImageSkipsTheTransparentColour) {
    Surface icon(2, 2, 0xFF00FF);
    icon.setPixel(1, 0, 0x00AA00);
    Surface surface(4, 3, background);
    Painter painter(surface, {1, 1}, Region(surface.bounds()));
    // Icon pixel (1, 0) lands on surface pixel (2, 1). Icon pixel (0, 0) has the key colour, so
    // the background at (1, 1) stays.
    painter.drawImage({0, 0}, icon, Color{0xFF00FF});
    EXPECT_EQ(surface.pixel(2, 1), 0x00AA00u);
    EXPECT_EQ(surface.pixel(1, 1), background);
    // Without a key colour the same pixels are copied like any others.
    painter.drawImage({0, 0}, icon);
    EXPECT_EQ(surface.pixel(1, 1), 0xFF00FFu);
}

// The bounding box of the pixels that are not `paper`.
Rect inkBounds(const Surface& s, Color paper) {
    // Relies on united ignoring the empty starting rectangle, so that the first ink pixel alone
    // sets the box. A surface without ink gives an empty result.
    Rect ink;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (s.pixel(x, y) != paper)
                ink = ink.united({x, y, x + 1, y + 1});
    return ink;
}

TEST(Painter, TextIsBlendedInItsColourInsideItsBox) {
    const auto font = gfx::FontLibrary::instance().open(gfx::dialogFontRequest());
    Surface surface(60, 30, 0xFFFFFF);
    Painter painter(surface, {0, 0}, Region(surface.bounds()));
    const Rect box{5, 4, 55, 24};
    painter.drawText(box, "Hello", *font, 0xFF0000);
    int solid = 0;
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            const Color c = surface.pixel(x, y);
            if (c == 0xFFFFFF)
                continue;
            ASSERT_TRUE(box.contains({x, y})) << x << ", " << y;
            // A blend of white and red keeps red full and green equal to blue.
            ASSERT_EQ(c >> 16, 0xFFu) << x << ", " << y;
            ASSERT_EQ((c >> 8) & 0xFF, c & 0xFF) << x << ", " << y;
            // Only full coverage gives exactly the text colour; a half-covered rim pixel such as
            // 0xFF8080 passes the checks above but is not counted.
            solid += c == 0xFF0000;
        }
    }
    EXPECT_GT(solid, 5) << "hinted stems should be fully covered";
    const Rect ink = inkBounds(surface, 0xFFFFFF);
    EXPECT_LE(ink.left - box.left, 2);
    // No descenders in "Hello": the ink ends on the baseline, ascent below the top.
    EXPECT_EQ(ink.bottom, box.top + font->metrics().ascent);
}

TEST(Painter, TextAlignment) {
    const auto font = gfx::FontLibrary::instance().open(gfx::dialogFontRequest());
    const Rect box{4, 3, 76, 33};
    const int width = font->measure("OK");
    // The three boxes are compared only with each other, so the gap between the text's start and
    // its first ink, the same in each, cancels out.
    const auto inkOf = [&](gfx::TextAlign align, gfx::TextVAlign valign) {
        Surface surface(80, 36, 0xFFFFFF);
        Painter painter(surface, {0, 0}, Region(surface.bounds()));
        painter.drawText(box, "OK", *font, 0, align, valign);
        return inkBounds(surface, 0xFFFFFF);
    };
    const Rect topLeft = inkOf(gfx::TextAlign::Left, gfx::TextVAlign::Top);
    const Rect centred = inkOf(gfx::TextAlign::Center, gfx::TextVAlign::Center);
    const Rect bottomRight = inkOf(gfx::TextAlign::Right, gfx::TextVAlign::Bottom);
    // The division rounds down: a text 17 wide in this 72-wide box would shift by 55 / 2 = 27.
    const int centreShift = (box.width() - width) / 2;
    EXPECT_EQ(centred.left - topLeft.left, centreShift);
    EXPECT_EQ(bottomRight.left - topLeft.left, box.width() - width);
    EXPECT_EQ(centred.top - topLeft.top, (box.height() - font->metrics().height) / 2);
    EXPECT_EQ(bottomRight.top - topLeft.top, box.height() - font->metrics().height);
}

TEST(Painter, TextIsCutAtItsBox) {
    const auto font = gfx::FontLibrary::instance().open(gfx::dialogFontRequest());
    Surface surface(60, 20, 0xFFFFFF);
    Painter painter(surface, {0, 0}, Region(surface.bounds()));
    painter.drawText({2, 2, 20, 8}, "Wide text that overflows", *font, 0);
    const Rect ink = inkBounds(surface, 0xFFFFFF);
    // An empty ink box would also pass the containment check below, so blank output has to be
    // ruled out first.
    EXPECT_FALSE(ink.isEmpty());
    EXPECT_TRUE(ink.intersected({2, 2, 20, 8}) == ink) << ink.right << ", " << ink.bottom;
}

TEST(Surface, ResetKeepsCapacityAndBlitClips) {
    Surface surface(16, 16);
    const Color* storage = surface.data();
    surface.reset(8, 4);
    EXPECT_EQ(surface.size(), (gfx::Size{8, 4}));
    // The 32 pixels fit in the storage of the earlier 256, and an unchanged pointer shows that
    // nothing was reallocated.
    EXPECT_EQ(surface.data(), storage);

    Surface source(3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            source.setPixel(x, y, static_cast<Color>(1 + x + 3 * y));
    Surface target(4, 4, background);
    // From a rectangle partly outside the source to a spot partly outside the target.
    target.blit(source, {-1, 1, 3, 3}, {2, 2});
    // Source columns -1 to 2 go to target columns 2 to 5. Column -1 does not exist, so x = 2 keeps
    // its background; column 0 lands on x = 3 with the values 4 and 7; columns 1 and 2 fall off
    // the right side.
    const std::vector<Color> expected = {
        background, background, background, background,  //
        background, background, background, background,  //
        background, background, background, 4,           //
        background, background, background, 7,
    };
    EXPECT_EQ(std::vector<Color>(target.data(), target.data() + 16), expected);
}

TEST(Surface, BlitWithinItselfHandlesOverlap) {
    Surface surface(4, 4);
    for (int i = 0; i < 16; ++i)
        surface.data()[i] = static_cast<Color>(i);
    surface.blit(surface, {0, 0, 3, 3}, {1, 1});  // scroll down-right
    EXPECT_EQ(surface.pixel(1, 1), 0u);
    // This value comes from (2, 2), which the blit itself overwrites. A plain top-down copy would
    // already have replaced it and would carry the 0 from the corner down the diagonal.
    EXPECT_EQ(surface.pixel(3, 3), 10u);
    EXPECT_EQ(surface.pixel(3, 1), 2u);
    EXPECT_EQ(surface.pixel(1, 3), 8u);
}

}  // namespace
