// The observer client: reads as X tools read and waits on its events.
#include "tests/support/x11/observer.h"

#include <poll.h>
#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>

#include "platform/gfx/png.h"

namespace x11test {

// Connects to the test's X server as a separate client and answers questions about its windows,
// mostly by one request and its reply. Events take another path: drain() and serverTime() pass
// them to keep(), which sorts them into startup messages, other client messages and pointer grabs.
// waitFor() repeats drain() and a condition until it holds, and ping() is built on it. On a broken
// connection the constructor stops early, leaving the atoms unset and no events selected.
Observer::Observer(const std::string& display)
    : m_x(display), m_connection(m_x.get()), m_root(m_x.root()) {
    if (m_x.broken())
        return;
    m_protocols = ProtocolAtoms::intern(m_connection);
    // Substructure notification also brings in client messages that others send to the root with
    // that mask. The property and structure events are not stored by keep(), but their arrival
    // wakes the poll in waitFor().
    std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
    m_startupBegin = atom("_NET_STARTUP_INFO_BEGIN");
    m_startupInfo = atom("_NET_STARTUP_INFO");
    // The round trip ensures the event mask is in force before the constructor returns, so nothing
    // a test triggers afterwards is missed.
    sync();
}

void Observer::sync() {
    roundTrip(m_connection);
}

xcb_atom_t Observer::atom(const std::string& name) {
    return internAtom(m_connection, name);
}

std::string Observer::atomName(xcb_atom_t value) {
    xcb_get_atom_name_reply_t* reply =
        xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, value), nullptr);
    if (!reply)
        return {};
    // The name in the reply has no terminating zero, so its length must be passed along.
    std::string name(xcb_get_atom_name_name(reply),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

std::optional<std::string> Observer::text(xcb_window_t window, const std::string& property) {
    return textProperty(m_connection, window, atom(property));
}

std::vector<std::uint32_t> Observer::cardinals(xcb_window_t window, const std::string& property) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, window, atom(property),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 16),
                               nullptr);
    std::vector<std::uint32_t> values;
    // A missing property comes back with format 0 and gives an empty list, as does one of 8-bit or
    // 16-bit items. The value length is in bytes: three cardinals are 12 bytes, and 12 / 4 gives
    // 3.
    if (reply && reply->format == 32) {
        auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        values.assign(items, items + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// Atoms travel as 32-bit items, so a list of them can be read through cardinals(). Each name then
// costs a round trip of its own.
std::vector<std::string> Observer::atomNames(xcb_window_t window, const std::string& property) {
    std::vector<std::string> names;
    for (std::uint32_t value : cardinals(window, property))
        names.push_back(atomName(value));
    return names;
}

std::optional<WindowInfo> Observer::info(xcb_window_t window) {
    // This request is sent before the geometry is asked for and its reply collected after, so the
    // two share waiting time. The window may vanish in between; if either part is missing, the
    // result is nothing.
    auto attributesCookie = xcb_get_window_attributes(m_connection, window);
    std::optional<RootGeometry> where = rootGeometry(m_connection, m_root, window);
    auto attributes = own(xcb_get_window_attributes_reply(m_connection, attributesCookie, nullptr));
    if (!where || !attributes)
        return std::nullopt;
    return WindowInfo{gfx::Rect::fromSize({where->x, where->y}, {where->width, where->height}),
                      attributes->map_state == XCB_MAP_STATE_VIEWABLE};
}

std::vector<xcb_window_t> Observer::clients(const std::string& title) {
    std::vector<xcb_window_t> found;
    auto consider = [&](xcb_window_t window) {
        if (!text(window, "WM_CLASS"))
            return false;
        // A client with another title is left out but still reported as a client, so the frame
        // around it is not mistaken for one. A missing WM_NAME matches no title given.
        if (title.empty() || text(window, "WM_NAME") == title)
            found.push_back(window);
        return true;
    };
    // A manager's frame holds the client one or two levels down (icewm puts
    // a container between them) and may carry a WM_CLASS of its own (i3's
    // does): a window holding a client is not one.
    std::function<bool(xcb_window_t, int)> look = [&](xcb_window_t window, int depth) {
        bool holds = false;
        // Inner windows are looked at first; a child is considered itself only when nothing below
        // it turned out to be a client.
        for (xcb_window_t child : childrenOf(m_connection, window)) {
            if (depth > 0 && look(child, depth - 1))
                holds = true;
            else if (consider(child))
                holds = true;
        }
        return holds;
    };
    // Depth 2 at the root becomes 1 for its children and 0 for theirs, whose own children are
    // still considered but not entered: clients are found up to three levels below the root.
    look(m_root, 2);
    return found;
}

xcb_window_t Observer::focus() {
    auto* reply =
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    // Besides real windows the server may report 0 (no focus) or 1 (focus follows the pointer's
    // root), so the result is not necessarily a window to query. A failed request also gives 0.
    xcb_window_t window = reply ? reply->focus : 0;
    std::free(reply);
    return window;
}

// Climbs one parent per round trip until the parent is the root. The root's own parent is 0, so
// passing the root itself ends the loop and returns 0.
xcb_window_t Observer::topLevelOf(xcb_window_t window) {
    while (window) {
        auto* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        if (!tree)
            return 0;
        xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == m_root)
            return window;
        window = parent;
    }
    return 0;
}

std::vector<xcb_window_t> Observer::stacking() {
    return childrenOf(m_connection, m_root);
}

gfx::Surface Observer::capture(const gfx::Rect& rect) {
    gfx::Surface surface(rect.width(), rect.height());
    // An image of the root includes the visible parts of the windows on it. The server refuses a
    // rectangle that reaches outside the screen, and the surface is then returned as constructed.
    auto* image = xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root,
                      static_cast<std::int16_t>(rect.left), static_cast<std::int16_t>(rect.top),
                      static_cast<std::uint16_t>(rect.width()),
                      static_cast<std::uint16_t>(rect.height()), ~0u),
        nullptr);
    if (!image)
        return surface;
    // The copy assumes 32 bits per pixel with unpadded rows: 100 x 50 needs 20000 bytes. A shorter
    // image, as from a 16-bit screen, is not copied. The mask drops the top byte, which carries no
    // colour.
    if (xcb_get_image_data_length(image) >= rect.width() * rect.height() * 4) {
        auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x)
                surface.setPixel(x, y, pixels[y * rect.width() + x] & 0xFFFFFF);
    }
    std::free(image);
    return surface;
}

