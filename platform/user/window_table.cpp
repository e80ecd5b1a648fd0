// The window table: handles issued and released, looked up and turned into
// the screen's ids, and the top-level order gathered from the tree's lists.
#include "platform/user/window_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

WindowTable::Place placeOf(const Window& w) {
    return {w.rect, w.visibleStyle()};
}

// The window, then what it owns above it, the topmost last.
void appendBottomUp(WindowTable& table, HWND hwnd) {
    Window* w = table.find(hwnd);
    if (!w)
        return;
    w->topLevel()->level = static_cast<std::uint32_t>(table.zOrder.size());
    table.zOrder.push_back(hwnd);
    table.places.push_back(placeOf(*w));
    const std::vector<HWND>& owned = w->topLevel()->ownedWindows();
    for (auto it = owned.rbegin(); it != owned.rend(); ++it)
        appendBottomUp(table, *it);
}

// The first live window of a sibling list other than `except`.
Window* firstLive(const WindowTable& table, const std::vector<HWND>& list, HWND except) {
    for (HWND h : list) {
        if (h != except) {
            if (Window* w = table.find(h))
                return w;
        }
    }
    return nullptr;
}

// After the order changed at `index`: the windows from there on take their
// new levels.
void relevelFrom(WindowTable& table, std::size_t index) {
    table.orderChangedFrom = std::min(table.orderChangedFrom, index);
    for (std::size_t i = index; i < table.zOrder.size(); ++i)
        table.find(table.zOrder[i])->topLevel()->level = static_cast<std::uint32_t>(i);
}

// Puts `hwnd` at `index` of the order; the windows above it move up a level.
void insertAt(WindowTable& table, std::size_t index, HWND hwnd) {
    std::vector<HWND>& order = table.zOrder;
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(index), hwnd);
    table.places.insert(table.places.begin() + static_cast<std::ptrdiff_t>(index),
                        placeOf(*table.find(hwnd)));
    relevelFrom(table, index);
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

// Kept in step with the lists where a window comes or goes, and gathered
// again only after other changes: painting, stacking and activation ask for
// it on most loop turns, and opening each of a thousand dialogs would
// otherwise walk all of them.
const std::vector<HWND>& topLevelsBottomUp() {
    static const std::vector<HWND> none;
    WindowTable* table = currentWindowTable();
    if (!table)
        return none;
    if (!table->zOrderValid) {
        table->zOrder.clear();
        table->places.clear();
        for (auto it = table->roots.rbegin(); it != table->roots.rend(); ++it)
            appendBottomUp(*table, *it);
        table->zOrderValid = true;
    }
    return table->zOrder;
}

TopLevelOrder topLevelOrder() {
    return TopLevelOrder(topLevelsBottomUp());
}

std::vector<HWND> topLevelZOrder() {
    const std::vector<HWND>& order = topLevelsBottomUp();
    return {order.rbegin(), order.rend()};
}

std::size_t stackLevel(const Window& topLevel) {
    topLevelsBottomUp();
    return topLevel.topLevel()->level;
}

void topLevelLinked(Window& w) {
    WindowTable& table = windowTable();
    if (!table.zOrderValid)
        return;
    const Window* owner = table.find(w.owner());
    if (!owner) {
        // First of the roots: the top of the order.
        insertAt(table, table.zOrder.size(), w.handle);
        return;
    }
    // First of its owner's windows: right above the topmost window of the
    // owner's block, found by following the first owned window down.
    const Window* top = owner;
    while (const Window* next = firstLive(table, top->topLevel()->ownedWindows(), w.handle))
        top = next;
    insertAt(table, top->topLevel()->level + 1, w.handle);
}

void topLevelUnlinked(Window& w) {
    WindowTable& table = windowTable();
    if (!table.zOrderValid)
        return;
    const std::size_t index = w.topLevel()->level;
    std::vector<HWND>& order = table.zOrder;
    if (index >= order.size() || order[index] != w.handle ||
        firstLive(table, w.topLevel()->ownedWindows(), nullptr)) {
        topLevelOrderChanged();
        return;
    }
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(index));
    table.places.erase(table.places.begin() + static_cast<std::ptrdiff_t>(index));
    relevelFrom(table, index);
}

Window* topLevelAt(gfx::Point point, std::size_t below) {
    WindowTable& table = windowTable();
    const std::vector<HWND>& order = topLevelsBottomUp();
    for (HWND h : table.stalePlaces) {
        if (Window* w = table.find(h)) {
            TopLevelState& top = *w->topLevel();
            top.placeStale = false;
            if (top.level < order.size() && order[top.level] == h)
                table.places[top.level] = placeOf(*w);
        }
    }
    table.stalePlaces.clear();
    for (std::size_t i = std::min(below, order.size()); i-- > 0;) {
        const WindowTable::Place& place = table.places[i];
        if (place.shown && place.rect.contains(point))
            return table.find(order[i]);
    }
    return nullptr;
}

void topLevelPlaceChanged(Window& w) {
    TopLevelState& top = *w.topLevel();
    if (top.placeStale)
        return;
    top.placeStale = true;
    WindowTable& table = windowTable();
    std::vector<HWND>& stale = table.stalePlaces;
    // Windows destroyed before a hit test read their entries leave their
    // handles behind: dropped once they are as many as the live windows,
    // so that a session without pointer input keeps no growing list.
    if (stale.size() > table.liveCount)
        std::erase_if(stale, [&](HWND h) { return !table.find(h); });
    stale.push_back(w.handle);
}

void topLevelOrderChanged() {
    WindowTable& table = windowTable();
    table.zOrderValid = false;
    table.orderChangedFrom = 0;
}

std::size_t takeOrderChangedFrom() {
    return std::exchange(windowTable().orderChangedFrom, WindowTable::noLevel);
}

}  // namespace user
