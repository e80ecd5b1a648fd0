// The test client and window system of the accessibility tests.
#include "tests/a11y/peer_session.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <ostream>

#include "platform/user/accessibility/objects.h"
#include "platform/user/accessibility/sd_bus_library.h"

namespace a11y_test {

namespace {

// Drives both ends of a D-Bus connection from one thread, so that a test can call accessibility
// objects and read the answers in sequence. The PeerSession constructor joins two sd-bus
// connections by a socket pair, hands the server end to the bridge and keeps the client end.
// step() turns both sides once, send() repeats it until collectReply fills the Reply, and pump()
// lets the consequences settle. Event signals and WM_COMMAND messages gather in the session
// meanwhile, until a test takes them. The read functions consume a reply's body in order, so the
// message's read position is state they share.
constexpr int stepLimit = 1000;
constexpr const char* frameClass = "A11yTestFrame";

// Points at the live session's m_commands, because a window procedure has no session argument.
// There is one pointer for the process, so sessions must not overlap: a second would take over the
// recording.
std::vector<Command>* g_commands = nullptr;

// Records a WM_COMMAND and still passes it on for default handling. A wParam of 0x00010065 gives
// id 101 (low word) and notification 1 (high word).
LRESULT frameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && g_commands)
        g_commands->push_back(
            {window, static_cast<int>(LOWORD(wParam)), static_cast<int>(HIWORD(wParam))});
    return DefWindowProc(window, message, wParam, lParam);
}

// Must run before createFrame, which creates its window by this class name.
void registerFrameClass() {
    WNDCLASS wc{};
    wc.lpfnWndProc = frameProc;
    wc.lpszClassName = frameClass;
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    RegisterClass(&wc);
}

// The message belongs to sd-bus during the callback, so a reference is taken for the Reply to own;
// without it the message could be freed once the callback returns.
int collectReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    *static_cast<Reply*>(userdata) = Reply(sd_bus_message_ref(m));
    return 0;
}

}  // namespace

// Takes over the caller's reference and adds none; the destructor releases it.
Reply::Reply(sd_bus_message* message) : m_message(message) {}

Reply& Reply::operator=(Reply&& other) noexcept {
    // On self-assignment the unref below could free the very message that is then kept.
    if (this != &other) {
        if (m_message)
            sd_bus_message_unref(m_message);
        m_message = std::exchange(other.m_message, nullptr);
    }
    return *this;
}

Reply::~Reply() {
    if (m_message)
        sd_bus_message_unref(m_message);
}

// The null name matches an error of whatever name. False also when no reply arrived, so check
// arrived() to tell that from success.
bool Reply::isError() const {
    return m_message && sd_bus_message_is_method_error(m_message, nullptr);
}

// Empty when no reply arrived or the reply is not an error.
std::string Reply::errorName() const {
    const sd_bus_error* error = m_message ? sd_bus_message_get_error(m_message) : nullptr;
    return error && error->name ? error->name : "";
}

std::ostream& operator<<(std::ostream& out, const Signal& s) {
    return out << s.path << ' ' << s.interface << '.' << s.member << '(' << s.detail << ", "
               << s.detail1 << ", " << s.detail2 << ", \"" << s.data << "\")";
}

PeerSession::PeerSession(int scale) {
    auto screen = std::make_unique<display::HeadlessScreen>(gfx::Size{1024, 768}, scale);
    // The raw pointer is taken before the move gives the screen to the window system; it is valid
    // only as long as m_system lives.
    m_screen = screen.get();
    m_system = std::make_unique<user::WindowSystem>(std::move(screen));
    registerFrameClass();
    g_commands = &m_commands;

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
        ADD_FAILURE() << "socketpair: " << std::strerror(errno);
        return;
    }
    sd_id128_t id;
    sd_id128_randomize(&id);
    sd_bus_new(&m_server);
    sd_bus_set_fd(m_server, pair[0], pair[0]);
    // A server end needs an id to present in the D-Bus handshake; a random one serves for this
    // private connection.
    sd_bus_set_server(m_server, 1, id);
    // Both ends allow anonymous authentication.
    sd_bus_set_anonymous(m_server, 1);
    sd_bus_new(&m_client);
    sd_bus_set_fd(m_client, pair[1], pair[1]);
    sd_bus_set_anonymous(m_client, 1);
    if (sd_bus_start(m_server) < 0 || sd_bus_start(m_client) < 0) {
        ADD_FAILURE() << "the peer connection did not start";
        return;
    }
    // A filter sees incoming messages of all kinds, replies included, so onSignal has to pick out
    // the events itself.
    sd_bus_add_filter(m_client, nullptr, onSignal, this);

    const user::accessibility::SdBus* sd = user::accessibility::sdBus();
    if (!sd) {
        ADD_FAILURE() << "libsystemd could not be loaded";
        return;
    }
    auto bridge = std::make_unique<user::accessibility::Bridge>(*m_system, *sd, m_server);
    // Borrowed like m_screen: the window system owns the bridge from setObserver on.
    m_bridge = bridge.get();
    m_system->setObserver(std::move(bridge));
    // Runs only now because the server end is read from the window system's loop, through the
    // bridge just installed. The start calls above merely begin the handshake on non-blocking
    // sockets.
    pump();
}

