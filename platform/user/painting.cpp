// Painting: update regions, the order WM_PAINT visits windows in, and device
// contexts. There is no per-window backing store: a device context paints
// into a scratch surface covering only its clip, and releasing it presents
// those pixels to the screen. A parent's device context clips out its
// visible children. Windows paint in window-system units; only the scratch
// surface is in device pixels, the screen's scale of them to a unit.
#include "platform/user/painting.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/user/gdi.h"
#include "platform/user/iconic_bars.h"
#include "platform/user/input.h"
#include "platform/user/metrics.h"
#include "platform/user/nonclient.h"
#include "platform/user/rects.h"
#include "platform/user/screen_mirror.h"
#include "platform/user/window.h"
#include "platform/user/window_class.h"
#include "platform/user/window_system.h"
#include "platform/user/window_table.h"
#include "platform/user/window_tree.h"

namespace user {
namespace {

constexpr std::uintptr_t dcHandleBase = 0x30000;

gfx::Rect clientBounds(const Window& w) {
    const gfx::Rect client = layoutOf(w).client;
    return {0, 0, client.width(), client.height()};
}

std::unique_ptr<gfx::Surface> takeScratch() {
    std::vector<std::unique_ptr<gfx::Surface>>& pool = paintState().scratchPool;
    if (pool.empty())
        return std::make_unique<gfx::Surface>();
    std::unique_ptr<gfx::Surface> s = std::move(pool.back());
    pool.pop_back();
    return s;
}

gfx::Region scaled(const gfx::Region& region, int scale) {
    if (scale == 1)
        return region;
    std::vector<gfx::Rect> rects;
    rects.reserve(region.rects().size());
    for (const gfx::Rect& r : region.rects())
        rects.push_back({r.left * scale, r.top * scale, r.right * scale, r.bottom * scale});
    gfx::Region out;
    out.unite(rects);
    return out;
}

// Fills the rects of `region` (surface pixels); the rest of the surface is
// outside the clip and never presented.
void fillRegion(gfx::Surface& s, const gfx::Region& region, gfx::Color c) {
    for (const gfx::Rect& r : region.rects())
        s.fill(r, c);
}

// The area a window may paint in its top-level's coordinates: its own part
// of `clipInWindow`, inside the client areas of all its ancestors.
gfx::Region visibleClip(Window& w, DeviceContext::Kind kind, gfx::Region clip) {
    Window* top = topLevelOf(w);
    if (!isReallyVisible(w) || ((top->style & WS_MINIMIZE) && !showsIconicBar(*top)))
        return {};
    // Nothing painted before the screen shows the window would be seen: the
    // exposure that comes once it is shown has it painted then.
    if (!screen().showsPixels(windowIdOf(top->handle)))
        return {};
    const NonClientLayout layout = layoutOf(w);
    if (kind == DeviceContext::Kind::WholeWindow) {
        clip.intersect(layout.window);
    } else {
        clip.intersect(layout.client);
        for (HWND h : w.children()) {
            const Window* c = findWindow(h);
            if (c && c->visibleStyle())
                clip.subtract(c->rect.translated(layout.client.left, layout.client.top));
        }
    }
    const gfx::Point origin = originInTopLevel(w);
    clip.translate(origin.x, origin.y);
    for (Window* a = findWindow(w.parent); a; a = findWindow(a->parent)) {
        const gfx::Point ao = originInTopLevel(*a);
        const gfx::Rect client = layoutOf(*a).client;
        clip.intersect(client.translated(ao.x, ao.y));
    }
    return clip;
}

// Remembers that `w`'s top-level may have something to paint.
void notePaintPending(Window& w) {
    std::vector<HWND>& pending = paintState().pending;
    const HWND top = topLevelOf(w)->handle;
    if (std::find(pending.begin(), pending.end(), top) == pending.end())
        pending.push_back(top);
}

// Puts the topmost of `pending` first, so what the user sees on top is painted first.
void sortTopmostFirst(std::vector<HWND>& pending) {
    if (pending.size() < 2)
        return;
    // Each one's level looked up once, not at every comparison; a window
    // gone meanwhile goes last.
    std::vector<std::pair<std::ptrdiff_t, HWND>> ranked;
    ranked.reserve(pending.size());
    for (HWND h : pending) {
        const Window* w = findWindow(h);
        ranked.emplace_back(w ? static_cast<std::ptrdiff_t>(stackLevel(*w)) : -1, h);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < ranked.size(); ++i)
        pending[i] = ranked[i].second;
}

// The window's pending paint, made by its first invalidation.
PendingPaint& pendingPaint(Window& w) {
    if (!w.paint)
        w.paint = std::make_unique<PendingPaint>();
    return *w.paint;
}

// Drops the pending paint once nothing of the window is invalid any more.
void dropPaintIfValid(Window& w) {
    const PendingPaint* p = w.paint.get();
    if (p && !p->frameInvalid && p->frameUpdate.isEmpty() && p->update.isEmpty())
        w.paint.reset();
}

bool clientNeedsPaint(const Window& w) {
    return w.paint && !w.paint->update.isEmpty();
}

bool frameNeedsPaint(const Window& w) {
    return w.paint && (w.paint->frameInvalid || !w.paint->frameUpdate.isEmpty());
}

// Takes the client area's update region and erase flag, validating them.
gfx::Region takeClientUpdate(Window& w, bool& erase) {
    erase = false;
    if (!w.paint)
        return {};
    gfx::Region region = std::move(w.paint->update);
    w.paint->update.clear();
    erase = std::exchange(w.paint->eraseInvalid, false);
    dropPaintIfValid(w);
    return region;
}

// Sends WM_NCPAINT for what is invalid of the frame, which is then valid
// whatever the handler does; the default handler paints only the part that
// is invalid (all of it, or what an exposure uncovered).
void sendNcPaint(Window& w) {
    PaintState& paint = paintState();
    HWND hwnd = w.handle;
    PendingPaint& pending = pendingPaint(w);
    const bool whole = std::exchange(pending.frameInvalid, false);
    gfx::Region part = std::move(pending.frameUpdate);
    pending.frameUpdate.clear();
    dropPaintIfValid(w);
    if (whole) {
        SendMessage(hwnd, WM_NCPAINT, 1, 0);
        return;
    }
    const HWND outerWindow = std::exchange(paint.ncPaintWindow, hwnd);
    gfx::Region outerPart = std::exchange(paint.ncPaintPart, std::move(part));
    SendMessage(hwnd, WM_NCPAINT, 1, 0);
    paint.ncPaintWindow = outerWindow;
    paint.ncPaintPart = std::move(outerPart);
}

// Sends WM_NCPAINT to every visible window whose frame alone is invalid,
// and returns the first (parents before children) with an invalid client area.
HWND visitForPaint(HWND hwnd) {
    Window* w = findWindow(hwnd);
    if (!w || !w->visibleStyle())
        return nullptr;
    if (frameNeedsPaint(*w) && !clientNeedsPaint(*w)) {
        sendNcPaint(*w);
        if (!(w = findWindow(hwnd)))
            return nullptr;
    }
    if (clientNeedsPaint(*w))
        return hwnd;
    for (HWND child : std::vector<HWND>(w->children())) {
        if (HWND found = visitForPaint(child))
            return found;
    }
    return nullptr;
}

void paintNonClient(Window& w, gfx::Painter& painter) {
    FramePaintState state;
    state.caption = w.captionActive ? CaptionState::Active : CaptionState::Inactive;
    const PointerTracking& t = inputState().tracking;
    if (t.kind == PointerTracking::Kind::CaptionBox && t.window == w.handle && t.boxPressed)
        state.pressedBox = t.hit;
    state.style = w.style;
    state.title = w.text.c_str();
    paintFrame(painter, layoutOf(w), state);
}

// ByErase: the caller sends WM_ERASEBKGND next, which fills with the class
// brush; the surface is filled first only when the class has none.
enum class DcFill { Background, ByErase };

HDC createDc(Window& w, DeviceContext::Kind kind, gfx::Region clipInWindow,
             DcFill fill = DcFill::Background) {
    PaintState& paint = paintState();
    auto dc = std::make_unique<DeviceContext>();
    dc->kind = kind;
    dc->window = w.handle;
    dc->topLevel = topLevelOf(w)->handle;
    dc->clip = visibleClip(w, kind, std::move(clipInWindow));
    dc->bounds = dc->clip.bounds();
    const int scale = screen().scale();
    dc->scratch = takeScratch();
    dc->scratch->reset(dc->bounds.width() * scale, dc->bounds.height() * scale);
    const gfx::Point windowOrigin = originInTopLevel(w);
    gfx::Point origin = windowOrigin;
    if (kind != DeviceContext::Kind::WholeWindow) {
        const gfx::Rect client = layoutOf(w).client;
        origin = {origin.x + client.left, origin.y + client.top};
    }
    gfx::Region local = dc->clip;
    local.translate(-dc->bounds.left, -dc->bounds.top);
    // Pixels the caller leaves alone show the window's background rather than
    // whatever the scratch surface held before; a paint whose background is
    // about to be erased with the class brush needs no fill first.
    bool noBrush = false;
    const gfx::Color background = brushColor(w.windowClass->background, &noBrush);
    gfx::Region deviceClip = scaled(local, scale);
    if (fill == DcFill::Background || noBrush)
        fillRegion(*dc->scratch, deviceClip,
                   noBrush || kind == DeviceContext::Kind::WholeWindow ? sysColor(COLOR_3DFACE)
                                                                       : background);
    dc->painter = std::make_unique<gfx::Painter>(
        *dc->scratch,
        gfx::Point{(origin.x - dc->bounds.left) * scale, (origin.y - dc->bounds.top) * scale},
        std::move(deviceClip), scale);
    dc->textColor = RGB(0, 0, 0);
    const std::uintptr_t value = dcHandleBase + paint.nextDc++;
    paint.dcs.emplace(value, std::move(dc));
    return reinterpret_cast<HDC>(value);
}

void releaseDc(HDC hdc, bool present) {
    PaintState& paint = paintState();
    const auto it = paint.dcs.find(reinterpret_cast<std::uintptr_t>(hdc));
    if (it == paint.dcs.end())
        return;
    std::unique_ptr<DeviceContext> dc = std::move(it->second);
    paint.dcs.erase(it);
    dc->painter.reset();
    if (present && !dc->clip.isEmpty() && findWindow(dc->topLevel)) {
        flushScreenState();  // the window must exist and be mapped before its pixels
        screen().present(windowIdOf(dc->topLevel), *dc->scratch, dc->bounds.origin(),
                         dc->clip.rects());
    }
    paint.scratchPool.push_back(std::move(dc->scratch));
}

}  // namespace

void invalidateClient(Window& w, const gfx::Rect* rect, bool erase) {
    const gfx::Rect bounds = clientBounds(w);
    const gfx::Rect r = rect ? rect->intersected(bounds) : bounds;
    if (r.isEmpty())
        return;
    PendingPaint& pending = pendingPaint(w);
    pending.update.unite(r);
    notePaintPending(w);
    if (erase)
        pending.eraseInvalid = true;
}

void invalidateWindowArea(Window& w, const gfx::Rect& rect) {
    const NonClientLayout layout = layoutOf(w);
    const gfx::Rect r = rect.intersected(layout.window);
    if (r.isEmpty())
        return;
    const gfx::Rect inClient = r.intersected(layout.client);
    if (inClient != r && !(w.paint && w.paint->frameInvalid)) {
        gfx::Region ring(r);
        ring.subtract(layout.client);
        pendingPaint(w).frameUpdate.unite(ring);
        notePaintPending(w);
    }
    if (inClient.isEmpty())
        return;
    const gfx::Rect clientPart = inClient.translated(-layout.client.left, -layout.client.top);
    PendingPaint& pending = pendingPaint(w);
    pending.update.unite(clientPart);
    pending.eraseInvalid = true;
    notePaintPending(w);
    for (HWND h : w.children()) {
        Window* c = findWindow(h);
        if (!c)
            continue;
        const gfx::Rect under = clientPart.intersected(c->rect);
        if (!under.isEmpty())
            invalidateWindowArea(*c, under.translated(-c->rect.left, -c->rect.top));
    }
}

void invalidateAll(Window& w) {
    invalidateWindowArea(w, {0, 0, w.rect.width(), w.rect.height()});
    // A window without a client area still has its frame to paint.
    invalidateFrame(w);
}

void invalidateFrame(Window& w) {
    pendingPaint(w).frameInvalid = true;
    notePaintPending(w);
}

HWND nextWindowToPaint(HWND filter) {
    if (filter) {
        Window* w = findWindow(filter);
        return w && isReallyVisible(*w) ? visitForPaint(filter) : nullptr;
    }
    std::vector<HWND>& pending = paintState().pending;
    if (pending.size() > 1)
        sortTopmostFirst(pending);
    while (!pending.empty()) {
        // Taken off first: what the frames painted on the way invalidate
        // puts a window back.
        const HWND h = pending.front();
        pending.erase(pending.begin());
        const Window* w = findWindow(h);
        if (!w || !w->visibleStyle() || ((w->style & WS_MINIMIZE) && !showsIconicBar(*w)))
            continue;
        if (HWND found = visitForPaint(h)) {
            // Until its WM_PAINT has validated it.
            if (std::find(pending.begin(), pending.end(), h) == pending.end())
                pending.insert(pending.begin(), h);
            return found;
        }
    }
    return nullptr;
}

void paintFrameNow(Window& w) {
    const PaintState& paint = paintState();
    if (w.paint) {
        w.paint->frameInvalid = false;
        w.paint->frameUpdate.clear();
        dropPaintIfValid(w);
    }
    const NonClientLayout layout = layoutOf(w);
    gfx::Region frame(layout.window);
    frame.subtract(layout.client);
    if (paint.ncPaintWindow == w.handle)
        frame.intersect(paint.ncPaintPart);
    if (frame.isEmpty())
        return;
    HDC hdc = createDc(w, DeviceContext::Kind::WholeWindow, frame);
    if (DeviceContext* dc = dcOf(hdc); dc && !dc->clip.isEmpty())
        paintNonClient(w, *dc->painter);
    releaseDc(hdc, true);
}

void paintCaptionNow(Window& w) {
    if (w.paint && w.paint->frameInvalid) {
        paintFrameNow(w);  // all of it is due anyway: once, now
        return;
    }
    const NonClientLayout layout = layoutOf(w);
    if (layout.caption.isEmpty())
        return;
    HDC hdc = createDc(w, DeviceContext::Kind::WholeWindow, gfx::Region(layout.caption));
    if (DeviceContext* dc = dcOf(hdc); dc && !dc->clip.isEmpty())
        paintNonClient(w, *dc->painter);
    releaseDc(hdc, true);
}

void forgetPendingPaint(HWND topLevel) {
    // Only the queue's walk for WM_PAINT drops a pending top-level, and a
    // program that creates and destroys windows without a message loop
    // never walks: the list would keep every window shown.
    std::erase(paintState().pending, topLevel);
}

DeviceContext* dcOf(HDC hdc) {
    if (!WindowSystem::current())
        return nullptr;
    const auto& dcs = paintState().dcs;
    const auto it = dcs.find(reinterpret_cast<std::uintptr_t>(hdc));
    return it == dcs.end() ? nullptr : it->second.get();
}

gfx::Painter* painterOf(HDC hdc) {
    DeviceContext* dc = dcOf(hdc);
    return dc ? dc->painter.get() : nullptr;
}

}  // namespace user

