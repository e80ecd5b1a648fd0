// Writers of the ICCCM and EWMH properties of a top-level window: those set
// once at creation and those that follow the window system's state.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/screen.h"
#include "platform/display/x11/x11_connection.h"
#include "platform/gfx/geometry.h"

namespace display::x11 {

// What every top-level of this process carries and never changes.
struct ClientIdentity {
    xcb_window_t leader = 0;          // the client leader and window group
    std::string machine;              // WM_CLIENT_MACHINE
    std::uint32_t pid = 0;            // _NET_WM_PID
    std::vector<std::uint32_t> icon;  // _NET_WM_ICON: width, height, ARGB rows, ...
};

// _NET_WM_ICON data holding the default application icon at 16, 32 and 48 px
// and, at a HiDPI `scale`, at those sizes times the scale, smallest first.
std::vector<std::uint32_t> defaultIconProperty(int scale);

// WM_CLASS, WM_CLIENT_MACHINE, _NET_WM_PID, WM_PROTOCOLS (WM_DELETE_WINDOW,
// WM_TAKE_FOCUS, _NET_WM_PING) and WM_CLIENT_LEADER.
void setFixedProperties(const Connection& connection, xcb_window_t window,
                        const ClientIdentity& identity);
// WM_NAME and _NET_WM_NAME.
void setTitle(const Connection& connection, xcb_window_t window, const std::string& title);

// Whether a window of `type` carries an icon and icon names. Only a normal
// window is iconified on its own: a dialog goes with its owner (and shows no
// icon in its caption) and a popup menu is never iconified, so they carry
// neither, which spares the server 14 KB of icon for every open dialog.
inline bool carriesIcon(WindowType type) {
    return type == WindowType::Normal;
}
// WM_ICON_NAME and _NET_WM_ICON_NAME, the caption too.
void setIconName(const Connection& connection, xcb_window_t window, const std::string& title);
void setIcon(const Connection& connection, xcb_window_t window, const ClientIdentity& identity);
// The icon and the icon names removed.
void deleteIcon(const Connection& connection, xcb_window_t window);
void setWindowType(const Connection& connection, xcb_window_t window, WindowType type);
// WM_TRANSIENT_FOR; an owner of 0 removes it.
void setTransientFor(const Connection& connection, xcb_window_t window, xcb_window_t owner);

enum class InitialState { Normal, Iconic };
// The input hint is always true: the window manager may give any top-level
// the focus, and the window system hands a focus arriving at a disabled one
// on to the window that blocks it. Disabling a window thus changes nothing
// the manager reads.
void setWmHints(const Connection& connection, xcb_window_t window, InitialState initial,
                xcb_window_t group);

// The sizes a window manager may give a window, native; an empty size is no
// limit.
struct SizeLimits {
    gfx::Size minimum;
    gfx::Size maximum;
    friend bool operator==(const SizeLimits&, const SizeLimits&) = default;
};
// A window without a sizing border keeps the size it has; a sizable one
// takes at least its minimum.
SizeLimits sizeLimits(const WindowState& state, const gfx::Rect& nativeRect, int scale);

// WM_NORMAL_HINTS with position and size as given by the user, so that
// window managers place the window where asked, and the size limits.
// `rect` is native.
void setNormalHints(const Connection& connection, xcb_window_t window, const gfx::Rect& rect,
                    const SizeLimits& limits);
// _MOTIF_WM_HINTS: no decorations (the window draws its own), and the
// functions a window manager may offer: moving and closing always, sizing,
// minimising and maximising as the frame has them.
void setMotifHints(const Connection& connection, xcb_window_t window, const WindowState& state);

// The _NET_WM_STATE atoms of a window in these states.
enum class Maximized { No, Yes };
std::vector<xcb_atom_t> netStateAtoms(const Atoms& atoms, bool modal, Maximized maximized);

}  // namespace display::x11
