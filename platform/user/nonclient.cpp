// The non-client layout, its hit test and its painting: frame, caption bar,
// caption boxes, icon and client edge in the classic 3D look; and
// AdjustWindowRectEx, which the same layout answers.
#include "platform/user/nonclient.h"

#include <algorithm>
#include <map>

#include "platform/base/styles.h"
#include "platform/gfx/app_icon.h"
#include "platform/gfx/font.h"
#include "platform/user/messages.h"
#include "platform/user/metrics.h"
#include "platform/user/window.h"

namespace user {
namespace {

// Works inwards from the window's outer rectangle: frame first, then caption strip, then client
// edge, and what is left is the client area. computeNonClientLayout must run first, since
// hitTestNonClient and paintFrame measure nothing themselves and read only the rectangles it
// filled in, taking an empty one as a part that is absent. Style bits are still passed along with
// the layout, because maximised and minimised states and disabled boxes change the answer without
// changing the rectangles. The only state kept between calls is the icon image cache in
// drawApplicationIcon.
constexpr int sizingFrame = metric(SM_CXFRAME);
constexpr int dialogFrame = metric(SM_CXDLGFRAME);
constexpr int thinFrame = metric(SM_CXBORDER);
constexpr int captionHeight = metric(SM_CYCAPTION);
constexpr int clientEdgeWidth = metric(SM_CXEDGE);
constexpr int boxWidth = metric(SM_CXSIZE);
constexpr int boxHeight = metric(SM_CYSIZE);
constexpr int iconSize = metric(SM_CXSMICON);
// How far along an edge from a corner the diagonal sizing zone reaches.
constexpr int cornerGrip = 16;

constexpr gfx::Color faceColor = sysColor(COLOR_3DFACE);
constexpr gfx::Color highlightColor = sysColor(COLOR_3DHIGHLIGHT);
constexpr gfx::Color shadowColor = sysColor(COLOR_3DSHADOW);
constexpr gfx::Color darkShadowColor = sysColor(COLOR_3DDKSHADOW);

// WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together, so the whole mask is compared. A
// plain non-zero test would give a caption to a window that has only a border.
bool hasCaption(DWORD style) {
    return (style & WS_CAPTION) == WS_CAPTION;
}

// The order of the tests decides, because styles overlap. A captioned window carries both
// WS_DLGFRAME and WS_BORDER, so testing WS_BORDER first would give it a thin frame instead of a
// dialog one. WS_THICKFRAME wins over both.
FrameKind frameKindOf(DWORD style, DWORD exStyle) {
    if (style & WS_THICKFRAME)
        return FrameKind::Sizing;
    if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        return FrameKind::Dialog;
    if (style & WS_BORDER)
        return FrameKind::Thin;
    return FrameKind::None;
}

// None yields 0, so the inset in computeNonClientLayout then leaves the window rectangle
// unchanged.
int thicknessOf(FrameKind kind) {
    switch (kind) {
        case FrameKind::Sizing:
            return sizingFrame;
        case FrameKind::Dialog:
            return dialogFrame;
        case FrameKind::Thin:
            return thinFrame;
        case FrameKind::None:
            break;
    }
    return 0;
}

// Expects a point inside the window but outside the frame's inner rectangle, as hitTestNonClient
// ensures before calling. A corner needs the point to be on one edge's frame and within cornerGrip
// of the other edge. In a 200 x 100 window with a frame of 4, (10, 2) is HTTOPLEFT, (100, 2) is
// HTTOP and (2, 50) is HTLEFT.
LRESULT sizingBorderHit(const NonClientLayout& layout, gfx::Point p) {
    const int w = layout.window.width();
    const int h = layout.window.height();
    const int f = layout.frame;
    const bool left = p.x < f;
    const bool right = p.x >= w - f;
    const bool top = p.y < f;
    const bool bottom = p.y >= h - f;
    if (!left && !right && !top && !bottom)
        return HTBORDER;
    const bool nearLeft = p.x < cornerGrip;
    const bool nearRight = p.x >= w - cornerGrip;
    const bool nearTop = p.y < cornerGrip;
    const bool nearBottom = p.y >= h - cornerGrip;
    // Corners are tested before plain edges, or the grip along an edge would never be reached. In
    // a window narrower or lower than two grips the zones overlap and the earlier test wins, so
    // top left comes first.
    if ((top && nearLeft) || (left && nearTop))
        return HTTOPLEFT;
    if ((top && nearRight) || (right && nearTop))
        return HTTOPRIGHT;
    if ((bottom && nearLeft) || (left && nearBottom))
        return HTBOTTOMLEFT;
    if ((bottom && nearRight) || (right && nearBottom))
        return HTBOTTOMRIGHT;
    if (top)
        return HTTOP;
    if (bottom)
        return HTBOTTOM;
    return left ? HTLEFT : HTRIGHT;
}

enum class BoxGlyph { Close, Minimize, Maximize, Restore };
enum class BoxEnabled { No, Yes };

// Glyphs are drawn in black with their top-left at `o`; each fits in 9 x 8.
void drawGlyph(gfx::Painter& p, BoxGlyph glyph, gfx::Point o, gfx::Color c) {
    switch (glyph) {
        case BoxGlyph::Close:
            // Two crossing diagonals, two pixels wide.
            for (int i = 0; i < 7; ++i) {
                // Row i covers columns i and i + 1 here and 6 - i and 7 - i in the other stroke.
                // Both meet at columns 3 and 4 when i is 3, which makes a cross 8 wide and 7 high.
                p.fillRect({o.x + i, o.y + i, o.x + i + 2, o.y + i + 1}, c);
                p.fillRect({o.x + 6 - i, o.y + i, o.x + 8 - i, o.y + i + 1}, c);
            }
            break;
        case BoxGlyph::Minimize:
            p.fillRect({o.x + 1, o.y + 5, o.x + 7, o.y + 7}, c);
            break;
        case BoxGlyph::Maximize:
            p.frameRect({o.x, o.y, o.x + 9, o.y + 8}, c);
            p.horizontalLine(o.x, o.x + 9, o.y + 1, c);
            break;
        case BoxGlyph::Restore:
            p.frameRect({o.x + 2, o.y, o.x + 8, o.y + 5}, c);
            p.horizontalLine(o.x + 2, o.x + 8, o.y + 1, c);
            // The front window is filled before it is outlined, so the back window's lines do not
            // show through it. The back one must therefore be drawn first.
            p.fillRect({o.x, o.y + 3, o.x + 6, o.y + 8}, faceColor);
            p.frameRect({o.x, o.y + 3, o.x + 6, o.y + 8}, c);
            p.horizontalLine(o.x, o.x + 6, o.y + 4, c);
            break;
    }
}

// A pressed box gets a sunken edge and its glyph moves one pixel right and down, so it seems to
// sink with the box.
void drawCaptionBox(gfx::Painter& p, const gfx::Rect& box, BoxGlyph glyph, BoxState state,
                    BoxEnabled enabled) {
    constexpr gfx::BevelColors colors = bevelColors();
    p.fillRect(box, faceColor);
    p.drawEdge(box, state == BoxState::Pressed ? gfx::Edge::Sunken : gfx::Edge::Raised, colors);
    const int shift = state == BoxState::Pressed ? 1 : 0;
    const gfx::Point o{box.left + 3 + shift, box.top + 3 + shift};
    if (enabled == BoxEnabled::Yes) {
        drawGlyph(p, glyph, o, darkShadowColor);
        return;
    }
    // Disabled: a grey glyph with a white one offset beneath it, etched.
    drawGlyph(p, glyph, {o.x + 1, o.y + 1}, highlightColor);
    // The grey pass comes second so that it stays on top where the two copies overlap.
    drawGlyph(p, glyph, o, shadowColor);
}

void drawCaption(gfx::Painter& p, const NonClientLayout& layout, const FramePaintState& state) {
    const bool active = state.caption == CaptionState::Active;
    p.fillRect(layout.caption, sysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    if (!layout.icon.isEmpty())
        drawApplicationIcon(p, layout.icon.origin());

    // The title gets what is left between the icon, or the caption's left end, and the leftmost
    // box present. With a close box starting at 282, a maximise box at 264 and a minimise box at
    // 248, textRight ends at 246. In a narrow window this can fall at or below textLeft, and then
    // no title is drawn.
    const int textLeft = layout.icon.isEmpty() ? layout.caption.left + 2 : layout.icon.right + 2;
    int textRight = layout.caption.right - 2;
    for (const gfx::Rect* box : {&layout.closeBox, &layout.maximizeBox, &layout.minimizeBox}) {
        if (!box->isEmpty())
            textRight = std::min(textRight, box->left - 2);
    }
    const std::shared_ptr<const gfx::Font> captionFont = gfx::FontLibrary::instance().open(
        {gfx::dialogFontRequest().face, gfx::dialogFontRequest().pixelSize, gfx::FontWeight::Bold});
    if (textRight > textLeft && state.title && *state.title) {
        p.drawText({textLeft, layout.caption.top, textRight, layout.caption.bottom}, state.title,
                   *captionFont, sysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT),
                   gfx::TextAlign::Left, gfx::TextVAlign::Center);
    }

    // The pressed box is named by its hit-test code, so the default HTNOWHERE matches none of the
    // three.
    auto boxState = [&](LRESULT hit) {
        return state.pressedBox == hit ? BoxState::Pressed : BoxState::Normal;
    };
    if (!layout.closeBox.isEmpty())
        drawCaptionBox(p, layout.closeBox, BoxGlyph::Close, boxState(HTCLOSE), BoxEnabled::Yes);
    // The layout makes both boxes when either style is set, so a box can be present without its
    // own style. It is then drawn disabled.
    if (!layout.maximizeBox.isEmpty()) {
        drawCaptionBox(p, layout.maximizeBox,
                       (state.style & WS_MAXIMIZE) ? BoxGlyph::Restore : BoxGlyph::Maximize,
                       boxState(HTMAXBUTTON),
                       (state.style & WS_MAXIMIZEBOX) ? BoxEnabled::Yes : BoxEnabled::No);
    }
    if (!layout.minimizeBox.isEmpty()) {
        // A minimised window's box restores it.
        const bool minimized = (state.style & WS_MINIMIZE) != 0;
        // A minimised window keeps this box enabled even without WS_MINIMIZEBOX, since here it is
        // the way to restore.
        drawCaptionBox(
            p, layout.minimizeBox, minimized ? BoxGlyph::Restore : BoxGlyph::Minimize,
            boxState(HTMINBUTTON),
            minimized || (state.style & WS_MINIMIZEBOX) ? BoxEnabled::Yes : BoxEnabled::No);
    }
}

}  // namespace

// Each step takes its strip off `inside`, so the order fixes the nesting: the client edge lies
// below the caption and within the frame.
NonClientLayout computeNonClientLayout(DWORD style, DWORD exStyle, gfx::Size size,
                                       IconPresence icon) {
    NonClientLayout layout;
    layout.window = {0, 0, size.width, size.height};
    layout.frameKind = frameKindOf(style, exStyle);
    layout.frame = thicknessOf(layout.frameKind);
    gfx::Rect inside = layout.window.inflated(-layout.frame, -layout.frame);

    if (hasCaption(style)) {
        layout.caption = {inside.left, inside.top, inside.right, inside.top + captionHeight};
        inside.top = layout.caption.bottom;
        const int boxTop = layout.caption.top + (captionHeight - boxHeight) / 2;
        // Without WS_SYSMENU the caption holds neither boxes nor icon, whatever the minimise and
        // maximise bits say.
        if (style & WS_SYSMENU) {
            const int closeRight = layout.caption.right - 2;
            layout.closeBox = {closeRight - boxWidth, boxTop, closeRight, boxTop + boxHeight};
            // Boxes are placed from right to left. With a caption ending at 300 and boxes 16 wide,
            // close spans 282 to 298, maximise 264 to 280 and minimise 248 to 264. Minimise and
            // maximise touch, while close stands 2 apart.
            if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
                const int maxRight = layout.closeBox.left - 2;
                layout.maximizeBox = {maxRight - boxWidth, boxTop, maxRight, boxTop + boxHeight};
                layout.minimizeBox = {layout.maximizeBox.left - boxWidth, boxTop,
                                      layout.maximizeBox.left, boxTop + boxHeight};
            }
            if (icon == IconPresence::Shown) {
                const int iconTop = layout.caption.top + (captionHeight - iconSize) / 2;
                layout.icon = {layout.caption.left + 2, iconTop, layout.caption.left + 2 + iconSize,
                               iconTop + iconSize};
            }
        }
    }
    if (exStyle & WS_EX_CLIENTEDGE) {
        layout.clientEdge = inside;
        inside = inside.inflated(-clientEdgeWidth, -clientEdgeWidth);
    }
    // A window smaller than its frame has an empty client area at the frame's inside.
    if (inside.right < inside.left)
        inside.right = inside.left;
    if (inside.bottom < inside.top)
        inside.bottom = inside.top;
    layout.client = inside;
    // In a window too small for its caption these parts would reach past its edges. Cutting them
    // to the window keeps hit testing and painting within it, and a part wholly outside is then
    // skipped as absent.
    for (gfx::Rect* part : {&layout.caption, &layout.icon, &layout.minimizeBox, &layout.maximizeBox,
                            &layout.closeBox}) {
        *part = part->intersected(layout.window);
    }
    return layout;
}

