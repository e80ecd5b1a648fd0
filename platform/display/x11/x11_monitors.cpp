// Reading monitors through RandR and work areas from the root window.
#include "platform/display/x11/x11_monitors.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/display/x11/x11_geometry.h"

namespace display::x11 {

// receive() runs this twice on the same raw numbers: with the default scale for monitors in X
// pixels, and with its own scale for monitors already divided. Bounds and published area must be
// in the same units before they are intersected.
std::vector<Monitor> withWorkAreas(std::vector<Monitor> monitors,
                                   std::span<const std::uint32_t> workArea, const Scale& scale) {
    std::optional<gfx::Rect> published;
    // A missing or short property leaves `published` unset, so each monitor keeps its full bounds.
    // Values after the fourth are not read.
    if (workArea.size() >= 4) {
        // Any client may set the property: values beyond X's 16-bit
        // coordinates and sizes are kept to them, so that they add up.
        const auto coordinate = [](std::uint32_t value) {
            // The cast to a signed type comes first so that negative positions survive: 0xFFFFFFF6
            // becomes -10, where clamping the unsigned value would give 32767.
            return std::clamp(static_cast<int>(static_cast<std::int32_t>(value)), -32768, 32767);
        };
        // Sizes are taken as unsigned, so 0xFFFFFFFF becomes 65535. The farthest edge is then
        // 32767 + 65535 = 98302, well within an int.
        const auto length = [](std::uint32_t value) {
            return static_cast<int>(std::min<std::uint32_t>(value, 65535));
        };
        auto rect = gfx::Rect::fromSize({coordinate(workArea[0]), coordinate(workArea[1])},
                                        {length(workArea[2]), length(workArea[3])});
        if (!rect.isEmpty())
            published = scale.fromNative(rect);
    }
    for (Monitor& monitor : monitors) {
        // With monitors spanning x 0 to 1920 and 1920 to 3840 and a published area of 0, 30, 3840,
        // 1050, each gets its own half starting at y 30. A monitor wholly outside the area gets an
        // empty part and falls back to its bounds.
        gfx::Rect part = published ? monitor.bounds.intersected(*published) : gfx::Rect{};
        monitor.workArea = part.isEmpty() ? monitor.bounds : part;
    }
    // When no monitor is flagged, the first one stands in as primary. The emptiness test has to
    // come first, since front() of an empty vector is undefined.
    if (!monitors.empty() &&
        std::none_of(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; }))
        monitors.front().primary = true;
    return monitors;
}

MonitorSource::MonitorSource(const Connection& connection, Scale scale)
    : m_connection(connection), m_scale(scale) {
    xcb_connection_t* c = connection.get();
    // The extension data belongs to xcb and must not be freed.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
    if (!extension || !extension->present)
        return;
    m_randr = true;
    // Only the cookie is kept here; receiveBounds() takes the answer, so construction does not
    // wait for it.
    m_version = xcb_randr_query_version(c, 1, 5);
    m_screenChangeEvent =
        static_cast<std::uint8_t>(extension->first_event + XCB_RANDR_SCREEN_CHANGE_NOTIFY);
    xcb_randr_select_input(c, connection.root(), XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
}

// Only sends. Each Request must go to receive() once, because xcb hands out the reply to a cookie
// a single time.
MonitorSource::Request MonitorSource::request() const {
    Request request;
    request.workArea = m_connection.requestCardinals(
        m_connection.root(), m_connection.atoms()._NET_WORKAREA, XCB_ATOM_CARDINAL);
    // Before the version is known the monitors are asked for anyway: a
    // server without them answers with an error, which receive() ignores.
    if (m_randr && (m_version || m_hasMonitors))
        request.monitors = xcb_randr_get_monitors(m_connection.get(), m_connection.root(), 1);
    // Asked for even alongside the monitors, because only the replies tell whether RandR names
    // any.
    request.root = xcb_get_geometry(m_connection.get(), m_connection.root());
    return request;
}

std::vector<Monitor> MonitorSource::receiveBounds(const Request& request) {
    xcb_connection_t* c = m_connection.get();
    // The version has to be settled before the monitors reply is looked at, since m_hasMonitors
    // decides whether that reply counts. Resetting the cookie makes later calls skip this and rely
    // on the stored result.
    if (m_version) {
        xcb_randr_query_version_reply_t* version =
            xcb_randr_query_version_reply(c, *m_version, nullptr);
        m_version.reset();
        if (!version)
            m_connection.check();
        // Versions 1.5, 1.6 and 2.0 pass, 1.4 does not, and a missing reply counts as no support.
        m_hasMonitors = version && (version->major_version > 1 ||
                                    (version->major_version == 1 && version->minor_version >= 5));
        std::free(version);
    }
    std::vector<Monitor> monitors;
    if (request.monitors) {
        xcb_generic_error_t* error = nullptr;
        xcb_randr_get_monitors_reply_t* reply =
            xcb_randr_get_monitors_reply(c, *request.monitors, &error);
        std::free(error);
        if (!reply)
            m_connection.check();
        else if (m_hasMonitors) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                Monitor monitor;
                monitor.bounds = gfx::Rect::fromSize({it.data->x, it.data->y},
                                                     {it.data->width, it.data->height});
                monitor.primary = it.data->primary != 0;
                if (!monitor.bounds.isEmpty())
                    monitors.push_back(monitor);
            }
        }
        std::free(reply);
    }
    // The setup's root size goes stale when RandR resizes the screen.
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, request.root, nullptr);
    if (!geometry)
        m_connection.check();
    // Reached without RandR, with a version below 1.5, after an error reply, or when each monitor
    // named had an empty size. The result therefore holds at least one monitor.
    if (monitors.empty()) {
        const xcb_screen_t& screen = m_connection.screen();
        int width = geometry ? geometry->width : screen.width_in_pixels;
        int height = geometry ? geometry->height : screen.height_in_pixels;
        Monitor whole;
        whole.bounds = gfx::Rect::fromSize({0, 0}, {width, height});
        whole.primary = true;
        monitors.push_back(whole);
    }
    std::free(geometry);
    return monitors;
}

std::vector<Monitor> MonitorSource::receive(const Request& request) {
    std::vector<Monitor> native = receiveBounds(request);
    std::vector<std::uint32_t> workArea =
        m_connection.receiveCardinals(request.workArea, XCB_ATOM_CARDINAL);
    // The copy has to be made before `native` is moved from below. From here one list stays in X
    // pixels for nativeMonitors() and the other is divided by the scale for the caller.
    std::vector<Monitor> units = native;
    for (Monitor& monitor : units)
        monitor.bounds = m_scale.fromNative(monitor.bounds);
    m_native = withWorkAreas(std::move(native), workArea);
    return withWorkAreas(std::move(units), workArea, m_scale);
}

}  // namespace display::x11
