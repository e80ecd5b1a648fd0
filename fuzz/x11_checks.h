// The check behind x11_events_fuzz, shared with the replay test: the input is
// what a hostile X client does to the program's windows on a private Xvfb —
// events of any kind and content sent to them (as SendEvent lets any client),
// properties of any type and value set on them and on the root, and real
// configure, map, unmap and destroy requests. The X11 backend decodes what
// reaches it; the events it makes of that go on to a window system on the
// headless screen, as they would to the program's. Whatever the client does,
// the decoder's monitors stay usable, every top-level stays within the
// largest window size, and the windows are exactly the ones alive.
#pragma once

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/display/headless/headless_screen.h"
#include "platform/display/x11/x11_screen.h"
#include "platform/user/window.h"
#include "platform/user/window_system.h"
#include "tests/support/x11/x11_screen_probe.h"
#include "tests/support/x11/x_client.h"
#include "tests/support/x11/x_server.h"

namespace fuzz {

// The private server, the backend on it with two native windows, the
// hostile client, and the window system on the headless screen with the two
// windows those native ones stand for. Made once per process.
class X11Session {
  public:
    static constexpr int slots = 2;

    static X11Session& instance() {
        static X11Session session;
        return session;
    }
    bool ok() const { return m_backend && m_hostile && !m_hostile->broken(); }

    display::x11::X11Screen& backend() { return *m_backend; }
    // What the backend's tests read of it beyond the screen interface: the X
    // window behind a window, and a round trip after all it sent.
    display::x11::X11ScreenProbe inspector() { return display::x11::X11ScreenProbe(*m_backend); }
    xcb_connection_t* hostile() { return m_hostile->get(); }
    xcb_window_t root() const { return m_hostile->root(); }
    user::WindowSystem& windows() { return *m_attached; }
    display::HeadlessScreen& headless() { return *m_headless; }

    // The window system the decoded events go to: the current one (the
    // replay test's) or one of the session's own. False when the current one
    // is not on a headless screen.
    bool attach() {
        user::WindowSystem* current = user::WindowSystem::current();
        if (!current) {
            m_owned =
                std::make_unique<user::WindowSystem>(std::make_unique<display::HeadlessScreen>());
            current = m_owned.get();
        }
        if (current != m_attached) {
            m_attached = current;
            m_headless = dynamic_cast<display::HeadlessScreen*>(&current->screen());
            WNDCLASS wc{};
            wc.lpfnWndProc = DefWindowProc;
            wc.lpszClassName = "FuzzTopLevel";
            RegisterClass(&wc);
            m_hwnds = {};
        }
        return m_headless != nullptr;
    }

    // The native window of a slot (recreated if it was lost), and the
    // window-system window it stands for.
    xcb_window_t native(int slot) {
        ensure(slot);
        return inspector().nativeWindow(backendId(slot));
    }
    display::WindowId headlessId(int slot) const { return user::windowIdOf(m_hwnds[slot]); }
    HWND window(int slot) const { return m_hwnds[slot]; }

    // Brings both sides back to two live windows each, as the program would
    // have after making new ones.
    void ensureAll() {
        for (int slot = 0; slot < slots; ++slot)
            ensure(slot);
        sentinel();
        // What making them brought back (their map, exposure and properties)
        // is taken now, so that it does not mingle with what the hostile
        // client does next.
        inspector().sync();
        while (m_backend->nextEvent(display::Wait::No)) {
        }
    }
    // The slot whose backend window is `id`, if any.
    std::optional<int> slotOfBackend(display::WindowId id) const {
        for (int slot = 0; slot < slots; ++slot)
            if (backendId(slot) == id)
                return slot;
        return std::nullopt;
    }

    // A window of the backend's own that the hostile client never aims at
    // and whose X window its events never name (made before the client
    // acts, so that its id is known): an Expose sent to it after the rest
    // marks where everything before has been decoded.
    static constexpr display::WindowId sentinelId = 99;
    xcb_window_t sentinel() {
        if (!inspector().nativeWindow(sentinelId)) {
            display::WindowState state;
            state.rect = {0, 0, 1, 1};
            state.title = "Sentinel";
            state.visible = true;
            state.type = display::WindowType::PopupMenu;  // no decorations, never managed
            m_backend->update(sentinelId, state);
            inspector().sync();
        }
        return inspector().nativeWindow(sentinelId);
    }

