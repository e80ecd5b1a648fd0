// The window tree: parents, owners and where a window lies in its
// top-level window and on the screen; destruction deferred to the end of a
// dispatch; the modal mark the dialog manager sets.
#pragma once

#include <vector>

#include "platform/gfx/geometry.h"
#include "platform/user/nonclient.h"
#include "platform/user/types.h"

namespace user {

struct Window;

// The list holding `window` among its siblings, in z-order: its parent's
// children, its owner's owned windows, or the unowned top-level windows.
std::vector<HWND>& siblingListOf(Window& window);
// The top-level window a window belongs to (itself for a top-level).
Window* topLevelOf(Window& window);
// Whether the window and every ancestor are visible.
bool isReallyVisible(const Window& window);
// Whether the window and every ancestor are enabled.
bool isReallyEnabled(const Window& window);
// Screen position of the window's top-left corner and of its client area.
gfx::Point windowScreenOrigin(const Window& window);
gfx::Point clientScreenOrigin(const Window& window);
// Position of the window's top-left corner in its top-level's window coordinates.
gfx::Point originInTopLevel(const Window& window);
NonClientLayout layoutOf(const Window& window);

// Destroys `window` once the outermost message dispatch now running returns,
// or at the next message retrieval when no dispatch runs (e.g. the message
// came through IsDialogMessage). Safe to call from the window's own handlers.
void destroyWindowLater(HWND window);
// Destroys the windows queued by destroyWindowLater.
void runDeferredDestruction();
// Marks a dialog as running modally (the screen shows it as a modal dialog).
void setWindowModal(HWND window, bool modal);
bool isWindowModal(HWND window);

}  // namespace user
