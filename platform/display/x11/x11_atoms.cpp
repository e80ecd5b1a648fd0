// Interning the atom list: all InternAtom requests go out first, then the
// replies are collected, so the whole list costs one round trip.
#include "platform/display/x11/x11_atoms.h"

#include <cstdlib>
#include <cstring>

namespace display::x11 {

PendingAtoms requestAtoms(xcb_connection_t* connection) {
    PendingAtoms pending;
#define TAMSERY_REQUEST_ATOM(name) \
    pending.name = xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(#name)), #name);
    TAMSERY_X11_ATOMS(TAMSERY_REQUEST_ATOM)
#undef TAMSERY_REQUEST_ATOM
    return pending;
}

Atoms receiveAtoms(xcb_connection_t* connection, const PendingAtoms& pending) {
    Atoms atoms;
#define TAMSERY_RECEIVE_ATOM(name)                                      \
    if (xcb_intern_atom_reply_t* reply =                                \
            xcb_intern_atom_reply(connection, pending.name, nullptr)) { \
        atoms.name = reply->atom;                                       \
        std::free(reply);                                               \
    }
    TAMSERY_X11_ATOMS(TAMSERY_RECEIVE_ATOM)
#undef TAMSERY_RECEIVE_ATOM
    return atoms;
}

}  // namespace display::x11
