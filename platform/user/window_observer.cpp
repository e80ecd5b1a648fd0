// Reporting window changes to the observer, and the watched descriptor.
#include "platform/user/window_observer.h"

namespace user {

void notifyWindowChange(WindowChange change, HWND window) {
    if (WindowObserver* observer = observerState().observer.get())
        observer->windowChanged(change, window);
}

void descriptorReady() {
    // A copy: the callback may stop the watch, and with it the original.
    if (const std::function<void()> ready = observerState().onDescriptorReady)
        ready();
}

}  // namespace user
