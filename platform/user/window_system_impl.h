// The window system's private state and the functions its source files share.
// Nothing outside platform/user includes this header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/display/screen.h"
#include "platform/gfx/font.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/painter.h"
#include "platform/gfx/surface.h"
#include "platform/user/nonclient.h"
#include "platform/user/types.h"
#include "platform/user/window_system.h"

namespace user {

// A registered window class. Windows share it through a shared_ptr so that
// unregistering a class does not pull it from under its windows.
struct WindowClass {
    std::string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int windowExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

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
    bool stateDirty = false;                     // queued in Impl::dirtyWindows
    // What the class name says of the window's type, found once.
    enum class ClassKind : std::uint8_t { Unknown, PopupMenu, Dialog, Other };
    ClassKind classKind = ClassKind::Unknown;

    bool isChild() const { return parent != nullptr; }
    bool visibleStyle() const;
    bool enabledStyle() const;
};

// The device context behind an HDC.
struct DeviceContext {
    enum class Kind { Paint, Client, WholeWindow };
    Kind kind = Kind::Client;
    HWND window = nullptr;
    HWND topLevel = nullptr;
    gfx::Rect bounds;  // what the scratch surface covers, top-level window coordinates
    gfx::Region clip;  // top-level window coordinates
    std::unique_ptr<gfx::Surface> scratch;
    std::unique_ptr<gfx::Painter> painter;
    COLORREF textColor = 0;
    int backgroundMode = 2;  // OPAQUE
    HFONT font = nullptr;
};

// Who drives the pointer between a press and its release, besides the
// ordinary routing of mouse messages.
struct PointerTracking {
    enum class Kind { None, Move, Size, CaptionBox };
    Kind kind = Kind::None;
    HWND window = nullptr;
    LRESULT hit = HTNOWHERE;  // the border for Size, the box for CaptionBox
    gfx::Point start;         // screen position of the press
    gfx::Rect startRect;      // the window rectangle at the press
    bool boxPressed = false;  // CaptionBox: the pointer is over the box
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

struct WindowSystem::Impl {
    explicit Impl(std::unique_ptr<display::Screen> screen);

    // First, so that it goes last: every window object lives in it.
    WindowPool windowPool;
    std::unique_ptr<display::Screen> screen;

    // Windows: a handle is (slot index + 1) | (generation << 16).
    // Free slots are linked through `nextFree`, most recently freed first, so
    // that freeing one never allocates.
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

    std::map<std::string, std::shared_ptr<const WindowClass>> classes;  // by lower-case name
    ATOM nextAtom = 0xC000;
    int cascade = 0;  // how many windows took the default position
    std::vector<HWND> destroyLater;

    // The queue. Sent messages are direct calls; posted messages, input and
    // the quit flag wait here; WM_PAINT is made when nothing else waits.
    std::deque<MSG> posted;
    std::deque<MSG> input;
    bool quitPosted = false;
    int quitCode = 0;
    DWORD messageTime = 0;
    gfx::Point messagePos;
    int dispatchDepth = 0;
    struct PendingCharacter {
        HWND window;
        LPARAM lParam;
        DWORD time;
        char32_t character;
        bool system;
    };
    std::deque<PendingCharacter> pendingCharacters;

    // Input state.
    HWND active = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;
    gfx::Point pointer;
    std::set<unsigned> keysDown;
    unsigned modifiers = 0;
    std::uint32_t lastInputTime = 0;
    struct LastClick {
        HWND window = nullptr;
        std::uint32_t time = 0;
        gfx::Point position;
        display::MouseButton button = display::MouseButton::Left;
        bool valid = false;
    } lastClick;
    PointerTracking tracking;
    HCURSOR cursor = nullptr;

    // Painting.
    std::map<std::uintptr_t, std::unique_ptr<DeviceContext>> dcs;
    std::uintptr_t nextDc = 1;
    std::vector<std::unique_ptr<gfx::Surface>> scratchPool;
    // The top-level windows that may have something to paint, each once: set
    // by every invalidation, left by a walk over the window that finds
    // nothing, so the queue makes WM_PAINT without walking every window.
    std::vector<HWND> paintPending;
    // While WM_NCPAINT is sent for a part of a frame: the window and the part.
    HWND ncPaintWindow = nullptr;
    gfx::Region ncPaintPart;
    std::vector<display::WindowId> lastStacking;

