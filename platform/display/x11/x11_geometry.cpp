// Reading the HiDPI scale from the server's resource database.
#include "platform/display/x11/x11_geometry.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

#include "platform/display/x11/x11_connection.h"

namespace display::x11 {

Scale readScale(const Connection& connection) {
    // The database is a few kilobytes; 1 MiB (in 32-bit units) reads it whole.
    constexpr std::uint32_t longLength = 1u << 18;
    xcb_connection_t* c = connection.get();
    xcb_get_property_cookie_t cookie = xcb_get_property(
        c, 0, connection.root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, longLength);
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, &error);
    std::free(error);
    if (!reply) {
        connection.check();
        return Scale{};
    }
    std::optional<double> dpi;
    if (reply->type == XCB_ATOM_STRING && reply->format == 8) {
        dpi = xftDpi({static_cast<const char*>(xcb_get_property_value(reply)),
                      static_cast<std::size_t>(xcb_get_property_value_length(reply))});
    }
    std::free(reply);
    return Scale{scaleForDpi(dpi)};
}

}  // namespace display::x11
