// Xvfb started with -displayfd, and the window manager's readiness.
#include "tests/support/x11/x_server.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "tests/support/x11/observer.h"

namespace x11test {

XServer::XServer(SharedMemory shm, WindowManager windowManager, gfx::Size size) {
    char directory[] = "/tmp/tamsery-x11-XXXXXX";
    if (!mkdtemp(directory))
        return;
    m_directory = directory;
    int fds[2];
    if (pipe(fds) != 0)
        return;
    std::string screen = std::to_string(size.width) + "x" + std::to_string(size.height) + "x24";
    std::vector<std::string> argv{"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                  "-screen",   "0",          screen,
                                  "-nolisten", "tcp",        "-noreset"};
    if (shm == SharedMemory::Off) {
        argv.push_back("-extension");
        argv.push_back("MIT-SHM");
    }
    m_server.emplace(argv, "", m_directory + "/xvfb.log");
    close(fds[1]);
    // Xvfb writes its display number when it accepts connections.
    std::string number;
    Clock::time_point deadline = Clock::now() + waitLimit;
    for (;;) {
        pollfd entry{fds[0], POLLIN, 0};
        if (poll(&entry, 1, msUntil(deadline)) <= 0)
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
    if (!startWindowManager(windowManager))
        m_display.clear();
}

bool XServer::startWindowManager(WindowManager windowManager) {
    if (windowManager == WindowManager::None)
        return true;
    m_windowManager.emplace(std::vector<std::string>{"openbox", "--sm-disable"}, m_display,
                            m_directory + "/openbox.log");
    // The window manager is ready once it manages a window: it sets WM_STATE
    // on a probe window mapped after it claimed the screen.
    Observer observer(m_display);
    xcb_connection_t* c = observer.connection();
    bool started = observer.waitFor(
        [&] { return !observer.cardinals(observer.root(), "_NET_SUPPORTING_WM_CHECK").empty(); });
    xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, observer.root(), 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // A map request that arrives while it is still starting up may be
    // dropped, so the request is repeated until it is answered.
    started = started && observer.waitFor([&] {
        if (!observer.cardinals(probe, "WM_STATE").empty())
            return true;
        xcb_map_window(c, probe);
        xcb_flush(c);
        return false;
    });
    xcb_destroy_window(c, probe);
    observer.sync();
    return started;
}

XServer::~XServer() {
    m_windowManager.reset();
    m_server.reset();
    if (m_keepLogs)
        std::fprintf(stderr, "X server logs kept in %s\n", m_directory.c_str());
    else if (!m_directory.empty())
        std::filesystem::remove_all(m_directory);
}

void XServer::stop() {
    if (m_server) {
        m_server->kill(SIGKILL);
        m_server->wait(std::chrono::milliseconds(5000));
    }
}

}  // namespace x11test
