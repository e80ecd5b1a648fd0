// Painting: every primitive reduces to rectangles or pixels in surface
// coordinates, intersected with the clip region, which itself never extends
// past the surface. Painter coordinates become surface coordinates through
// one scale and origin (toSurface), so a scaled primitive is the classic one
// with every pixel `scale` pixels square.
#include <algorithm>
#include <cstddef>
#include <memory>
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

Painter::Painter(Surface& target, Point origin, Region clip, int scale)
    : m_target(target), m_origin(origin), m_clip(std::move(clip)), m_scale(std::max(1, scale)) {
    m_clip.intersect(m_target.bounds());
}

Rect Painter::toSurface(const Rect& r) const {
    return {m_origin.x + r.left * m_scale, m_origin.y + r.top * m_scale,
            m_origin.x + r.right * m_scale, m_origin.y + r.bottom * m_scale};
}

Point Painter::toSurface(Point p) const {
    return {m_origin.x + p.x * m_scale, m_origin.y + p.y * m_scale};
}

void Painter::intersectClip(const Rect& r) {
    m_clip.intersect(toSurface(r));
}

void Painter::fillRect(const Rect& r, Color c) {
    const Rect area = toSurface(r);
    for (const Rect& clipRect : m_clip.rects())
        m_target.fill(area.intersected(clipRect), c);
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
        const Rect block = toSurface(Rect{x, y, x + 1, y + 1});
        for (int py = block.top; py < block.bottom; ++py) {
            for (int px = block.left; px < block.right; ++px) {
                if (m_clip.contains({px, py}))
                    m_target.setPixel(px, py, m_target.pixel(px, py) ^ 0xFFFFFF);
            }
        }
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

// The font that renders `font` at `scale`: the same face at `scale` times its
// size, so scaled text has the detail of its size rather than doubled pixels.
std::shared_ptr<const Font> Painter::renderingFont(const Font& font) const {
    FontRequest request = font.request();
    request.pixelSize *= m_scale;
    return FontLibrary::instance().open(request);
}

void Painter::drawText(const Rect& box, std::string_view utf8, const Font& font, Color color,
                       TextAlign align, TextVAlign valign) {
    // Aligned in surface pixels with the rendering font, so scaled text is
    // centred by its own extent.
    const std::shared_ptr<const Font> scaled = m_scale == 1 ? nullptr : renderingFont(font);
    const Font& rendering = scaled ? *scaled : font;
    const FontMetrics& metrics = rendering.metrics();
    const Rect area = toSurface(box);
    int x = area.left;
    switch (align) {
        case TextAlign::Left:
            break;
        case TextAlign::Center:
            x = area.left + (area.width() - rendering.measure(utf8)) / 2;
            break;
        case TextAlign::Right:
            x = area.right - rendering.measure(utf8);
            break;
    }
    int y = area.top + metrics.ascent;
    switch (valign) {
        case TextVAlign::Top:
            break;
        case TextVAlign::Center:
            y = area.top + (area.height() - metrics.height) / 2 + metrics.ascent;
            break;
        case TextVAlign::Bottom:
            y = area.bottom - metrics.descent;
            break;
    }
    Region clip = m_clip;
    clip.intersect(area);
    drawGlyphs({x, y}, utf8, rendering, color, clip);
}

void Painter::drawTextAt(Point pos, std::string_view utf8, const Font& font, Color color) {
    const std::shared_ptr<const Font> scaled = m_scale == 1 ? nullptr : renderingFont(font);
    drawGlyphs(toSurface(pos), utf8, scaled ? *scaled : font, color, m_clip);
}

void Painter::drawGlyphs(Point pen, std::string_view utf8, const Font& font, Color color,
                         const Region& clip) {
    // Glyphs keep their advances and offsets to a few thousand pixels, and a
    // text's width to 2^24: once the pen is this far out, nothing further can
    // reach the surface, and going on could only overflow.
    constexpr int farOut = 1 << 28;
    for (std::size_t pos = 0; pos < utf8.size() && pen.x < farOut;) {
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
    const Rect area = Rect::fromSize(toSurface(pos), image.size());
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
