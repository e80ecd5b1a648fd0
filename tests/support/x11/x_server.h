// A private X server for one test: an Xvfb on a display number it picks itself
// (announced through -displayfd), and a window manager on it where wanted.
#pragma once

#include <optional>
#include <string>

#include "platform/gfx/geometry.h"
#include "tests/support/x11/child_process.h"

namespace x11test {

enum class SharedMemory { On, Off };
// The managers of Debian that the tests run under, each in its own settings
// folder inside the server's log folder (i3 with the main window floating).
enum class WindowManager { None, Openbox, Xfwm4, Fluxbox, IceWM, I3, Metacity };
// Its program's name ("none" for None).
const char* windowManagerName(WindowManager windowManager);

// An Xvfb of 1024 x 768 x 24 (or `size`).
class XServer {
  public:
    explicit XServer(SharedMemory shm = SharedMemory::On,
                     WindowManager windowManager = WindowManager::None,
                     gfx::Size size = {1024, 768});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return m_display; }
    bool ok() const { return !m_display.empty(); }
    // Logs of the server and window manager; removed at the end unless kept.
    const std::string& logDirectory() const { return m_directory; }
    std::string windowManagerLog() const;
    void keepLogs() { m_keepLogs = true; }
    void stop();  // the server goes away, as when it crashes

  private:
    bool startWindowManager(WindowManager windowManager);
    // The command line starting `windowManager` with its settings in our
    // folder, as `env` runs it.
    std::vector<std::string> windowManagerCommand(WindowManager windowManager);

    std::string m_directory;
    std::string m_display;
    WindowManager m_windowManagerKind = WindowManager::None;
    bool m_keepLogs = false;
    std::optional<ChildProcess> m_server;
    std::optional<ChildProcess> m_windowManager;
};

}  // namespace x11test
