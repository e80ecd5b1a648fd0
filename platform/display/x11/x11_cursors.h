// Pointer shapes from the user's cursor theme (libxcb-cursor reads the theme
// the server's resources or XCURSOR_THEME name), each loaded when first shown.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>

#include <array>

#include "platform/display/screen.h"
#include "platform/display/x11/x11_connection.h"

namespace display::x11 {

class Cursors {
  public:
    explicit Cursors(const Connection& connection);
    ~Cursors();
    Cursors(const Cursors&) = delete;
    Cursors& operator=(const Cursors&) = delete;

    // The X cursor of `shape`; XCB_NONE (the parent's cursor) when neither
    // the theme nor the core cursor font has it.
    xcb_cursor_t get(Cursor shape);

  private:
    const Connection& m_connection;
    xcb_cursor_context_t* m_context = nullptr;
    bool m_contextTried = false;
    static constexpr std::size_t shapeCount = 5;
    std::array<xcb_cursor_t, shapeCount> m_loaded{};
    std::array<bool, shapeCount> m_tried{};
};

}  // namespace display::x11
