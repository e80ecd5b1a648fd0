// Interning the atom list: all InternAtom requests go out first, then the
// replies are collected, so the whole list costs one round trip.
#include "platform/display/x11/x11_atoms.h"

#include <cstdlib>
#include <cstring>

namespace display::x11 {

Atoms internAtoms(xcb_connection_t* connection) {
    Atoms atoms;
    struct Pending {
        xcb_atom_t* slot;
        xcb_intern_atom_cookie_t cookie;
    };
#define TAMSERY_REQUEST_ATOM(name) \
    Pending{&atoms.name,           \
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(#name)), #name)},
    Pending pending[] = {TAMSERY_X11_ATOMS(TAMSERY_REQUEST_ATOM)};
#undef TAMSERY_REQUEST_ATOM
    for (Pending& request : pending) {
        if (xcb_intern_atom_reply_t* reply =
                xcb_intern_atom_reply(connection, request.cookie, nullptr)) {
            *request.slot = reply->atom;
            std::free(reply);
        }
    }
    return atoms;
}

}  // namespace display::x11
