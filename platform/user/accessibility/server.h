// The AT-SPI 2 objects of the application on one D-Bus connection: the
// Accessible, Component, Action, Application and Cache interfaces answered
// from the window system's state at each call, and the events that window
// changes make, sent while a listener wants them. The objects are served by
// path look-up (no registration per window), so a window costs nothing
// until a client asks about it.
#pragma once

#include <string>
#include <vector>

#include "platform/user/accessibility/event_listeners.h"
#include "platform/user/accessibility/objects.h"
#include "platform/user/accessibility/sd_bus_library.h"
#include "platform/user/types.h"
#include "platform/user/window_observer.h"

namespace user::accessibility {

// An object reference as AT-SPI passes it: a bus name and an object path.
struct Reference {
    std::string bus;
    std::string path;
};

class Server {
  public:
    // Publishes the objects on `bus`, which must outlive the server. ok() is
    // false when the library refused them.
    Server(const SdBus& sd, sd_bus* bus);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool ok() const { return m_ok; }
    // The connection's unique name, once the bus has told it ("" on a
    // connection to a single peer).
    void setBusName(std::string name) { m_name = std::move(name); }
    // The registry's desktop, the application's parent once embedded.
    void setParent(Reference parent) { m_parent = std::move(parent); }
    EventListeners& listeners() { return m_listeners; }

    // Sends the events a change makes, those that a listener wants.
    void windowChanged(WindowChange change, HWND window);
    // Carries out the clicks and focus moves that calls asked for. Run after
    // the bus is processed, outside its callbacks: they send messages to
    // the application's windows, which may run loops of their own.
    void runRequests();

  private:
    struct Request {
        enum class Kind { Click, Focus } kind;
        HWND window;
    };

    Reference referenceTo(Object object) const;
    Reference nullReference() const;

    void stateChanged(Object object, State state, bool value);
    void childrenChanged(Object parent, bool added, int index, Object child);
    void windowEvent(HWND window, const char* member);
    void enabledChanged(HWND window, bool enabled);
    void inputChanged(HWND& remembered, HWND now, State state, const char* gained,
                      const char* lost);
    // Sends one event signal: (detail, detail1, detail2, any_data, {}).
    template <typename AppendData>
    void emit(Object source, const char* interface, const char* member, const char* detail,
              int detail1, int detail2, AppendData appendData);

    // D-Bus entry points; `userdata` is the server.
    static int findObject(sd_bus*, const char* path, const char* interface, void* userdata,
                          void** found, sd_bus_error*);
    static int findWindow(sd_bus*, const char* path, const char* interface, void* userdata,
                          void** found, sd_bus_error*);
    static int findButton(sd_bus*, const char* path, const char* interface, void* userdata,
                          void** found, sd_bus_error*);
    friend struct Handlers;

    const SdBus& m_sd;
    sd_bus* m_bus;
    std::vector<sd_bus_slot*> m_slots;
    bool m_ok = false;
    std::string m_name;
    Reference m_parent;
    EventListeners m_listeners;
    int m_id = 0;  // the Application Id the registry gave
    HWND m_focus = nullptr;
    HWND m_active = nullptr;
    std::vector<Request> m_requests;
};

}  // namespace user::accessibility
