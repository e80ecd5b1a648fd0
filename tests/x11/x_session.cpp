// Processes, Xvfb and the observer client.
#include "tests/x11/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/gfx/png.h"

// Runs child processes, a private Xvfb with an optional window manager, and an xcb client that
// watches and drives the windows on it. Process launches a child and follows it through a pidfd,
// so waits can time out; run() and XServer build on it. XServer learns its display number through
// a pipe and then uses a temporary Observer to tell when the window manager is ready; an empty
// m_display marks a failed start. Observer mixes blocking round trips with an event queue: drain()
// hands events to keep(), which stores client messages and reassembles startup texts, and
// waitFor() drains before it tests a condition.
extern char** environ;

namespace x11test {

namespace {

// Clamped at zero because poll() takes a negative timeout as "wait forever". The cast truncates,
// so 0.9 ms left also gives 0.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// The inherited DISPLAY is dropped even when the new one is empty, so such a child sees no display
// at all instead of the developer's own.
std::vector<std::string> environmentWith(const std::string& display) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0)
            result.emplace_back(*entry);
    if (!display.empty())
        result.push_back("DISPLAY=" + display);
    return result;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::string& display,
                 const std::string& logPath) {
    // Both pointer arrays are built before fork(), so the child has nothing to allocate between
    // fork and exec. They point into the strings of argv and environment, which must stay
    // unchanged until then.
    std::vector<std::string> environment = environmentWith(display);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& entry : environment)
        env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);

    m_pid = fork();
    if (m_pid == 0) {
        // Output is appended, so a log file that already exists keeps its content. Stdout and
        // stderr share this one descriptor, which keeps their writes in order.
        int log = open(logPath.empty() ? "/dev/null" : logPath.c_str(),
                       O_WRONLY | O_CREAT | O_APPEND, 0644);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(log, 1);
        dup2(log, 2);
        setpgid(0, 0);  // the test's own signals stay away from it
        execvpe(args[0], args.data(), env.data());
        // Reached only when exec fails. _exit() skips the exit handlers and stdio buffers copied
        // from the parent, which would otherwise run or be written twice.
        _exit(127);
    }
    // A pidfd becomes readable when the child exits, which is what lets wait() use poll() with a
    // timeout. A failed fork gets status 127, the same as a failed exec, so wait() returns it at
    // once.
    if (m_pid > 0)
        m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    else
        m_status = 127;
}

// Asks politely first, then kills; each wait is bounded, so this can block for about six seconds.
// The pidfd is closed last because wait() polls it.
Process::~Process() {
    if (running()) {
        kill(SIGTERM);
        if (!wait(std::chrono::milliseconds(3000))) {
            kill(SIGKILL);
            wait(std::chrono::milliseconds(3000));
        }
    }
    if (m_pidfd >= 0)
        close(m_pidfd);
}

// Returns nothing when the limit passes, and the child keeps running. Once reaped, the status is
// cached, because waitpid() can collect a child only once; later calls return the cached value.
std::optional<int> Process::wait(std::chrono::milliseconds limit) {
    if (m_status)
        return m_status;
    pollfd entry{m_pidfd, POLLIN, 0};
    if (m_pidfd < 0 || poll(&entry, 1, static_cast<int>(limit.count())) <= 0)
        return std::nullopt;
    int status = 0;
    // Does not block in practice, since poll() has just reported the exit.
    if (waitpid(m_pid, &status, 0) != m_pid)
        return std::nullopt;
    // Follows the shell convention: exit code 3 stays 3, while death by SIGKILL (9) becomes 128 +
    // 9 = 137.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_status;
}

// The pid of a reaped child may be reused by the system, so the signal is sent only while
// running() holds. It goes to the child alone, not to its process group.
void Process::kill(int signal) {
    if (running())
        ::kill(m_pid, signal);
}

