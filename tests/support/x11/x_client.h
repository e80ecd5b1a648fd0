// What every X client of the tests and the observer does the same way: connect
// and find the root, intern atoms in one round trip, read properties and the
// window tree, build and send the client messages a window manager sends
// (WM_PROTOCOLS, _NET_WM_PING) and recognise the ping's answer.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace x11test {

using Clock = std::chrono::steady_clock;
// The bound of every wait on a condition.
constexpr std::chrono::seconds waitLimit{10};

// Milliseconds left until `deadline` (rounded up), 0 once it has passed: the
// timeout for poll().
int msUntil(Clock::time_point deadline);

// A reply of xcb's, freed with free().
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;
template <typename Reply>
ReplyPtr<Reply> own(Reply* reply) {
    return ReplyPtr<Reply>(reply);
}

// A connection to `display` (empty: $DISPLAY) and its default screen.
class Connection {
  public:
    explicit Connection(const std::string& display);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return m_connection; }
    bool broken() const { return xcb_connection_has_error(m_connection) != 0; }
    // Null when the connection failed.
    const xcb_screen_t* screen() const { return m_screen; }
    xcb_window_t root() const { return m_screen ? m_screen->root : 0; }

  private:
    xcb_connection_t* m_connection = nullptr;
    const xcb_screen_t* m_screen = nullptr;
};

// Every request is sent before the first reply is awaited. NONE for a name
// the server did not answer.
std::vector<xcb_atom_t> internAtoms(xcb_connection_t* c, const std::vector<std::string>& names);
xcb_atom_t internAtom(xcb_connection_t* c, const std::string& name);

// A round trip: everything sent before has been handled by the server.
void roundTrip(xcb_connection_t* c);

// The children of `window`, bottom of the stacking order first.
std::vector<xcb_window_t> childrenOf(xcb_connection_t* c, xcb_window_t window);

// Where a window is in root coordinates, and its size.
struct RootGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
std::optional<RootGeometry> rootGeometry(xcb_connection_t* c, xcb_window_t root,
                                         xcb_window_t window);

// The bytes of a property of format 8; nothing when it is unset or of another
// format. propertyText reads a reply already taken.
std::optional<std::string> propertyText(const xcb_get_property_reply_t* reply);
std::optional<std::string> textProperty(xcb_connection_t* c, xcb_window_t window,
                                        xcb_atom_t property,
                                        xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY);

// The atoms of the window-manager protocols.
struct ProtocolAtoms {
    xcb_atom_t protocols = XCB_ATOM_NONE;  // WM_PROTOCOLS
    xcb_atom_t deleteWindow = XCB_ATOM_NONE;
    xcb_atom_t ping = XCB_ATOM_NONE;  // _NET_WM_PING
    static ProtocolAtoms intern(xcb_connection_t* c);
};

// A client message of format 32 with up to five values.
xcb_client_message_event_t clientMessage(xcb_window_t window, xcb_atom_t type,
                                         std::initializer_list<std::uint32_t> values);
// Sends `event` (any core event of 32 bytes) to `window` with `mask`; an
// empty mask reaches the window's owner alone.
void sendEvent(xcb_connection_t* c, xcb_window_t window, const void* event,
               std::uint32_t mask = XCB_EVENT_MASK_NO_EVENT);
// WM_PROTOCOLS `protocol` as a window manager sends it.
xcb_client_message_event_t protocolMessage(const ProtocolAtoms& atoms, xcb_window_t window,
                                           xcb_atom_t protocol,
                                           std::uint32_t time = XCB_CURRENT_TIME,
                                           std::uint32_t extra = 0);
// _NET_WM_PING whose timestamp field carries `token`: the client sends the
// message back to the root unchanged, so the answer names the ping it is for.
xcb_client_message_event_t pingMessage(const ProtocolAtoms& atoms, xcb_window_t window,
                                       std::uint32_t token);

// The answer to a ping: its token and the window that was pinged.
struct PingAnswer {
    std::uint32_t token = 0;
    xcb_window_t window = 0;
};
// Reads a client message seen on the root; nothing when it is no ping answer.
std::optional<PingAnswer> pingAnswer(const ProtocolAtoms& atoms,
                                     const xcb_client_message_event_t& message);

}  // namespace x11test
