// Painting: every primitive reduces to rectangles or pixels in surface
// coordinates, intersected with the clip region, which itself never extends
// past the surface.
#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/gfx/painter.h"
#include "platform/gfx/utf8.h"

namespace gfx {

namespace {

// One ring of a two-pixel edge: the colour of its top and left lines and that
// of its bottom and right lines.
struct BevelRing {
    Color topLeft;
    Color bottomRight;
};

struct EdgeRings {
    BevelRing outer;
    BevelRing inner;
};

EdgeRings ringsOf(Edge edge, const BevelColors& c) {
    switch (edge) {
        case Edge::Raised:
            return {{c.highlight, c.darkShadow}, {c.light, c.shadow}};
        case Edge::Sunken:
        case Edge::ClientEdge:
            return {{c.shadow, c.highlight}, {c.darkShadow, c.light}};
        case Edge::WindowFrame:
            return {{c.light, c.darkShadow}, {c.highlight, c.shadow}};
    }
    return {{c.face, c.face}, {c.face, c.face}};
}

Color blend(Color under, Color over, unsigned alpha) {
    const auto channel = [&](int shift) {
        const unsigned d = (under >> shift) & 0xFF;
        const unsigned s = (over >> shift) & 0xFF;
        return ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

}  // namespace

BevelColors classicBevelColors() {
    return {.face = 0xC0C0C0,
            .highlight = 0xFFFFFF,
            .light = 0xC0C0C0,
            .shadow = 0x808080,
            .darkShadow = 0x000000};
}

Painter::Painter(Surface& target, Point origin, Region clip)
    : m_target(target), m_origin(origin), m_clip(std::move(clip)) {
    m_clip.intersect(m_target.bounds());
}

void Painter::intersectClip(const Rect& r) {
    m_clip.intersect(r.translated(m_origin.x, m_origin.y));
}

void Painter::fillRect(const Rect& r, Color c) {
    const Rect area = r.translated(m_origin.x, m_origin.y);
    for (const Rect& clipRect : m_clip.rects()) {
        const Rect part = area.intersected(clipRect);
        for (int y = part.top; y < part.bottom; ++y) {
            Color* row = m_target.data() + static_cast<std::size_t>(y) * m_target.stride();
            std::fill(row + part.left, row + part.right, c);
        }
    }
}

void Painter::frameRect(const Rect& r, Color c) {
    if (r.isEmpty())
        return;
    horizontalLine(r.left, r.right, r.top, c);
    horizontalLine(r.left, r.right, r.bottom - 1, c);
    verticalLine(r.left, r.top + 1, r.bottom - 1, c);
    verticalLine(r.right - 1, r.top + 1, r.bottom - 1, c);
}

void Painter::horizontalLine(int x0, int x1, int y, Color c) {
    fillRect({std::min(x0, x1), y, std::max(x0, x1), y + 1}, c);
}

void Painter::verticalLine(int x, int y0, int y1, Color c) {
    fillRect({x, std::min(y0, y1), x + 1, std::max(y0, y1)}, c);
}

void Painter::drawEdge(const Rect& r, Edge edge, const BevelColors& colors) {
    // The bottom and right lines run the full length, so they own the
    // top-right and bottom-left corners, as in the classic look.
    const auto ring = [this](const Rect& box, const BevelRing& colours) {
        if (box.isEmpty())
            return;
        // Top left
        horizontalLine(box.left, box.right - 1, box.top, colours.topLeft);
        verticalLine(box.left, box.top, box.bottom - 1, colours.topLeft);
        // Bottom right
        horizontalLine(box.left, box.right, box.bottom - 1, colours.bottomRight);
        verticalLine(box.right - 1, box.top, box.bottom - 1, colours.bottomRight);
    };
    const EdgeRings rings = ringsOf(edge, colors);
    ring(r, rings.outer);
    ring(r.inflated(-1, -1), rings.inner);
}

void Painter::drawFocusRect(const Rect& r) {
    if (r.isEmpty())
        return;
    // Every other pixel of the outline, counted from the top-left corner, is
    // inverted; each outline pixel is visited once so corners are not undone.
    const auto invert = [&](int x, int y) {
        if (((x - r.left) + (y - r.top)) % 2 != 0)
            return;
        const Point p{x + m_origin.x, y + m_origin.y};
        if (m_clip.contains(p))
            m_target.setPixel(p.x, p.y, m_target.pixel(p.x, p.y) ^ 0xFFFFFF);
    };
    for (int x = r.left; x < r.right; ++x) {
        invert(x, r.top);
        if (r.height() > 1)
            invert(x, r.bottom - 1);
    }
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        invert(r.left, y);
        if (r.width() > 1)
            invert(r.right - 1, y);
    }
}

void Painter::drawText(const Rect& box, std::string_view utf8, const Font& font, Color color,
                       TextAlign align, TextVAlign valign) {
    const FontMetrics& metrics = font.metrics();
    int x = box.left;
    switch (align) {
        case TextAlign::Left:
            break;
        case TextAlign::Center:
            x = box.left + (box.width() - font.measure(utf8)) / 2;
            break;
        case TextAlign::Right:
            x = box.right - font.measure(utf8);
            break;
    }
    int y = box.top + metrics.ascent;
    switch (valign) {
        case TextVAlign::Top:
            break;
        case TextVAlign::Center:
            y = box.top + (box.height() - metrics.height) / 2 + metrics.ascent;
            break;
        case TextVAlign::Bottom:
            y = box.bottom - metrics.descent;
            break;
    }
    Region clip = m_clip;
    clip.intersect(box.translated(m_origin.x, m_origin.y));
    drawGlyphs({x + m_origin.x, y + m_origin.y}, utf8, font, color, clip);
}

void Painter::drawTextAt(Point pos, std::string_view utf8, const Font& font, Color color) {
    drawGlyphs({pos.x + m_origin.x, pos.y + m_origin.y}, utf8, font, color, m_clip);
}

void Painter::drawGlyphs(Point pen, std::string_view utf8, const Font& font, Color color,
                         const Region& clip) {
    for (std::size_t pos = 0; pos < utf8.size();) {
        const Glyph& glyph = font.glyph(nextCodepoint(utf8, pos));
        const Rect area =
            Rect::fromSize({pen.x + glyph.left, pen.y - glyph.top}, {glyph.width, glyph.height});
        for (const Rect& clipRect : clip.rects()) {
            const Rect part = area.intersected(clipRect);
            for (int y = part.top; y < part.bottom; ++y) {
                const std::uint8_t* coverage =
                    glyph.coverage.data() + static_cast<std::size_t>(y - area.top) * glyph.width;
                Color* row = m_target.data() + static_cast<std::size_t>(y) * m_target.stride();
                for (int x = part.left; x < part.right; ++x) {
                    const unsigned alpha = coverage[x - area.left];
                    if (alpha != 0)
                        row[x] = alpha == 255 ? color : blend(row[x], color, alpha);
                }
            }
        }
        pen.x += glyph.advance;
    }
}

void Painter::drawImage(Point pos, const Surface& image, std::optional<Color> transparent) {
    const Rect area = Rect::fromSize({pos.x + m_origin.x, pos.y + m_origin.y}, image.size());
    for (const Rect& clipRect : m_clip.rects()) {
        const Rect part = area.intersected(clipRect);
        for (int y = part.top; y < part.bottom; ++y) {
            for (int x = part.left; x < part.right; ++x) {
                const Color c = image.pixel(x - area.left, y - area.top);
                if (c != transparent)
                    m_target.setPixel(x, y, c);
            }
        }
    }
}

}  // namespace gfx