// Returns the exit status, 127 if the program could not be started, or -1 if it outlived the
// limit. Output goes through a temporary file rather than a pipe, so a talkative child cannot
// block on a full pipe while wait() is not reading.
int run(const std::vector<std::string>& argv, const std::string& display, std::string* output,
        std::chrono::milliseconds limit) {
    char path[] = "/tmp/tamsery-run-XXXXXX";
    int file = mkstemp(path);
    if (file >= 0)
        close(file);
    int status = -1;
    {
        // The Process must be gone before the file is read: its destructor ends a child that ran
        // past the limit, so the text holds what was written up to then.
        Process process(argv, display, path);
        status = process.wait(limit).value_or(-1);
    }
    if (output) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        *output = text.str();
    }
    unlink(path);
    return status;
}

// Each early return leaves m_display empty. Callers have to check that before they connect.
XServer::XServer(SharedMemory shm, WindowManager windowManager, gfx::Size size) {
    char directory[] = "/tmp/tamsery-x11-XXXXXX";
    if (!mkdtemp(directory))
        return;
    m_directory = directory;
    // The pipe is created without close-on-exec, because Xvfb must inherit the write end under the
    // same descriptor number.
    int fds[2];
    if (pipe(fds) != 0)
        return;
    std::string screen = std::to_string(size.width) + "x" + std::to_string(size.height) + "x24";
    // With -displayfd the server picks a free display itself, so parallel runs do not compete for
    // a number. -noreset keeps its state when the last client disconnects, as can happen between
    // two observers.
    std::vector<std::string> argv{"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                  "-screen",   "0",          screen,
                                  "-nolisten", "tcp",        "-noreset"};
    if (shm == SharedMemory::Off) {
        argv.push_back("-extension");
        argv.push_back("MIT-SHM");
    }
    m_server.emplace(argv, "", m_directory + "/xvfb.log");
    // The parent's copy of the write end has to go, or read() would see no end of file if Xvfb
    // died early and the loop would run until the deadline.
    close(fds[1]);
    // Xvfb writes its display number when it accepts connections.
    std::string number;
    Clock::time_point deadline = Clock::now() + waitLimit;
    // Reads byte by byte up to the newline: '9', '7', '\n' yields ":97". The deadline covers the
    // whole number, not each byte.
    for (;;) {
        pollfd entry{fds[0], POLLIN, 0};
        if (poll(&entry, 1, remainingMs(deadline)) <= 0)
            break;
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty())
        return;
    m_display = ":" + number;
    if (windowManager == WindowManager::Openbox) {
        m_windowManager.emplace(std::vector<std::string>{"openbox", "--sm-disable"}, m_display,
                                m_directory + "/openbox.log");
        // The window manager is ready once it manages a window: it sets
        // WM_STATE on a probe window mapped after it claimed the screen.
        Observer observer(m_display);
        xcb_connection_t* c = observer.connection();
        // First stage: the property on the root shows that a window manager has announced itself.
        // The probe below is not mapped before this holds.
        bool started = observer.waitFor([&] {
            return !observer.cardinals(observer.root(), "_NET_SUPPORTING_WM_CHECK").empty();
        });
        xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, observer.root(), 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        // A map request that arrives while it is still starting up may be
        // dropped, so the request is repeated until it is answered.
        started = started && observer.waitFor([&] {
            // Tested before the next map request is sent. waitFor() comes back here at least about
            // every 20 ms, which sets the pace of the repeats.
            if (!observer.cardinals(probe, "WM_STATE").empty())
                return true;
            xcb_map_window(c, probe);
            xcb_flush(c);
            return false;
        });
        xcb_destroy_window(c, probe);
        // The round trip ensures that the server has handled the destroy, so the probe does not
        // turn up in a later observer's window list.
        observer.sync();
        if (!started)
            m_display.clear();
    }
}

// The window manager is stopped while its server still runs. The directory goes last, because both
// processes have their logs in it.
XServer::~XServer() {
    m_windowManager.reset();
    m_server.reset();
    if (m_keepLogs)
        std::fprintf(stderr, "X server logs kept in %s\n", m_directory.c_str());
    else if (!m_directory.empty())
        std::filesystem::remove_all(m_directory);
}

// SIGKILL gives the server no chance to shut down in order, so clients see their connection break.
// Waiting here reaps it, and m_server stays set until the destructor.
void XServer::stop() {
    if (m_server) {
        m_server->kill(SIGKILL);
        m_server->wait(std::chrono::milliseconds(5000));
    }
}