bool Observer::screenshot(const std::string& path) {
    // The region is fixed, so the screen has to be at least 1024 x 768 for capture() to get an
    // image.
    return gfx::writePng(path, capture({0, 0, 1024, 768}));
}

bool Observer::setMonitors(const std::vector<gfx::Rect>& monitors) {
    // Tells the server that this client speaks RandR 1.5, the version that introduced monitors;
    // the reply itself is not needed.
    std::free(xcb_randr_query_version_reply(m_connection,
                                            xcb_randr_query_version(m_connection, 1, 5), nullptr));
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(m_connection, &xcb_randr_id);
    auto* resources = xcb_randr_get_screen_resources_current_reply(
        m_connection, xcb_randr_get_screen_resources_current(m_connection, m_root), nullptr);
    if (!randr || !randr->present || !resources)
        return false;
    // The first monitor takes the screen's output, which removes the
    // output's automatic monitor; the others have none.
    std::optional<xcb_randr_output_t> output;
    if (xcb_randr_get_screen_resources_current_outputs_length(resources) > 0)
        output = xcb_randr_get_screen_resources_current_outputs(resources)[0];
    std::free(resources);
    bool ok = true;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const gfx::Rect& rect = monitors[i];
        // SetMonitor by hand: window, then the monitor info and its outputs.
        // (The generated request of libxcb 1.15 miscounts its length.)
        struct Request {
            std::uint8_t major;
            std::uint8_t minor;
            std::uint16_t length;
            xcb_window_t window;
            xcb_randr_monitor_info_t info;
            xcb_randr_output_t output;
        } request{};
        bool withOutput = i == 0 && output;
        // The output list is the request's tail and is cut off when empty. With an output the
        // request is 36 bytes, length 9 in four-byte units; without one it is 32 bytes, length 8.
        std::size_t bytes = withOutput ? sizeof request : sizeof request - sizeof request.output;
        request.major = randr->major_opcode;
        request.minor = XCB_RANDR_SET_MONITOR;
        request.length = static_cast<std::uint16_t>(bytes / 4);
        request.window = m_root;
        request.info.name = atom("TAMSERY_MONITOR_" + std::to_string(i));
        request.info.primary = i == 0;
        request.info.nOutput = withOutput ? 1 : 0;
        request.info.x = static_cast<std::int16_t>(rect.left);
        request.info.y = static_cast<std::int16_t>(rect.top);
        request.info.width = static_cast<std::uint16_t>(rect.width());
        request.info.height = static_cast<std::uint16_t>(rect.height());
        // Converts pixels to millimetres at 96 dpi, 25.4 / 96 being 254 / 960 in whole numbers:
        // 1024 pixels give 270 mm, rounded down.
        request.info.width_in_millimeters = static_cast<std::uint32_t>(rect.width() * 254 / 960);
        request.info.height_in_millimeters = static_cast<std::uint32_t>(rect.height() * 254 / 960);
        request.output = withOutput ? *output : 0;
        xcb_protocol_request_t protocol{1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
        // xcb_send_request may use the two entries before the vector it is handed, so the request
        // sits at index 2 and the first two stay free.
        iovec parts[4]{};
        parts[2].iov_base = &request;
        parts[2].iov_len = bytes;
        xcb_void_cookie_t cookie{
            xcb_send_request(m_connection, XCB_REQUEST_CHECKED, parts + 2, &protocol)};
        // Checking waits for the server's verdict on this monitor. A refusal is remembered, but
        // the remaining monitors are still sent.
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            std::free(error);
            ok = false;
        }
    }
    return ok && !xcb_connection_has_error(m_connection);
}