// Boxes and icon lie on top of the caption, so they must be asked before it, or a click on them
// would count as HTCAPTION.
LRESULT hitTestNonClient(const NonClientLayout& layout, DWORD style, gfx::Point p) {
    if (!layout.window.contains(p))
        return HTNOWHERE;
    if (layout.client.contains(p))
        return HTCLIENT;
    if (layout.closeBox.contains(p))
        return HTCLOSE;
    if (layout.maximizeBox.contains(p))
        return HTMAXBUTTON;
    if (layout.minimizeBox.contains(p))
        return HTMINBUTTON;
    if (layout.icon.contains(p))
        return HTSYSMENU;
    if (layout.caption.contains(p))
        return HTCAPTION;
    const gfx::Rect inside = layout.window.inflated(-layout.frame, -layout.frame);
    // A maximised window fails this test, so its frame falls through to HTBORDER below and offers
    // no sizing. Points on the client edge lie within `inside` and end there too.
    if (layout.frameKind == FrameKind::Sizing && !(style & WS_MAXIMIZE) && !inside.contains(p))
        return sizingBorderHit(layout, p);
    return layout.frame > 0 || !layout.clientEdge.isEmpty() ? HTBORDER : HTNOWHERE;
}

// Painted from the back forwards: the face fill would cover the caption and client edge if it came
// after them.
void paintFrame(gfx::Painter& p, const NonClientLayout& layout, const FramePaintState& state) {
    constexpr gfx::BevelColors colors = bevelColors();
    switch (layout.frameKind) {
        case FrameKind::Sizing:
        case FrameKind::Dialog:
            // Face between the raised outer edge and the inside.
            p.fillRect(layout.window, faceColor);
            p.drawEdge(layout.window, gfx::Edge::WindowFrame, colors);
            break;
        case FrameKind::Thin:
            p.frameRect(layout.window, darkShadowColor);
            break;
        case FrameKind::None:
            break;
    }
    if (!layout.caption.isEmpty())
        drawCaption(p, layout, state);
    if (!layout.clientEdge.isEmpty())
        p.drawEdge(layout.clientEdge, gfx::Edge::ClientEdge, colors);
}

