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
#include <utility>
#include <vector>

#include "platform/base/block_pool.h"
#include "platform/base/compact_string.h"
#include "platform/base/styles.h"
#include "platform/display/screen.h"
#include "platform/gfx/geometry.h"
#include "platform/user/dialog_state.h"
#include "platform/user/types.h"
#include "platform/user/window_class.h"

namespace user {

// The list of a window that has no children, or owns no windows.
inline const std::vector<HWND> noWindows;

// What most child windows (the controls) never need: children of their
// own, the normal rectangle kept while minimised or maximised, a procedure
// and an instance of their own, user data, the dialog manager's state. A
// top-level window has it in its block; a child window gets one from the
// pool the first time it needs any of it.
struct BranchState {
    std::vector<HWND> children;  // topmost first
    gfx::Rect restoreRect;       // the normal rectangle while minimised or maximised
    LONG_PTR userData = 0;       // GWLP_USERDATA
    WNDPROC proc = nullptr;      // as GWLP_WNDPROC set it, in place of the class's
    // A top-level's; a child window's when it differs from its parent's.
    HINSTANCE instance = nullptr;
    bool subclassed = false;        // `proc` was set
    bool ownInstance = false;       // `instance` is the window's
    bool restoreMaximized = false;  // a minimised window that was maximised before
    bool isDialog = false;          // `dialog` holds the dialog manager's state
    // The dialog manager's state while the window is one of its dialogs.
    DialogState dialog;

    DialogState& makeDialog() {
        dialog = DialogState{};
        isDialog = true;
        return dialog;
    }
    void dropDialog() {
        dialog = DialogState{};
        isDialog = false;
    }
};

// What the screen was last told of a top-level window that a new state is
// compared with: the display::WindowState but the title, whose changes are
// marked where they are made instead (TopLevelState::titleChanged), so that
// the window keeps no second copy of its text, and the minimum size, a
// metric that does not change.
struct PushedState {
    gfx::Rect rect;
    gfx::Rect restoreRect;
    display::WindowId owner = 0;
    std::uint32_t userTime = 0;
    display::ShowState show = display::ShowState::Normal;
    display::WindowType type = display::WindowType::Normal;
    bool visible = false;
    bool modal = false;
    bool enabled = true;
    bool sizable = false;
    bool minimizeBox = false;
    bool maximizeBox = false;
    friend bool operator==(const PushedState&, const PushedState&) = default;
};

// What only a top-level window has. It lives in the window's own block,
// right after the window, so a child window carries none of it.
struct TopLevelState {
    BranchState branch;
    HWND owner = nullptr;
    // The top-level windows this one owns, topmost first; made with the
    // first of them, since most own none.
    std::unique_ptr<std::vector<HWND>> owned;
    HWND lastActivePopup = nullptr;
    std::uint32_t userTime = 0;
    // Its place in the top-level order counted from the bottom, while the
    // table's order is valid.
    std::uint32_t level = 0;
    bool hiddenByOwner = false;  // hidden because its owner was minimised
    bool modal = false;
    bool stateDirty = false;    // queued in the screen mirror
    bool placeStale = false;    // its entry in the table's `places` may be out of date
    bool titleChanged = false;  // since the screen was last told
    std::optional<PushedState> pushed;

    const std::vector<HWND>& ownedWindows() const { return owned ? *owned : noWindows; }
    // The list, made when the window owns none yet.
    std::vector<HWND>& ownedList() {
        if (!owned)
            owned = std::make_unique<std::vector<HWND>>();
        return *owned;
    }
};

// What needs painting in a window. A window holds one only from an
// invalidation until it is validated again, so a painted window keeps none.
struct PendingPaint {
    gfx::Region update;         // the client area part, client coordinates
    bool frameInvalid = false;  // the whole non-client area
    gfx::Region frameUpdate;    // else these parts of it, window coordinates
    bool eraseInvalid = false;
};

// One window, in a block of the window pool that holds, after the window,
// its top-level state (top-level windows only) and then its class's extra
// bytes, zeroed, as many as the class asks. Coordinates of `rect` are the
// parent's client coordinates for a child window and screen coordinates for
// a top-level window.
struct Window {
    HWND handle = nullptr;
    // Registered classes stay allocated until the window system ends.
    const WindowClass* windowClass = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    base::CompactString text;
    HWND parent = nullptr;  // child windows only: null makes a top-level
    gfx::Rect rect;
    int id = 0;
    // The window table's slot holds one, each WindowRef one more.
    std::uint32_t references = 0;
    std::unique_ptr<PendingPaint> paint;  // null while nothing needs painting
    // A top-level's is in its block; a child window's is made on first use.
    BranchState* branchState = nullptr;
    std::uint32_t extraSize = 0;  // the class's window extra bytes
    bool captionActive = false;   // drawn active, as the last WM_NCACTIVATE said
    bool destroying = false;
    // What the class name says of the window's type, found once.
    enum class ClassKind : std::uint8_t { Unknown, PopupMenu, Dialog, Other };
    ClassKind classKind = ClassKind::Unknown;

    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool visibleStyle() const { return (style & WS_VISIBLE) != 0; }
    bool enabledStyle() const { return (style & WS_DISABLED) == 0; }