    xcb_atom_t atom(std::size_t i) const { return m_atoms[i % m_atoms.size()]; }
    std::size_t atomCount() const { return m_atoms.size(); }

  private:
    X11Session() {
        if (!m_server.ok())
            return;
        std::string error;
        m_backend = display::x11::X11Screen::open(m_server.display(), error);
        m_hostile = std::make_unique<x11test::Connection>(m_server.display());
        m_atoms = x11test::internAtoms(m_hostile->get(), {"WM_PROTOCOLS",
                                                          "WM_DELETE_WINDOW",
                                                          "_NET_WM_PING",
                                                          "WM_STATE",
                                                          "_NET_WM_STATE",
                                                          "_NET_WM_STATE_MAXIMIZED_VERT",
                                                          "_NET_WM_STATE_MAXIMIZED_HORZ",
                                                          "_NET_WORKAREA",
                                                          "_NET_SUPPORTED",
                                                          "_NET_SUPPORTING_WM_CHECK",
                                                          "_NET_WM_NAME",
                                                          "UTF8_STRING",
                                                          "CARDINAL",
                                                          "ATOM",
                                                          "WINDOW",
                                                          "STRING",
                                                          "WM_CHANGE_STATE",
                                                          "_NET_WM_STATE_HIDDEN",
                                                          "_NET_ACTIVE_WINDOW",
                                                          "WM_TAKE_FOCUS",
                                                          "_NET_WM_MOVERESIZE",
                                                          "RESOURCE_MANAGER"});
    }

    display::WindowId backendId(int slot) const { return static_cast<display::WindowId>(slot + 1); }

    void ensure(int slot) {
        if (!m_hwnds[slot] || !IsWindow(m_hwnds[slot])) {
            const std::string title = "Slot " + std::to_string(slot);
            m_hwnds[slot] = CreateWindowEx(
                0, "FuzzTopLevel", title.c_str(),
                slot == 0 ? WS_OVERLAPPEDWINDOW | WS_VISIBLE : WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                100 + 50 * slot, 100, 300, 200, slot == 0 ? nullptr : m_hwnds[0], nullptr, nullptr,
                nullptr);
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&msg);
        }
        if (!inspector().nativeWindow(backendId(slot))) {
            display::WindowState state;
            state.rect = {100 + 50 * slot, 100, 400 + 50 * slot, 300};
            state.title = "Slot " + std::to_string(slot);
            state.visible = true;
            state.type = slot == 0 ? display::WindowType::Normal : display::WindowType::Dialog;
            state.owner = slot == 0 ? 0 : backendId(0);
            m_backend->update(backendId(slot), state);
            // Made on the server before the hostile client, on a connection
            // of its own, can aim at it.
            inspector().sync();
        }
    }

    x11test::XServer m_server;
    std::unique_ptr<display::x11::X11Screen> m_backend;
    std::unique_ptr<x11test::Connection> m_hostile;
    std::vector<xcb_atom_t> m_atoms;
    std::unique_ptr<user::WindowSystem> m_owned;
    user::WindowSystem* m_attached = nullptr;
    display::HeadlessScreen* m_headless = nullptr;
    std::array<HWND, slots> m_hwnds{};
};

// The input read a byte at a time, zeros once it is used up.
class HostileScript {
  public:
    explicit HostileScript(std::span<const std::uint8_t> data) : m_data(data) {}
    bool done() const { return m_at >= m_data.size(); }
    std::uint8_t byte() { return m_at < m_data.size() ? m_data[m_at++] : 0; }
    std::uint16_t word() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
    std::uint32_t dword() { return word() | (static_cast<std::uint32_t>(word()) << 16); }
    void bytes(void* to, std::size_t size) {
        auto* out = static_cast<std::uint8_t*>(to);
        for (std::size_t i = 0; i < size; ++i)
            out[i] = byte();
    }

  private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_at = 0;
};

// The event codes worth sending: the ones the backend decodes, and others.
inline constexpr std::uint8_t hostileEventCodes[] = {
    XCB_EXPOSE,          XCB_CONFIGURE_NOTIFY,  XCB_MAP_NOTIFY,
    XCB_UNMAP_NOTIFY,    XCB_DESTROY_NOTIFY,    XCB_REPARENT_NOTIFY,
    XCB_PROPERTY_NOTIFY, XCB_CLIENT_MESSAGE,    XCB_FOCUS_IN,
    XCB_FOCUS_OUT,       XCB_VISIBILITY_NOTIFY, XCB_GRAVITY_NOTIFY,
    XCB_MAPPING_NOTIFY,  XCB_SELECTION_CLEAR,   0,
    XCB_KEY_PRESS,
};

