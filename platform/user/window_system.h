// The window system as an object: all windows, classes, the message queue,
// the input state and every other part live in one WindowSystem, created on
// a Screen. The classic API functions act on the current one; a test creates
// a fresh one for each case. At most one exists at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>

#include "platform/display/screen.h"
#include "platform/user/types.h"

namespace user {

// Thrown by a loop that would wait for input when the screen says none will
// ever come (the headless screen with nothing queued and an idle callback
// that injects nothing), so a test fails loudly instead of hanging.
class NoMoreInput : public std::runtime_error {
  public:
    NoMoreInput() : std::runtime_error("no more input: the screen has no event to wait for") {}
};

class WindowObserver;

class WindowSystem {
  public:
    explicit WindowSystem(std::unique_ptr<display::Screen> screen);
    ~WindowSystem();  // destroys every remaining window
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;

    // The one that exists, or null.
    static WindowSystem* current();

    display::Screen& screen();
    // Windows that exist (created and not yet finally destroyed).
    std::size_t liveWindowCount() const;

    // The observer told of every change to a window (platform/user/
    // window_observer.h), owned from now on; null removes it.
    void setObserver(std::unique_ptr<WindowObserver> observer);
    WindowObserver* observer() const;
    // Adds `fd` to the descriptors that the message loop waits on besides
    // the screen's input when it blocks: while it is readable, `onReadable`
    // runs inside the loop. An empty `onReadable` removes the watch of `fd`.
    void watchDescriptor(int fd, std::function<void()> onReadable);

    // The window table, the queue, input, focus, painting, the screen mirror,
    // fonts and monitors: defined and reached inside the window system only.
    struct Parts;

  private:
    std::unique_ptr<Parts> m_parts;
};

// Starts finding the faces the window system draws with (the system, dialog
// and caption fonts) before their first use, so that the lookup overlaps
// opening the display; needs no window system yet.
void prepareFonts();

// What the screen knows a top-level window by.
display::WindowId windowIdOf(HWND hwnd);

}  // namespace user