// On a failed connection the root and the atoms stay unset. xcb_connect() returns an object even
// then, so the destructor can disconnect it either way.
Observer::Observer(const std::string& display) {
    m_connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(m_connection))
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // These masks on the root bring in client messages broadcast there, such as startup notices
    // and ping answers. The other events are dropped by keep(), but their arrival still wakes
    // waitFor().
    std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
    m_startupBegin = atom("_NET_STARTUP_INFO_BEGIN");
    m_startupInfo = atom("_NET_STARTUP_INFO");
    // Once this returns, the event selection is in force, so nothing that happens after
    // construction is missed.
    sync();
}

Observer::~Observer() {
    xcb_disconnect(m_connection);
}

// The server handles the requests of one connection in order, so any reply proves that the earlier
// ones were processed. The focus itself is of no interest.
void Observer::sync() {
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

// Creates the atom if it does not exist yet. Each call is a round trip, and a failed one gives
// XCB_ATOM_NONE.
xcb_atom_t Observer::atom(const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection,
        xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
}

std::string Observer::atomName(xcb_atom_t value) {
    xcb_get_atom_name_reply_t* reply =
        xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, value), nullptr);
    if (!reply)
        return {};
    // The name in the reply has no terminating zero, so the length must be passed.
    std::string name(xcb_get_atom_name_name(reply),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

// A missing property, or one that is not in 8-bit units, gives nullopt; one that exists but is
// empty gives an empty string. The limit counts 4-byte units, so values are cut at 16384 bytes.
std::optional<std::string> Observer::text(xcb_window_t window, const std::string& property) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, window, atom(property),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                               nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<std::string> value;
    if (reply->type != XCB_ATOM_NONE && reply->format == 8)
        value.emplace(static_cast<const char*>(xcb_get_property_value(reply)),
                      static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return value;
}

// Only the 32-bit format is checked, not the type, so this also reads atoms and window ids;
// atomNames() and the WM_STATE test in XServer rely on that. An empty result can mean missing,
// empty, another format or a failed request.
std::vector<std::uint32_t> Observer::cardinals(xcb_window_t window, const std::string& property) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, window, atom(property),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 16),
                               nullptr);
    std::vector<std::uint32_t> values;
    if (reply && reply->format == 32) {
        auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The reply gives its length in bytes: 12 bytes make 3 values.
        values.assign(items, items + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

std::vector<std::string> Observer::atomNames(xcb_window_t window, const std::string& property) {
    std::vector<std::string> names;
    for (std::uint32_t value : cardinals(window, property))
        names.push_back(atomName(value));
    return names;
}

// Geometry is relative to the parent, which may be a window manager's frame, so the position is
// translated to root coordinates. If the window vanishes between the requests, one reply is null
// and the result is empty.
std::optional<WindowInfo> Observer::info(xcb_window_t window) {
    auto* geometry =
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    auto* position = xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr);
    auto* attributes = xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
    std::optional<WindowInfo> result;
    if (geometry && position && attributes) {
        result = WindowInfo{gfx::Rect::fromSize({position->dst_x, position->dst_y},
                                                {geometry->width, geometry->height}),
                            attributes->map_state == XCB_MAP_STATE_VIEWABLE};
    }
    std::free(geometry);
    std::free(position);
    std::free(attributes);
    return result;
}

// WM_CLASS marks a window as a client. A top-level window without it may be a frame, so its direct
// children are examined too, but nothing deeper. An empty title accepts every client.
std::vector<xcb_window_t> Observer::clients(const std::string& title) {
    std::vector<xcb_window_t> found;
    auto children = [&](xcb_window_t parent) {
        std::vector<xcb_window_t> list;
        auto* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr);
        if (tree) {
            xcb_window_t* items = xcb_query_tree_children(tree);
            list.assign(items, items + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        return list;
    };
    auto consider = [&](xcb_window_t window) {
        if (!text(window, "WM_CLASS"))
            return false;
        if (title.empty() || text(window, "WM_NAME") == title)
            found.push_back(window);
        // True means "is a client", whether or not the title matched, so the children of a client
        // with another title are not searched.
        return true;
    };
    for (xcb_window_t top : children(m_root))
        if (!consider(top))
            for (xcb_window_t inner : children(top))
                consider(inner);
    return found;
}

// The result may be 0 (no focus or no reply) or 1 (focus follows the pointer's root), neither of
// which is a window id.
xcb_window_t Observer::focus() {
    auto* reply =
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    xcb_window_t window = reply ? reply->focus : 0;
    std::free(reply);
    return window;
}

// Climbs until the parent is the root, so a managed window yields its frame. The root itself has
// parent 0 and gives 0, as does a window that no longer exists.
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

// The X server lists children from bottom to top, so the last entry is the topmost window.
// Unmapped windows are included.
std::vector<xcb_window_t> Observer::stacking() {
    std::vector<xcb_window_t> list;
    auto* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
    if (tree) {
        xcb_window_t* items = xcb_query_tree_children(tree);
        list.assign(items, items + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    return list;
}

// Reading from the root returns what is visible, including the windows on top of it. The rectangle
// must lie within the screen; otherwise the server refuses the request and the surface is returned
// as constructed.
gfx::Surface Observer::capture(const gfx::Rect& rect) {
    gfx::Surface surface(rect.width(), rect.height());
    auto* image = xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root,
                      static_cast<std::int16_t>(rect.left), static_cast<std::int16_t>(rect.top),
                      static_cast<std::uint16_t>(rect.width()),
                      static_cast<std::uint16_t>(rect.height()), ~0u),
        nullptr);
    if (!image)
        return surface;
    // The indexing below assumes 4 bytes per pixel and rows without padding. The mask then drops
    // the unused top byte of the 24-bit pixel.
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
    return gfx::writePng(path, capture({0, 0, 1024, 768}));
}

bool Observer::setMonitors(const std::vector<gfx::Rect>& monitors) {
    // The server has to be told that this client speaks RandR 1.5, the version that introduced
    // monitors. The reply is not needed.
    std::free(xcb_randr_query_version_reply(m_connection,
                                            xcb_randr_query_version(m_connection, 1, 5), nullptr));
    // This data belongs to xcb and must not be freed, unlike the replies.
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
            // The fields mirror the wire layout exactly and leave no padding, so the struct can be
            // sent as it stands. Their order and sizes must not change.
            std::uint8_t major;
            std::uint8_t minor;
            std::uint16_t length;
            xcb_window_t window;
            xcb_randr_monitor_info_t info;
            xcb_randr_output_t output;
        } request{};
        bool withOutput = i == 0 && output;
        // The output is the last field, so it can be left off the end: 36 bytes with it, 32
        // without. The request length counts 4-byte units, giving 9 or 8.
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
        // Works out at 96 dots per inch: 1920 pixels give 1920 * 254 / 960 = 508 mm, which is 20
        // inches.
        request.info.width_in_millimeters = static_cast<std::uint32_t>(rect.width() * 254 / 960);
        request.info.height_in_millimeters = static_cast<std::uint32_t>(rect.height() * 254 / 960);
        request.output = withOutput ? *output : 0;
        xcb_protocol_request_t protocol{1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
        // xcb_send_request() may use the two entries before the vector it is given, so the request
        // sits at index 2 and parts + 2 is passed.
        iovec parts[4]{};
        parts[2].iov_base = &request;
        parts[2].iov_len = bytes;
        xcb_void_cookie_t cookie{
            xcb_send_request(m_connection, XCB_REQUEST_CHECKED, parts + 2, &protocol)};
        // The check waits for the server's verdict on this monitor. A refusal makes the result
        // false, but the remaining monitors are still sent.
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            std::free(error);
            ok = false;
        }
    }
    return ok && !xcb_connection_has_error(m_connection);
}

