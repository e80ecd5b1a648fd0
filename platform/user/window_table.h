// The window table: the window objects, the pool they live in, the slots
// that turn handles into windows, and the tree's roots and top-level order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/styles.h"
#include "platform/display/screen.h"
#include "platform/gfx/geometry.h"
#include "platform/user/types.h"

namespace user {

struct DialogState;
struct WindowClass;

// A window's class extra bytes, zeroed. The few that dialogs and controls
// ask for are kept inside the window, so that a window costs no allocation
// of its own for them; only larger requests go to the heap.
class ExtraBytes {
  public:
    void assign(std::size_t size) {
        m_size = size;
        m_heap = size > sizeof m_inline ? std::make_unique<unsigned char[]>(size) : nullptr;
        std::fill(std::begin(m_inline), std::end(m_inline), 0);
    }
    std::size_t size() const { return m_size; }
    unsigned char* data() { return m_heap ? m_heap.get() : m_inline; }

  private:
    std::size_t m_size = 0;
    unsigned char m_inline[32] = {};
    std::unique_ptr<unsigned char[]> m_heap;  // value-initialised: zeroed
};

// One window. Coordinates of `rect` are the parent's client coordinates for a
// child window and screen coordinates for a top-level window.
struct Window {
    HWND handle = nullptr;
    std::shared_ptr<const WindowClass> windowClass;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string text;
    HWND parent = nullptr;       // child windows only
    HWND owner = nullptr;        // top-level windows only
    std::vector<HWND> children;  // topmost first
    std::vector<HWND> owned;     // top-level windows this one owns, topmost first
    gfx::Rect rect;
    int id = 0;
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    ExtraBytes extra;               // the class's window extra bytes
    gfx::Rect restoreRect;          // the normal rectangle while minimised or maximised
    bool restoreMaximized = false;  // a minimised window that was maximised before

    // What needs painting: the client area part in client coordinates.
    gfx::Region update;
    bool frameInvalid = false;  // the whole non-client area
    gfx::Region frameUpdate;    // else these parts of it, window coordinates
    bool eraseInvalid = false;

    bool captionActive = false;  // drawn active, as the last WM_NCACTIVATE said
    bool hiddenByOwner = false;  // hidden because its owner was minimised
    bool destroying = false;
    bool modal = false;
    HWND lastActivePopup = nullptr;
    std::uint32_t userTime = 0;
    std::optional<display::WindowState> pushed;  // what the screen was last told
    bool stateDirty = false;                     // queued in the screen mirror
    // What the class name says of the window's type, found once.
    enum class ClassKind : std::uint8_t { Unknown, PopupMenu, Dialog, Other };
    ClassKind classKind = ClassKind::Unknown;
    // The dialog manager's state while the window is one of its dialogs.
    std::unique_ptr<DialogState> dialog;

    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool visibleStyle() const { return (style & WS_VISIBLE) != 0; }
    bool enabledStyle() const { return (style & WS_DISABLED) == 0; }
};

// Storage for the window objects (with their shared count, one size of
// block): blocks are cut from chunks of 64, kept below the size whose free
// makes malloc merge every small block freed before, and a freed block goes
// on a list for the next window. Creating and destroying a window then costs
// no malloc call; the chunks are freed with the window system. Under the
// address sanitizer every block is its own allocation, so that it still sees
// a window used after its destruction.
class WindowPool {
  public:
    WindowPool() = default;
    WindowPool(const WindowPool&) = delete;
    WindowPool& operator=(const WindowPool&) = delete;
    ~WindowPool() {
        for (void* chunk : m_chunks)
            ::operator delete(chunk);
    }

    void* allocate(std::size_t size) {
        if (!pooled(size))
            return ::operator new(size);
        if (!m_free) {
            auto* chunk = static_cast<std::byte*>(::operator new(blocksPerChunk* m_stride));
            m_chunks.push_back(chunk);
            for (std::size_t i = blocksPerChunk; i-- > 0;)
                m_free = new (chunk + i * m_stride) FreeBlock{m_free};
        }
        FreeBlock* block = m_free;
        m_free = block->next;
        return block;
    }
    void deallocate(void* block, std::size_t size) noexcept {
        if (size != m_blockSize) {
            ::operator delete(block);
            return;
        }
        m_free = new (block) FreeBlock{m_free};
    }

