// Property layouts follow ICCCM (WM_HINTS, WM_SIZE_HINTS) and EWMH.
#include "platform/display/x11/x11_properties.h"

#include <algorithm>
#include <array>

#include "platform/gfx/app_icon.h"

namespace display::x11 {

namespace {

// ICCCM hint flags.
constexpr std::uint32_t inputHint = 1u << 0;
constexpr std::uint32_t stateHint = 1u << 1;
constexpr std::uint32_t windowGroupHint = 1u << 6;
// Bit values repeat between the two flag sets: inputHint and userPosition are both bit 0. The
// constants from here to windowGravityHint belong in the flags word of WM_SIZE_HINTS, the ones
// above in that of WM_HINTS.
constexpr std::uint32_t userPosition = 1u << 0;
constexpr std::uint32_t userSize = 1u << 1;
constexpr std::uint32_t programPosition = 1u << 2;
constexpr std::uint32_t programSize = 1u << 3;
constexpr std::uint32_t minimumSizeHint = 1u << 4;
constexpr std::uint32_t maximumSizeHint = 1u << 5;
constexpr std::uint32_t windowGravityHint = 1u << 9;
constexpr std::uint32_t northWestGravity = 1;
// Values of the initial_state field rather than bits, so they are assigned and not combined.
constexpr std::uint32_t normalState = 1;
constexpr std::uint32_t iconicState = 3;

// _MOTIF_WM_HINTS: flags (which fields are valid), functions, decorations.
constexpr std::uint32_t motifFunctionsValid = 1u << 0;
constexpr std::uint32_t motifDecorationsValid = 1u << 1;
constexpr std::uint32_t motifResize = 1u << 1;
constexpr std::uint32_t motifMove = 1u << 2;
constexpr std::uint32_t motifMinimize = 1u << 3;
constexpr std::uint32_t motifMaximize = 1u << 4;
constexpr std::uint32_t motifClose = 1u << 5;

// Bytes are taken as unsigned char because a plain char may be signed, and a UTF-8 byte such as
// 0xC3 would then be negative and pass as ASCII. Empty text counts as ASCII.
bool isAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

}  // namespace

// Scale 2 adds 32, 64 and 96 to the base sizes; with the second 32 dropped, the property holds 16,
// 32, 48, 64 and 96.
std::vector<std::uint32_t> defaultIconProperty(int scale) {
    std::vector<int> sizes{16, 32, 48};
    for (int size : {16, 32, 48})
        if (scale > 1)
            sizes.push_back(size * scale);
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    std::vector<std::uint32_t> data;
    for (int size : sizes) {
        gfx::Icon icon = gfx::defaultApplicationIcon(size);
        // Icons are square, so one size serves as both width and height. A reader finds the next
        // icon by skipping width times height pixels: the 16 px one takes 2 + 256 values.
        data.push_back(static_cast<std::uint32_t>(icon.size));
        data.push_back(static_cast<std::uint32_t>(icon.size));
        data.insert(data.end(), icon.argb.begin(), icon.argb.end());
    }
    return data;
}

void setFixedProperties(const Connection& connection, xcb_window_t window,
                        const ClientIdentity& identity) {
    const Atoms& atoms = connection.atoms();
    static const char windowClass[] = "tamsery\0Tamsery";  // instance, class, each NUL-ended
    // sizeof counts both NULs, 16 bytes in all; a string length would stop after the instance name
    // and lose the class.
    xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, sizeof windowClass, windowClass);
    connection.setString(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, identity.machine);
    std::uint32_t pid = identity.pid;
    connection.setCardinals(window, atoms._NET_WM_PID, XCB_ATOM_CARDINAL, {&pid, 1});
    // Each protocol listed is a promise to handle its client message. Without WM_DELETE_WINDOW, a
    // window manager would close the window by cutting the client's connection.
    std::array<std::uint32_t, 3> protocols{atoms.WM_DELETE_WINDOW, atoms.WM_TAKE_FOCUS,
                                           atoms._NET_WM_PING};
    connection.setCardinals(window, atoms.WM_PROTOCOLS, XCB_ATOM_ATOM, protocols);
    std::uint32_t leader = identity.leader;
    connection.setCardinals(window, atoms.WM_CLIENT_LEADER, XCB_ATOM_WINDOW, {&leader, 1});
}