// With an empty event mask the server delivers the message to the client that created the window,
// whatever events it has selected. The extra value lands in the third data slot.
void Observer::sendProtocol(xcb_window_t window, const std::string& protocol, std::uint32_t extra) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom(protocol);
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = extra;
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(m_connection);
}

// Under a window manager this request is redirected to it, so the final geometry may differ and
// arrives later. Negative coordinates survive the cast, since the server reads the low 16 bits as
// signed.
void Observer::configure(xcb_window_t window, const gfx::Rect& rect) {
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
    // Shared by all observers and raised before use, so each ping has its own token and a late
    // answer to an earlier one cannot match.
    static std::uint32_t serial = 0x5000;
    std::uint32_t token = ++serial;
    // The timestamp field carries a token so that the answer can be matched.
    xcb_atom_t protocols = atom("WM_PROTOCOLS");
    xcb_atom_t pingAtom = atom("_NET_WM_PING");
    xcb_client_message_event_t ping{};
    ping.response_type = XCB_CLIENT_MESSAGE;
    ping.format = 32;
    ping.window = window;
    ping.type = protocols;
    ping.data.data32[0] = pingAtom;
    ping.data.data32[1] = token;
    ping.data.data32[2] = window;
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&ping));
    xcb_flush(m_connection);
    // The client answers by sending the message back with the root as its window. pumpScreen runs
    // on every round, so that a window served by this same thread gets the chance to answer.
    return waitFor([&] {
        if (pumpScreen)
            pumpScreen();
        for (const auto& pong : m_messages)
            if (pong.window == m_root && pong.data.data32[0] == pingAtom &&
                pong.data.data32[1] == token && pong.data.data32[2] == window)
                return true;
        return false;
    });
}