PeerSession::~PeerSession() {
    // The window system goes first, taking the bridge with it while the server connection it was
    // given is still open. g_commands is cleared afterwards, as frameProc may still run while
    // windows are being destroyed.
    m_system.reset();
    g_commands = nullptr;
    if (m_client)
        sd_bus_flush_close_unref(m_client);
    if (m_server)
        sd_bus_close_unref(m_server);
}

HWND PeerSession::createFrame(const char* caption, RECT r) {
    return CreateWindowEx(0, frameClass, caption, WS_OVERLAPPEDWINDOW | WS_VISIBLE, r.left, r.top,
                          r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
}

// For a child window the menu argument carries the control identifier, hence the cast of id. The
// rectangle holds edges in the parent's client area, so {10, 10, 150, 60} makes a button 140 wide
// and 50 high.
HWND PeerSession::createButton(HWND parent, const char* text, int id, RECT r, DWORD style) {
    return CreateWindowEx(0, "Button", text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                          r.right - r.left, r.bottom - r.top, parent,
                          reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr,
                          nullptr);
}

HWND PeerSession::createStatic(HWND parent, const char* text, RECT r, DWORD style) {
    return CreateWindowEx(0, "Static", text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                          r.right - r.left, r.bottom - r.top, parent, nullptr, nullptr, nullptr);
}

// WS_POPUP without WS_CHILD makes the parent argument an owner, so the dialog is a top-level
// window and its rectangle is in screen coordinates.
HWND PeerSession::createDialog(HWND owner, const char* caption, RECT r) {
    return CreateWindowEx(
        0, WC_DIALOG, caption, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE,
        r.left, r.top, r.right - r.left, r.bottom - r.top, owner, nullptr, nullptr, nullptr);
}

// Turns the client first, then the message queue, and tells whether either had work. A reply
// written during the second half is therefore read by the client only in the next step.
bool PeerSession::step() {
    bool progress = false;
    while (sd_bus_process(m_client, nullptr) > 0)
        progress = true;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        progress = true;
    }
    return progress;
}

// Stops after three idle steps in a row, since one idle step does not prove that nothing is in
// flight between the two sides. Results of busy, idle, busy, idle, idle, idle count 0, 1, 0, 1, 2,
// 3 and end the loop. Reaching stepLimit ends it without a failure.
void PeerSession::pump() {
    int idle = 0;
    for (int i = 0; i < stepLimit && idle < 3; ++i)
        idle = step() ? 0 : idle + 1;
}

// The destination is null because a peer connection has no bus names. An empty append is skipped,
// which suits methods without arguments; a negative result from it fails the test and yields an
// unarrived Reply.
Reply PeerSession::call(const std::string& path, const char* interface, const char* member,
                        const Append& append) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(m_client, &m, nullptr, path.c_str(), interface, member) <
        0) {
        ADD_FAILURE() << "cannot make the call " << member;
        return {};
    }
    if (append && append(m) < 0) {
        sd_bus_message_unref(m);
        ADD_FAILURE() << "cannot add the arguments of " << member;
        return {};
    }
    Reply reply = send(m);
    // Drops only the reference made here; sd-bus holds its own for as long as it needs the
    // message.
    sd_bus_message_unref(m);
    return reply;
}

// Leaves the caller's reference to the message alone. An error reply counts as arrived, so tests
// can examine it through errorName().
Reply PeerSession::send(sd_bus_message* call) {
    Reply reply;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_async(m_client, &slot, call, collectReply, &reply, 0) < 0) {
        ADD_FAILURE() << "cannot send the call";
        return reply;
    }
    for (int i = 0; i < stepLimit && !reply.arrived(); ++i)
        step();
    // Releasing the slot cancels the callback, which holds the address of the local reply. A late
    // answer must not be written there after this function returns.
    sd_bus_slot_unref(slot);
    if (!reply.arrived())
        ADD_FAILURE() << "no reply within " << stepLimit << " loop turns";
    // Whatever the call set off (a click's messages) runs before the test looks.
    pump();
    return reply;
}

std::vector<Command> PeerSession::takeCommands() {
    return std::exchange(m_commands, {});
}

