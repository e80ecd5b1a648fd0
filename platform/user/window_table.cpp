// The window table: handles issued and released, looked up and turned into
// the screen's ids, and the top-level order gathered from the tree's lists.
#include "platform/user/window_table.h"

#include <cstring>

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
    for (HWND owned : w->topLevel()->ownedWindows())
        appendZOrder(table, owned, out);
    out.push_back(hwnd);
}

std::size_t blockSize(bool topLevel, std::size_t extraSize) {
    return sizeof(Window) + (topLevel ? sizeof(TopLevelState) : 0) + extraSize;
}

}  // namespace

Window::Window() = default;
Window::~Window() = default;

BranchState& Window::branch() {
    if (!branchState) {
        WindowPool& pool = windowTable().pool;
        branchState = new (pool.allocate(sizeof(BranchState))) BranchState;
        branchState->restoreRect = rect;
    }
    return *branchState;
}

HINSTANCE Window::instance() const {
    if (branchState && branchState->ownInstance)
        return branchState->instance;
    const Window* p = findWindow(parent);
    return p ? p->instance() : nullptr;
}

void Window::setInstance(HINSTANCE instance) {
    const HINSTANCE old = this->instance();
    if (instance != old) {
        // Children that have their instance from this window keep it.
        for (HWND h : children()) {
            Window* c = findWindow(h);
            if (c && !(c->branchState && c->branchState->ownInstance))
                c->setInstance(old);
        }
    }
    BranchState& b = branch();
    b.instance = instance;
    b.ownInstance = true;
}

Window* makeWindow(WindowPool& pool, HWND parent, std::size_t extraSize) {
    void* block = pool.allocate(blockSize(!parent, extraSize));
    auto* w = new (block) Window;
    w->parent = parent;
    w->extraSize = static_cast<std::uint32_t>(extraSize);
    if (!parent)
        w->branchState = &(new (w + 1) TopLevelState)->branch;
    std::memset(w->extraBytes(), 0, extraSize);
    return w;
}

void releaseWindow(WindowPool& pool, Window& w) noexcept {
    if (--w.references != 0)
        return;
    const bool topLevel = !w.parent;
    const std::size_t size = blockSize(topLevel, w.extraSize);
    if (topLevel) {
        w.topLevel()->~TopLevelState();
    } else if (w.branchState) {
        w.branchState->~BranchState();
        pool.deallocate(w.branchState, sizeof(BranchState));
    }
    w.~Window();
    pool.deallocate(&w, size);
}

WindowTable::~WindowTable() {
    for (Slot& slot : slots) {
        if (Window* w = slot.window()) {
            slot.free(1, noSlot);
            releaseWindow(pool, *w);
        }
    }
}

WindowRef keepWindow(HWND hwnd) {
    return WindowRef(findWindow(hwnd));
}

display::WindowId windowIdOf(HWND hwnd) {
    return static_cast<display::WindowId>(handleValue(hwnd));
}

HWND handleOfWindowId(display::WindowId id) {
    HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
    return findWindow(hwnd) ? hwnd : nullptr;
}

HWND allocateWindowSlot(Window& window) {
    WindowTable& table = windowTable();
    std::size_t index;
    if (table.freeSlot != WindowTable::noSlot) {
        index = table.freeSlot;
        table.freeSlot = table.slots[index].nextFree();
    } else {
        if (table.slots.size() >= slotMask)
            return nullptr;
        index = table.slots.size();
        table.slots.emplace_back();
    }
    WindowTable::Slot& slot = table.slots[index];
    HWND hwnd = reinterpret_cast<HWND>((index + 1) |
                                       (static_cast<std::uintptr_t>(slot.nextGeneration()) << 16));
    window.handle = hwnd;
    slot.hold(window);
    ++window.references;
    ++table.liveCount;
    return hwnd;
}

void releaseWindowSlot(HWND hwnd) {
    WindowTable& table = windowTable();
    const std::size_t index = (handleValue(hwnd) & slotMask) - 1;
    WindowTable::Slot& slot = table.slots[index];
    Window* w = slot.window();
    // Generations start at 1, so a handle is never below 0x10000 and cannot be
    // taken for HWND_BOTTOM (1); a generation wraps after 65535 reuses of one slot.
    const auto generation = static_cast<std::uint16_t>(handleValue(hwnd) >> 16);
    slot.free(static_cast<std::uint16_t>(generation == 0xFFFF ? 1 : generation + 1),
              table.freeSlot);
    table.freeSlot = static_cast<std::uint32_t>(index);
    --table.liveCount;
    releaseWindow(table.pool, *w);
}

HWND desktopHandle() {
    return reinterpret_cast<HWND>(desktopValue);
}

// Gathered once per change of the lists rather than on every call: painting,
// stacking and activation ask for it on most loop turns, and walking a
// thousand windows each time made every turn cost in proportion to them.
const std::vector<HWND>& topLevelOrder() {
    static const std::vector<HWND> none;
    WindowTable* table = currentWindowTable();
    if (!table)
        return none;
    if (!table->zOrderValid) {
        table->zOrder.clear();
        for (HWND root : table->roots)
            appendZOrder(*table, root, table->zOrder);
        table->zOrderValid = true;
    }
    return table->zOrder;
}

std::vector<HWND> topLevelZOrder() {
    return topLevelOrder();
}

void topLevelOrderChanged() {
    windowTable().zOrderValid = false;
}

}  // namespace user
