// The screen interface: what the window system needs from a display, and all
// it may know of one.
//
// A backend owns the native top-level surfaces (one per top-level window of
// the window system), presents pixels the window system painted, reports the
// monitors and their work areas, and turns native input into Events in screen
// coordinates. The window system is the source of truth for every window's
// state: it pushes the whole wanted state with update() and a backend applies
// only what changed since it was last told. Everything passes by value; no
// pointer into the window system's internals crosses this interface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"

namespace display {

// Chosen by the window system for each top-level window; 0 means none.
using WindowId = std::uint32_t;

struct Monitor {
    gfx::Rect bounds;
    gfx::Rect workArea;
    bool primary = false;
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

// PopupMenu: a menu the window system runs itself, shown above every other
// window and without decorations.
// A byte each: every window's mirrored state holds them.
enum class WindowType : std::uint8_t { Normal, Dialog, PopupMenu };
enum class ShowState : std::uint8_t { Normal, Minimized, Maximized };

// The pointer shapes the window system shows: the arrow, and the double
// arrows over sizing borders (west-east, north-south and the two diagonals).
enum class Cursor : std::uint8_t {
    Arrow,
    SizeWestEast,
    SizeNorthSouth,
    SizeNorthWestSouthEast,
    SizeNorthEastSouthWest
};

// Everything a native top-level shows of a window. Rectangles are outer
// rectangles in screen coordinates.
struct WindowState {
    gfx::Rect rect;
    std::string title;  // UTF-8
    bool visible = false;
    ShowState show = ShowState::Normal;
    WindowType type = WindowType::Normal;
    WindowId owner = 0;          // transient-for
    bool modal = false;          // a dialog that runs modally
    bool enabled = true;         // a disabled window refuses the input focus
    std::uint32_t userTime = 0;  // time of the input that opened it (0: unknown)
    // Where the window goes when restored: its rectangle unless it is
    // minimised or maximised.
    gfx::Rect restoreRect;
    // The frame: a sizing border (and then at least minimumSize), and which
    // caption boxes it has; a window without a sizing border keeps its size.
    bool sizable = false;
    gfx::Size minimumSize;
    bool minimizeBox = false;
    bool maximizeBox = false;
    friend bool operator==(const WindowState&, const WindowState&) = default;
};

enum class MouseButton { Left, Right, Middle };

// Modifier bits of input events.
enum Modifier : unsigned {
    ModShift = 1u << 0,
    ModControl = 1u << 1,
    ModAlt = 1u << 2,
    ModButtonLeft = 1u << 3,
    ModButtonRight = 1u << 4,
    ModButtonMiddle = 1u << 5,
};

// Which edge a window-manager driven move or resize follows.
enum class MoveResize {
    Move,
    SizeLeft,
    SizeRight,
    SizeTop,
    SizeBottom,
    SizeTopLeft,
    SizeTopRight,
    SizeBottomLeft,
    SizeBottomRight,
};

enum class EventType {
    PointerMove,      // position
    ButtonDown,       // position, button
    ButtonUp,         // position, button
    KeyDown,          // virtualKey, character (0 when none), repeat
    KeyUp,            // virtualKey
    CloseRequest,     // window: the user or the window manager asked to close it
    Configured,       // window, rect: moved or resized from outside
    ShowChanged,      // window, show: minimised or restored from outside
    FocusIn,          // window: the native input focus arrived
    FocusOut,         // window
    Exposed,          // window, rect (window coordinates): pixels to paint again
    MonitorsChanged,  // monitors() has new values
    DescriptorReady,  // the descriptor given to watchDescriptor() is readable
    Destroyed,        // window: its native window was destroyed from outside
};

struct Event {
    EventType type = EventType::PointerMove;
    WindowId window = 0;
    gfx::Point position;  // screen coordinates, for pointer events
    MouseButton button = MouseButton::Left;
    unsigned modifiers = 0;   // Modifier bits held when the event happened
    unsigned virtualKey = 0;  // classic VK_ code
    char32_t character = 0;   // the character the key produces, for WM_CHAR
    bool repeat = false;
    gfx::Rect rect;
    ShowState show = ShowState::Normal;
    std::uint32_t time = 0;  // milliseconds, the backend's clock
};

enum class Wait { No, Block };

class Screen {
  public:
    virtual ~Screen() = default;