void Observer::sendProtocol(xcb_window_t window, const std::string& protocol, std::uint32_t extra) {
    const xcb_client_message_event_t message =
        protocolMessage(m_protocols, window, atom(protocol), XCB_CURRENT_TIME, extra);
    sendEvent(m_connection, window, &message);
    xcb_flush(m_connection);
}

void Observer::configure(xcb_window_t window, const gfx::Rect& rect) {
    // The values must follow the order of the mask bits: x, y, width, height. A negative position
    // survives the cast, since the server reads the same 32 bits as signed. For a top-level window
    // under a window manager this is a request the manager may alter.
    std::uint32_t values[] = {
        static_cast<std::uint32_t>(rect.left), static_cast<std::uint32_t>(rect.top),
        static_cast<std::uint32_t>(rect.width()), static_cast<std::uint32_t>(rect.height())};
    xcb_configure_window(m_connection, window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(m_connection);
}

bool Observer::ping(xcb_window_t window, const std::function<void()>& pumpScreen) {
    static std::uint32_t serial = 0x5000;
    // The counter is shared by all observers in the process, so each ping gets a new token,
    // starting at 0x5001. Old answers stay in m_messages, and the token tells them from the one
    // awaited.
    std::uint32_t token = ++serial;
    const xcb_client_message_event_t message = pingMessage(m_protocols, window, token);
    sendEvent(m_connection, window, &message);
    xcb_flush(m_connection);
    return waitFor([&] {
        if (pumpScreen)
            pumpScreen();
        for (const auto& pong : m_messages) {
            std::optional<PingAnswer> answer = pingAnswer(m_protocols, pong);
            // The answer comes back addressed to the root, with the pinged window among its data,
            // so both are checked along with the token.
            if (pong.window == m_root && answer && answer->token == token &&
                answer->window == window)
                return true;
        }
        return false;
    });
}

void Observer::drain() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        keep(*event);
        std::free(event);
    }
}

void Observer::watchPointerGrabs(xcb_window_t window) {
    // Event masks are kept per client, so the window's owner is not affected. This client's
    // earlier mask on the window is replaced, however: passing the root would undo the
    // constructor's selection.
    std::uint32_t events = XCB_EVENT_MASK_LEAVE_WINDOW;
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &events);
    sync();
    // Grabs recorded earlier for this window are forgotten, so a new watch does not report them.
    std::erase(m_grabbedAway, window);
}

