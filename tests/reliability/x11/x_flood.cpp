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
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/x11/x_client.h"

namespace {

using namespace x11test;

// The root's children that carry a name: the program's top-level windows.
std::vector<std::pair<xcb_window_t, std::string>> namedWindows(const Connection& x) {
    std::vector<std::pair<xcb_window_t, std::string>> found;
    for (xcb_window_t window : childrenOf(x.get(), x.root())) {
        std::string name =
            textProperty(x.get(), window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING).value_or("");
        if (!name.empty())
            found.emplace_back(window, std::move(name));
    }
    return found;
}

int flood(const Connection& x, int rounds) {
    const ProtocolAtoms atoms = ProtocolAtoms::intern(x.get());
    // Answers to pings go to the root window with the substructure masks;
    // taking notify alone leaves the program's own requests unredirected.
    const std::uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x.get(), x.root(), XCB_CW_EVENT_MASK, &rootMask);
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
            sendEvent(x.get(), window, &expose, XCB_EVENT_MASK_EXPOSURE);
            // As a window manager sends it: the window's true place in root
            // coordinates (a lie would only move the program's idea of it).
            const RootGeometry where =
                rootGeometry(x.get(), x.root(), window).value_or(RootGeometry{0, 0, 1, 1});
            xcb_configure_notify_event_t configure{};
            configure.response_type = XCB_CONFIGURE_NOTIFY;
            configure.event = window;
            configure.window = window;
            configure.x = static_cast<std::int16_t>(where.x);
            configure.y = static_cast<std::int16_t>(where.y);
            configure.width = static_cast<std::uint16_t>(where.width);
            configure.height = static_cast<std::uint16_t>(where.height);
            sendEvent(x.get(), window, &configure, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
            for (const std::uint8_t type : {XCB_FOCUS_IN, XCB_FOCUS_OUT}) {
                xcb_focus_in_event_t focus{};
                focus.response_type = type;
                focus.event = window;
                focus.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
                sendEvent(x.get(), window, &focus, XCB_EVENT_MASK_FOCUS_CHANGE);
            }
            const xcb_client_message_event_t ping = pingMessage(atoms, window, ++pings);
            sendEvent(x.get(), window, &ping);
            events += 5;
        }
        xcb_flush(x.get());
    }
    // Every ping comes back to the root with its timestamp; wait for all,
    // bounded, so that a hung program fails instead of hanging this client.
    std::vector<bool> answered(pings + 1, false);
    std::uint32_t count = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (count < pings && Clock::now() < deadline) {
        auto event = own(xcb_poll_for_event(x.get()));
        if (!event) {
            if (x.broken()) {
                break;
            }
            // Nothing yet: a round trip lets the server deliver what is due.
            roundTrip(x.get());
            continue;
        }
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) {
            continue;
        }
        const std::optional<PingAnswer> answer =
            pingAnswer(atoms, *reinterpret_cast<const xcb_client_message_event_t*>(event.get()));
        if (answer && answer->token >= 1 && answer->token <= pings && !answered[answer->token]) {
            answered[answer->token] = true;
            ++count;
        }
    }
    std::printf("%ld events, %u pings, %u answered\n", events, pings, count);
    return count == pings ? 0 : 1;
}

int closeWindow(const Connection& x, const std::string& caption) {
    const ProtocolAtoms atoms = ProtocolAtoms::intern(x.get());
    for (const auto& [window, name] : namedWindows(x)) {
        if (name == caption) {
            const xcb_client_message_event_t message =
                protocolMessage(atoms, window, atoms.deleteWindow);
            sendEvent(x.get(), window, &message);
            // Wait until the server has handled the request: it may drop what
            // a client sent just before closing its connection, unread.
            roundTrip(x.get());
            if (x.broken()) {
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
    const Connection x("");
    if (x.broken()) {
        std::fprintf(stderr, "x_flood: cannot connect\n");
        return 1;
    }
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
