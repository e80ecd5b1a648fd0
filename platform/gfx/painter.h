// Drawing onto a surface: fills, the classic 3D edges, dotted focus rectangles
// and text, all clipped to a region. Coordinates are relative to an origin so
// a window paints in its own client or window coordinates, and are multiplied
// by an integer scale so the classic look comes out crisp on a HiDPI surface.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/gfx/font.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"

namespace gfx {

// The 3D colours edges are drawn in; the window system gives its own.
struct BevelColors {
    Color face;
    Color highlight;
    Color light;  // the inner light line (classic "3D light", same as face here)
    Color shadow;
    Color darkShadow;
};

enum class Edge {
    Raised,       // a button face: highlight top-left outside, dark shadow bottom-right outside
    Sunken,       // a pressed button / the inside of a sunken field
    ClientEdge,   // WS_EX_CLIENTEDGE: shadow + dark shadow top-left, highlight + light bottom-right
    WindowFrame,  // the raised outer frame of a top-level window
};

enum class TextAlign { Left, Center, Right };
enum class TextVAlign { Top, Center, Bottom };

class Painter {
  public:
    // Paints on `target`; `origin` is where this painter's (0, 0) lies on the
    // surface; only pixels inside `clip` (surface coordinates) are touched.
    // Painter coordinates are multiplied by `scale` (>= 1) on the surface: a
    // one-pixel line is `scale` surface pixels wide, and text is rendered
    // with the font at `scale` times its size, not blown up.
    Painter(Surface& target, Point origin, Region clip, int scale = 1);

    Point origin() const { return m_origin; }      // surface coordinates
    const Region& clip() const { return m_clip; }  // surface coordinates
    int scale() const { return m_scale; }
    // Narrows the clip to `r` (painter coordinates).
    void intersectClip(const Rect& r);

    void fillRect(const Rect& r, Color c);
    // A one-pixel rectangle outline.
    void frameRect(const Rect& r, Color c);
    void horizontalLine(int x0, int x1, int y, Color c);  // [x0, x1)
    void verticalLine(int x, int y0, int y1, Color c);    // [y0, y1)
    // Draws a two-pixel classic edge just inside `r`.
    void drawEdge(const Rect& r, Edge edge, const BevelColors& colors);
    // The dotted focus rectangle: every other pixel inverted, just inside `r`.
    void drawFocusRect(const Rect& r);
    // Draws one line of UTF-8 text aligned inside `box`, clipped to it.
    void drawText(const Rect& box, std::string_view utf8, const Font& font, Color color,
                  TextAlign align = TextAlign::Left, TextVAlign valign = TextVAlign::Top);
    // Draws text with its baseline origin at `pos`.
    void drawTextAt(Point pos, std::string_view utf8, const Font& font, Color color);
    // Copies an image (e.g. an icon) with its top-left at `pos`, one image
    // pixel to one surface pixel: callers pass an image drawn at scale()
    // times its size. Pixels equal to `transparent`, when given, are skipped.
    void drawImage(Point pos, const Surface& image, std::optional<Color> transparent = {});

  private:
    // `r` (painter coordinates) on the surface.
    Rect toSurface(const Rect& r) const;
    Point toSurface(Point p) const;
    std::shared_ptr<const Font> renderingFont(const Font& font) const;
    // Draws glyphs from `pen` (surface coordinates, on the baseline) within `clip`.
    void drawGlyphs(Point pen, std::string_view utf8, const Font& font, Color color,
                    const Region& clip);

    Surface& m_target;
    Point m_origin;
    Region m_clip;
    int m_scale;
};

}  // namespace gfx