void setTitle(const Connection& connection, xcb_window_t window, const std::string& title) {
    const Atoms& atoms = connection.atoms();
    // WM_NAME of type STRING is Latin-1; a title beyond ASCII goes as UTF-8.
    connection.setString(window, XCB_ATOM_WM_NAME,
                         isAscii(title) ? xcb_atom_t{XCB_ATOM_STRING} : atoms.UTF8_STRING, title);
    // Always UTF-8, whatever type WM_NAME took: "Café" holds bytes above 0x7F and goes out as
    // UTF8_STRING in both, "Cafe" as STRING there and UTF8_STRING here.
    connection.setString(window, atoms._NET_WM_NAME, atoms.UTF8_STRING, title);
}

void setIconName(const Connection& connection, xcb_window_t window, const std::string& title) {
    const Atoms& atoms = connection.atoms();
    connection.setString(window, XCB_ATOM_WM_ICON_NAME,
                         isAscii(title) ? xcb_atom_t{XCB_ATOM_STRING} : atoms.UTF8_STRING, title);
    connection.setString(window, atoms._NET_WM_ICON_NAME, atoms.UTF8_STRING, title);
}

void setIcon(const Connection& connection, xcb_window_t window, const ClientIdentity& identity) {
    connection.setCardinals(window, connection.atoms()._NET_WM_ICON, XCB_ATOM_CARDINAL,
                            identity.icon);
}

// Undoes setIconName and setIcon together, for a window whose type changes to one that carries no
// icon.
void deleteIcon(const Connection& connection, xcb_window_t window) {
    const Atoms& atoms = connection.atoms();
    // The predefined atom is an enum constant; the cast gives the braced list a single element
    // type.
    for (xcb_atom_t property :
         {atoms._NET_WM_ICON, xcb_atom_t{XCB_ATOM_WM_ICON_NAME}, atoms._NET_WM_ICON_NAME})
        connection.deleteProperty(window, property);
}

void setMotifHints(const Connection& connection, xcb_window_t window, const WindowState& state) {
    std::uint32_t functions = motifMove | motifClose;
    if (state.sizable)
        functions |= motifResize;
    if (state.minimizeBox)
        functions |= motifMinimize;
    // A window of fixed size has equal minimum and maximum limits, so maximising is not offered
    // even if it has the box. Such a window without a minimise box ends with move and close alone,
    // 4 | 32 = 36.
    if (state.maximizeBox && state.sizable)
        functions |= motifMaximize;
    const Atoms& atoms = connection.atoms();
    // The decorations field is 0 but flagged as valid, which is what asks for none; unflagged, it
    // would be ignored and the manager would add its own frame.
    std::array<std::uint32_t, 5> motif{motifFunctionsValid | motifDecorationsValid, functions, 0, 0,
                                       0};
    connection.setCardinals(window, atoms._MOTIF_WM_HINTS, atoms._MOTIF_WM_HINTS, motif);
}

void setWindowType(const Connection& connection, xcb_window_t window, WindowType type) {
    const Atoms& atoms = connection.atoms();
    // Preset so that the property is written with a valid type whichever case is taken.
    std::uint32_t atom = atoms._NET_WM_WINDOW_TYPE_NORMAL;
    switch (type) {
        case WindowType::Normal:
            break;
        case WindowType::Dialog:
            atom = atoms._NET_WM_WINDOW_TYPE_DIALOG;
            break;
        case WindowType::PopupMenu:
            atom = atoms._NET_WM_WINDOW_TYPE_POPUP_MENU;
            break;
    }
    connection.setCardinals(window, atoms._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, {&atom, 1});
}

