// The observer of window changes (the accessibility bridge) and the extra
// descriptor the message loop waits on: the one interface through which the
// window system tells an observer what changes about its windows. Each change
// is reported where it happens, once the window system's state holds it;
// with no observer set a report costs a call and a test of a pointer.
#pragma once

#include <functional>
#include <memory>

#include "platform/user/types.h"

namespace user {

enum class WindowChange {
    Created,     // created and through WM_CREATE, before its first show
    Destroying,  // DestroyWindow began; still alive and linked, children too
    Text,        // its text (caption) was set
    Shown,       // WS_VISIBLE set
    Hidden,      // WS_VISIBLE cleared
    Minimized,
    Restored,  // left the minimised state
    Enabled,
    Disabled,
    Focus,       // the keyboard focus moved; `window` has it now (null: none)
    Activation,  // the active window changed; `window` is it now (null: none)
    Modal,       // it started or stopped running modally
};

class WindowObserver {
  public:
    virtual ~WindowObserver() = default;
    virtual void windowChanged(WindowChange change, HWND window) = 0;
};

struct ObserverState {
    std::unique_ptr<WindowObserver> observer;
    // Run inside the loop while the watched descriptor is readable.
    std::function<void()> onDescriptorReady;
};

// The current window system's observer state (one exists).
ObserverState& observerState();

void notifyWindowChange(WindowChange change, HWND window);
// The screen reported the watched descriptor readable.
void descriptorReady();

}  // namespace user
