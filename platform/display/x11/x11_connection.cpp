// Opening the connection, fault handling and property helpers.
#include "platform/display/x11/x11_connection.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace display::x11 {

namespace {

// Names of the core requests that this backend sends, for error messages.
const char* coreRequestName(std::uint8_t major) {
    // Extension requests also land in the default; on the null result logError prints only the
    // numeric codes.
    switch (major) {
        case XCB_CREATE_WINDOW:
            return "CreateWindow";
        case XCB_CHANGE_WINDOW_ATTRIBUTES:
            return "ChangeWindowAttributes";
        case XCB_DESTROY_WINDOW:
            return "DestroyWindow";
        case XCB_MAP_WINDOW:
            return "MapWindow";
        case XCB_UNMAP_WINDOW:
            return "UnmapWindow";
        case XCB_CONFIGURE_WINDOW:
            return "ConfigureWindow";
        case XCB_GET_GEOMETRY:
            return "GetGeometry";
        case XCB_INTERN_ATOM:
            return "InternAtom";
        case XCB_CHANGE_PROPERTY:
            return "ChangeProperty";
        case XCB_DELETE_PROPERTY:
            return "DeleteProperty";
        case XCB_GET_PROPERTY:
            return "GetProperty";
        case XCB_SEND_EVENT:
            return "SendEvent";
        case XCB_GRAB_POINTER:
            return "GrabPointer";
        case XCB_UNGRAB_POINTER:
            return "UngrabPointer";
        case XCB_TRANSLATE_COORDINATES:
            return "TranslateCoordinates";
        case XCB_SET_INPUT_FOCUS:
            return "SetInputFocus";
        case XCB_CREATE_GC:
            return "CreateGC";
        case XCB_PUT_IMAGE:
            return "PutImage";
        case XCB_CREATE_COLORMAP:
            return "CreateColormap";
        default:
            return nullptr;
    }
}

}  // namespace

// The atom requests are issued here without waiting for a reply. The object takes over the
// connection, which its destructor closes; the screen points into setup data that xcb frees with
// the connection, so neither may be used after that.
Connection::Connection(xcb_connection_t* connection, xcb_screen_t* screen, std::string name)
    : m_connection(connection),
      m_screen(screen),
      m_name(std::move(name)),
      m_pendingAtoms(requestAtoms(connection)) {}

// Runs at the first atoms() call. A cookie's reply can be fetched only once, so the reset is what
// keeps later calls on the stored atoms. It needs m_pendingAtoms set, as atoms() checks.
void Connection::receivePendingAtoms() const {
    m_atoms = receiveAtoms(m_connection, *m_pendingAtoms);
    m_pendingAtoms.reset();
}

std::unique_ptr<Connection> Connection::open(const std::string& name, std::string& error,
                                             std::span<xcb_extension_t* const> extensions) {
    std::string tried = name;
    // An empty name means the display of the environment. It is resolved here so that the failure
    // message and displayName() show the display actually tried.
    if (tried.empty()) {
        const char* environment = std::getenv("DISPLAY");
        tried = environment ? environment : "";
    }
    auto fail = [&]() -> std::unique_ptr<Connection> {
        error = "tamsery: cannot open display '" + tried + "'";
        return nullptr;
    };
    if (tried.empty())
        return fail();

    // A write to a closed socket must end in our message, not in SIGPIPE;
    // the first one is the connection setup, to a server that may refuse.
    std::signal(SIGPIPE, SIG_IGN);
    // Filled in by xcb_connect from the display string: ":0.1" gives 1, ":0" gives 0.
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(tried.c_str(), &screenNumber);
    // xcb_connect never returns null: a failed attempt yields a connection object in an error
    // state, which still has to be released with xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return fail();
    }
    // Steps to the chosen screen. With two screens, number 1 takes one step and leaves rem at 1;
    // number 2 takes two, leaving rem at 0, and opening fails.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return fail();
    }
    // The constructor is private, so std::make_unique cannot reach it. From here on the result
    // owns the connection, and no path below disconnects it by hand.
    auto result = std::unique_ptr<Connection>(new Connection(connection, screens.data, tried));
    for (xcb_extension_t* extension : extensions)
        xcb_prefetch_extension_data(connection, extension);
    // A connection that broke after its setup ends the process here instead of returning null.
    result->check();
    return result;
}

