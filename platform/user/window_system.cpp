// The window system object: its lifetime, the current pointer and the handle
// table that turns HWND numbers into windows.
#include "platform/user/window_system.h"

#include <stdexcept>

#include "platform/user/controls.h"
#include "platform/user/window.h"
#include "platform/user/window_system_impl.h"

namespace user {

WindowSystem::Impl* g_currentImpl = nullptr;

namespace {

WindowSystem* g_current = nullptr;

constexpr std::uintptr_t slotMask = WindowSystem::Impl::slotMask;

std::uintptr_t handleValue(HWND hwnd) {
    return reinterpret_cast<std::uintptr_t>(hwnd);
}

}  // namespace

WindowSystem::Impl::Impl(std::unique_ptr<display::Screen> s) : screen(std::move(s)) {}

WindowSystem::WindowSystem(std::unique_ptr<display::Screen> screen)
    : m_impl(std::make_unique<Impl>(std::move(screen))) {
    if (g_current)
        throw std::logic_error("a window system already exists");
    if (!m_impl->screen)
        throw std::invalid_argument("a window system needs a screen");
    g_current = this;
    g_currentImpl = m_impl.get();
    m_impl->monitors = m_impl->screen->monitors();
    registerButtonClass();
    registerStaticClass();
    registerDialogClass();
}

WindowSystem::~WindowSystem() {
    // Destroy from the bottom of the stack, where owners are: their owned
    // windows go with them. The screen is told the outcome once.
    {
        const ScreenBatch batch(*m_impl);
        for (;;) {
            const std::vector<HWND> order = topLevelZOrder();
            if (order.empty())
                break;
            DestroyWindow(order.back());
        }
    }
    m_impl->dcs.clear();
    g_current = nullptr;
    g_currentImpl = nullptr;
}

WindowSystem* WindowSystem::current() {
    return g_current;
}

display::Screen& WindowSystem::screen() {
    return *m_impl->screen;
}

std::size_t WindowSystem::liveWindowCount() const {
    return m_impl->liveCount;
}

std::shared_ptr<Window> keepWindow(HWND hwnd) {
    if (!findWindow(hwnd))
        return nullptr;
    const std::uintptr_t value = handleValue(hwnd);
    return currentImpl()->slots[(value & slotMask) - 1].window;
}

display::WindowId windowIdOf(HWND hwnd) {
    return static_cast<display::WindowId>(handleValue(hwnd));
}

HWND handleOfWindowId(display::WindowId id) {
    HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
    return findWindow(hwnd) ? hwnd : nullptr;
}

HWND allocateWindowSlot(std::shared_ptr<Window> window) {
    WindowSystem::Impl& sys = *currentImpl();
    std::size_t index;
    if (sys.freeSlot != WindowSystem::Impl::noSlot) {
        index = sys.freeSlot;
        sys.freeSlot = sys.slots[index].nextFree;
    } else {
        if (sys.slots.size() >= slotMask)
            return nullptr;
        index = sys.slots.size();
        sys.slots.emplace_back();
    }
    WindowSystem::Impl::Slot& slot = sys.slots[index];
    HWND hwnd =
        reinterpret_cast<HWND>((index + 1) | (static_cast<std::uintptr_t>(slot.generation) << 16));
    window->handle = hwnd;
    slot.window = std::move(window);
    ++sys.liveCount;
    return hwnd;
}

void releaseWindowSlot(HWND hwnd) {
    WindowSystem::Impl& sys = *currentImpl();
    const std::size_t index = (handleValue(hwnd) & slotMask) - 1;
    WindowSystem::Impl::Slot& slot = sys.slots[index];
    slot.window.reset();
    // Generations start at 1, so a handle is never below 0x10000 and cannot be
    // taken for HWND_BOTTOM (1); a generation wraps after 65535 reuses of one slot.
    slot.generation =
        static_cast<std::uint16_t>(slot.generation == 0xFFFF ? 1 : slot.generation + 1);
    slot.nextFree = sys.freeSlot;
    sys.freeSlot = static_cast<std::uint32_t>(index);
    --sys.liveCount;
}

}  // namespace user