    // The top-level state; null for a child window.
    TopLevelState* topLevel() {
        return parent ? nullptr : reinterpret_cast<TopLevelState*>(this + 1);
    }
    const TopLevelState* topLevel() const {
        return parent ? nullptr : reinterpret_cast<const TopLevelState*>(this + 1);
    }
    // The owner of a top-level window; null for a child window.
    HWND owner() const { return parent ? nullptr : topLevel()->owner; }
    bool modal() const { return !parent && topLevel()->modal; }
    unsigned char* extraBytes() {
        return reinterpret_cast<unsigned char*>(this + 1) + (parent ? 0 : sizeof(TopLevelState));
    }
    // The branch state, made for a child window that has none yet.
    BranchState& branch();
    // The window's procedure: its class's unless GWLP_WNDPROC set another.
    // Inline: every message sent or dispatched asks it.
    WNDPROC proc() const {
        return branchState && branchState->subclassed ? branchState->proc : windowClass->proc;
    }
    LONG_PTR userData() const { return branchState ? branchState->userData : 0; }
    // The module instance it was created for (or given since): a child
    // window that has none of its own has its parent's.
    HINSTANCE instance() const;
    void setInstance(HINSTANCE instance);
    const std::vector<HWND>& children() const {
        return branchState ? branchState->children : noWindows;
    }
    // The normal rectangle while minimised or maximised.
    gfx::Rect restoreRect() const { return branchState ? branchState->restoreRect : rect; }
    DialogState* dialog() {
        return branchState && branchState->isDialog ? &branchState->dialog : nullptr;
    }
};

class WindowPool;

// Makes a window in `pool` with its block: a top-level one when `parent` is
// null, and `extraSize` class extra bytes. Its references start at 0.
Window* makeWindow(WindowPool& pool, HWND parent, std::size_t extraSize);
// Drops one reference; the last one destroys the window and frees its block.
void releaseWindow(WindowPool& pool, Window& window) noexcept;

// Storage for the window blocks and the branch states: a free list for
// each size (a window block's size depends on whether it is a top-level and
// on its class's extra bytes, so there are a few). Creating and destroying a
// window then costs no malloc call; the chunks are freed with the window
// system.
class WindowPool : public base::BlockPool {};
static_assert(alignof(Window) <= base::BlockPool::blockAlign &&
              alignof(TopLevelState) <= base::BlockPool::blockAlign &&
              alignof(BranchState) <= base::BlockPool::blockAlign);

// A reference that keeps a window object alive (not its handle valid) for
// as long as it is held: a window destroyed during its own dispatch stays
// readable until the dispatch returns.
class WindowRef {
  public:
    WindowRef() = default;
    explicit WindowRef(Window* window) noexcept : m_window(window) {
        if (m_window)
            ++m_window->references;
    }
    WindowRef(const WindowRef& other) noexcept : WindowRef(other.m_window) {}
    WindowRef(WindowRef&& other) noexcept : m_window(std::exchange(other.m_window, nullptr)) {}
    WindowRef& operator=(WindowRef other) noexcept {
        std::swap(m_window, other.m_window);
        return *this;
    }
    ~WindowRef();

    Window* get() const { return m_window; }
    Window* operator->() const { return m_window; }
    Window& operator*() const { return *m_window; }
    explicit operator bool() const { return m_window != nullptr; }

  private:
    Window* m_window = nullptr;
};

// Every window of one window system. A handle is (slot index + 1) |
// (generation << 16); free slots are linked through their words, most
// recently freed first, so that freeing one never allocates.
struct WindowTable {
    // First, so that it goes last: every window object lives in it.
    WindowPool pool;

    static constexpr std::uint32_t noSlot = 0xFFFFFFFF;
    static constexpr std::uintptr_t slotMask = 0xFFFF;  // the slot index + 1 of a handle
    // One word: a live slot holds its window (and one reference to it), whose
    // handle carries the generation; a free one holds, marked by its low bit
    // (a window block's address is even), the generation of the next handle
    // it gives out and the next free slot.
    class Slot {
      public:
        Window* window() const { return m_word & 1 ? nullptr : reinterpret_cast<Window*>(m_word); }
        std::uint16_t nextGeneration() const { return static_cast<std::uint16_t>(m_word >> 33); }
        std::uint32_t nextFree() const { return static_cast<std::uint32_t>(m_word >> 1); }
        void hold(Window& window) { m_word = reinterpret_cast<std::uintptr_t>(&window); }
        void free(std::uint16_t generation, std::uint32_t nextFree) {
            m_word = static_cast<std::uintptr_t>(generation) << 33 |
                     static_cast<std::uintptr_t>(nextFree) << 1 | 1;
        }

