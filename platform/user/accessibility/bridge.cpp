// Finding the accessibility bus, following the desktop's accessibility
// switch, registering with the registry and reading the connections inside
// the window system's message loop. Every call to a bus is asynchronous:
// the loop never waits on one.
#include "platform/user/accessibility/bridge.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

#include "platform/user/accessibility.h"
#include "platform/user/window.h"

namespace user::accessibility {

namespace {

// Connects the window system to the accessibility bus and keeps that connection running from the
// message loop. The session bus is asked first whether accessibility is on and where its bus is;
// an address published on the display is the fallback. Once connected, the bridge collects the
// registered listeners, then embeds the application in the registry. One epoll descriptor gathers
// both connections and a timer, and each wake handles messages, carries out pending closes, runs
// the server's requests and sets the timer again. Callbacks only flag a connection for closing,
// since they run while it is being processed.
constexpr const char* statusService = "org.a11y.Bus";
constexpr const char* statusPath = "/org/a11y/bus";
constexpr const char* statusInterface = "org.a11y.Status";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* registryService = "org.a11y.atspi.Registry";
constexpr const char* registryPath = "/org/a11y/atspi/registry";
constexpr const char* registryInterface = "org.a11y.atspi.Registry";
constexpr const char* socketInterface = "org.a11y.atspi.Socket";

// Messages handled per connection each time the loop wakes for the bus: a
// flooding client cannot keep the windows from their own input.
constexpr int messagesPerWake = 64;

constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();
// How long the search waits again while a window is not on screen yet.
constexpr std::uint64_t startRetry = 20000;  // microseconds

// The same clock as the timer's and sd-bus's timeouts, so the values can be compared and used as
// absolute deadlines.
std::uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

// Called for each top-level window; `found` carries the address of the caller's bool. Returning
// FALSE ends the enumeration, as one such window is enough.
BOOL awaitsDisplay(HWND window, LPARAM found) {
    if (IsWindowVisible(window) &&
        !WindowSystem::current()->screen().showsPixels(windowIdOf(window))) {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}

// Whether a visible top-level window is not on the display yet (a map
// request on its way).
bool windowAwaitsDisplay() {
    bool found = false;
    EnumWindows(awaitsDisplay, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Every bus callback is registered with the Bridge as its userdata, so the bridge must outlive the
// connections that hold them.
Bridge& bridgeOf(void* userdata) {
    return *static_cast<Bridge*>(userdata);
}

// Whether a session bus may be there, without loading the library or
// opening a socket: its address is set, or its usual socket exists.
bool sessionBusMayExist() {
    // A variable that is set but empty counts as unset. A set address is not tried here; opening
    // the bus finds out whether it works.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    struct stat entry {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &entry) == 0 && S_ISSOCK(entry.st_mode);
}

// Errors and hang-ups need no bit of their own: epoll reports them whatever was asked for.
std::uint32_t epollEventsOf(int pollEvents) {
    std::uint32_t events = 0;
    if (pollEvents & POLLIN)
        events |= EPOLLIN;
    if (pollEvents & POLLOUT)
        events |= EPOLLOUT;
    return events;
}

}  // namespace

Bridge::Bridge(WindowSystem& system) : m_system(system) {
    openDescriptors();
    if (m_epoll < 0)
        return;
    // Expired at once: the search starts the first time the loop waits.
    rearm();
}

// Serves a connection that the caller has already made and continues to own. The search is marked
// as done, so neither the session bus nor the registry is contacted.
Bridge::Bridge(WindowSystem& system, const SdBus& sd, sd_bus* peer)
    : m_system(system), m_sd(&sd), m_started(true) {
    openDescriptors();
    if (m_epoll < 0)
        return;
    adopt(m_accessibility, peer, false);
    m_server = std::make_unique<Server>(sd, peer);
    rearm();
}

// The server goes before the connection it was built on, and the connections before the epoll
// descriptor they are registered with.
Bridge::~Bridge() {
    m_server.reset();
    close(m_accessibility);
    close(m_session);
    if (m_timer >= 0)
        ::close(m_timer);
    if (m_epoll >= 0)
        ::close(m_epoll);
}

void Bridge::openDescriptors() {
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_timer;
    // All or nothing: after a failure m_epoll is -1, which the constructors and rearm() take as
    // the sign that the bridge is idle.
    if (m_epoll < 0 || m_timer < 0 || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_timer, &event) < 0) {
        closeDescriptors();
        return;
    }
    // An epoll descriptor is itself readable when something in it is ready, so the message loop
    // watches this one while connections come and go inside it.
    m_system.watchDescriptor(m_epoll, [this] { onReadable(); });
}

// Ends the bridge's work for good, whether the setup failed or no connection is left. Resetting
// both descriptors to -1 keeps the destructor from closing them a second time.
void Bridge::closeDescriptors() {
    m_server.reset();
    close(m_accessibility);
    close(m_session);
    if (m_timer >= 0)
        ::close(m_timer);
    if (m_epoll >= 0) {
        // The loop must let go of the number before it is closed, since the system may give it to
        // the next file opened.
        m_system.watchDescriptor(m_epoll, {});
        ::close(m_epoll);
    }
    m_timer = -1;
    m_epoll = -1;
}

// Changes before there is a server are dropped, as nobody could be told of them.
void Bridge::windowChanged(WindowChange change, HWND window) {
    if (!m_server)
        return;
    m_server->windowChanged(change, window);
    // Events may be waiting to be written.
    rearm();
}

void Bridge::onReadable() {
    // The timer is one-shot: once read, it is disarmed.
    std::uint64_t expirations = 0;
    // The timer does not block: when a connection caused the wake, the read fails and m_armed
    // stays valid. After an expiry, `never` makes rearm() set the timer again even for an
    // unchanged deadline.
    if (::read(m_timer, &expirations, sizeof expirations) == sizeof expirations)
        m_armed = never;
    if (!m_started) {
        // A window still waiting for the display to show it is painted
        // first: the search starts a little later.
        if (windowAwaitsDisplay()) {
            m_startAt = monotonicMicroseconds() + startRetry;
            rearm();
            return;
        }
        m_started = true;
        start();
    }
    // The session bus goes first, so a switch or an address it delivers already affects the
    // accessibility connection in this wake. Failures are only flagged, and both closes wait until
    // no callback is running.
    if (m_session.bus && !process(m_session))
        m_closeSession = true;
    if (m_accessibility.bus && !process(m_accessibility))
        m_closeAccessibility = true;
    if (std::exchange(m_closeAccessibility, false))
        closeAccessibility();
    if (std::exchange(m_closeSession, false))
        close(m_session);
    // With no connection left nothing could wake the bridge usefully, so it stops for the rest of
    // the program.
    if (!m_session.bus && !m_accessibility.bus) {
        closeDescriptors();
        return;
    }
    // Requests run after the bus messages are handled and the closes are done, because they may
    // enter the application's code and its own message loops.
    if (m_server)
        m_server->runRequests();
    // A request may have run a loop of the application's that closed all.
    if (m_epoll >= 0)
        rearm();
}

// The order of the tests matters: the library is loaded only when a session bus may exist. If the
// session bus opens, the display's address is left for the callbacks to try should the status or
// address call fail.
void Bridge::start() {
    if (sessionBusMayExist() && (m_sd = sdBus())) {
        sd_bus* session = nullptr;
        if (m_sd->sd_bus_open_user(&session) >= 0) {
            adopt(m_session, session, true);
            watchStatus();
            return;
        }
    }
    tryDisplayAddress();
}

void Bridge::tryDisplayAddress() {
    // The flag is set even when no address is found, so the display is asked at most once.
    if (std::exchange(m_triedDisplay, true) || m_accessibility.bus)
        return;
    const std::optional<std::string> address = m_system.screen().accessibilityBusAddress();
    if (!address || address->empty() || !(m_sd || (m_sd = sdBus())))
        return;
    // No session bus says whether accessibility is on: a bus published on
    // the display is taken as the desktop's wish.
    connect(*address);
}

void Bridge::watchStatus() {
    sd_bus* bus = m_session.bus;
    // The signal is subscribed to before the current values are requested; the other way round, a
    // switch turned in between would be missed.
    m_sd->sd_bus_match_signal_async(bus, nullptr, nullptr, statusPath, propertiesInterface,
                                    "PropertiesChanged", onStatusChanged, nullptr, this);
    if (m_sd->sd_bus_call_method_async(bus, nullptr, statusService, statusPath, propertiesInterface,
                                       "GetAll", onStatus, this, "s", statusInterface) < 0)
        m_closeSession = true;
}

// Runs from start() or from inside a session bus callback, so failures after adopt() are flagged
// for the next close rather than handled here.
void Bridge::connect(const std::string& address) {
    sd_bus* bus = nullptr;
    if (m_sd->sd_bus_new(&bus) < 0)
        return;
    if (m_sd->sd_bus_set_address(bus, address.c_str()) < 0 ||
        m_sd->sd_bus_set_bus_client(bus, 1) < 0 || m_sd->sd_bus_start(bus) < 0) {
        // Not adopted yet, so the reference is dropped here; after adopt(), close() does it.
        m_sd->sd_bus_unref(bus);
        return;
    }
    adopt(m_accessibility, bus, true);
    m_server = std::make_unique<Server>(*m_sd, bus);
    if (!m_server->ok()) {
        m_closeAccessibility = true;
        return;
    }
    // Subscribing before GetRegisteredEvents is called means that a listener registered while the
    // list is on its way is not lost.
    m_sd->sd_bus_match_signal_async(bus, nullptr, nullptr, registryPath, registryInterface,
                                    "EventListenerRegistered", onListenerRegistered, nullptr, this);
    m_sd->sd_bus_match_signal_async(bus, nullptr, nullptr, registryPath, registryInterface,
                                    "EventListenerDeregistered", onListenerDeregistered, nullptr,
                                    this);
    const std::string root(rootPath);
    m_sd->sd_bus_match_signal_async(bus, nullptr, nullptr, root.c_str(), socketInterface,
                                    "Available", onRegistryAvailable, nullptr, this);
    // Its reply comes after the bus's welcome, when the connection's own
    // name is known without waiting: the application is embedded then.
    if (m_sd->sd_bus_call_method_async(bus, nullptr, registryService, registryPath,
                                       registryInterface, "GetRegisteredEvents", onRegisteredEvents,
                                       this, "") < 0)
        m_closeAccessibility = true;
}

// The descriptor is added with no events wanted, which `polled` records as 0. The next rearm()
// asks sd-bus what it waits for and sets that.
void Bridge::adopt(Connection& connection, sd_bus* bus, bool owned) {
    connection.bus = bus;
    connection.owned = owned;
    connection.polled = 0;
    epoll_event event{};
    event.data.fd = m_sd->sd_bus_get_fd(bus);
    if (event.data.fd < 0 || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, event.data.fd, &event) < 0) {
        // Never watched: dropped at the next wake.
        (&connection == &m_session ? m_closeSession : m_closeAccessibility) = true;
        m_armed = never;
    }
}

// May be called repeatedly, as a connection without a bus is skipped. The descriptor leaves the
// epoll set while it is still open, and a borrowed connection is forgotten without being closed.
void Bridge::close(Connection& connection) {
    if (!connection.bus)
        return;
    const int fd = m_sd->sd_bus_get_fd(connection.bus);
    if (fd >= 0 && m_epoll >= 0)
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    if (connection.owned) {
        m_sd->sd_bus_close(connection.bus);
        m_sd->sd_bus_unref(connection.bus);
    }
    connection = {};
}

void Bridge::closeAccessibility() {
    m_server.reset();
    close(m_accessibility);
}

// Returns false when the connection has failed or is no longer open. Messages left over after the
// limit are not forgotten: sd-bus then reports a timeout of 0, and rearm() makes the timer wake
// the loop at once.
bool Bridge::process(Connection& connection) {
    for (int i = 0; i < messagesPerWake; ++i) {
        const int r = m_sd->sd_bus_process(connection.bus, nullptr);
        if (r < 0)
            return false;
        if (r == 0)
            break;
    }
    return m_sd->sd_bus_is_open(connection.bus) > 0;
}

// Brings the epoll set and the timer in line with what the connections want now. It has to follow
// anything that may have queued output or changed a timeout, or the loop could sleep through it.
void Bridge::rearm() {
    if (m_epoll < 0)
        return;
    std::uint64_t deadline = m_started ? never : m_startAt;
    for (Connection* c : {&m_session, &m_accessibility}) {
        if (!c->bus)
            continue;
        const int events = m_sd->sd_bus_get_events(c->bus);
        const std::uint32_t wanted = events < 0 ? 0 : epollEventsOf(events);
        // `polled` changes only when epoll accepted the new events, so a failed change is tried
        // again next time.
        if (wanted != c->polled) {
            epoll_event event{};
            event.events = wanted;
            event.data.fd = m_sd->sd_bus_get_fd(c->bus);
            if (::epoll_ctl(m_epoll, EPOLL_CTL_MOD, event.data.fd, &event) == 0)
                c->polled = wanted;
        }
        // The earliest deadline of the two connections wins; one without a timeout leaves `never`.
        std::uint64_t until = never;
        if (m_sd->sd_bus_get_timeout(c->bus, &until) >= 0 && until < deadline)
            deadline = until;
    }
    if (deadline == m_armed)
        return;
    // 0 means now; a timer set to 0 would be disarmed, so it gets 1 ns.
    itimerspec expiry{};
    if (deadline != never) {
        const std::uint64_t at = deadline == 0 ? 1 : deadline;
        // Microseconds are split into seconds and nanoseconds: 2500000 becomes 2 s and 500000000
        // ns.
        expiry.it_value.tv_sec = static_cast<time_t>(at / 1000000);
        expiry.it_value.tv_nsec = static_cast<long>(at % 1000000) * 1000 + (deadline == 0 ? 1 : 0);
    }
    if (::timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &expiry, nullptr) == 0)
        m_armed = deadline;
}

// Reads a dictionary of property names and variants. A property that is absent leaves its argument
// as it was, so the caller chooses the starting values. After false the arguments may be half
// updated and must not be used.
bool Bridge::readStatus(sd_bus_message* m, bool& isEnabled, bool& screenReader) {
    if (m_sd->sd_bus_message_enter_container(m, 'a', "{sv}") <= 0)
        return false;
    for (;;) {
        const int entry = m_sd->sd_bus_message_enter_container(m, 'e', "sv");
        if (entry < 0)
            return false;
        if (entry == 0)
            break;
        const char* name = nullptr;
        if (m_sd->sd_bus_message_read(m, "s", &name) < 0)
            return false;
        bool* target = nullptr;
        if (std::strcmp(name, "IsEnabled") == 0)
            target = &isEnabled;
        else if (std::strcmp(name, "ScreenReaderEnabled") == 0)
            target = &screenReader;
        // An int, because sd-bus writes booleans as int; a bool here would be overrun.
        int value = 0;
        // A known property whose value is not a boolean falls through to the skip, like an unknown
        // name, and keeps its old value.
        if (target && m_sd->sd_bus_message_read(m, "v", "b", &value) >= 0)
            *target = value != 0;
        else if (m_sd->sd_bus_message_skip(m, "v") < 0)
            return false;
        if (m_sd->sd_bus_message_exit_container(m) < 0)
            return false;
    }
    return m_sd->sd_bus_message_exit_container(m) >= 0;
}

// Either switch alone is enough to connect. Repeated calls with the same values do no harm, since
// requestAddress() ignores a request already under way and an existing connection.
void Bridge::setEnabled(bool isEnabled, bool screenReader) {
    m_isEnabled = isEnabled;
    m_screenReader = screenReader;
    if (m_isEnabled || m_screenReader) {
        requestAddress();
        return;
    }
    // Switched off: the application leaves the registry with its connection.
    m_addressRequested = false;
    if (m_accessibility.bus)
        m_closeAccessibility = true;
}

// The flag stands for a call in flight. It stays false if sending failed, so that the next status
// change can try again.
void Bridge::requestAddress() {
    if (m_addressRequested || m_accessibility.bus)
        return;
    m_addressRequested =
        m_sd->sd_bus_call_method_async(m_session.bus, nullptr, statusService, statusPath,
                                       statusService, "GetAddress", onAddress, this, "") >= 0;
}

void Bridge::embed() {
    const std::string root(rootPath);
    const char* name = nullptr;
    if (m_sd->sd_bus_get_unique_name(m_accessibility.bus, &name) < 0)
        return;
    // The server learns its name before the registry hears of the application and can start
    // calling it.
    m_server->setBusName(name);
    m_sd->sd_bus_call_method_async(m_accessibility.bus, nullptr, registryService, root.c_str(),
                                   socketInterface, "Embed", onEmbedded, this, "(so)", name,
                                   root.c_str());
}

// Both values start as false because GetAll lists the full state: a property missing from the
// reply counts as off.
int Bridge::onStatus(sd_bus_message* m, void* userdata, sd_bus_error*) {
    Bridge& bridge = bridgeOf(userdata);
    bool isEnabled = false;
    bool screenReader = false;
    if (bridge.m_sd->sd_bus_message_is_method_error(m, nullptr) ||
        !bridge.readStatus(m, isEnabled, screenReader)) {
        // The session bus has no accessibility service: its switch will
        // never turn.
        bridge.m_closeSession = true;
        bridge.tryDisplayAddress();
        return 0;
    }
    bridge.setEnabled(isEnabled, screenReader);
    return 0;
}

int Bridge::onStatusChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    Bridge& bridge = bridgeOf(userdata);
    const char* interface = nullptr;
    if (bridge.m_sd->sd_bus_message_read(m, "s", &interface) < 0 ||
        std::strcmp(interface, statusInterface) != 0)
        return 0;
    // The signal need not name both properties, so the other one keeps the value known so far.
    bool isEnabled = bridge.m_isEnabled;
    bool screenReader = bridge.m_screenReader;
    if (bridge.readStatus(m, isEnabled, screenReader))
        bridge.setEnabled(isEnabled, screenReader);
    return 0;
}