    virtual std::vector<Monitor> monitors() = 0;

    // Creates the native window on first use; hidden windows stay unmapped.
    virtual void update(WindowId window, const WindowState& state) = 0;
    // The state's `enabled` alone changed, the rest being what update() told
    // last: a modal run disables and enables every open window, and no
    // native window looks different for it.
    virtual void setEnabled(WindowId window, bool enabled) = 0;
    virtual void destroy(WindowId window) = 0;
    // Stacking of the visible top-levels, bottom first. The first `unchanged`
    // of them are the bottom ones of the previous call's, in their order.
    virtual void restack(std::span<const WindowId> bottomToTop, std::size_t unchanged) = 0;

    // Shows `rects` (window coordinates) of `window` from `image`, whose
    // pixel (0, 0) lies at `imageOrigin` in window coordinates. The image is
    // in device pixels, scale() of them to a window-system unit: rect r shows
    // the image's pixels from (r - imageOrigin) x scale(); the backend does
    // the multiplying.
    virtual void present(WindowId window, const gfx::Surface& image, gfx::Point imageOrigin,
                         std::span<const gfx::Rect> rects) = 0;
    // Whether pixels presented to `window` now would be seen. False while
    // its native window waits to be shown (a window manager or the server
    // has not mapped it yet): the backend reports an Exposed event for all
    // that becomes visible once it is, so painting can wait for that.
    virtual bool showsPixels(WindowId) { return true; }

    virtual void setFocus(WindowId window) = 0;
    // Brings `window` above the other native windows even where the stacking
    // pushed says it is there already: another client may have raised a
    // window over it. A click on a window that `window` blocks does this.
    virtual void raise(WindowId window) = 0;
    // Whether a window manager shows minimised windows (and restores them).
    // A screen without one shows a minimised window at its rectangle like any
    // other: the window system draws it there as an iconic title bar.
    virtual bool managesMinimized() = 0;
    // The shape of the pointer over the window it is in now, until the next
    // call.
    virtual void setCursor(Cursor) {}
    // Routes all pointer input to `window` until released (0 releases).
    virtual void grabPointer(WindowId window) = 0;
    // Hands a caption or border drag to the window manager. Returns false when
    // there is none that does it; the window system then moves or sizes itself.
    virtual bool beginMoveResize(WindowId window, MoveResize how, gfx::Point position) = 0;

    // Sends everything pushed so far to the native side.
    virtual void flush() = 0;
    // The next event, waiting for one when `wait` is Block. std::nullopt means
    // none is waiting (Wait::No) or none will ever come (Wait::Block).
    virtual std::optional<Event> nextEvent(Wait wait) = 0;
    // The backend's clock in milliseconds, the one events carry.
    virtual std::uint32_t now() = 0;

    // Device pixels per window-system unit along each axis (1, 2 or 3).
    // Every coordinate crossing this interface is in window-system units;
    // only the images given to present() are in device pixels.
    virtual int scale() { return 1; }

    // A descriptor of the window system's own (-1: none) that a blocking
    // nextEvent() waits on besides the display's input: while it is
    // readable, nextEvent(Wait::Block) returns DescriptorReady events. A
    // screen that cannot wait on one never reports it.
    virtual void watchDescriptor(int fd) { static_cast<void>(fd); }
    // The address of the accessibility bus that the display publishes for
    // its clients (the AT_SPI_BUS property on an X server), if any.
    virtual std::optional<std::string> accessibilityBusAddress() { return std::nullopt; }
};

}  // namespace display
