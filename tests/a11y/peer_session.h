// A window system on a headless screen whose accessibility bridge serves one
// test client over a socket pair: the client's calls go out, the window
// system's message loop runs (reading the bridge's descriptor as it does on
// X11), and the replies and event signals come back. Everything runs in the
// test's thread; every wait is a bounded number of loop turns.
#pragma once

#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/display/headless/headless_screen.h"
#include "platform/user/accessibility/bridge.h"
#include "platform/user/window.h"
#include "platform/user/window_system.h"

namespace a11y_test {

// A reply as the client received it.
class Reply {
  public:
    Reply() = default;
    explicit Reply(sd_bus_message* message);
    Reply(Reply&& other) noexcept : m_message(std::exchange(other.m_message, nullptr)) {}
    Reply& operator=(Reply&& other) noexcept;
    ~Reply();

    bool arrived() const { return m_message != nullptr; }
    bool isError() const;
    std::string errorName() const;
    sd_bus_message* get() const { return m_message; }

  private:
    sd_bus_message* m_message = nullptr;
};

// An event signal as the client received it.
struct Signal {
    std::string path;
    std::string interface;
    std::string member;
    std::string detail;
    int detail1 = 0;
    int detail2 = 0;
    std::string data;  // any_data: a reference's path, or a string
    friend bool operator==(const Signal&, const Signal&) = default;
};

std::ostream& operator<<(std::ostream& out, const Signal& signal);

// The commands (WM_COMMAND identifier, notification) the test frames got.
struct Command {
    HWND window;
    int id;
    int notification;
    friend bool operator==(const Command&, const Command&) = default;
};

class PeerSession {
  public:
    explicit PeerSession(int scale = 1);
    ~PeerSession();
    PeerSession(const PeerSession&) = delete;
    PeerSession& operator=(const PeerSession&) = delete;

    display::HeadlessScreen& screen() { return *m_screen; }
    user::WindowSystem& system() { return *m_system; }
    user::accessibility::Bridge& bridge() { return *m_bridge; }
    user::accessibility::Server& server() { return *m_bridge->server(); }

    // A frame (WS_OVERLAPPEDWINDOW) and a push button in it.
    HWND createFrame(const char* caption, RECT rect = {25, 25, 410, 200});
    HWND createButton(HWND parent, const char* text, int id, RECT rect,
                      DWORD style = BS_PUSHBUTTON);
    HWND createStatic(HWND parent, const char* text, RECT rect, DWORD style = 0);
    // A dialog-class window owned by `owner`.
    HWND createDialog(HWND owner, const char* caption, RECT rect);

    // Runs the client and the window system's loop until neither has
    // anything left to do.
    void pump();
    // A method call on the bridge and its reply, pumping until it comes;
    // `append` adds the arguments. An unarrived reply fails the test.
    using Append = std::function<int(sd_bus_message*)>;
    Reply call(const std::string& path, const char* interface, const char* member,
               const Append& append = {});
    // The same, sending a message made by `build` (for malformed calls).
    Reply send(sd_bus_message* call);
    sd_bus* client() { return m_client; }

    // Event signals and commands received since the last take.
    std::vector<Signal> takeSignals() { return std::exchange(m_signals, {}); }
    std::vector<Command> takeCommands();

  private:
    static int onSignal(sd_bus_message* m, void* userdata, sd_bus_error*);
    bool step();

    display::HeadlessScreen* m_screen = nullptr;
    std::unique_ptr<user::WindowSystem> m_system;
    sd_bus* m_server = nullptr;
    sd_bus* m_client = nullptr;
    user::accessibility::Bridge* m_bridge = nullptr;
    std::vector<Signal> m_signals;
    std::vector<Command> m_commands;
};

// The path of a window's object, as the bridge names it.
std::string pathOf(HWND window);
inline const std::string rootPath = "/org/a11y/atspi/accessible/root";

// Readers of common reply bodies.
std::uint32_t readUnsigned(const Reply& reply);
std::int32_t readInt(const Reply& reply);
bool readBool(const Reply& reply);
std::string readString(const Reply& reply);
// A (so) reference's path.
std::string readReferencePath(const Reply& reply);
std::vector<std::string> readReferencePaths(const Reply& reply);  // a(so)
std::vector<std::uint32_t> readStates(const Reply& reply);        // au, as state numbers
struct Extents {
    int x, y, width, height;
    friend bool operator==(const Extents&, const Extents&) = default;
};
Extents readExtents(const Reply& reply);
// A property read through org.freedesktop.DBus.Properties.Get.
Reply getProperty(PeerSession& session, const std::string& path, const char* interface,
                  const char* property);

}  // namespace a11y_test