// Takes only what is already there and does not block.
void Observer::drain() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        keep(*event);
        std::free(event);
    }
}

void Observer::keep(const xcb_generic_event_t& event) {
    // The top bit marks events sent by another client, as client messages are, so it is masked off
    // before the comparison.
    if ((event.response_type & 0x7F) != XCB_CLIENT_MESSAGE)
        return;
    const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
    if (message.format == 8 && (message.type == m_startupBegin || message.type == m_startupInfo))
        collectStartup(message);
    else
        m_messages.push_back(message);
}

// Messages are not removed from the store, so a later call returns the earlier ones again.
std::vector<xcb_client_message_event_t> Observer::clientMessages(const std::string& type) {
    drain();
    xcb_atom_t wanted = atom(type);
    std::vector<xcb_client_message_event_t> found;
    std::copy_if(m_messages.begin(), m_messages.end(), std::back_inserter(found),
                 [&](const xcb_client_message_event_t& m) { return m.type == wanted; });
    return found;
}

// A text arrives in pieces of 20 bytes and ends at the first zero byte. 45 characters come as 20,
// 20 and 5 plus the zero; exactly 40 need a third piece that adds nothing. A begin message
// discards an unfinished text.
void Observer::collectStartup(const xcb_client_message_event_t& message) {
    // One sender at a time in these tests, so pieces are not told apart by
    // their window.
    if (message.type == m_startupBegin)
        m_startupPartial.clear();
    const char* bytes = reinterpret_cast<const char*>(message.data.data8);
    const void* end = std::memchr(bytes, 0, 20);
    m_startupPartial.append(bytes, end ? static_cast<const char*>(end) - bytes : 20);
    if (end) {
        m_startupMessages.push_back(m_startupPartial);
        m_startupPartial.clear();
    }
}

// Appending zero bytes leaves the property as it is but still triggers a notification that carries
// the server's time. The helper window is created on first use and never mapped. This blocks
// without a deadline and returns 0 if the connection breaks.
std::uint32_t Observer::serverTime() {
    if (!m_clock) {
        m_clock = xcb_generate_id(m_connection);
        std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_clock, m_root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
    }
    xcb_atom_t probe = atom("TAMSERY_TEST_CLOCK");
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
    return 0;
}

// The condition is tested before the deadline, so it runs at least once even with a limit of zero.
bool Observer::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        drain();
        if (done())
            return true;
        if (Clock::now() >= deadline || xcb_connection_has_error(m_connection))
            return false;
        pollfd entry{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        // Sleeps at most 20 ms, because a condition can become true without an event on this
        // connection. Replies read inside done() may also have moved events into xcb's queue,
        // where poll() on the socket does not see them.
        poll(&entry, 1, std::min(20, remainingMs(deadline)));
    }
}

}  // namespace x11test
