// Xvfb started with -displayfd, and the window manager's readiness.
#include "tests/support/x11/x_server.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/x11/observer.h"

namespace x11test {

const char* windowManagerName(WindowManager windowManager) {
    switch (windowManager) {
        case WindowManager::None:
            return "none";
        case WindowManager::Openbox:
            return "openbox";
        case WindowManager::Xfwm4:
            return "xfwm4";
        case WindowManager::Fluxbox:
            return "fluxbox";
        case WindowManager::IceWM:
            return "icewm";
        case WindowManager::I3:
            return "i3";
        case WindowManager::Metacity:
            return "metacity";
    }
    return "none";
}

std::string XServer::windowManagerLog() const {
    return m_directory + "/" + windowManagerName(m_windowManagerKind) + ".log";
}

std::vector<std::string> XServer::windowManagerCommand(WindowManager windowManager) {
    // Settings, caches and sockets of the manager stay in our folder.
    const std::string home = m_directory + "/home";
    std::filesystem::create_directories(home);
    std::vector<std::string> command{"env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                     "XDG_CACHE_HOME=" + home + "/cache",
                                     "XDG_DATA_HOME=" + home + "/data"};
    switch (windowManager) {
        case WindowManager::None:
        case WindowManager::Openbox:
            command.insert(command.end(), {"openbox", "--sm-disable"});
            break;
        case WindowManager::Xfwm4:
            // Its settings come over D-Bus from its settings daemon, which
            // a private session bus starts.
            command.insert(command.end(), {"NO_AT_BRIDGE=1", "dbus-run-session", "--", "xfwm4",
                                           "--compositor=off", "--sm-client-disable"});
            break;
        case WindowManager::Fluxbox: {
            // Its style's wallpaper helper would put up a message window for
            // want of a wallpaper setter; it is left out.
            const std::string bin = m_directory + "/bin";
            std::filesystem::create_directories(bin);
            std::ofstream(bin + "/fbsetbg") << "#!/bin/sh\nexit 0\n";
            std::filesystem::permissions(bin + "/fbsetbg", std::filesystem::perms::owner_all);
            const char* path = std::getenv("PATH");
            command.push_back("PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin"));
            command.push_back("fluxbox");
            break;
        }
        case WindowManager::IceWM:
            command.push_back("icewm");
            break;
        case WindowManager::I3: {
            // Top-levels tile by default; the main window floats, as a
            // user of floating windows has it, so that its own geometry counts.
            const std::string config = m_directory + "/i3.config";
            std::ofstream(config) << "# i3 config file (v4)\n"
                                  << "font pango:DejaVu Sans 8\n"
                                  << "for_window [class=\"^Tamsery$\"] floating enable\n";
            command.insert(command.end(), {"i3", "-c", config});
            break;
        }
        case WindowManager::Metacity:
            command.insert(command.end(), {"metacity", "--sm-disable", "--no-composite"});
            break;
    }
    return command;
}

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
    m_windowManagerKind = windowManager;
    if (windowManager == WindowManager::None)
        return true;
    m_windowManager.emplace(windowManagerCommand(windowManager), m_display, windowManagerLog());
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