// The request flag is cleared first, whatever the reply holds, so that a later switch can ask
// again. An error or an empty address leads to the display's address instead.
int Bridge::onAddress(sd_bus_message* m, void* userdata, sd_bus_error*) {
    Bridge& bridge = bridgeOf(userdata);
    bridge.m_addressRequested = false;
    const char* address = nullptr;
    if (bridge.m_sd->sd_bus_message_is_method_error(m, nullptr) ||
        bridge.m_sd->sd_bus_message_read(m, "s", &address) < 0 || !*address) {
        bridge.tryDisplayAddress();
        return 0;
    }
    // Switched off again while the address was on its way: not connected.
    if ((bridge.m_isEnabled || bridge.m_screenReader) && !bridge.m_accessibility.bus)
        bridge.connect(address);
    return 0;
}

// The listeners are entered before the application is embedded, so the server knows who wants
// events by then. An error reply just leaves the list as it is, and embedding goes ahead.
int Bridge::onRegisteredEvents(sd_bus_message* m, void* userdata, sd_bus_error*) {
    Bridge& bridge = bridgeOf(userdata);
    if (!bridge.m_server)
        return 0;
    const SdBus& sd = *bridge.m_sd;
    if (!sd.sd_bus_message_is_method_error(m, nullptr) &&
        sd.sd_bus_message_enter_container(m, 'a', "(ss)") > 0) {
        const char* bus = nullptr;
        const char* event = nullptr;
        while (sd.sd_bus_message_read(m, "(ss)", &bus, &event) > 0)
            bridge.m_server->listeners().add(bus, event);
    }
    bridge.embed();
    return 0;
}

