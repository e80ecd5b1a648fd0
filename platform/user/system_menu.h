// The window menu (system menu) of a top-level window: its items in the
// window's current state, their layout, the menu loop that runs it, and the
// keyboard move and size modes its Move and Size items start.
#pragma once

#include <string>
#include <vector>

#include "platform/gfx/geometry.h"
#include "platform/user/types.h"

namespace user {

// The class of the menu window the window system creates while a menu runs.
inline constexpr const char* systemMenuClass = "#32768";

enum class ItemState { Enabled, Greyed };

// One line of the menu; a separator has command 0 and no label.
struct SystemMenuItem {
    WPARAM command = 0;       // SC_RESTORE, SC_MOVE, ...
    std::string label;        // '&' marks the mnemonic letter
    std::string accelerator;  // right-aligned, e.g. "Alt+F4"
    ItemState state = ItemState::Enabled;
    bool isSeparator() const { return command == 0; }
};

// The menu of `window` as its style and show state make it: a window with a
// sizing frame or caption boxes gets the full menu, a dialog Move and Close.
std::vector<SystemMenuItem> systemMenuItems(HWND window);

// Where each item lies in the menu window's client coordinates, and the
// menu window's size.
struct SystemMenuLayout {
    gfx::Size size;
    std::vector<gfx::Rect> items;
};
SystemMenuLayout layoutSystemMenu(const std::vector<SystemMenuItem>& items);

// How the menu was asked for: it decides where the menu opens and whether an
// item is highlighted from the start.
enum class MenuOpening {
    IconClick,  // below the caption icon; a second click there soon after closes the window
    Keyboard,   // below the caption icon, first enabled item highlighted
    AtPointer,  // at `point` (a right click on the caption)
};

// Opens `window`'s menu and runs it until an item is chosen or the menu is
// dismissed, dispatching every other message as usual. The chosen command is
// posted to the window as WM_SYSCOMMAND and returned; 0 when dismissed or when
// the window has no menu or is disabled.
WPARAM trackSystemMenu(HWND window, MenuOpening opening, gfx::Point point);

// The keyboard mode of SC_MOVE / SC_SIZE: arrows move the window or the
// chosen edges, Enter or a click accepts, Escape puts the window back.
enum class KeyboardTracking { Move, Size };
void trackKeyboardMoveSize(HWND window, KeyboardTracking kind);

}  // namespace user
