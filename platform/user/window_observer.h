// The observer of window changes (the accessibility bridge) and the extra
// descriptors the message loop waits on: the one interface through which the
// window system tells an observer what changes about its windows. Each change
// is reported where it happens, once the window system's state holds it;
// with no observer set a report costs a call and a test of a pointer.
#pragma once

#include <functional>
#include <memory>
#include <vector>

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

struct DescriptorWatch {
    int fd = -1;
    std::function<void()> onReadable;  // run inside the loop while fd is readable
    bool inSet = false;                // added to the epoll set
};

struct ObserverState {
    ObserverState() = default;
    ~ObserverState();
    ObserverState(const ObserverState&) = delete;
    ObserverState& operator=(const ObserverState&) = delete;

    std::unique_ptr<WindowObserver> observer;
    // The descriptors the loop waits on besides the screen's input. The
    // screen watches one alone itself, and several through an epoll set of
    // them (-1: not made).
    std::vector<DescriptorWatch> watches;
    int epoll = -1;
};

// The current window system's observer state (one exists).
ObserverState& observerState();

void notifyWindowChange(WindowChange change, HWND window);
// Adds `fd` to the watched descriptors with `onReadable`, or with none
// removes it; returns the descriptor the screen is to watch (-1: none).
int watchDescriptor(ObserverState& state, int fd, std::function<void()> onReadable);
// The screen reported the watched descriptor readable.
void descriptorReady();

}  // namespace user
