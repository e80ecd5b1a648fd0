// Shared by the button and dialog tests: a fresh window system on a headless
// screen, a pump that runs the queue until idle, and a builder of DLGTEMPLATE
// bytes (written here independently of the parser).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/headless/headless_screen.h"
#include "platform/user/dialog_manager.h"
#include "platform/user/dialog_proc.h"
#include "platform/user/window.h"
#include "platform/user/window_system.h"

namespace dialog_test {

struct Item {
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    WORD id = 0;
    WORD classOrdinal = 0x0080;  // Button
    std::string title;
    DWORD exStyle = 0;
};

struct Template {
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;
    WORD pointSize = 8;
    std::string face = "MS Sans Serif";
    std::vector<Item> items;
    DWORD exStyle = 0;
};

class Bytes {
  public:
    void word(std::uint16_t v) {
        m_bytes.push_back(std::byte(v & 0xFF));
        m_bytes.push_back(std::byte(v >> 8));
    }
    void dword(std::uint32_t v) {
        word(static_cast<std::uint16_t>(v & 0xFFFF));
        word(static_cast<std::uint16_t>(v >> 16));
    }
    void text(const std::string& ascii) {
        for (char c : ascii)
            word(static_cast<std::uint16_t>(static_cast<unsigned char>(c)));
        word(0);
    }
    void alignToDword() {
        while (m_bytes.size() % 4)
            m_bytes.push_back(std::byte{0});
    }
    std::vector<std::byte> take() { return std::move(m_bytes); }

  private:
    std::vector<std::byte> m_bytes;
};

// The classic DLGTEMPLATE form: header, no menu, the standard class, the
// caption, the font with DS_SETFONT, then each item DWORD aligned.
inline std::vector<std::byte> build(const Template& t) {
    Bytes b;
    b.dword(t.style);
    b.dword(t.exStyle);
    b.word(static_cast<std::uint16_t>(t.items.size()));
    for (short v : {t.x, t.y, t.cx, t.cy})
        b.word(static_cast<std::uint16_t>(v));
    b.word(0);  // menu
    b.word(0);  // class
    b.text(t.caption);
    if (t.style & DS_SETFONT) {
        b.word(t.pointSize);
        b.text(t.face);
    }
    for (const Item& item : t.items) {
        b.alignToDword();
        b.dword(item.style);
        b.dword(item.exStyle);
        for (short v : {item.x, item.y, item.cx, item.cy})
            b.word(static_cast<std::uint16_t>(v));
        b.word(item.id);
        b.word(0xFFFF);
        b.word(item.classOrdinal);
        b.text(item.title);
        b.word(0);  // no creation data
    }
    return b.take();
}

// The application's modal dialog template: 186 x 90 DU, OK and Cancel.
inline Template modalTemplate() {
    Template t;
    t.style = 0x80C800C0;  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT
    t.cx = 186;
    t.cy = 90;
    t.caption = "Modal Dialog";
    t.items = {
        {0x50010001, 129, 7, 50, 14, IDOK, 0x0080, "OK"},
        {0x50010000, 129, 24, 50, 14, IDCANCEL, 0x0080, "Cancel"},
    };
    return t;
}

// A window class with the default window procedure, for owners and parents.
inline constexpr const char* plainClass = "DialogTestPlain";

// A fresh window system per test; the raw pointer drives the headless input.
class WindowSystemTest : public ::testing::Test {
  protected:
    WindowSystemTest() {
        auto screen = std::make_unique<display::HeadlessScreen>();
        m_screen = screen.get();
        m_system = std::make_unique<user::WindowSystem>(std::move(screen));
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_WINDOW + 1));
        wc.lpszClassName = plainClass;
        RegisterClass(&wc);
    }

    // Runs the queue until nothing is waiting, giving keyboard messages to
    // `dialog` first as a dialog's message loop does.
    void pump(HWND dialog = nullptr) {
        MSG msg;
        for (int i = 0; i < 10000; ++i) {
            if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                return;
            if (dialog && IsWindow(dialog) && IsDialogMessage(dialog, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        ADD_FAILURE() << "the message queue never went idle";
    }

    display::HeadlessScreen* m_screen = nullptr;
    std::unique_ptr<user::WindowSystem> m_system;
};

}  // namespace dialog_test