using user::findWindow;
using user::Window;

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    Window* w = findWindow(hwnd);
    if (!w || !paint)
        return nullptr;
    if (user::frameNeedsPaint(*w)) {
        user::sendNcPaint(*w);
        if (!(w = findWindow(hwnd)))
            return nullptr;
    }
    bool erase = false;
    gfx::Region region = user::takeClientUpdate(*w, erase);
    const gfx::Rect bounds = region.bounds();
    const gfx::Rect client = user::layoutOf(*w).client;
    region.translate(client.left, client.top);
    HDC hdc = user::createDc(*w, user::DeviceContext::Kind::Paint, std::move(region),
                             erase ? user::DcFill::ByErase : user::DcFill::Background);
    paint->hdc = hdc;
    paint->rcPaint = user::toRECT(bounds);
    paint->fErase = FALSE;
    if (erase)
        paint->fErase =
            SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    return hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (!paint || !user::WindowSystem::current())
        return FALSE;
    user::releaseDc(paint->hdc, true);
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    Window* w = findWindow(hwnd);
    if (!w)
        return FALSE;
    if (rect) {
        const gfx::Rect r = user::toRect(*rect);
        user::invalidateClient(*w, &r, erase);
    } else {
        user::invalidateClient(*w, nullptr, erase);
    }
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    Window* w = findWindow(hwnd);
    if (!w)
        return FALSE;
    if (!w->paint)
        return TRUE;
    gfx::Region& update = w->paint->update;
    if (rect)
        update.subtract(user::toRect(*rect));
    else
        update.clear();
    if (update.isEmpty())
        w->paint->eraseInvalid = false;
    user::dropPaintIfValid(*w);
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
    Window* w = findWindow(hwnd);
    if (!w)
        return FALSE;
    if (!user::isReallyVisible(*w))
        return TRUE;
    if (user::clientNeedsPaint(*w))
        SendMessage(hwnd, WM_PAINT, 0, 0);
    else if (user::frameNeedsPaint(*w))
        user::sendNcPaint(*w);
    return TRUE;
}

