// Painting: the update regions of windows, the order WM_PAINT visits them
// in, and the device contexts that paint into scratch surfaces presented to
// the screen.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/gfx/geometry.h"
#include "platform/gfx/painter.h"
#include "platform/gfx/surface.h"
#include "platform/user/types.h"

namespace user {

struct Window;

// The device context behind an HDC.
struct DeviceContext {
    enum class Kind { Paint, Client, WholeWindow };
    Kind kind = Kind::Client;
    HWND window = nullptr;
    HWND topLevel = nullptr;
    gfx::Rect bounds;  // what the scratch surface covers, top-level window coordinates
    gfx::Region clip;  // top-level window coordinates
    std::unique_ptr<gfx::Surface> scratch;
    std::unique_ptr<gfx::Painter> painter;
    COLORREF textColor = 0;
    int backgroundMode = 2;  // OPAQUE
    HFONT font = nullptr;
};

struct PaintState {
    std::map<std::uintptr_t, std::unique_ptr<DeviceContext>> dcs;
    std::uintptr_t nextDc = 1;
    std::vector<std::unique_ptr<gfx::Surface>> scratchPool;
    // The top-level windows that may have something to paint, each once: set
    // by every invalidation, left by a walk over the window that finds
    // nothing, so the queue makes WM_PAINT without walking every window.
    std::vector<HWND> pending;
    // While WM_NCPAINT is sent for a part of a frame: the window and the part.
    HWND ncPaintWindow = nullptr;
    gfx::Region ncPaintPart;
};

// The current window system's painting state (one exists).
PaintState& paintState();

// Invalidates `rect` (client coordinates; null: all) of the window.
void invalidateClient(Window& window, const gfx::Rect* rect, bool erase);
// Invalidates the whole window: frame, client and every child.
void invalidateAll(Window& window);
// Marks the whole non-client area invalid.
void invalidateFrame(Window& window);
// Invalidates `rect` (window coordinates) of the window and of the children under it.
void invalidateWindowArea(Window& window, const gfx::Rect& rect);
// The next window to receive WM_PAINT, parents before children; paints
// frames that alone are invalid on the way.
HWND nextWindowToPaint(HWND filter);
// Forgets a top-level window being destroyed as one with something to paint.
void forgetPendingPaint(HWND topLevel);
// Paints the non-client area now.
void paintFrameNow(Window& window);
// Paints the caption bar now (its colours and title are all that the active
// state and the text change); the rest of the frame keeps its pixels unless
// it is invalid, when all of it is painted.
void paintCaptionNow(Window& window);
DeviceContext* dcOf(HDC dc);
// The painter of a device context from BeginPaint / GetDC, in the window's
// client (or, for GetWindowDC, window) coordinates; null for an invalid one.
gfx::Painter* painterOf(HDC dc);

}  // namespace user
