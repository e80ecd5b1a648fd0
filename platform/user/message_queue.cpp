// The one message queue: sent messages as direct calls, posted messages,
// input, the quit flag and WM_PAINT, retrieved in that order of priority, and
// dispatch that survives the death of its receiver.
#include <algorithm>

#include "platform/user/window.h"
#include "platform/user/window_system_impl.h"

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
    WindowSystem::Impl& sys = *currentImpl();
    return MSG{hwnd,   message,           wParam,
               lParam, sys.screen->now(), POINT{sys.pointer.x, sys.pointer.y}};
}

bool retrieve(MSG& out, const Filter& filter, Removal removal) {
    WindowSystem::Impl& sys = *currentImpl();
    if (sys.dispatchDepth == 0)
        runDeferredDestruction();
    for (;;) {
        if (takeFrom(sys.posted, filter, removal, out))
            return true;
        if (sys.quitPosted && filter.accepts(WM_QUIT)) {
            out = makeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(sys.quitCode), 0);
            if (removal == Removal::Remove)
                sys.quitPosted = false;
            return true;
        }
        if (takeFrom(sys.input, filter, removal, out))
            return true;
        flushScreenState();
        if (std::optional<display::Event> event = sys.screen->nextEvent(display::Wait::No)) {
            const ScreenBatch batch(sys);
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
    WindowSystem::Impl& sys = *currentImpl();
    sys.messageTime = msg.time;
    sys.messagePos = {msg.pt.x, msg.pt.y};
}

// Waits for the screen's next event and routes it. The screen may instead
// have run an idle callback that posted a message or invalidated a window;
// when nothing at all arrived, NoMoreInput is thrown.
void waitForEvent() {
    WindowSystem::Impl& sys = *currentImpl();
    flushScreenState();
    sys.screen->flush();
    if (std::optional<display::Event> event = sys.screen->nextEvent(display::Wait::Block)) {
        const ScreenBatch batch(sys);
        routeEvent(*event);
        return;
    }
    if (sys.posted.empty() && sys.input.empty() && !sys.quitPosted && !nextWindowToPaint(nullptr))
        throw NoMoreInput();
}

// Counts the dispatches in progress, also when a handler throws.
class DispatchScope {
  public:
    explicit DispatchScope(WindowSystem::Impl& sys) : m_sys(sys) { ++m_sys.dispatchDepth; }
    ~DispatchScope() { --m_sys.dispatchDepth; }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

  private:
    WindowSystem::Impl& m_sys;
};

}  // namespace

LRESULT callWindowProc(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam,
                       LPARAM lParam) {
    WNDPROC proc = window->proc;
    if (!proc)
        return DefWindowProc(window->handle, message, wParam, lParam);
    return proc(window->handle, message, wParam, lParam);
}

void postInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowSystem::Impl& sys = *currentImpl();
    // Pointer moves not yet retrieved collapse into the latest one.
    if (message == WM_MOUSEMOVE && !sys.input.empty() && sys.input.back().message == WM_MOUSEMOVE &&
        sys.input.back().hwnd == hwnd) {
        sys.input.pop_back();
    }
    // Input carries the time of the event that caused it.
    MSG msg = makeMessage(hwnd, message, wParam, lParam);
    msg.time = sys.lastInputTime;
    sys.input.push_back(msg);
}

void rememberCharacter(HWND hwnd, LPARAM lParam, DWORD time, char32_t character, bool system) {
    WindowSystem::Impl& sys = *currentImpl();
    sys.pendingCharacters.push_back({hwnd, lParam, time, character, system});
    if (sys.pendingCharacters.size() > maxPendingCharacters)
        sys.pendingCharacters.pop_front();
}

}  // namespace user

using user::currentImpl;
using user::findWindow;

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<user::Window> w = user::keepWindow(hwnd);
    if (!w)
        return 0;
    return user::callWindowProc(w, message, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    user::WindowSystem::Impl* sys = currentImpl();
    if (!sys || (hwnd && !findWindow(hwnd)))
        return FALSE;
    sys->posted.push_back(user::makeMessage(hwnd, message, wParam, lParam));
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    if (user::WindowSystem::Impl* sys = currentImpl()) {
        sys->quitPosted = true;
        sys->quitCode = exitCode;
    }
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!currentImpl() || !msg)
        return -1;
    const user::Filter filter{hwnd, filterMin, filterMax};
    while (!user::retrieve(*msg, filter, user::Removal::Remove))
        user::waitForEvent();
    user::remember(*msg);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    user::WindowSystem::Impl* sys = currentImpl();
    if (!sys || !msg)
        return FALSE;
    const user::Filter filter{hwnd, filterMin, filterMax};
    const auto removal = (removeFlags & PM_REMOVE) ? user::Removal::Remove : user::Removal::Keep;
    if (!user::retrieve(*msg, filter, removal)) {
        user::flushScreenState();
        sys->screen->flush();
        return FALSE;
    }
    if (removal == user::Removal::Remove)
        user::remember(*msg);
    return TRUE;
}

BOOL WaitMessage() {
    if (!currentImpl())
        return FALSE;
    MSG msg;
    if (!user::retrieve(msg, user::Filter{nullptr, 0, 0}, user::Removal::Keep))
        user::waitForEvent();
    return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
    user::WindowSystem::Impl* sys = currentImpl();
    if (!sys || !msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    auto& pending = sys->pendingCharacters;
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
    sys->posted.push_front(character);
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
    user::WindowSystem::Impl* sys = currentImpl();
    if (!sys || !msg || !msg->hwnd)
        return 0;
    std::shared_ptr<user::Window> w = user::keepWindow(msg->hwnd);
    if (!w)
        return 0;  // the window is gone: its late messages are dropped
    user::remember(*msg);
    LRESULT result;
    {
        const user::DispatchScope scope(*sys);
        const user::ScreenBatch batch(*sys);
        result = user::callWindowProc(w, msg->message, msg->wParam, msg->lParam);
    }
    if (sys->dispatchDepth == 0)
        user::runDeferredDestruction();
    return result;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!proc)
        return 0;
    return proc(hwnd, message, wParam, lParam);
}

DWORD GetMessageTime() {
    user::WindowSystem::Impl* sys = currentImpl();
    return sys ? sys->messageTime : 0;
}

DWORD GetMessagePos() {
    user::WindowSystem::Impl* sys = currentImpl();
    if (!sys)
        return 0;
    return MAKELONG(static_cast<WORD>(sys->messagePos.x), static_cast<WORD>(sys->messagePos.y));
}

BOOL InSendMessage() {
    return FALSE;  // one thread: every sent message is a direct call from it
}
