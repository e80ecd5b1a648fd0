// Actions of assistive tools, through the window system's own input paths.
#include "platform/user/accessibility/actions.h"

#include "platform/user/input.h"
#include "platform/user/screen_mirror.h"
#include "platform/user/window.h"

namespace user::accessibility {

namespace {

bool reallyEnabled(HWND window) {
    for (HWND w = window; w; w = GetParent(w)) {
        if (!IsWindowEnabled(w))
            return false;
        if (!(GetWindowLongPtr(w, GWL_STYLE) & WS_CHILD))
            break;
    }
    return true;
}

display::Event pointerEvent(display::EventType type, gfx::Point position) {
    display::Event event;
    event.type = type;
    event.position = position;
    event.button = display::MouseButton::Left;
    event.modifiers =
        inputState().modifiers & (display::ModShift | display::ModControl | display::ModAlt);
    event.time = screen().now();
    return event;
}

}  // namespace

bool takesInput(HWND window) {
    return IsWindow(window) && IsWindowVisible(window) && !IsIconic(GetAncestor(window, GA_ROOT)) &&
           reallyEnabled(window);
}

void click(HWND button) {
    // A press in progress (a drag, a button held) is the user's: left alone.
    if (!IsWindowVisible(button) || GetCapture())
        return;
    RECT client{};
    GetClientRect(button, &client);
    POINT middle{client.right / 2, client.bottom / 2};
    ClientToScreen(button, &middle);
    const gfx::Point at{middle.x, middle.y};
    // Holding the capture aims both halves at the button; the button takes
    // it again itself when the press reaches it.
    SetCapture(button);
    routeEvent(pointerEvent(display::EventType::ButtonDown, at));
    routeEvent(pointerEvent(display::EventType::ButtonUp, at));
    if (GetCapture() == button)
        ReleaseCapture();
}

void focus(HWND window) {
    if (!takesInput(window))
        return;
    if (GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) {
        SetFocus(window);
        return;
    }
    SetActiveWindow(window);
    if (GetFocus() != window && !IsChild(window, GetFocus()))
        SetFocus(window);
}

}  // namespace user::accessibility