Connection::~Connection() {
    xcb_disconnect(m_connection);
}

void Connection::check() const {
    if (xcb_connection_has_error(m_connection))
        lost();
}

void Connection::lost() const {
    std::fprintf(stderr, "tamsery: connection to display '%s' lost\n", m_name.c_str());
    std::fflush(stderr);
    // Skips static destructors and exit handlers, which could otherwise still use the dead
    // connection. Stdio buffers are not flushed for certain either, hence the fflush above.
    std::_Exit(1);
}

void Connection::flush() const {
    if (xcb_flush(m_connection) <= 0)
        lost();
}

void Connection::logError(const xcb_generic_error_t& error) const {
    // A bad window in a configure request prints as "X error 3 on request 12.0 (ConfigureWindow)
    // (resource 0x..., sequence ...)".
    const char* name = coreRequestName(error.major_code);
    std::fprintf(stderr,
                 "tamsery: X error %u on request %u.%u%s%s%s (resource 0x%x, sequence %u)\n",
                 error.error_code, error.major_code, error.minor_code, name ? " (" : "",
                 name ? name : "", name ? ")" : "", error.resource_id, error.sequence);
}

std::vector<std::uint32_t> Connection::readCardinals(xcb_window_t window, xcb_atom_t property,
                                                     xcb_atom_t type) const {
    return receiveCardinals(requestCardinals(window, property, type), type);
}

xcb_get_property_cookie_t Connection::requestCardinals(xcb_window_t window, xcb_atom_t property,
                                                       xcb_atom_t type) const {
    // Offset and length count 4-byte units, so at most 65536 items (256 KiB) come back and a
    // longer property is cut there. The 0 after the connection keeps the property from being
    // deleted by the read.
    return xcb_get_property(m_connection, 0, window, property, type, 0, 1u << 16);
}

std::vector<std::uint32_t> Connection::receiveCardinals(xcb_get_property_cookie_t cookie,
                                                        xcb_atom_t type) const {
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection, cookie, &error);
    std::vector<std::uint32_t> values;
    if (error) {
        // A window that went away meanwhile (e.g. a stale window-manager
        // check window) reads as unset.
        std::free(error);
        return values;
    }
    // Neither reply nor error means the connection failed, so check() normally does not return
    // here.
    if (!reply) {
        check();
        return values;
    }
    // An unset property answers with type None and format 0, so it fails this test as a foreign
    // type does. The value length is in bytes: 12 bytes make 3 items. They lie inside the reply
    // and are copied before it is freed.
    if (reply->type == type && reply->format == 32) {
        auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        int count = xcb_get_property_value_length(reply) / 4;
        values.assign(items, items + count);
    }
    std::free(reply);
    return values;
}

void Connection::setCardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                              std::span<const std::uint32_t> values) const {
    // With format 32 the length counts items, not bytes. An empty span leaves the property set
    // with no items, unlike deleteProperty.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, property, type, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
}

void Connection::setString(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                           const std::string& value) const {
    // Format 8 makes the length a byte count; the terminating null is not sent.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
}

void Connection::deleteProperty(xcb_window_t window, xcb_atom_t property) const {
    xcb_delete_property(m_connection, window, property);
}

void Connection::sendToRoot(xcb_window_t window, xcb_atom_t type,
                            std::span<const std::uint32_t> data) const {
    xcb_client_message_event_t message;
    // A client message has room for five 32-bit items: with two given, the other three go out as
    // zero, and items past the fifth are dropped.
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    for (std::size_t i = 0; i < data.size() && i < 5; ++i)
        message.data.data32[i] = data[i];
    // The mask picks the receivers: clients that selected either substructure event on the root,
    // among them the window manager. The request is only queued until something flushes it.
    xcb_send_event(m_connection, 0, root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
}

}  // namespace display::x11
