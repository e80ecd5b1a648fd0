// A hostile X client for scripts/x11-faults: floods every named top-level
// window with synthetic Expose, ConfigureNotify and focus events and with
// _NET_WM_PING requests, then waits (bounded) until every ping is answered.
//   x_flood flood ROUNDS      prints "N events, P pings, A answered"
//   x_flood close CAPTION     sends WM_DELETE_WINDOW to the window so named
// Exit status 0 when every ping was answered (or the close was sent), 1 if not.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    ~Connection() {
        if (c) {
            xcb_disconnect(c);
        }
    }
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string nameOf(xcb_connection_t* c, xcb_window_t window) {
    const auto cookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, cookie, nullptr), &std::free);
    if (!reply) {
        return {};
    }
    return {static_cast<const char*>(xcb_get_property_value(reply.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

// The root's children that carry a name: the program's top-level windows.
std::vector<std::pair<xcb_window_t, std::string>> namedWindows(const Connection& x) {
    std::vector<std::pair<xcb_window_t, std::string>> found;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.root), nullptr), &std::free);
    if (!tree) {
        return found;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        std::string name = nameOf(x.c, children[i]);
        if (!name.empty()) {
            found.emplace_back(children[i], std::move(name));
        }
    }
    return found;
}

struct Geometry {
    std::int16_t x = 0, y = 0;
    std::uint16_t width = 1, height = 1;
};

Geometry geometryOf(const Connection& x, xcb_window_t window) {
    Geometry result;
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, window), nullptr), &std::free);
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
        xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, window, x.root, 0, 0),
                                        nullptr),
        &std::free);
    if (geometry && origin) {
        result = {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
    }
    return result;
}

void sendClientMessage(const Connection& x, xcb_window_t window, xcb_atom_t type, std::uint32_t d0,
                       std::uint32_t d1, std::uint32_t d2) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    xcb_send_event(x.c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
}

int flood(const Connection& x, int rounds) {
    const xcb_atom_t protocols = atom(x.c, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(x.c, "_NET_WM_PING");
    // Answers to pings go to the root window with the substructure masks;
    // taking notify alone leaves the program's own requests unredirected.
    const std::uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x.c, x.root, XCB_CW_EVENT_MASK, &rootMask);
    const auto windows = namedWindows(x);
    if (windows.empty()) {
        std::fprintf(stderr, "x_flood: no named window to flood\n");
        return 1;
    }
    std::uint32_t seed = 12345;
    const auto random = [&seed](std::uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    long events = 0;
    std::uint32_t pings = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& [window, name] : windows) {
            xcb_expose_event_t expose{};
            expose.response_type = XCB_EXPOSE;
            expose.window = window;
            expose.x = static_cast<std::uint16_t>(random(400));
            expose.y = static_cast<std::uint16_t>(random(300));
            expose.width = static_cast<std::uint16_t>(1 + random(400));
            expose.height = static_cast<std::uint16_t>(1 + random(300));
            xcb_send_event(x.c, 0, window, XCB_EVENT_MASK_EXPOSURE,
                           reinterpret_cast<const char*>(&expose));
            // As a window manager sends it: the window's true place in root
            // coordinates (a lie would only move the program's idea of it).
            const Geometry where = geometryOf(x, window);
            xcb_configure_notify_event_t configure{};
            configure.response_type = XCB_CONFIGURE_NOTIFY;
            configure.event = window;
            configure.window = window;
            configure.x = where.x;
            configure.y = where.y;
            configure.width = where.width;
            configure.height = where.height;
            xcb_send_event(x.c, 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&configure));
            for (const std::uint8_t type : {XCB_FOCUS_IN, XCB_FOCUS_OUT}) {
                xcb_focus_in_event_t focus{};
                focus.response_type = type;
                focus.event = window;
                focus.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
                xcb_send_event(x.c, 0, window, XCB_EVENT_MASK_FOCUS_CHANGE,
                               reinterpret_cast<const char*>(&focus));
            }
            sendClientMessage(x, window, protocols, ping, ++pings, window);
            events += 5;
        }
        xcb_flush(x.c);
    }
    // Every ping comes back to the root with its timestamp; wait for all,
    // bounded, so that a hung program fails instead of hanging this client.
    std::vector<bool> answered(pings + 1, false);
    std::uint32_t count = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count < pings && std::chrono::steady_clock::now() < deadline) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(x.c),
                                                                         &std::free);
        if (!event) {
            if (xcb_connection_has_error(x.c)) {
                break;
            }
            // Nothing yet: a round trip lets the server deliver what is due.
            std::free(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
            continue;
        }
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) {
            continue;
        }
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
        const std::uint32_t stamp = message->data.data32[1];
        if (message->type == protocols && message->data.data32[0] == ping && stamp >= 1 &&
            stamp <= pings && !answered[stamp]) {
            answered[stamp] = true;
            ++count;
        }
    }
    std::printf("%ld events, %u pings, %u answered\n", events, pings, count);
    return count == pings ? 0 : 1;
}

int closeWindow(const Connection& x, const std::string& caption) {
    const xcb_atom_t protocols = atom(x.c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(x.c, "WM_DELETE_WINDOW");
    for (const auto& [window, name] : namedWindows(x)) {
        if (name == caption) {
            sendClientMessage(x, window, protocols, deleteWindow, XCB_CURRENT_TIME, 0);
            // Wait until the server has handled the request: it may drop what
            // a client sent just before closing its connection, unread.
            std::free(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
            if (xcb_connection_has_error(x.c)) {
                std::fprintf(stderr, "x_flood: the connection broke while closing '%s'\n",
                             caption.c_str());
                return 1;
            }
            return 0;
        }
    }
    std::fprintf(stderr, "x_flood: no window named '%s'\n", caption.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: x_flood flood ROUNDS | x_flood close CAPTION\n");
        return 2;
    }
    Connection x;
    int screenNumber = 0;
    x.c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(x.c)) {
        std::fprintf(stderr, "x_flood: cannot connect\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x.c));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    x.root = screens.data->root;
    const std::string command = argv[1];
    if (command == "flood") {
        return flood(x, std::atoi(argv[2]));
    }
    if (command == "close") {
        return closeWindow(x, argv[2]);
    }
    std::fprintf(stderr, "x_flood: unknown command '%s'\n", argv[1]);
    return 2;
}
