// A small scene of classic controls compared with its reference image: the
// bevels and the focus rectangle exactly, the text within tolerance.
#include <gtest/gtest.h>

#include "platform/gfx/font.h"
#include "platform/gfx/painter.h"
#include "platform/user/metrics.h"
#include "tests/support/image_compare.h"

namespace {

TEST(Snapshot, ClassicControls) {
    const gfx::BevelColors colors = user::bevelColors();
    gfx::FontLibrary& fonts = gfx::FontLibrary::instance();
    const auto systemFont = fonts.open(gfx::systemFontRequest());
    const auto dialogFont = fonts.open(gfx::dialogFontRequest());

    gfx::Surface surface(120, 70, 0);
    gfx::Painter painter(surface, {0, 0}, gfx::Region(surface.bounds()));
    // A window frame around a face-coloured client.
    painter.fillRect(surface.bounds(), colors.face);
    painter.drawEdge(surface.bounds(), gfx::Edge::WindowFrame, colors);

    // A focused push button.
    const gfx::Rect button{6, 6, 60, 30};
    painter.drawEdge(button, gfx::Edge::Raised, colors);
    painter.drawFocusRect(button.inflated(-4, -4));
    const gfx::Rect buttonText = button.inflated(-5, -5);
    painter.drawText(buttonText, "OK", *systemFont, 0x000000, gfx::TextAlign::Center,
                     gfx::TextVAlign::Center);

    // A pressed button beside it.
    const gfx::Rect pressed{64, 6, 114, 30};
    painter.drawEdge(pressed, gfx::Edge::Sunken, colors);

    // A white field with the client edge and a line of dialog text.
    const gfx::Rect field{6, 36, 114, 64};
    painter.fillRect(field, 0xFFFFFF);
    painter.drawEdge(field, gfx::Edge::ClientEdge, colors);
    const gfx::Rect fieldText = field.inflated(-3, -3);
    painter.drawText(fieldText, "Tamsery 8 pt", *dialogFont, 0x000080);

    EXPECT_TRUE(matchesReference(surface, "gfx-classic-controls", {buttonText, fieldText}));
}

}  // namespace