    // Top-level windows whose state the screen has not been told yet, and
    // whether the stacking may have changed: pushed once per loop turn.
    std::vector<HWND> dirtyWindows;
    bool stackingDirty = false;
    int screenBatch = 0;  // open ScreenBatch scopes: pushes wait for the last to close

    // Fonts interned by request; handle = index + 1.
    std::vector<gfx::FontRequest> fonts;

    std::vector<display::Monitor> monitors;
};

// The current window system's state, or null when none exists. Set by the
// window system's constructor and cleared by its destructor.
extern WindowSystem::Impl* g_currentImpl;
inline WindowSystem::Impl* currentImpl() {
    return g_currentImpl;
}

// --- classes (window_class.cpp)
std::string lowerCase(const char* text);
std::shared_ptr<const WindowClass> findWindowClass(const char* name);

// --- windows and the tree (window_tree.cpp, window_system.cpp)
// The handle GetDesktopWindow returns: no window object stands behind it.
HWND desktopHandle();
// Destroys the windows queued by destroyWindowLater.
void runDeferredDestruction();
HWND allocateWindowSlot(std::shared_ptr<Window> window);
void releaseWindowSlot(HWND hwnd);
// The live window behind a handle, or null. Inline: the window system asks
// it several times for every message.
inline Window* findWindow(HWND hwnd) {
    const WindowSystem::Impl* sys = currentImpl();
    const auto value = reinterpret_cast<std::uintptr_t>(hwnd);
    if (!sys || value == 0)
        return nullptr;
    const std::size_t index = (value & WindowSystem::Impl::slotMask) - 1;
    if (index >= sys->slots.size())
        return nullptr;
    const WindowSystem::Impl::Slot& slot = sys->slots[index];
    if (slot.generation != static_cast<std::uint16_t>(value >> 16))
        return nullptr;
    return slot.window.get();
}
// The same, kept alive for as long as the caller holds it.
std::shared_ptr<Window> keepWindow(HWND hwnd);
display::WindowId windowIdOf(HWND hwnd);
HWND handleOfWindowId(display::WindowId id);
// The top-level window a window belongs to (itself for a top-level).
Window* topLevelOf(Window& window);
// Whether the window and every ancestor are visible.
bool isReallyVisible(const Window& window);
// Whether the window and every ancestor are enabled.
bool isReallyEnabled(const Window& window);
// Screen position of the window's top-left corner and of its client area.
gfx::Point windowScreenOrigin(const Window& window);
gfx::Point clientScreenOrigin(const Window& window);
// Position of the window's top-left corner in its top-level's window coordinates.
gfx::Point originInTopLevel(const Window& window);
NonClientLayout layoutOf(const Window& window);
// Every top-level window, topmost first (owned windows above their owners).
std::vector<HWND> topLevelZOrder();
// To be called whenever `roots` or an owned list changes: the order
// topLevelZOrder returns is gathered again on its next call.
void topLevelOrderChanged();

// --- z-order, show state and the screen (window_pos.cpp)
// Moves `window`'s owner group to the top, with `window` and the windows it
// owns above the rest of the group.
void bringToTop(Window& window);
// Queues the top-level's state, and the stacking, for the screen. Outside a
// ScreenBatch they are pushed at once; inside one, when the batch closes or
// before the screen is asked to do anything else (flushScreenState).
void pushState(Window& window);
void pushStacking();
// Tells the screen what changed since the last push: each queued window's
// state when it differs from what the screen was told, then the stacking.
void flushScreenState();
// Holds back pushes to the screen while a message is dispatched or an event
// routed, so that a loop turn tells the screen each change once.
class ScreenBatch {
  public:
    explicit ScreenBatch(WindowSystem::Impl& sys) : m_sys(sys) { ++m_sys.screenBatch; }
    ~ScreenBatch() {
        if (--m_sys.screenBatch == 0)
            flushScreenState();
    }
    ScreenBatch(const ScreenBatch&) = delete;
    ScreenBatch& operator=(const ScreenBatch&) = delete;

