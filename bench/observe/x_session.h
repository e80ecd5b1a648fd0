// The observer's connection to the X server: it watches the root window's
// children and the damage drawn on screen, feeds a WindowTracker, and acts as
// a user and a window manager would (XTEST clicks and keys, moves, close
// requests, _NET_WM_PING round trips).
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/observe/window_tracker.h"
#include "tests/support/x11/x_client.h"

namespace observe {

// What the X-Resource extension says one client holds in the server.
struct ServerUse {
    int64_t pixmapBytes = 0;
    int64_t resourceBytes = 0;  // every resource, pixmaps included
    int64_t pixmaps = 0;
    int64_t windows = 0;
};

class XSession {
  public:
    // Connects to display (empty: $DISPLAY). Throws std::runtime_error when
    // the server cannot be reached or lacks DAMAGE or XTEST. Unless a window
    // manager runs, the observer takes the root's substructure redirection
    // and maps each new top-level itself, after selecting Expose on it: that
    // is how it tells the server's background fill from the client's paint.
    // Every other request is passed on unchanged.
    // With PaintRule::AnyDamage the observer redirects nothing.
    // Under a window manager it waits until the manager handles windows,
    // then follows each client in the frame the manager puts it in: the
    // client's place in the stacking is its frame's, and its paint counts
    // from its own Expose, selected as the client is created (a window the
    // manager mapped before that counts any damage after its map).
    // With WindowManager::Starting a manager runs or is starting: the
    // observer leaves the root to it and waits for it.
    enum class WindowManager { Detect, Starting };
    XSession(const std::string& display, PaintRule wanted,
             WindowManager windowManager = WindowManager::Detect);
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    const WindowTracker& windows() const { return m_tracker; }
    WindowTracker& windows() { return m_tracker; }

    // Handles events until done() holds or the deadline passes; false on
    // timeout or when the connection breaks.
    bool pumpUntil(const std::function<bool()>& done, Clock::time_point deadline);

    // Moves the pointer to (x, y) in root coordinates and presses button 1.
    void pressButton(int x, int y);
    void releaseButton();
    void pressKey(uint32_t keysym);
    void moveWindow(WindowId window, int x, int y);
    void sendDeleteWindow(WindowId window);
    // Sends _NET_WM_PING and waits for its answer: a barrier after which the
    // client has handled everything sent to it before.
    bool ping(WindowId window, Clock::time_point deadline);
    // The window that last received the input focus, 0 when none of ours.
    WindowId focusedWindow() const { return m_focus; }
    // Asks the server where the focus is: a round trip after which FocusIn
    // selected on any window known so far is sure to be reported, so that a
    // focus change the events came too late for is not missed.
    void refreshFocus();
    // Whether map requests pass through the observer (see the constructor).
    bool redirecting() const { return m_redirecting; }
    // Whether a window manager holds the root.
    bool managed() const { return m_managed; }
    // Nullopt when the server has no X-Resource extension.
    std::optional<ServerUse> serverUse(WindowId anyResourceOfClient);
    bool broken() const;

  private:
    void handle(xcb_generic_event_t* event, Clock::time_point now);
    void forwardConfigure(const xcb_configure_request_event_t& request);
    void track(WindowId window, Rect rect, bool mapped, Clock::time_point now);
    void requestName(WindowId window);
    void collectNames();
    // Maps a probe window until the window manager has taken it.
    void awaitWindowManager(Clock::time_point deadline);
    // The client a window manager's frame holds, else the window itself.
    WindowId shown(xcb_window_t window) const;
    void reparented(const xcb_reparent_notify_event_t& event);
    void configuredAtRoot(const xcb_configure_notify_event_t& event);

    x11test::Connection m_x;
    xcb_connection_t* m_connection = nullptr;  // m_x's
    xcb_window_t m_root = 0;
    uint32_t m_damage = 0;
    uint8_t m_damageEvent = 0;
    bool m_hasResource = false;
    bool m_redirecting = false;
    bool m_managed = false;
    // Under a window manager: each client's frame with the frame's
    // rectangle and the client's place in it, and the client of each frame.
    struct Framed {
        xcb_window_t frame;
        Rect frameRect;
        int x, y;  // the client inside the frame
    };
    std::unordered_map<WindowId, Framed> m_framed;
    std::unordered_map<xcb_window_t, WindowId> m_clientOf;
    WindowId m_focus = 0;
    WindowTracker m_tracker;
    x11test::ProtocolAtoms m_protocols;
    xcb_atom_t m_netWmName = 0;
    xcb_atom_t m_utf8String = 0;
    xcb_atom_t m_pixmapType = 0;
    xcb_atom_t m_windowType = 0;
    std::optional<std::pair<int, int>> m_pointerAt;
    uint32_t m_lastPingAnswered = 0;
    uint32_t m_nextPing = 1;

    struct NameRequest {
        WindowId window;
        xcb_get_property_cookie_t netName;
        xcb_get_property_cookie_t wmName;
        // Under a window manager, with a new window: whether it was still
        // unmapped when its Expose was selected.
        std::optional<xcb_get_window_attributes_cookie_t> attributes;
    };
    std::vector<NameRequest> m_nameRequests;

    struct KeyCodes {
        uint32_t keysym;
        uint8_t keycode;
    };
    std::vector<KeyCodes> m_keycodes;
};

}  // namespace observe
