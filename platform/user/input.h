// Input and capture: the pointer, the keys and buttons held, the capture
// window, the pointer tracking of caption drags, border resizes and caption
// box presses, and the routing of screen events to windows.
#pragma once

#include <cstdint>
#include <set>

#include "platform/display/screen.h"
#include "platform/gfx/geometry.h"
#include "platform/user/messages.h"
#include "platform/user/types.h"

namespace user {

struct Window;

// Two presses of a button at most this far apart make a double click.
inline constexpr std::uint32_t doubleClickMilliseconds = 500;

// Who drives the pointer between a press and its release, besides the
// ordinary routing of mouse messages.
struct PointerTracking {
    enum class Kind { None, Move, Size, CaptionBox };
    Kind kind = Kind::None;
    HWND window = nullptr;
    LRESULT hit = HTNOWHERE;  // the border for Size, the box for CaptionBox
    gfx::Point start;         // screen position of the press
    gfx::Rect startRect;      // the window rectangle at the press
    bool boxPressed = false;  // CaptionBox: the pointer is over the box
};

struct InputState {
    HWND capture = nullptr;
    gfx::Point pointer;
    std::set<unsigned> keysDown;
    unsigned modifiers = 0;
    std::uint32_t lastInputTime = 0;  // screen time of the last input event (0: none yet)
    struct LastClick {
        HWND window = nullptr;
        std::uint32_t time = 0;
        gfx::Point position;
        display::MouseButton button = display::MouseButton::Left;
        bool valid = false;
    } lastClick;
    PointerTracking tracking;
    HCURSOR cursor = nullptr;
};

// The current window system's input state (one exists).
InputState& inputState();

void routeEvent(const display::Event& event);
// `rect` with the edges of sizing border `hit` moved by (dx, dy), kept at
// least the minimum tracking size.
gfx::Rect resizedRect(const gfx::Rect& rect, LRESULT hit, int dx, int dy);
// Starts moving (SC_MOVE) or sizing (SC_SIZE at border `hit`) a window with
// the pointer, through the screen's window manager or by itself.
void beginMoveSize(Window& window, LRESULT hit);
void beginCaptionBoxPress(Window& window, LRESULT hit);
void cancelPointerTracking();
// The deepest visible, enabled window under a screen point, or null.
Window* windowAtPoint(gfx::Point screenPoint);
// Drops the capture, the tracking and the last click of a window being destroyed.
void forgetWindowInInput(const Window& window);

}  // namespace user