void drawApplicationIcon(gfx::Painter& p, gfx::Point position) {
    // A key colour the icon never uses marks its transparent pixels.
    constexpr gfx::Color transparentKey = 0xFF00FF;
    // Drawn once per scale at the device size, so a scaled icon is as crisp
    // as the frame around it.
    static std::map<int, gfx::Surface> images;
    // try_emplace adds an empty surface only for a scale not yet seen, and `added` then says it
    // must be filled. Later calls at that scale reuse the image.
    auto [it, added] = images.try_emplace(p.scale());
    if (added) {
        // A 16-unit icon at scale 2 is drawn as 32 x 32 device pixels.
        const int size = iconSize * p.scale();
        const gfx::Icon icon = gfx::defaultApplicationIcon(size);
        it->second = gfx::Surface(size, size, transparentKey);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const std::uint32_t argb = icon.pixel(x, y);
                // The top byte is alpha. Pixels with none keep the key colour, and any other
                // amount counts as fully opaque: 0x80112233 is stored as 0x112233, without
                // blending.
                if (argb >> 24)
                    it->second.setPixel(x, y, argb & 0xFFFFFF);
            }
        }
    }
    p.drawImage(position, it->second, transparentKey);
}

}  // namespace user

// Grows a wanted client rectangle to the window rectangle around it. The frame does not depend on
// the window's size, so a trial layout gives the inset of each side.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD exStyle) {
    if (!rect)
        return FALSE;
    // Any size large enough for the frame gives the same insets.
    constexpr int probe = 1000;
    const user::NonClientLayout layout =
        user::computeNonClientLayout(style, exStyle, {probe, probe}, user::IconPresence::None);
    // Left and top insets are the client's own origin, and the others are its distance from the
    // far sides. With a frame of 4 and a caption of 18, {0, 0, 300, 200} becomes {-4, -22, 304,
    // 204}.
    rect->left -= layout.client.left;
    rect->top -= layout.client.top;
    rect->right += probe - layout.client.right;
    rect->bottom += probe - layout.client.bottom;
    return TRUE;
}
