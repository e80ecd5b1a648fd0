// Connections, atoms, properties, the window tree and window-manager messages.
#include "tests/support/x11/x_client.h"

#include <algorithm>

namespace x11test {

// Wraps the xcb calls that test clients share, from connecting to reading a ping's answer. Replies
// are freed here, and a missing one comes back as NONE, an empty list or nullopt. Outgoing
// messages are built in layers: pingMessage goes through protocolMessage to clientMessage, and
// sendEvent only queues the result, which leaves with a flush or the next wait for a reply.
// pingAnswer reads the same data slots that pingMessage fills, so the two must change together.
int msUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The time points are compared because the cast truncates: 0.4 ms left and 0.4 ms past both
    // count as 0.
    if (deadline <= Clock::now())
        return 0;
    // With 0.4 ms left this gives 0 + 1 = 1, so poll() sleeps instead of spinning on a zero
    // timeout; the upper bound keeps the cast within int.
    return static_cast<int>(std::clamp<long long>(left.count() + 1, 1, 60'000));
}

Connection::Connection(const std::string& display) {
    int screenNumber = 0;
    m_connection = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    // xcb_connect returns an object even on failure, so the destructor can disconnect it either
    // way; m_screen just stays null.
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // Stopping at the last screen keeps `data` on a real entry. It points into the connection's
    // setup data and is valid only as long as the connection.
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    m_screen = screens.data;
}

Connection::~Connection() {
    xcb_disconnect(m_connection);
}

std::vector<xcb_atom_t> internAtoms(xcb_connection_t* c, const std::vector<std::string>& names) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const std::string& name : names)
        cookies.push_back(
            xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()));
    std::vector<xcb_atom_t> atoms;
    for (xcb_intern_atom_cookie_t cookie : cookies) {
        auto reply = own(xcb_intern_atom_reply(c, cookie, nullptr));
        // A failed name still takes its slot, so atoms[i] belongs to names[i];
        // ProtocolAtoms::intern picks by index.
        atoms.push_back(reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE});
    }
    return atoms;
}

xcb_atom_t internAtom(xcb_connection_t* c, const std::string& name) {
    return internAtoms(c, {name}).front();
}

void roundTrip(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

std::vector<xcb_window_t> childrenOf(xcb_connection_t* c, xcb_window_t window) {
    std::vector<xcb_window_t> list;
    if (auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr))) {
        const xcb_window_t* items = xcb_query_tree_children(tree.get());
        // Copied, because `items` points into the reply, which is freed when this block ends.
        list.assign(items, items + xcb_query_tree_children_length(tree.get()));
    }
    return list;
}

std::optional<RootGeometry> rootGeometry(xcb_connection_t* c, xcb_window_t root,
                                         xcb_window_t window) {
    auto geometryCookie = xcb_get_geometry(c, window);
    // The geometry reply gives a position relative to the parent, which may be a window manager's
    // frame, so the window's own (0, 0) is translated to the root instead.
    auto originCookie = xcb_translate_coordinates(c, window, root, 0, 0);
    auto geometry = own(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    auto origin = own(xcb_translate_coordinates_reply(c, originCookie, nullptr));
    if (!geometry || !origin)
        return std::nullopt;
    return RootGeometry{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

std::optional<std::string> propertyText(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8)
        return std::nullopt;
    auto* bytes = static_cast<const char*>(
        xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(reply)));
    // The value has no terminating zero, so its length must be passed.
    return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply)));
}

std::optional<std::string> textProperty(xcb_connection_t* c, xcb_window_t window,
                                        xcb_atom_t property, xcb_atom_t type) {
    // The length counts 32-bit units: at most 4096 * 4 = 16384 bytes are read, and a longer text
    // is cut there.
    auto reply = own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr));
    return propertyText(reply.get());
}

ProtocolAtoms ProtocolAtoms::intern(xcb_connection_t* c) {
    const std::vector<xcb_atom_t> atoms =
        internAtoms(c, {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_PING"});
    return {atoms[0], atoms[1], atoms[2]};
}

xcb_client_message_event_t clientMessage(xcb_window_t window, xcb_atom_t type,
                                         std::initializer_list<std::uint32_t> values) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    // Values beyond the fifth are dropped, and slots without a value keep the zero from the
    // initialiser.
    std::copy_n(values.begin(), std::min<std::size_t>(values.size(), 5), message.data.data32);
    return message;
}

void sendEvent(xcb_connection_t* c, xcb_window_t window, const void* event, std::uint32_t mask) {
    xcb_send_event(c, 0, window, mask, static_cast<const char*>(event));
}

xcb_client_message_event_t protocolMessage(const ProtocolAtoms& atoms, xcb_window_t window,
                                           xcb_atom_t protocol, std::uint32_t time,
                                           std::uint32_t extra) {
    return clientMessage(window, atoms.protocols, {protocol, time, extra});
}

xcb_client_message_event_t pingMessage(const ProtocolAtoms& atoms, xcb_window_t window,
                                       std::uint32_t token) {
    return protocolMessage(atoms, window, atoms.ping, token, window);
}

std::optional<PingAnswer> pingAnswer(const ProtocolAtoms& atoms,
                                     const xcb_client_message_event_t& message) {
    if (message.type != atoms.protocols || message.format != 32 ||
        message.data.data32[0] != atoms.ping)
        return std::nullopt;
    // The token sits in slot 1, the time field, and the pinged window in slot 2, since the
    // message's own window field names the root in an answer.
    return PingAnswer{message.data.data32[1], message.data.data32[2]};
}

}  // namespace x11test