// Returns 0 on every path, so that sd-bus goes on to offer the message to its other handlers; a
// positive value would swallow it.
int PeerSession::onSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char* interface = sd_bus_message_get_interface(m);
    if (!sd_bus_message_is_signal(m, nullptr, nullptr) || !interface ||
        std::strncmp(interface, "org.a11y.atspi.Event.", 21) != 0)
        return 0;
    Signal s;
    s.path = sd_bus_message_get_path(m);
    s.interface = interface;
    s.member = sd_bus_message_get_member(m);
    const char* detail = nullptr;
    if (sd_bus_message_read(m, "sii", &detail, &s.detail1, &s.detail2) >= 0)
        s.detail = detail;
    // The variant is tried as a reference first and as a string second. A reference leaves its
    // path in text, a string its value, and a variant of another type leaves data empty.
    const char* bus = nullptr;
    const char* text = nullptr;
    if (sd_bus_message_read(m, "v", "(so)", &bus, &text) >= 0 ||
        sd_bus_message_read(m, "v", "s", &text) >= 0)
        s.data = text ? text : "";
    // Handlers share one read position, so it is put back to the start for whoever reads the
    // message next.
    sd_bus_message_rewind(m, 1);
    static_cast<PeerSession*>(userdata)->m_signals.push_back(s);
    return 0;
}

std::string pathOf(HWND window) {
    return user::accessibility::pathOf(window);
}

// Like the readers below, moves the message's read position even though the Reply is const, so a
// second call reads the next value. A mismatch is a non-fatal failure and returns zero or an empty
// value.
std::uint32_t readUnsigned(const Reply& reply) {
    std::uint32_t value = 0;
    EXPECT_GE(sd_bus_message_read(reply.get(), "u", &value), 0);
    return value;
}

std::int32_t readInt(const Reply& reply) {
    std::int32_t value = 0;
    EXPECT_GE(sd_bus_message_read(reply.get(), "i", &value), 0);
    return value;
}

bool readBool(const Reply& reply) {
    // sd-bus stores a D-Bus boolean through an int pointer; a bool here would be too small for the
    // write.
    int value = 0;
    EXPECT_GE(sd_bus_message_read(reply.get(), "b", &value), 0);
    return value != 0;
}

std::string readString(const Reply& reply) {
    const char* value = nullptr;
    EXPECT_GE(sd_bus_message_read(reply.get(), "s", &value), 0);
    // The characters belong to the message, so they are copied before the Reply can go away.
    return value ? value : "";
}

std::string readReferencePath(const Reply& reply) {
    const char* bus = nullptr;
    const char* path = nullptr;
    EXPECT_GE(sd_bus_message_read(reply.get(), "(so)", &bus, &path), 0);
    return path ? path : "";
}

// Starts at the current read position, so it also works on an array nested in a container the
// caller has already entered. The array is not exited afterwards.
std::vector<std::string> readReferencePaths(const Reply& reply) {
    std::vector<std::string> paths;
    EXPECT_GT(sd_bus_message_enter_container(reply.get(), 'a', "(so)"), 0);
    const char* bus = nullptr;
    const char* path = nullptr;
    while (sd_bus_message_read(reply.get(), "(so)", &bus, &path) > 0)
        paths.emplace_back(path);
    return paths;
}

// Turns the bit set into state numbers, in ascending order. Bit 7 of the second word, index 1,
// gives 1 * 32 + 7 = 39.
std::vector<std::uint32_t> readStates(const Reply& reply) {
    std::vector<std::uint32_t> states;
    EXPECT_GT(sd_bus_message_enter_container(reply.get(), 'a', "u"), 0);
    std::uint32_t word = 0;
    for (std::uint32_t index = 0; sd_bus_message_read(reply.get(), "u", &word) > 0; ++index) {
        for (std::uint32_t bit = 0; bit < 32; ++bit) {
            if (word & (1u << bit))
                states.push_back(index * 32 + bit);
        }
    }
    return states;
}

Extents readExtents(const Reply& reply) {
    Extents e{};
    EXPECT_GE(sd_bus_message_read(reply.get(), "(iiii)", &e.x, &e.y, &e.width, &e.height), 0);
    return e;
}

// Enters the variant, so the returned reply is positioned at the value and the readers above apply
// directly. An error reply or a missing one is returned untouched.
Reply getProperty(PeerSession& session, const std::string& path, const char* interface,
                  const char* property) {
    Reply reply = session.call(
        path, "org.freedesktop.DBus.Properties", "Get",
        [&](sd_bus_message* m) { return sd_bus_message_append(m, "ss", interface, property); });
    if (reply.arrived() && !reply.isError()) {
        EXPECT_GT(sd_bus_message_enter_container(reply.get(), 'v', nullptr), 0);
    }
    return reply;
}

}  // namespace a11y_test