bool Observer::pointerGrabbedAway(xcb_window_t window) {
    drain();
    return std::find(m_grabbedAway.begin(), m_grabbedAway.end(), window) != m_grabbedAway.end();
}

void Observer::keep(const xcb_generic_event_t& event) {
    // The top bit marks events sent by a client: a client message arrives as 161 and becomes 33
    // once masked. Comparing without the mask would miss them.
    if ((event.response_type & 0x7F) == XCB_LEAVE_NOTIFY) {
        const auto& leave = reinterpret_cast<const xcb_leave_notify_event_t&>(event);
        // Leaving by plain pointer movement has another mode and is not recorded.
        if (leave.mode == XCB_NOTIFY_MODE_GRAB)
            m_grabbedAway.push_back(leave.event);
        return;
    }
    if ((event.response_type & 0x7F) != XCB_CLIENT_MESSAGE)
        return;
    const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
    if (message.format == 8 && (message.type == m_startupBegin || message.type == m_startupInfo))
        collectStartup(message);
    else
        m_messages.push_back(message);
}

// Returns copies and leaves the stored messages in place, so a later call reports the same ones
// again along with any new arrivals.
std::vector<xcb_client_message_event_t> Observer::clientMessages(const std::string& type) {
    drain();
    xcb_atom_t wanted = atom(type);
    std::vector<xcb_client_message_event_t> found;
    std::copy_if(m_messages.begin(), m_messages.end(), std::back_inserter(found),
                 [&](const xcb_client_message_event_t& m) { return m.type == wanted; });
    return found;
}

void Observer::collectStartup(const xcb_client_message_event_t& message) {
    // One sender at a time in these tests, so pieces are not told apart by
    // their window.
    if (message.type == m_startupBegin)
        m_startupPartial.clear();
    const char* bytes = reinterpret_cast<const char*>(message.data.data8);
    const void* end = std::memchr(bytes, 0, 20);
    // Each piece carries up to 20 bytes, and a zero byte ends the message. A text of 45 characters
    // takes pieces of 20, 20 and 5; one of exactly 40 needs a third piece that holds just the
    // zero.
    m_startupPartial.append(bytes, end ? static_cast<const char*>(end) - bytes : 20);
    if (end) {
        m_startupMessages.push_back(m_startupPartial);
        m_startupPartial.clear();
    }
}

std::uint32_t Observer::serverTime() {
    // The window is created on the first call and reused. It is never mapped, and exists to
    // receive the property events selected here.
    if (!m_clock) {
        m_clock = xcb_generate_id(m_connection);
        std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_clock, m_root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
    }
    xcb_atom_t probe = atom("TAMSERY_TEST_CLOCK");
    // Appending zero bytes leaves the property empty, yet the server still announces a change, and
    // that event carries its current time.
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_clock, probe, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(m_connection);
    // Other events met on the way are kept as drain() keeps them.
    while (xcb_generic_event_t* event = xcb_wait_for_event(m_connection)) {
        const auto& property = *reinterpret_cast<xcb_property_notify_event_t*>(event);
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY && property.window == m_clock) {
            std::uint32_t time = property.time;
            std::free(event);
            return time;
        }
        keep(*event);
        std::free(event);
    }
    // Waiting yields no event once the connection has failed; 0 then stands for no timestamp.
    return 0;
}

bool Observer::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        // Events that xcb has already read sit in its own queue, where poll() cannot see them, so
        // they are drained before each check. The condition is tested before the deadline, hence
        // at least once even with a limit of zero.
        drain();
        if (done())
            return true;
        if (Clock::now() >= deadline || xcb_connection_has_error(m_connection))
            return false;
        pollfd entry{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        // `done` may make round trips that move new events into xcb's queue without waking poll();
        // the cap of 20 ms keeps such events from waiting until the deadline.
        poll(&entry, 1, std::min(20, msUntil(deadline)));
    }
}

}  // namespace x11test
