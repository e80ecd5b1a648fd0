// The framework's state for one run: the handle map, the temporary objects
// and the current pointer to the one that exists.
#include "platform/framework/framework_state.h"

#include <stdexcept>

#include "platform/framework/wnd.h"

AfxFrameworkState::AfxFrameworkState() {
    if (s_current != nullptr) {
        throw std::logic_error("a framework state already exists");
    }
    s_current = this;
}

AfxFrameworkState::~AfxFrameworkState() {
    deleteTemporaries();
    // Objects that outlive the run (a window the run left behind, a static
    // object) keep nothing that points into it.
    for (auto& [hWnd, wnd] : m_attached) {
        wnd->m_hWnd = nullptr;
        wnd->m_pfnSuper = nullptr;
    }
    s_current = nullptr;
}

CWnd* AfxFrameworkState::lookUp(HWND hWnd) const {
    const auto it = m_attached.find(hWnd);
    m_lastHandle = hWnd;
    m_lastAttached = it == m_attached.end() ? nullptr : it->second;
    return m_lastAttached;
}

void AfxFrameworkState::attach(HWND hWnd, CWnd* wnd) {
    m_attached[hWnd] = wnd;
    if (hWnd == m_lastHandle) {
        m_lastAttached = wnd;
    }
}

void AfxFrameworkState::detach(HWND hWnd, const CWnd* wnd) {
    if (const auto it = m_attached.find(hWnd); it != m_attached.end() && it->second == wnd) {
        m_attached.erase(it);
        if (hWnd == m_lastHandle) {
            m_lastAttached = nullptr;
        }
    }
}

CWnd* AfxFrameworkState::temporary(HWND hWnd) {
    if (const auto it = m_temporary.find(hWnd); it != m_temporary.end()) {
        return it->second;
    }
    auto* wnd = new CWnd;  // a CMemoryException leaves the map as it was
    wnd->m_hWnd = hWnd;
    m_temporary.emplace(hWnd, wnd);
    return wnd;
}

void AfxFrameworkState::deleteTemporaries() {
    std::unordered_map<HWND, CWnd*> temporaries;
    temporaries.swap(m_temporary);
    for (auto& [hWnd, wnd] : temporaries) {
        // Not attached: the window is not the object's to destroy.
        wnd->m_hWnd = nullptr;
        delete wnd;
    }
}
