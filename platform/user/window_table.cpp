// The window table: handles issued and released, looked up and turned into
// the screen's ids, and the top-level order gathered from the tree's lists.
#include "platform/user/window_table.h"

#include "platform/user/dialog_state.h"
#include "platform/user/window_class.h"
#include "platform/user/window_system.h"

namespace user {
namespace {

constexpr std::uintptr_t desktopValue = 0xFFFF0000u;
constexpr std::uintptr_t slotMask = WindowTable::slotMask;

std::uintptr_t handleValue(HWND hwnd) {
    return reinterpret_cast<std::uintptr_t>(hwnd);
}

void appendZOrder(const WindowTable& table, HWND hwnd, std::vector<HWND>& out) {
    const Window* w = table.find(hwnd);
    if (!w)
        return;
    for (HWND owned : w->owned)
        appendZOrder(table, owned, out);
    out.push_back(hwnd);
}

}  // namespace

Window::Window() = default;
Window::~Window() = default;

std::shared_ptr<Window> keepWindow(HWND hwnd) {
    if (!findWindow(hwnd))
        return nullptr;
    return windowTable().slots[(handleValue(hwnd) & slotMask) - 1].window;
}

display::WindowId windowIdOf(HWND hwnd) {
    return static_cast<display::WindowId>(handleValue(hwnd));
}

HWND handleOfWindowId(display::WindowId id) {
    HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
    return findWindow(hwnd) ? hwnd : nullptr;
}

HWND allocateWindowSlot(std::shared_ptr<Window> window) {
    WindowTable& table = windowTable();
    std::size_t index;
    if (table.freeSlot != WindowTable::noSlot) {
        index = table.freeSlot;
        table.freeSlot = table.slots[index].nextFree;
    } else {
        if (table.slots.size() >= slotMask)
            return nullptr;
        index = table.slots.size();
        table.slots.emplace_back();
    }
    WindowTable::Slot& slot = table.slots[index];
    HWND hwnd =
        reinterpret_cast<HWND>((index + 1) | (static_cast<std::uintptr_t>(slot.generation) << 16));
    window->handle = hwnd;
    slot.window = std::move(window);
    ++table.liveCount;
    return hwnd;
}

void releaseWindowSlot(HWND hwnd) {
    WindowTable& table = windowTable();
    const std::size_t index = (handleValue(hwnd) & slotMask) - 1;
    WindowTable::Slot& slot = table.slots[index];
    slot.window.reset();
    // Generations start at 1, so a handle is never below 0x10000 and cannot be
    // taken for HWND_BOTTOM (1); a generation wraps after 65535 reuses of one slot.
    slot.generation =
        static_cast<std::uint16_t>(slot.generation == 0xFFFF ? 1 : slot.generation + 1);
    slot.nextFree = table.freeSlot;
    table.freeSlot = static_cast<std::uint32_t>(index);
    --table.liveCount;
}

HWND desktopHandle() {
    return reinterpret_cast<HWND>(desktopValue);
}

// Gathered once per change of the lists rather than on every call: painting,
// stacking and activation ask for it on most loop turns, and walking a
// thousand windows each time made every turn cost in proportion to them.
std::vector<HWND> topLevelZOrder() {
    WindowTable* table = currentWindowTable();
    if (!table)
        return {};
    if (!table->zOrderValid) {
        table->zOrder.clear();
        for (HWND root : table->roots)
            appendZOrder(*table, root, table->zOrder);
        table->zOrderValid = true;
    }
    return table->zOrder;
}

void topLevelOrderChanged() {
    windowTable().zOrderValid = false;
}

}  // namespace user