// Where the hostile client aims: one of the program's windows, the root, or
// a window that does not exist.
inline xcb_window_t hostileTarget(X11Session& session, std::uint8_t choice) {
    switch (choice % 4) {
        case 0:
        case 1:
            return session.native(choice % 2);
        case 2:
            return session.root();
        default:
            return 0x00F00000u + choice;
    }
}

inline void runHostileScript(X11Session& session, HostileScript& script) {
    xcb_connection_t* c = session.hostile();
    for (int step = 0; step < 32 && !script.done(); ++step) {
        const std::uint8_t op = script.byte();
        const xcb_window_t window = hostileTarget(session, script.byte());
        switch (op % 6) {
            case 0:
            case 1: {  // an event of any content, sent to the window's owner
                std::array<std::uint8_t, 32> event{};
                script.bytes(event.data(), event.size());
                event[0] = hostileEventCodes[event[0] % std::size(hostileEventCodes)];
                // The fields naming windows, mostly aimed at ours.
                if (script.byte() % 4 != 0) {
                    std::memcpy(event.data() + 4, &window, 4);
                    std::memcpy(event.data() + 8, &window, 4);
                }
                // Never at the sentinel: an Expose naming it with a nonzero
                // count opens a series there that the marker would close,
                // and the marker's rectangle would come out merged into it.
                const xcb_window_t sentinel = session.sentinel();
                for (std::size_t at = 4; at + 4 <= event.size(); at += 4)
                    if (std::memcmp(event.data() + at, &sentinel, 4) == 0)
                        std::memcpy(event.data() + at, &window, 4);
                if (event[0] == XCB_CLIENT_MESSAGE) {
                    event[1] = 32;  // format
                    const xcb_atom_t type = session.atom(0);
                    const xcb_atom_t protocol = session.atom(script.byte());
                    std::memcpy(event.data() + 8, &type, 4);
                    std::memcpy(event.data() + 12, &protocol, 4);
                }
                if (window < 0x00F00000u)
                    xcb_send_event(c, 0, window, 0, reinterpret_cast<const char*>(event.data()));
                break;
            }
            case 2: {  // a property of any type and value
                const xcb_atom_t property = session.atom(script.byte());
                const xcb_atom_t type = session.atom(script.byte());
                const std::uint8_t format =
                    std::array<std::uint8_t, 3>{8, 16, 32}[script.byte() % 3];
                std::vector<std::uint8_t> value(script.byte() % 64);
                script.bytes(value.data(), value.size());
                const std::uint32_t units = static_cast<std::uint32_t>(value.size() / (format / 8));
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, format, units,
                                    value.data());
                break;
            }
            case 3:  // a property removed
                xcb_delete_property(c, window, session.atom(script.byte()));
                break;
            case 4: {  // a real configure, of any size
                const std::uint32_t values[] = {
                    static_cast<std::uint32_t>(static_cast<std::int16_t>(script.word())),
                    static_cast<std::uint32_t>(static_cast<std::int16_t>(script.word())),
                    std::max<std::uint32_t>(1, script.word()),
                    std::max<std::uint32_t>(1, script.word())};
                xcb_configure_window(c, window,
                                     XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                     values);
                break;
            }
            default:  // mapped, unmapped or destroyed behind the program's back
                switch (script.byte() % 3) {
                    case 0:
                        xcb_map_window(c, window);
                        break;
                    case 1:
                        xcb_unmap_window(c, window);
                        break;
                    default:
                        if (window != session.root())
                            xcb_destroy_window(c, window);
                        break;
                }
                break;
        }
    }
    // Everything sent has been handled by the server (errors for windows that
    // do not exist come back to the hostile client, which drops them).
    x11test::roundTrip(c);
    while (xcb_generic_event_t* event = xcb_poll_for_event(c))
        std::free(event);
}

