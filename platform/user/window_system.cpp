// The window system object: it owns every part of the window system, makes
// the one it is current while it lives, and destroys its windows at the end.
#include "platform/user/window_system.h"

#include <stdexcept>

#include "platform/user/controls.h"
#include "platform/user/focus_activation.h"
#include "platform/user/fonts.h"
#include "platform/user/input.h"
#include "platform/user/message_queue.h"
#include "platform/user/monitors.h"
#include "platform/user/painting.h"
#include "platform/user/screen_mirror.h"
#include "platform/user/window.h"
#include "platform/user/window_class.h"
#include "platform/user/window_observer.h"
#include "platform/user/window_table.h"

namespace user {

// The window table is the base, so that the current table, which every
// handle look-up reads inline, is also the way to the other parts. Being the
// base it is destroyed last, after every part that could refer to a window.
struct WindowSystem::Parts : WindowTable {
    explicit Parts(WindowSystem& o) : owner(o) {}

    WindowSystem& owner;
    WindowClasses classes;
    ScreenMirror mirror;
    MessageQueue queue;
    InputState input;
    FocusState focus;
    PaintState paint;
    FontTable fonts;
    Monitors monitors;
    // Last, so that the observer goes first, once every window has gone.
    ObserverState observers;
};

namespace {

// The parts of the window system that exists (one does).
WindowSystem::Parts& parts() {
    return static_cast<WindowSystem::Parts&>(*detail::currentTable);
}

}  // namespace

WindowSystem::WindowSystem(std::unique_ptr<display::Screen> screen)
    : m_parts(std::make_unique<Parts>(*this)) {
    if (detail::currentTable)
        throw std::logic_error("a window system already exists");
    if (!screen)
        throw std::invalid_argument("a window system needs a screen");
    m_parts->mirror.screen = std::move(screen);
    m_parts->monitors.list = m_parts->mirror.screen->monitors();
    detail::currentTable = m_parts.get();
    registerButtonClass();
    registerStaticClass();
    registerDialogClass();
}

WindowSystem::~WindowSystem() {
    // Destroy from the bottom of the stack, where owners are: their owned
    // windows go with them. The screen is told the outcome once.
    {
        const ScreenBatch batch;
        for (;;) {
            const std::vector<HWND>& bottomUp = topLevelsBottomUp();
            if (bottomUp.empty())
                break;
            DestroyWindow(bottomUp.front());
        }
    }
    m_parts->paint.dcs.clear();
    detail::currentTable = nullptr;
}

WindowSystem* WindowSystem::current() {
    return detail::currentTable ? &parts().owner : nullptr;
}

display::Screen& WindowSystem::screen() {
    return *m_parts->mirror.screen;
}

std::size_t WindowSystem::liveWindowCount() const {
    return m_parts->liveCount;
}

void WindowSystem::setObserver(std::unique_ptr<WindowObserver> observer) {
    m_parts->observers.observer = std::move(observer);
}

WindowObserver* WindowSystem::observer() const {
    return m_parts->observers.observer.get();
}

void WindowSystem::watchDescriptor(int fd, std::function<void()> onReadable) {
    m_parts->mirror.screen->watchDescriptor(
        user::watchDescriptor(m_parts->observers, fd, std::move(onReadable)));
}

WindowClasses& windowClasses() {
    return parts().classes;
}

ScreenMirror& screenMirror() {
    return parts().mirror;
}

MessageQueue& messageQueue() {
    return parts().queue;
}

InputState& inputState() {
    return parts().input;
}

FocusState& focusState() {
    return parts().focus;
}

PaintState& paintState() {
    return parts().paint;
}

FontTable& fontTable() {
    return parts().fonts;
}

Monitors& monitors() {
    return parts().monitors;
}

ObserverState& observerState() {
    return parts().observers;
}

}  // namespace user
