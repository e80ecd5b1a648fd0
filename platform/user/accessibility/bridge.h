// The bridge between the window system and the accessibility bus. It looks
// for the bus when the message loop first waits (so start-up pays nothing
// for it): the address the session bus's org.a11y.Bus gives while the
// desktop says accessibility is enabled (IsEnabled or ScreenReaderEnabled),
// else the one the display publishes. It registers the application with the
// registry, learns which events listeners want, and hands window changes to
// the server. Every connection is read inside the message loop through one
// descriptor the window system watches; with no bus, the bridge closes it
// and stays silent.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "platform/user/accessibility/sd_bus_library.h"
#include "platform/user/accessibility/server.h"
#include "platform/user/window_observer.h"
#include "platform/user/window_system.h"

namespace user::accessibility {

class Bridge final : public WindowObserver {
  public:
    explicit Bridge(WindowSystem& system);
    // Serves at once on `peer`, a connection to a single client that the
    // caller keeps (for tests): no bus, no registry, no listeners but those
    // the caller adds to server()->listeners().
    Bridge(WindowSystem& system, const SdBus& sd, sd_bus* peer);
    ~Bridge() override;
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    void windowChanged(WindowChange change, HWND window) override;

    // The objects' server while an accessibility bus is connected, else null.
    Server* server() { return m_server.get(); }
    // Whether the bridge still waits on anything (false once it gave up).
    bool watching() const { return m_epoll >= 0; }

  private:
    struct Connection {
        sd_bus* bus = nullptr;
        std::uint32_t polled = 0;  // the epoll events registered for it
        bool owned = true;
    };

    void openDescriptors();
    void closeDescriptors();
    void onReadable();
    void start();
    // The display's address, tried once when the session bus gives none.
    void tryDisplayAddress();
    void watchStatus();
    void connect(const std::string& address);
    void adopt(Connection& connection, sd_bus* bus, bool owned);
    void close(Connection& connection);
    void closeAccessibility();
    // Processes a bounded number of messages; false when the connection broke.
    bool process(Connection& connection);
    // Registers each connection's wanted events and the earliest deadline.
    void rearm();
    void setEnabled(bool isEnabled, bool screenReader);
    void requestAddress();
    void embed();

    static int onStatus(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onStatusChanged(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onAddress(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onRegisteredEvents(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onListenerRegistered(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onListenerDeregistered(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onRegistryAvailable(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onEmbedded(sd_bus_message* m, void* userdata, sd_bus_error*);
    // Reads IsEnabled / ScreenReaderEnabled from an a{sv}; false when malformed.
    bool readStatus(sd_bus_message* m, bool& isEnabled, bool& screenReader);

    WindowSystem& m_system;
    const SdBus* m_sd = nullptr;
    int m_epoll = -1;
    int m_timer = -1;
    // The timer's deadline as set, in CLOCK_MONOTONIC microseconds as the
    // library counts them (0: at once, never: disarmed).
    std::uint64_t m_armed = std::numeric_limits<std::uint64_t>::max();
    bool m_started = false;
    std::uint64_t m_startAt = 0;  // when the search may start (0: at once)
    bool m_triedDisplay = false;

    Connection m_session;
    bool m_isEnabled = false;
    bool m_screenReader = false;
    bool m_addressRequested = false;
    // Set inside callbacks; acted on once the bus is processed.
    bool m_closeSession = false;
    bool m_closeAccessibility = false;

    Connection m_accessibility;
    std::unique_ptr<Server> m_server;
};

}  // namespace user::accessibility