// What the backend made of it, handed on to the window system as the
// program's loop would, events for its windows aimed at theirs. Pointer and
// key input stays out: the random-input sessions drive that, and a window
// menu opened by a key would wait for input no one sends.
inline std::string deliverDecodedEvents(X11Session& session) {
    constexpr std::uint16_t markLeft = 7;
    // The backend finishes an event that asked the server something once the
    // answer is in, and holds the events after it until then: it is waited
    // on until the sentinel's Expose, sent after all the rest, comes out.
    // Its rectangle lies outside the 1 x 1 window, so that no real Expose
    // (of the sentinel uncovered by what the hostile client did) passes for
    // it.
    xcb_expose_event_t mark{};
    mark.response_type = XCB_EXPOSE;
    mark.window = session.sentinel();
    mark.x = markLeft;
    mark.y = markLeft;
    mark.width = 1;
    mark.height = 1;
    xcb_send_event(session.hostile(), 0, mark.window, 0, reinterpret_cast<const char*>(&mark));
    // Handled by the server (so queued to the backend) before the backend
    // is asked for it: under load the server may take its time with a client.
    x11test::roundTrip(session.hostile());
    bool marked = false;
    for (int round = 0; round < 256 && !marked; ++round) {
        session.inspector().sync();
        while (std::optional<display::Event> event =
                   session.backend().nextEvent(display::Wait::No)) {
            if (event->window == X11Session::sentinelId) {
                marked = marked || (event->type == display::EventType::Exposed &&
                                    event->rect.left == markLeft);
                continue;
            }
            switch (event->type) {
                case display::EventType::PointerMove:
                case display::EventType::ButtonDown:
                case display::EventType::ButtonUp:
                case display::EventType::KeyDown:
                case display::EventType::KeyUp:
                case display::EventType::DescriptorReady:
                    continue;
                default:
                    break;
            }
            if (event->window != 0) {
                const std::optional<int> slot = session.slotOfBackend(event->window);
                if (!slot)
                    continue;
                event->window = session.headlessId(*slot);
            }
            session.headless().inject(*event);
        }
    }
    if (!marked)
        return "the backend did not come to the events sent after 256 round trips";
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    // The program's own windows that the window system lost go from the
    // backend too, as DestroyWindow takes them from the screen.
    for (int slot = 0; slot < X11Session::slots; ++slot)
        if (!IsWindow(session.window(slot)))
            session.backend().destroy(static_cast<display::WindowId>(slot + 1));
    session.backend().flush();
    return {};
}

inline std::string checkX11Events(std::span<const std::uint8_t> data) {
    X11Session& session = X11Session::instance();
    if (!session.ok())
        return "no X server for the X11 check";
    if (!session.attach())
        return "the current window system is not on a headless screen";
    session.ensureAll();
    HostileScript script(data);
    runHostileScript(session, script);
    if (std::string problem = deliverDecodedEvents(session); !problem.empty())
        return problem;

    const std::vector<display::Monitor> monitors = session.backend().monitors();
    if (monitors.empty())
        return "the backend reports no monitor";
    for (const display::Monitor& monitor : monitors)
        if (monitor.bounds.isEmpty() ||
            monitor.bounds.intersected(monitor.workArea) != monitor.workArea)
            return "a monitor whose work area is not inside it";
    const int widest = GetSystemMetrics(SM_CXMAXTRACK);
    const int tallest = GetSystemMetrics(SM_CYMAXTRACK);
    std::size_t alive = 0;
    for (int slot = 0; slot < X11Session::slots; ++slot) {
        HWND hwnd = session.window(slot);
        if (!IsWindow(hwnd))
            continue;
        ++alive;
        // A window the window system keeps has its X window still, not one
        // another client destroyed.
        const xcb_window_t native =
            session.inspector().nativeWindow(static_cast<display::WindowId>(slot + 1));
        auto* attributes = xcb_get_window_attributes_reply(
            session.hostile(), xcb_get_window_attributes(session.hostile(), native), nullptr);
        std::free(attributes);
        if (!attributes)
            return "the live window of slot " + std::to_string(slot) + " has lost its X window 0x" +
                   [&] {
                       char hex[16];
                       std::snprintf(hex, sizeof hex, "%x", native);
                       return std::string(hex);
                   }();
        RECT rect{};
        GetWindowRect(hwnd, &rect);
        if (rect.right - rect.left > widest || rect.bottom - rect.top > tallest ||
            rect.right < rect.left || rect.bottom < rect.top)
            return "a window of " + std::to_string(rect.right - rect.left) + " x " +
                   std::to_string(rect.bottom - rect.top) + ", beyond the largest window size";
    }
    if (session.windows().liveWindowCount() != alive)
        return "the window system has " + std::to_string(session.windows().liveWindowCount()) +
               " windows where " + std::to_string(alive) + " are alive";
    return {};
}

}  // namespace fuzz
