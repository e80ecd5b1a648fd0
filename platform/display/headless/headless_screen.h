// An in-memory screen for tests: a virtual desktop that composes the visible
// top-level windows in stacking order over the desktop colour, takes injected
// pointer and key input at screen coordinates and writes PNG snapshots. At a
// scale above 1 it keeps and composes device pixels, as a HiDPI server does,
// while sizes, positions and input stay in window-system units.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/display/screen.h"
#include "platform/gfx/surface.h"

namespace display {

class HeadlessScreen final : public Screen {
  public:
    static constexpr gfx::Color desktopColor = 0x008080;

    explicit HeadlessScreen(gfx::Size size = {1024, 768}, int scale = 1);

    // Screen
    std::vector<Monitor> monitors() override;
    void update(WindowId window, const WindowState& state) override;
    void setEnabled(WindowId window, bool enabled) override;
    void destroy(WindowId window) override;
    void restack(std::span<const WindowId> bottomToTop, std::size_t unchanged) override;
    void present(WindowId window, const gfx::Surface& image, gfx::Point imageOrigin,
                 std::span<const gfx::Rect> rects) override;
    void setFocus(WindowId window) override;
    void raise(WindowId window) override { toTop(window); }
    bool managesMinimized() override { return m_windowManager; }
    void setCursor(Cursor shape) override { m_cursor = shape; }
    void grabPointer(WindowId window) override;
    bool beginMoveResize(WindowId window, MoveResize how, gfx::Point position) override;
    void flush() override {}
    std::optional<Event> nextEvent(Wait wait) override;
    std::uint32_t now() override { return m_clock; }
    int scale() override { return m_scale; }
    // Never blocking, it looks at the descriptor whenever it is asked for an
    // event and has none queued, whether told to wait or not.
    void watchDescriptor(int fd) override { m_watched = fd; }
    std::optional<std::string> accessibilityBusAddress() override { return m_accessibilityBus; }

    // Configuration.
    void setWorkArea(const gfx::Rect& workArea);
    // As if a window manager ran: it would hide minimised windows (the
    // desktop is bare by default).
    void setWindowManager(bool present) { m_windowManager = present; }
    void setMonitors(std::vector<Monitor> monitors);
    void setAccessibilityBusAddress(std::optional<std::string> address) {
        m_accessibilityBus = std::move(address);
    }

    // Input injection, queued in order. Each event advances the clock by 1 ms
    // so timestamps are distinct; advanceClock() spaces out double clicks.
    void movePointer(gfx::Point position);
    void pressButton(gfx::Point position, MouseButton button = MouseButton::Left);
    void releaseButton(gfx::Point position, MouseButton button = MouseButton::Left);
    void click(gfx::Point position, MouseButton button = MouseButton::Left);
    void drag(gfx::Point from, gfx::Point to, MouseButton button = MouseButton::Left);
    void keyDown(unsigned virtualKey, char32_t character = 0, unsigned modifiers = 0);
    void keyUp(unsigned virtualKey, unsigned modifiers = 0);
    // Down then up; `character` is what the key types (e.g. ' ' for VK_SPACE).
    void pressKey(unsigned virtualKey, char32_t character = 0, unsigned modifiers = 0);
    // What a window manager or another client does to a window from outside.
    void requestClose(WindowId window);
    void moveFromOutside(WindowId window, const gfx::Rect& rect);
    // Another client raising a window: the stacking changes, and nothing
    // tells the window system.
    void raiseFromOutside(WindowId window) { toTop(window); }
    void inject(const Event& event);
    void advanceClock(std::uint32_t milliseconds) { m_clock += milliseconds; }

    // Called when the window system would block with no input queued; it may
    // inject more. If it injects nothing, nextEvent(Block) returns nullopt.
    void setIdleCallback(std::function<void()> callback) { m_idle = std::move(callback); }

    // The composed screen in device pixels: the desktop with every visible
    // window in order.
    gfx::Surface compose() const;
    bool snapshot(const std::string& path) const;

    // What the window system last pushed.
    const WindowState* state(WindowId window) const;
    std::vector<WindowId> stacking() const {  // topmost first
        return {m_stacking.rbegin(), m_stacking.rend()};
    }
    WindowId focus() const { return m_focus; }
    WindowId pointerGrab() const { return m_grab; }
    std::optional<Cursor> cursor() const { return m_cursor; }  // the shape set last
    std::size_t pendingEvents() const { return m_events.size(); }

  private:
    struct Native {
        WindowState state;
        gfx::Surface pixels;  // the window's last presented pixels, outer size x scale
    };

    void push(Event event);
    bool descriptorReadable() const;
    void toTop(WindowId window);
    bool isShown(const WindowState& state) const;
    // Pixels for a window of `size`, unpainted: the allocation of a window
    // destroyed earlier when there is one, so that showing one dialog after
    // another does not map and fault in fresh memory each time.
    gfx::Surface unpaintedPixels(gfx::Size size);

    gfx::Size m_size;
    int m_scale;
    std::vector<Monitor> m_monitors;
    std::unordered_map<WindowId, Native> m_windows;
    std::vector<gfx::Surface> m_spare;  // pixels of destroyed windows, for reuse
    // Bottom first, as the window system tells it: windows come and go at the
    // top end.
    std::vector<WindowId> m_stacking;
    std::deque<Event> m_events;
    std::function<void()> m_idle;
    gfx::Point m_pointer;
    unsigned m_buttons = 0;
    WindowId m_focus = 0;
    WindowId m_grab = 0;
    bool m_windowManager = false;
    std::optional<Cursor> m_cursor;
    std::uint32_t m_clock = 1000;
    int m_watched = -1;
    std::optional<std::string> m_accessibilityBus;
};

}  // namespace display
