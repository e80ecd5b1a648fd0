// What the X11 screen tests read of the screen beyond its interface: the X
// window behind a window, a round trip that leaves every request handled, the
// connection's descriptor and the bytes sent so far. A friend of X11Screen, so
// that the product header carries no member for tests alone.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

#include "platform/display/x11/x11_screen.h"

namespace display::x11 {

class X11ScreenProbe {
  public:
    explicit X11ScreenProbe(X11Screen& screen) : m_screen(screen) {}

    // The X window showing `window`, 0 while it has none.
    xcb_window_t nativeWindow(WindowId window) const {
        auto it = m_screen.m_windows.find(window);
        return it == m_screen.m_windows.end() ? 0 : it->second.xid;
    }
    // Sends what the screen holds back, then waits until the server has
    // handled every request.
    void sync() {
        m_screen.sendRetired();
        m_screen.m_presenter->flush();
        xcb_connection_t* c = m_screen.m_connection->get();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        m_screen.m_connection->check();
    }
    int fileDescriptor() const { return xcb_get_file_descriptor(m_screen.m_connection->get()); }
    std::uint64_t bytesSent() const { return xcb_total_written(m_screen.m_connection->get()); }
    Transport transport() const { return m_screen.m_presenter->transport(); }

  private:
    X11Screen& m_screen;
};

}  // namespace display::x11