  private:
    struct FreeBlock {
        FreeBlock* next;
    };
    static constexpr std::size_t blocksPerChunk = 64;
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    static constexpr bool sanitized = true;
#else
    static constexpr bool sanitized = false;
#endif
#else
    static constexpr bool sanitized = false;
#endif
    // The first size asked for is the pool's; the window objects are the
    // only ones asked for, all of one size.
    bool pooled(std::size_t size) {
        if (sanitized || size == 0)
            return false;
        if (m_blockSize == 0) {
            m_blockSize = size;
            const std::size_t align = alignof(std::max_align_t);
            m_stride = std::max(sizeof(FreeBlock), (size + align - 1) / align * align);
        }
        return size == m_blockSize;
    }

    std::size_t m_blockSize = 0;  // as asked for
    std::size_t m_stride = 0;     // between blocks, keeping malloc's alignment
    FreeBlock* m_free = nullptr;
    std::vector<void*> m_chunks;
};

// The allocator std::allocate_shared is given for windows.
template <typename T>
struct WindowPoolAllocator {
    using value_type = T;
    explicit WindowPoolAllocator(WindowPool& p) : pool(&p) {}
    template <typename U>
    WindowPoolAllocator(const WindowPoolAllocator<U>& other) : pool(other.pool) {}
    T* allocate(std::size_t n) { return static_cast<T*>(pool->allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { pool->deallocate(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const WindowPoolAllocator<U>& other) const {
        return pool == other.pool;
    }
    WindowPool* pool;
};

// Every window of one window system. A handle is (slot index + 1) |
// (generation << 16); free slots are linked through `nextFree`, most recently
// freed first, so that freeing one never allocates.
struct WindowTable {
    // First, so that it goes last: every window object lives in it.
    WindowPool pool;

    static constexpr std::uint32_t noSlot = 0xFFFFFFFF;
    static constexpr std::uintptr_t slotMask = 0xFFFF;  // the slot index + 1 of a handle
    struct Slot {
        std::uint16_t generation = 1;
        std::uint32_t nextFree = noSlot;
        std::shared_ptr<Window> window;
    };
    std::vector<Slot> slots;
    std::uint32_t freeSlot = noSlot;  // the first free slot
    std::size_t liveCount = 0;

    std::vector<HWND> roots;  // unowned top-level windows, topmost first
    // Every top-level window, topmost first, as last gathered from `roots` and
    // the owned lists; gathered again after topLevelOrderChanged.
    std::vector<HWND> zOrder;
    bool zOrderValid = false;

    int cascade = 0;  // how many windows took the default position
    std::vector<HWND> destroyLater;

    // The live window behind a handle, or null.
    Window* find(HWND hwnd) const {
        const auto value = reinterpret_cast<std::uintptr_t>(hwnd);
        const std::size_t index = (value & slotMask) - 1;
        if (value == 0 || index >= slots.size())
            return nullptr;
        const Slot& slot = slots[index];
        if (slot.generation != static_cast<std::uint16_t>(value >> 16))
            return nullptr;
        return slot.window.get();
    }
};

namespace detail {
// The table of the window system that exists, or null. It is the window
// system's one current pointer: its other parts are reached through it (see
// window_system.cpp). Inline, for the look-up every handle goes through.
inline WindowTable* currentTable = nullptr;
}  // namespace detail

// The current window system's table; null when none exists.
inline WindowTable* currentWindowTable() {
    return detail::currentTable;
}
// The same when one is known to exist.
inline WindowTable& windowTable() {
    return *currentWindowTable();
}

// The live window behind a handle, or null. Inline: the window system asks
// it several times for every message.
inline Window* findWindow(HWND hwnd) {
    const WindowTable* table = currentWindowTable();
    return table ? table->find(hwnd) : nullptr;
}
// The same, kept alive for as long as the caller holds it.
std::shared_ptr<Window> keepWindow(HWND hwnd);
HWND handleOfWindowId(display::WindowId id);
HWND allocateWindowSlot(std::shared_ptr<Window> window);
void releaseWindowSlot(HWND hwnd);
// The handle GetDesktopWindow returns: no window object stands behind it.
HWND desktopHandle();

// Every top-level window, topmost first (owned windows above their owners).
std::vector<HWND> topLevelZOrder();
// To be called whenever `roots` or an owned list changes: the order
// topLevelZOrder returns is gathered again on its next call.
void topLevelOrderChanged();

}  // namespace user
