// Monitors and their work areas: RandR 1.5 monitors where the server has
// them, else the root window as one monitor; the work area is the first
// desktop's _NET_WORKAREA where a window manager publishes it.
#pragma once

#include <xcb/randr.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/display/screen.h"
#include "platform/display/x11/x11_connection.h"
#include "platform/display/x11/x11_geometry.h"

namespace display::x11 {

// Sets each monitor's work area to its part of `workArea` (x, y, width,
// height of the first desktop, in native units, divided by `scale`), or to
// its bounds where that is empty or not published. Exactly one monitor ends
// up primary.
std::vector<Monitor> withWorkAreas(std::vector<Monitor> monitors,
                                   std::span<const std::uint32_t> workArea,
                                   const Scale& scale = Scale{});

class MonitorSource {
  public:
    // Asks for RandR screen-change events on the root window and for RandR's
    // version, whose answer is read with the first monitors. Monitors are
    // read in native pixels divided by `scale`.
    explicit MonitorSource(const Connection& connection, Scale scale = Scale{});

    // The code of RandR's ScreenChangeNotify event, 0 without RandR.
    std::uint8_t screenChangeEvent() const { return m_screenChangeEvent; }
    // The monitors are read in two steps, so that the read shares its round
    // trip with others or its answers are taken later.
    struct Request {
        xcb_get_property_cookie_t workArea{};
        std::optional<xcb_randr_get_monitors_cookie_t> monitors;
        // The root's size, for the one monitor where RandR names none.
        xcb_get_geometry_cookie_t root{};
    };
    Request request() const;
    std::vector<Monitor> receive(const Request& request);
    // The monitors last read, in X pixels.
    const std::vector<Monitor>& nativeMonitors() const { return m_native; }

  private:
    // In X pixels.
    std::vector<Monitor> receiveBounds(const Request& request);

    const Connection& m_connection;
    Scale m_scale;
    bool m_randr = false;
    std::optional<xcb_randr_query_version_cookie_t> m_version;  // not yet answered
    bool m_hasMonitors = false;                                 // RandR 1.5
    std::uint8_t m_screenChangeEvent = 0;
    std::vector<Monitor> m_native;
};

}  // namespace display::x11
