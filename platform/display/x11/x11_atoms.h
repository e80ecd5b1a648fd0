// The atoms the backend uses, listed once. The list makes the members of
// Atoms and the interning, which sends every request before awaiting any reply.
#pragma once

#include <xcb/xcb.h>

namespace display::x11 {

#define TAMSERY_X11_ATOMS(X)          \
    X(UTF8_STRING)                    \
    X(WM_PROTOCOLS)                   \
    X(WM_DELETE_WINDOW)               \
    X(WM_TAKE_FOCUS)                  \
    X(WM_STATE)                       \
    X(WM_CHANGE_STATE)                \
    X(WM_CLIENT_LEADER)               \
    X(_MOTIF_WM_HINTS)                \
    X(_NET_SUPPORTED)                 \
    X(_NET_SUPPORTING_WM_CHECK)       \
    X(_NET_WORKAREA)                  \
    X(_NET_WM_NAME)                   \
    X(_NET_WM_ICON_NAME)              \
    X(_NET_WM_PID)                    \
    X(_NET_WM_PING)                   \
    X(_NET_WM_ICON)                   \
    X(_NET_WM_USER_TIME)              \
    X(_NET_WM_MOVERESIZE)             \
    X(_NET_WM_WINDOW_TYPE)            \
    X(_NET_WM_WINDOW_TYPE_NORMAL)     \
    X(_NET_WM_WINDOW_TYPE_DIALOG)     \
    X(_NET_WM_WINDOW_TYPE_POPUP_MENU) \
    X(_NET_WM_STATE)                  \
    X(_NET_WM_STATE_MODAL)            \
    X(_NET_WM_STATE_MAXIMIZED_VERT)   \
    X(_NET_WM_STATE_MAXIMIZED_HORZ)   \
    X(_NET_WM_STATE_HIDDEN)           \
    X(_NET_ACTIVE_WINDOW)             \
    X(_NET_STARTUP_ID)                \
    X(_NET_STARTUP_INFO_BEGIN)        \
    X(_NET_STARTUP_INFO)              \
    X(TAMSERY_TIME_PROBE)             \
    X(AT_SPI_BUS)

struct Atoms {
#define TAMSERY_DECLARE_ATOM(name) xcb_atom_t name = XCB_ATOM_NONE;
    TAMSERY_X11_ATOMS(TAMSERY_DECLARE_ATOM)
#undef TAMSERY_DECLARE_ATOM
};

// The InternAtom requests of the whole list, sent and not yet answered.
struct PendingAtoms {
#define TAMSERY_DECLARE_ATOM_COOKIE(name) xcb_intern_atom_cookie_t name;
    TAMSERY_X11_ATOMS(TAMSERY_DECLARE_ATOM_COOKIE)
#undef TAMSERY_DECLARE_ATOM_COOKIE
};

// Sends an InternAtom request for every atom of the list; other requests may
// follow before the answers are read, so that they share the round trip.
PendingAtoms requestAtoms(xcb_connection_t* connection);
// Reads the answers. An atom whose reply does not come stays XCB_ATOM_NONE.
Atoms receiveAtoms(xcb_connection_t* connection, const PendingAtoms& pending);

}  // namespace display::x11