  private:
    WindowSystem::Impl& m_sys;
};
// Moves and sizes a window, sending the position messages.
void setWindowRect(Window& window, const gfx::Rect& rect, UINT swpFlags);

// --- activation and focus (focus_activation.cpp)
enum class ActivationCause { Programmatic, Click };
void activateWindow(HWND hwnd, ActivationCause cause);
// Activates another window when `leaving` stops being a candidate (hidden,
// minimised, destroyed): its owner when that can be, else the topmost one.
// When none can be, a hidden window stays active (as classically, so a modal
// loop that hides its dialog before enabling the owner can hand activation
// back), while a destroyed one leaves no active window.
enum class WhenNoneCanBeActive { KeepLeaving, ClearActive };
void activateNextWindow(HWND leaving, WhenNoneCanBeActive rule);
void forgetWindowInInputState(Window& window);

// --- messages (message_queue.cpp)
LRESULT callWindowProc(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam,
                       LPARAM lParam);
void postInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Keeps the character a key down types, for TranslateMessage to post.
void rememberCharacter(HWND hwnd, LPARAM lParam, DWORD time, char32_t character, bool system);

// --- input routing (input.cpp)
// Two presses of a button at most this far apart make a double click.
inline constexpr std::uint32_t doubleClickMilliseconds = 500;
void routeEvent(const display::Event& event);
// `rect` with the edges of sizing border `hit` moved by (dx, dy), kept at
// least the minimum tracking size.
gfx::Rect resizedRect(const gfx::Rect& rect, LRESULT hit, int dx, int dy);
// Starts moving (SC_MOVE) or sizing (SC_SIZE at border `hit`) a window with
// the pointer, through the screen's window manager or by itself.
void beginMoveSize(Window& window, LRESULT hit);
void beginCaptionBoxPress(Window& window, LRESULT hit);
void cancelPointerTracking();
// The deepest visible, enabled window under a screen point, or null.
Window* windowAtPoint(gfx::Point screenPoint);

// --- painting (painting.cpp)
// Invalidates `rect` (client coordinates; null: all) of the window.
void invalidateClient(Window& window, const gfx::Rect* rect, bool erase);
// Invalidates the whole window: frame, client and every child.
void invalidateAll(Window& window);
// Marks the whole non-client area invalid.
void invalidateFrame(Window& window);
// The next window to receive WM_PAINT, parents before children; paints
// frames that alone are invalid on the way.
HWND nextWindowToPaint(HWND filter);
// Paints the non-client area now.
void paintFrameNow(Window& window);
// Paints the caption bar now (its colours and title are all that the active
// state and the text change); the rest of the frame keeps its pixels unless
// it is invalid, when all of it is painted.
void paintCaptionNow(Window& window);
// Invalidates `rect` (window coordinates) of the window and of the children under it.
void invalidateWindowArea(Window& window, const gfx::Rect& rect);
DeviceContext* dcOf(HDC dc);
// ByErase: the caller sends WM_ERASEBKGND next, which fills with the class
// brush; the surface is filled first only when the class has none.
enum class DcFill { Background, ByErase };
HDC createDc(Window& window, DeviceContext::Kind kind, gfx::Region clipInWindow,
             DcFill fill = DcFill::Background);
void releaseDc(HDC dc, bool present);
void clearScratchPool();

// --- metrics (metrics.cpp)
const std::vector<display::Monitor>& monitorList();
const display::Monitor& monitorForRect(const gfx::Rect& rect);
gfx::Rect toRect(const RECT& r);
RECT toRECT(const gfx::Rect& r);

// --- drawing helpers (gdi.cpp, nonclient.cpp)
gfx::Color brushColor(HBRUSH brush, bool* isNull = nullptr);
void paintNonClient(Window& window, gfx::Painter& painter);

}  // namespace user
