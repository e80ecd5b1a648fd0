// A second client on the test's X server, looking from outside as any X tool
// would: properties, geometry, stacking, focus and pixels, the client messages
// a window manager sends, and waits on events, never on the clock alone.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"
#include "tests/support/x11/x_client.h"

namespace x11test {

struct WindowInfo {
    gfx::Rect rect;  // root coordinates
    bool viewable = false;
};

// A second client on the server, looking from outside.
class Observer {
  public:
    explicit Observer(const std::string& display);
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    xcb_connection_t* connection() const { return m_x.get(); }
    xcb_window_t root() const { return m_x.root(); }
    xcb_atom_t atom(const std::string& name);
    std::string atomName(xcb_atom_t atom);

    std::optional<std::string> text(xcb_window_t window, const std::string& property);
    std::vector<std::uint32_t> cardinals(xcb_window_t window, const std::string& property);
    std::vector<std::string> atomNames(xcb_window_t window, const std::string& property);
    std::optional<WindowInfo> info(xcb_window_t window);
    // Top-level client windows (WM_CLASS set), directly under the root or
    // inside a window manager's frame; with `title`, only those whose WM_NAME
    // is that.
    std::vector<xcb_window_t> clients(const std::string& title = {});
    xcb_window_t focus();
    // The child of the root that holds `window`: itself, or a window
    // manager's frame around it; 0 when it is gone.
    xcb_window_t topLevelOf(xcb_window_t window);
    // The root's children, bottom first: the server's real stacking order.
    std::vector<xcb_window_t> stacking();
    // The screen's pixels in `rect`.
    gfx::Surface capture(const gfx::Rect& rect);
    bool screenshot(const std::string& path);

    // Replaces the server's monitors with RandR monitors of these root
    // rectangles, the first one primary. They last as long as this client's
    // connection. False when the server refused them.
    bool setMonitors(const std::vector<gfx::Rect>& monitors);

    void sendProtocol(xcb_window_t window, const std::string& protocol, std::uint32_t extra = 0);
    void configure(xcb_window_t window, const gfx::Rect& rect);
    // Sends _NET_WM_PING; true once `pumpScreen` let the client answer it.
    bool ping(xcb_window_t window, const std::function<void()>& pumpScreen = {});

    // Re-checks `done` after each event this client receives (it watches the
    // root's children and properties) and at least every 20 ms, until the
    // limit. A bounded wait on a condition, not a sleep.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = waitLimit);
    // Round trip: everything this client sent has been handled.
    void sync();

    // The start-up notification messages broadcast on the root so far, each
    // reassembled from its client messages, in the order they completed.
    const std::vector<std::string>& startupMessages() const { return m_startupMessages; }
    // The other client messages seen on the root so far (requests that
    // clients send to the window manager, ping answers) of type `type`.
    std::vector<xcb_client_message_event_t> clientMessages(const std::string& type);

    // A fresh server timestamp, from a property change on a window of this
    // client's own.
    std::uint32_t serverTime();

    // Watches `window` for the pointer leaving it because another client
    // grabbed the pointer (a window manager taking a drag over);
    // pointerGrabbedAway() tells whether that happened since.
    void watchPointerGrabs(xcb_window_t window);
    bool pointerGrabbedAway(xcb_window_t window);

  private:
    void drain();
    void keep(const xcb_generic_event_t& event);
    void collectStartup(const xcb_client_message_event_t& message);

    Connection m_x;
    xcb_connection_t* m_connection = nullptr;  // m_x's
    xcb_window_t m_root = 0;
    ProtocolAtoms m_protocols;
    std::vector<xcb_client_message_event_t> m_messages;
    std::vector<xcb_window_t> m_grabbedAway;
    xcb_atom_t m_startupBegin = 0;
    xcb_atom_t m_startupInfo = 0;
    std::string m_startupPartial;  // the message being received
    std::vector<std::string> m_startupMessages;
    xcb_window_t m_clock = 0;
};

}  // namespace x11test
