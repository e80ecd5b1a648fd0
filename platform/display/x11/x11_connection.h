// The connection to the X server: opening it, the default screen and its
// root, the interned atoms, and the two kinds of fault. A broken connection
// ends the process at once with a one-line message; protocol errors are only
// logged, with the request that caused them.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/display/x11/x11_atoms.h"

namespace display::x11 {

class Connection {
  public:
    // Null with `error` set when the display cannot be opened. The atoms and
    // the data of `extensions` are asked for at once and read when first
    // used, so that the requests sent meanwhile share their round trip.
    static std::unique_ptr<Connection> open(const std::string& name, std::string& error,
                                            std::span<xcb_extension_t* const> extensions = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return m_connection; }
    xcb_screen_t& screen() const { return *m_screen; }
    xcb_window_t root() const { return m_screen->root; }
    const Atoms& atoms() const {
        if (m_pendingAtoms)
            receivePendingAtoms();
        return m_atoms;
    }
    const std::string& displayName() const { return m_name; }

    // Ends the process if the connection broke; call after a null reply or event.
    void check() const;
    [[noreturn]] void lost() const;
    void flush() const;
    // Writes a protocol error to stderr; never fatal.
    void logError(const xcb_generic_error_t& error) const;

    // A property's 32-bit items, or nothing when it is unset or of another
    // type. A round trip.
    std::vector<std::uint32_t> readCardinals(xcb_window_t window, xcb_atom_t property,
                                             xcb_atom_t type) const;
    // The same in two steps, for reads that share a round trip.
    xcb_get_property_cookie_t requestCardinals(xcb_window_t window, xcb_atom_t property,
                                               xcb_atom_t type) const;
    std::vector<std::uint32_t> receiveCardinals(xcb_get_property_cookie_t cookie,
                                                xcb_atom_t type) const;
    void setCardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                      std::span<const std::uint32_t> values) const;
    void setString(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                   const std::string& value) const;
    void deleteProperty(xcb_window_t window, xcb_atom_t property) const;
    // Sends a 32-bit client message about `window` to the root window, the
    // way window managers expect requests.
    void sendToRoot(xcb_window_t window, xcb_atom_t type,
                    std::span<const std::uint32_t> data) const;

  private:
    Connection(xcb_connection_t* connection, xcb_screen_t* screen, std::string name);
    void receivePendingAtoms() const;

    xcb_connection_t* m_connection;
    xcb_screen_t* m_screen;
    std::string m_name;
    mutable std::optional<PendingAtoms> m_pendingAtoms;
    mutable Atoms m_atoms;
};

}  // namespace display::x11