      private:
        std::uintptr_t m_word = std::uintptr_t{1} << 33 | std::uintptr_t{noSlot} << 1 | 1;
    };
    static_assert(sizeof(std::uintptr_t) == 8, "a free slot's word holds 49 bits");
    std::vector<Slot> slots;
    std::uint32_t freeSlot = noSlot;  // the first free slot
    std::size_t liveCount = 0;

    std::vector<HWND> roots;  // unowned top-level windows, topmost first
    // Every top-level window, bottom first, each at its `level`: kept in step
    // with `roots` and the owned lists as windows come and go, gathered from
    // them again after topLevelOrderChanged. Bottom first, since a window
    // comes and goes mostly at the top, and the levels below stay as they are.
    std::vector<HWND> zOrder;
    bool zOrderValid = false;
    // What the hit test of a point reads of each window in `zOrder`, at the
    // same index, packed: the walk over every window below the pointer then
    // reads one small entry each, not each window's block. A window whose
    // rectangle or style may have changed (every such change is pushed to
    // the screen) is in `stalePlaces` until its entry is read again.
    struct Place {
        gfx::Rect rect;
        bool shown = false;  // WS_VISIBLE
    };
    std::vector<Place> places;
    std::vector<HWND> stalePlaces;
    // The lowest level whose window may have changed since the screen mirror
    // last took it (takeOrderChangedFrom); noLevel when none has.
    static constexpr std::size_t noLevel = static_cast<std::size_t>(-1);
    std::size_t orderChangedFrom = 0;

    int cascade = 0;  // how many windows took the default position
    std::vector<HWND> destroyLater;

    // The live window behind a handle, or null.
    Window* find(HWND hwnd) const {
        const auto value = reinterpret_cast<std::uintptr_t>(hwnd);
        const std::size_t index = (value & slotMask) - 1;
        if (value == 0 || index >= slots.size())
            return nullptr;
        Window* w = slots[index].window();
        return w && w->handle == hwnd ? w : nullptr;
    }

    WindowTable() = default;
    WindowTable(const WindowTable&) = delete;
    WindowTable& operator=(const WindowTable&) = delete;
    // Frees the windows still in a slot (a window system destroys them all
    // before; this is for one that could not).
    ~WindowTable();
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

// Inline, so that a caller holding one on its stack passes the window, not
// the reference, to the release.
inline WindowRef::~WindowRef() {
    if (m_window)
        releaseWindow(windowTable().pool, *m_window);
}

// The live window behind a handle, or null. Inline: the window system asks
// it several times for every message.
inline Window* findWindow(HWND hwnd) {
    const WindowTable* table = currentWindowTable();
    return table ? table->find(hwnd) : nullptr;
}
// The dialog manager's state of `dialog`; null when it is not a live dialog.
inline DialogState* dialogState(HWND dialog) {
    Window* w = findWindow(dialog);
    return w ? w->dialog() : nullptr;
}
// The same, kept alive for as long as the caller holds it.
WindowRef keepWindow(HWND hwnd);
HWND handleOfWindowId(display::WindowId id);
// Gives the window a handle; the slot holds a reference from now on.
HWND allocateWindowSlot(Window& window);
void releaseWindowSlot(HWND hwnd);
// The handle GetDesktopWindow returns: no window object stands behind it.
HWND desktopHandle();

// Every top-level window, topmost first (owned windows above their owners).
std::vector<HWND> topLevelZOrder();
// The same without a copy, for a walk that calls no window procedure and
// changes no list. Walks of it are what a loop turn with many windows open
// costs, so none copies it.
class TopLevelOrder {
  public:
    explicit TopLevelOrder(const std::vector<HWND>& bottomUp) : m_bottomUp(&bottomUp) {}
    std::vector<HWND>::const_reverse_iterator begin() const { return m_bottomUp->rbegin(); }
    std::vector<HWND>::const_reverse_iterator end() const { return m_bottomUp->rend(); }
    std::size_t size() const { return m_bottomUp->size(); }

  private:
    const std::vector<HWND>* m_bottomUp;
};
TopLevelOrder topLevelOrder();
// Every top-level window, bottom first: the window at index i has level i.
const std::vector<HWND>& topLevelsBottomUp();
// The top-level's place counted from the bottom (0 is the bottom window).
std::size_t stackLevel(const Window& topLevel);
// The topmost visible top-level whose rectangle holds `point`, from the
// bottom-first index `below` down (all when it is the order's size), or null.
Window* topLevelAt(gfx::Point point, std::size_t below);
// To be called when a top-level's rectangle or style may have changed.
void topLevelPlaceChanged(Window& topLevel);
// To be called after `topLevel`, owning no window, was put first in its
// sibling list (the roots or its owner's owned list), and before it leaves
// that list: the order follows in place.
void topLevelLinked(Window& topLevel);
void topLevelUnlinked(Window& topLevel);
// To be called whenever `roots` or an owned list changes otherwise: the
// order is gathered again on its next use.
void topLevelOrderChanged();
// The lowest level whose window may have changed since the last call
// (WindowTable::noLevel when none has): below it the order is as it was.
std::size_t takeOrderChangedFrom();

}  // namespace user
