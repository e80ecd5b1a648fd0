// Shared by the window-system tests: a fresh window system on a headless
// screen, a recording window class, helpers to make the usual kinds of
// windows, and a pump that runs the queue until idle.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/display/headless/headless_screen.h"
#include "platform/user/window.h"
#include "platform/user/window_system.h"

namespace window_test {

struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    friend bool operator==(const Received&, const Received&) = default;
};

// The messages every window of the recording classes received, in order.
// A test may hook a message; a hook returning true has handled it.
struct Recorder {
    std::vector<Received> log;
    std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)> hook;
    static Recorder* current;

    // The messages of `kinds` in the log, in order.
    std::vector<Received> only(std::initializer_list<UINT> kinds) const {
        std::vector<Received> out;
        for (const Received& r : log) {
            for (UINT k : kinds) {
                if (r.message == k)
                    out.push_back(r);
            }
        }
        return out;
    }
    std::vector<UINT> messagesOf(HWND hwnd, std::initializer_list<UINT> kinds) const {
        std::vector<UINT> out;
        for (const Received& r : only(kinds)) {
            if (r.hwnd == hwnd)
                out.push_back(r.message);
        }
        return out;
    }
};
inline Recorder* Recorder::current = nullptr;

inline LRESULT recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Recorder* r = Recorder::current;
    if (r) {
        r->log.push_back({hwnd, message, wParam, lParam});
        LRESULT result = 0;
        if (r->hook && r->hook(hwnd, message, wParam, lParam, result))
            return result;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

inline constexpr const char* frameClass = "TestFrame";        // icon, white background
inline constexpr const char* popupClass = "TestPopup";        // no icon, face background
inline constexpr const char* dblClickClass = "TestDblClick";  // CS_DBLCLKS

inline display::WindowId idOf(HWND hwnd) {
    return static_cast<display::WindowId>(reinterpret_cast<std::uintptr_t>(hwnd));
}

inline RECT windowRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

class WindowTest : public ::testing::Test {
  protected:
    WindowTest() {
        auto screen = std::make_unique<display::HeadlessScreen>();
        m_screen = screen.get();
        m_system = std::make_unique<user::WindowSystem>(std::move(screen));
        Recorder::current = &m_recorder;
        registerClass(frameClass, 0, LoadIcon(nullptr, IDI_APPLICATION), COLOR_WINDOW);
        registerClass(popupClass, 0, nullptr, COLOR_3DFACE);
        registerClass(dblClickClass, CS_DBLCLKS, nullptr, COLOR_WINDOW);
    }
    ~WindowTest() override {
        m_system.reset();
        Recorder::current = nullptr;
    }

    static void registerClass(const char* name, UINT style, HICON icon, int color) {
        WNDCLASS wc{};
        wc.style = style;
        wc.lpfnWndProc = recordingProc;
        wc.hIcon = icon;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(color + 1));
        wc.lpszClassName = name;
        ASSERT_NE(RegisterClass(&wc), 0);
    }

    // The main window's shape: 385 x 175 at (25, 25) with a client edge.
    static HWND createFrame(const char* title = "Frame", RECT r = {25, 25, 410, 200},
                            DWORD exStyle = WS_EX_CLIENTEDGE) {
        return CreateWindowEx(exStyle, frameClass, title, WS_OVERLAPPEDWINDOW, r.left, r.top,
                              r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr,
                              nullptr);
    }
    // A dialog-like popup: modal frame, caption, close box.
    static HWND createPopup(HWND owner, RECT r = {100, 100, 300, 200},
                            const char* title = "Popup") {
        return CreateWindowEx(WS_EX_DLGMODALFRAME, popupClass, title,
                              WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, r.left, r.top,
                              r.right - r.left, r.bottom - r.top, owner, nullptr, nullptr, nullptr);
    }
    static HWND createChild(HWND parent, RECT r, int id, const char* cls = popupClass,
                            DWORD style = WS_VISIBLE) {
        return CreateWindowEx(
            0, cls, "", WS_CHILD | style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
            reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
    }

    // Dispatches until nothing waits (bounded, so a paint loop fails the test).
    void pump() {
        MSG msg;
        for (int i = 0; i < 10000; ++i) {
            if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                return;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        ADD_FAILURE() << "the queue never emptied";
    }

    // Where a window's client point lies on the screen.
    static gfx::Point onScreen(HWND hwnd, int x, int y) {
        POINT p{x, y};
        ClientToScreen(hwnd, &p);
        return {p.x, p.y};
    }

    display::HeadlessScreen* m_screen = nullptr;
    std::unique_ptr<user::WindowSystem> m_system;
    Recorder m_recorder;
};

}  // namespace window_test