void setTransientFor(const Connection& connection, xcb_window_t window, xcb_window_t owner) {
    // Removed rather than written as 0, which would leave the property present. The caller also
    // passes 0 when the owner has no X window yet.
    if (owner == 0) {
        connection.deleteProperty(window, XCB_ATOM_WM_TRANSIENT_FOR);
        return;
    }
    std::uint32_t value = owner;
    connection.setCardinals(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, {&value, 1});
}

// Written just before a withdrawn window is mapped, when the manager reads initial_state; a window
// already mapped is iconified by a WM_CHANGE_STATE message instead.
void setWmHints(const Connection& connection, xcb_window_t window, InitialState initial,
                xcb_window_t group) {
    // flags, input, initial_state, icon_pixmap, icon_window, icon_x, icon_y,
    // icon_mask, window_group
    std::array<std::uint32_t, 9> hints{};
    // The icon pixmap, window, position and mask stay 0 and unflagged, so they are not read.
    hints[0] = inputHint | stateHint | windowGroupHint;
    hints[1] = 1;
    hints[2] = initial == InitialState::Iconic ? iconicState : normalState;
    hints[8] = group;
    connection.setCardinals(window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, hints);
}

SizeLimits sizeLimits(const WindowState& state, const gfx::Rect& nativeRect, int scale) {
    // Minimum and maximum both equal the current size, which pins it. The rectangle is native
    // already and is not scaled again, so limits must be renewed before the program itself resizes
    // such a window.
    if (!state.sizable)
        return {nativeRect.size(), nativeRect.size()};
    // The minimum is in units: 200 x 100 at scale 2 becomes 400 x 200 pixels. The empty maximum
    // means no limit.
    return {{state.minimumSize.width * scale, state.minimumSize.height * scale}, {}};
}

void setNormalHints(const Connection& connection, xcb_window_t window, const gfx::Rect& rect,
                    const SizeLimits& limits) {
    // flags, x, y, width, height, min and max size, increments, aspects,
    // base size, gravity
    std::array<std::uint32_t, 18> hints{};
    hints[0] = userPosition | userSize | programPosition | programSize | windowGravityHint;
    // A negative position keeps its bits through the cast: -10 travels as 0xFFFFFFF6 and is read
    // back as a signed 32-bit value.
    hints[1] = static_cast<std::uint32_t>(rect.left);
    hints[2] = static_cast<std::uint32_t>(rect.top);
    hints[3] = static_cast<std::uint32_t>(rect.width());
    hints[4] = static_cast<std::uint32_t>(rect.height());
    // Both dimensions must be positive for the limit to be announced: a minimum of 200 x 0 is left
    // out entirely, flag included.
    if (limits.minimum.width > 0 && limits.minimum.height > 0) {
        hints[0] |= minimumSizeHint;
        hints[5] = static_cast<std::uint32_t>(limits.minimum.width);
        hints[6] = static_cast<std::uint32_t>(limits.minimum.height);
    }
    if (limits.maximum.width > 0 && limits.maximum.height > 0) {
        hints[0] |= maximumSizeHint;
        hints[7] = static_cast<std::uint32_t>(limits.maximum.width);
        hints[8] = static_cast<std::uint32_t>(limits.maximum.height);
    }
    hints[17] = northWestGravity;
    connection.setCardinals(window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, hints);
}

// The order is fixed because applyNetState compares the whole list with the one last told, and a
// mere reordering would look like a change.
std::vector<xcb_atom_t> netStateAtoms(const Atoms& atoms, bool modal, Maximized maximized) {
    // The two directions of a maximise first, so that a request changing
    // both carries them in one message, the horizontal one first: a manager
    // may carry out only the first direction's removal otherwise.
    std::vector<xcb_atom_t> wanted;
    if (maximized == Maximized::Yes) {
        wanted.push_back(atoms._NET_WM_STATE_MAXIMIZED_HORZ);
        wanted.push_back(atoms._NET_WM_STATE_MAXIMIZED_VERT);
    }
    // askNetState sends atoms in pairs, so a modal maximised window gives one message with both
    // directions and a second with the modal atom; put first, this atom would split the
    // directions.
    if (modal)
        wanted.push_back(atoms._NET_WM_STATE_MODAL);
    return wanted;
}

}  // namespace display::x11