namespace {
void redrawTree(HWND hwnd, const RECT* rect, UINT flags, bool top) {
    Window* w = findWindow(hwnd);
    if (!w)
        return;
    if (flags & RDW_INVALIDATE) {
        if (rect && top) {
            const gfx::Rect r = user::toRect(*rect);
            user::invalidateClient(*w, &r, flags & RDW_ERASE);
        } else {
            user::invalidateClient(*w, nullptr, flags & RDW_ERASE);
        }
        if (flags & RDW_FRAME)
            user::invalidateFrame(*w);
    }
    if (flags & RDW_VALIDATE) {
        bool erase = false;
        user::takeClientUpdate(*w, erase);
    }
    if (flags & RDW_ALLCHILDREN) {
        for (HWND child : std::vector<HWND>(w->children()))
            redrawTree(child, nullptr, flags, false);
    }
}

void updateTree(HWND hwnd) {
    UpdateWindow(hwnd);
    if (Window* w = findWindow(hwnd)) {
        for (HWND child : std::vector<HWND>(w->children()))
            updateTree(child);
    }
}
}  // namespace

BOOL RedrawWindow(HWND hwnd, const RECT* rect, void*, UINT flags) {
    if (!findWindow(hwnd))
        return FALSE;
    redrawTree(hwnd, rect, flags, true);
    if (flags & RDW_UPDATENOW)
        updateTree(hwnd);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
    const Window* w = findWindow(hwnd);
    if (!w)
        return FALSE;
    const gfx::Region none;
    const gfx::Region& update = w->paint ? w->paint->update : none;
    if (rect)
        *rect = user::toRECT(update.bounds());
    return update.isEmpty() ? FALSE : TRUE;
}

HDC GetDC(HWND hwnd) {
    Window* w = findWindow(hwnd);
    if (!w)
        return nullptr;
    return user::createDc(*w, user::DeviceContext::Kind::Client,
                          gfx::Region(user::layoutOf(*w).client));
}

// The window DC covers the non-client area: the client area belongs to the
// window's own painting, which this DC's untouched pixels would overwrite.
HDC GetWindowDC(HWND hwnd) {
    Window* w = findWindow(hwnd);
    if (!w)
        return nullptr;
    const user::NonClientLayout layout = user::layoutOf(*w);
    gfx::Region frame(layout.window);
    frame.subtract(layout.client);
    return user::createDc(*w, user::DeviceContext::Kind::WholeWindow, std::move(frame));
}

int ReleaseDC(HWND, HDC dc) {
    if (!user::dcOf(dc))
        return 0;
    user::releaseDc(dc, true);
    return 1;
}
