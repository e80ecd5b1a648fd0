// The one message queue: sent messages as direct calls, posted messages,
// input, the quit flag and WM_PAINT, retrieved in that order of priority, and
// dispatch that survives the death of its receiver.
#include "platform/user/message_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/gfx/font.h"
#include "platform/user/input.h"
#include "platform/user/painting.h"
#include "platform/user/screen_mirror.h"
#include "platform/user/window.h"
#include "platform/user/window_system.h"
#include "platform/user/window_table.h"
#include "platform/user/window_tree.h"

namespace user {
namespace {

constexpr std::size_t maxPendingCharacters = 64;

enum class Removal { Keep, Remove };

struct Filter {
    HWND window;
    UINT first;
    UINT last;

    bool accepts(UINT message) const {
        return (first == 0 && last == 0) || (message >= first && message <= last);
    }
    bool accepts(const MSG& m) const {
        if (!accepts(m.message))
            return false;
        return !window || m.hwnd == window || IsChild(window, m.hwnd);
    }
};

// Takes the first message `filter` accepts from `queue`, dropping on the
// way messages whose window is gone.
bool takeFrom(std::deque<MSG>& queue, const Filter& filter, Removal removal, MSG& out) {
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->hwnd && !findWindow(it->hwnd)) {
            it = queue.erase(it);
            continue;
        }
        if (filter.accepts(*it)) {
            out = *it;
            if (removal == Removal::Remove)
                queue.erase(it);
            return true;
        }
        ++it;
    }
    return false;
}

MSG makeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const gfx::Point pointer = inputState().pointer;
    return MSG{hwnd, message, wParam, lParam, screen().now(), POINT{pointer.x, pointer.y}};
}

bool retrieve(MSG& out, const Filter& filter, Removal removal) {
    MessageQueue& queue = messageQueue();
    if (queue.dispatchDepth == 0)
        runDeferredDestruction();
    for (;;) {
        if (takeFrom(queue.posted, filter, removal, out))
            return true;
        if (queue.quitPosted && filter.accepts(WM_QUIT)) {
            out = makeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0);
            if (removal == Removal::Remove)
                queue.quitPosted = false;
            return true;
        }
        if (takeFrom(queue.input, filter, removal, out))
            return true;
        flushScreenState();
        if (std::optional<display::Event> event = screen().nextEvent(display::Wait::No)) {
            const ScreenBatch batch;
            routeEvent(*event);
            continue;
        }
        if (filter.accepts(WM_PAINT)) {
            if (HWND hwnd = nextWindowToPaint(filter.window)) {
                out = makeMessage(hwnd, WM_PAINT, 0, 0);
                return true;
            }
        }
        return false;
    }
}

void remember(const MSG& msg) {
    MessageQueue& queue = messageQueue();
    queue.messageTime = msg.time;
    queue.messagePos = {msg.pt.x, msg.pt.y};
}

// Keeps the loop's wait watching the font library's answer descriptor while
// it has one. The watch holds a duplicate of its own, so that it stays the
// same open pipe until dropped here, whenever the library closes its end.
void watchFontAnswers(int fd) {
    MessageQueue& queue = messageQueue();
    if ((fd >= 0) == (queue.fontAnswers >= 0))
        return;
    if (queue.fontAnswers >= 0) {
        WindowSystem::current()->watchDescriptor(queue.fontAnswers, {});
        ::close(queue.fontAnswers);
        queue.fontAnswers = -1;
        return;
    }
    queue.fontAnswers = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // The wake alone is wanted: the wait that follows it trims the library.
    if (queue.fontAnswers >= 0)
        WindowSystem::current()->watchDescriptor(queue.fontAnswers, [] {});
}

// Waits for the screen's next event and routes it. The screen may instead
// have run an idle callback that posted a message or invalidated a window;
// when nothing at all arrived, NoMoreInput is thrown.
void waitForEvent() {
    flushScreenState();
    screen().flush();
    // Drawn and about to wait: faces loaded for the glyphs drawn are closed.
    // A face first drawn from a guess that fontconfig then named otherwise
    // is drawn again everywhere; until its answer comes, the wait wakes for it.
    gfx::FontLibrary& fonts = gfx::FontLibrary::instance();
    const bool replaced = fonts.trim();
    watchFontAnswers(fonts.answerDescriptor());
    if (replaced) {
        const std::vector<HWND> topLevels = topLevelsBottomUp();
        for (HWND hwnd : topLevels)
            RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
        return;
    }
    if (std::optional<display::Event> event = screen().nextEvent(display::Wait::Block)) {
        const ScreenBatch batch;
        routeEvent(*event);
        return;
    }
    const MessageQueue& queue = messageQueue();
    if (queue.posted.empty() && queue.input.empty() && !queue.quitPosted &&
        !nextWindowToPaint(nullptr))
        throw NoMoreInput();
}

// Counts the dispatches in progress, also when a handler throws.
class DispatchScope {
  public:
    explicit DispatchScope(MessageQueue& queue) : m_queue(queue) { ++m_queue.dispatchDepth; }
    ~DispatchScope() { --m_queue.dispatchDepth; }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

  private:
    MessageQueue& m_queue;
};

}  // namespace

LRESULT callWindowProc(const Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = window.proc();
    if (!proc)
        return DefWindowProc(window.handle, message, wParam, lParam);
    return proc(window.handle, message, wParam, lParam);
}

