// The framework's state for one run of an application: the handle map that
// ties each window the framework attached to its object, the temporary
// objects CWnd::FromHandle makes for windows it did not create, the object
// waiting for the window being created, and the message being handled. The
// application's start-up makes one for as long as its window system lives
// (AfxWinMain; a test's session). At most one exists at a time.
#pragma once

#include <unordered_map>

#include "platform/base/block_pool.h"
#include "platform/user/types.h"

class CWnd;

class AfxFrameworkState {
  public:
    AfxFrameworkState();
    // Detaches every object still attached and deletes the temporary ones.
    ~AfxFrameworkState();
    AfxFrameworkState(const AfxFrameworkState&) = delete;
    AfxFrameworkState& operator=(const AfxFrameworkState&) = delete;

    // The one that exists, or null. Inline, like the last answer of
    // attached(): every message routed through the framework asks both.
    static AfxFrameworkState* current() { return s_current; }

    // The object attached to `hWnd`, or null.
    CWnd* attached(HWND hWnd) const { return hWnd == m_lastHandle ? m_lastAttached : lookUp(hWnd); }
    // The same when `hWnd` is the handle asked last, else null without a
    // look-up: the window and dialog procedures' first try.
    CWnd* lastAttached(HWND hWnd) const { return hWnd == m_lastHandle ? m_lastAttached : nullptr; }
    void attach(HWND hWnd, CWnd* wnd);
    // Forgets `hWnd` when `wnd` is the object attached to it.
    void detach(HWND hWnd, const CWnd* wnd);

    // The temporary object standing for `hWnd`, made on the first ask and
    // deleted at the application's next idle time; callers do not keep it.
    CWnd* temporary(HWND hWnd);
    void deleteTemporaries();

    // The object waiting for the first message of the window being created.
    CWnd* windowBeingCreated = nullptr;
    // The message being handled, for CWnd::Default().
    struct CurrentMessage {
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };
    CurrentMessage currentMessage;

  private:
    // Before the map: the attached windows' nodes, one per window open.
    base::BlockPool m_nodes;
    base::PooledMap<HWND, CWnd*> m_attached{m_nodes};
    // The last look-up's answer: a message to a dialog asks for its object in
    // the window procedure and again in the dialog procedure.
    mutable HWND m_lastHandle = nullptr;
    mutable CWnd* m_lastAttached = nullptr;
    std::unordered_map<HWND, CWnd*> m_temporary;

    // attached() for another handle than the last one asked.
    CWnd* lookUp(HWND hWnd) const;
    static inline AfxFrameworkState* s_current = nullptr;
};