// The signal carries two plain strings, unlike the list of structs in the GetRegisteredEvents
// reply, hence the different signature.
int Bridge::onListenerRegistered(sd_bus_message* m, void* userdata, sd_bus_error*) {
    Bridge& bridge = bridgeOf(userdata);
    const char* bus = nullptr;
    const char* event = nullptr;
    if (bridge.m_server && bridge.m_sd->sd_bus_message_read(m, "ss", &bus, &event) >= 0)
        bridge.m_server->listeners().add(bus, event);
    return 0;
}

int Bridge::onListenerDeregistered(sd_bus_message* m, void* userdata, sd_bus_error*) {
    Bridge& bridge = bridgeOf(userdata);
    const char* bus = nullptr;
    const char* event = nullptr;
    if (bridge.m_server && bridge.m_sd->sd_bus_message_read(m, "ss", &bus, &event) >= 0)
        bridge.m_server->listeners().remove(bus, event);
    return 0;
}

// A registry that has just become available may not know the application, so it is embedded again
// with the same connection and server.
int Bridge::onRegistryAvailable(sd_bus_message*, void* userdata, sd_bus_error*) {
    Bridge& bridge = bridgeOf(userdata);
    if (bridge.m_server)
        bridge.embed();
    return 0;
}

// The reply names the object the application hangs under in the accessibility tree. On an error
// the server's parent is left unchanged.
int Bridge::onEmbedded(sd_bus_message* m, void* userdata, sd_bus_error*) {
    Bridge& bridge = bridgeOf(userdata);
    const char* bus = nullptr;
    const char* path = nullptr;
    if (bridge.m_server && !bridge.m_sd->sd_bus_message_is_method_error(m, nullptr) &&
        bridge.m_sd->sd_bus_message_read(m, "(so)", &bus, &path) >= 0)
        bridge.m_server->setParent({bus, path});
    return 0;
}

}  // namespace user::accessibility

namespace user {

// The system takes ownership of the bridge as its observer.
void startAccessibility(WindowSystem& system) {
    system.setObserver(std::make_unique<accessibility::Bridge>(system));
}

}  // namespace user