MessageQueue::~MessageQueue() {
    if (fontAnswers >= 0)
        ::close(fontAnswers);
}

void postInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    std::deque<MSG>& input = messageQueue().input;
    // Pointer moves not yet retrieved collapse into the latest one.
    if (message == WM_MOUSEMOVE && !input.empty() && input.back().message == WM_MOUSEMOVE &&
        input.back().hwnd == hwnd) {
        input.pop_back();
    }
    // Input carries the time of the event that caused it.
    MSG msg = makeMessage(hwnd, message, wParam, lParam);
    msg.time = inputState().lastInputTime;
    input.push_back(msg);
}

void rememberCharacter(HWND hwnd, LPARAM lParam, DWORD time, char32_t character, bool system) {
    auto& pending = messageQueue().pendingCharacters;
    pending.push_back({hwnd, lParam, time, character, system});
    if (pending.size() > maxPendingCharacters)
        pending.pop_front();
}

}  // namespace user

using user::findWindow;
using user::WindowSystem;

namespace {

// Drops the reference SendMessage holds across the procedure, also when the
// procedure throws. The pointer stays in a register: nothing of the send's
// frame escapes, so the path every message takes needs no stack guard.
class HeldAcrossSend {
  public:
    explicit HeldAcrossSend(user::Window& w) noexcept : m_window(w) { ++m_window.references; }
    [[gnu::always_inline]] ~HeldAcrossSend() {
        // The last one is rare: the window was destroyed meanwhile.
        if (m_window.references == 1) [[unlikely]]
            user::releaseWindow(user::windowTable().pool, m_window);
        else
            --m_window.references;
    }
    HeldAcrossSend(const HeldAcrossSend&) = delete;
    HeldAcrossSend& operator=(const HeldAcrossSend&) = delete;

  private:
    user::Window& m_window;
};

}  // namespace

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    user::Window* w = findWindow(hwnd);
    if (!w)
        return 0;
    const HeldAcrossSend held(*w);  // the procedure may destroy it
    if (const WNDPROC proc = w->proc())
        return proc(hwnd, message, wParam, lParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!WindowSystem::current() || (hwnd && !findWindow(hwnd)))
        return FALSE;
    user::messageQueue().posted.push_back(user::makeMessage(hwnd, message, wParam, lParam));
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    if (WindowSystem::current()) {
        user::MessageQueue& queue = user::messageQueue();
        queue.quitPosted = true;
        queue.quitCode = exitCode;
    }
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!WindowSystem::current() || !msg)
        return -1;
    const user::Filter filter{hwnd, filterMin, filterMax};
    while (!user::retrieve(*msg, filter, user::Removal::Remove))
        user::waitForEvent();
    user::remember(*msg);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!WindowSystem::current() || !msg)
        return FALSE;
    const user::Filter filter{hwnd, filterMin, filterMax};
    const auto removal = (removeFlags & PM_REMOVE) ? user::Removal::Remove : user::Removal::Keep;
    if (!user::retrieve(*msg, filter, removal)) {
        user::flushScreenState();
        user::screen().flush();
        return FALSE;
    }
    if (removal == user::Removal::Remove)
        user::remember(*msg);
    return TRUE;
}

BOOL WaitMessage() {
    if (!WindowSystem::current())
        return FALSE;
    MSG msg;
    if (!user::retrieve(msg, user::Filter{nullptr, 0, 0}, user::Removal::Keep))
        user::waitForEvent();
    return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!WindowSystem::current() || !msg ||
        (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    user::MessageQueue& queue = user::messageQueue();
    auto& pending = queue.pendingCharacters;
    const auto it = std::find_if(pending.begin(), pending.end(), [&](const auto& p) {
        return p.window == msg->hwnd && p.lParam == msg->lParam && p.time == msg->time;
    });
    if (it == pending.end())
        return FALSE;
    const auto entry = *it;
    pending.erase(it);
    // The character is the very next message, ahead of anything posted since.
    MSG character = *msg;
    character.message = entry.system ? WM_SYSCHAR : WM_CHAR;
    character.wParam = static_cast<WPARAM>(entry.character);
    queue.posted.push_front(character);
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!WindowSystem::current() || !msg || !msg->hwnd)
        return 0;
    const user::WindowRef w = user::keepWindow(msg->hwnd);
    if (!w)
        return 0;  // the window is gone: its late messages are dropped
    user::remember(*msg);
    user::MessageQueue& queue = user::messageQueue();
    LRESULT result;
    {
        const user::DispatchScope scope(queue);
        const user::ScreenBatch batch;
        result = user::callWindowProc(*w, msg->message, msg->wParam, msg->lParam);
    }
    if (queue.dispatchDepth == 0)
        user::runDeferredDestruction();
    return result;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!proc)
        return 0;
    return proc(hwnd, message, wParam, lParam);
}

DWORD GetMessageTime() {
    return WindowSystem::current() ? user::messageQueue().messageTime : 0;
}

DWORD GetMessagePos() {
    if (!WindowSystem::current())
        return 0;
    const gfx::Point p = user::messageQueue().messagePos;
    return MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

BOOL InSendMessage() {
    return FALSE;  // one thread: every sent message is a direct call from it
}
