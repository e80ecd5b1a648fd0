// Loading theme cursors by name, falling back from the names current themes
// use to those of the core cursor font, which every server has.
#include "platform/display/x11/x11_cursors.h"

#include <span>

namespace display::x11 {

namespace {

// Themes name the diagonal double arrows inconsistently in the old names, so
// the ones of CSS come first; the last name of each list is in the core font.
constexpr const char* arrow[] = {"left_ptr"};
constexpr const char* westEast[] = {"sb_h_double_arrow"};
constexpr const char* northSouth[] = {"sb_v_double_arrow"};
constexpr const char* northWestSouthEast[] = {"nwse-resize", "size_fdiag", "top_left_corner"};
constexpr const char* northEastSouthWest[] = {"nesw-resize", "size_bdiag", "top_right_corner"};

std::span<const char* const> namesOf(Cursor shape) {
    switch (shape) {
        case Cursor::Arrow:
            return arrow;
        case Cursor::SizeWestEast:
            return westEast;
        case Cursor::SizeNorthSouth:
            return northSouth;
        case Cursor::SizeNorthWestSouthEast:
            return northWestSouthEast;
        case Cursor::SizeNorthEastSouthWest:
            return northEastSouthWest;
    }
    return arrow;
}

}  // namespace

Cursors::Cursors(const Connection& connection) : m_connection(connection) {}

Cursors::~Cursors() {
    if (!m_context)
        return;
    for (xcb_cursor_t cursor : m_loaded)
        if (cursor != XCB_NONE)
            xcb_free_cursor(m_connection.get(), cursor);
    xcb_cursor_context_free(m_context);
}

xcb_cursor_t Cursors::get(Cursor shape) {
    const auto index = static_cast<std::size_t>(shape);
    if (index >= shapeCount)
        return XCB_NONE;
    if (m_tried[index])
        return m_loaded[index];
    m_tried[index] = true;
    if (!m_contextTried) {
        // A few round trips (the render formats, the resources), once.
        m_contextTried = true;
        if (xcb_cursor_context_new(m_connection.get(), &m_connection.screen(), &m_context) < 0) {
            m_context = nullptr;
            m_connection.check();
        }
    }
    if (!m_context)
        return XCB_NONE;
    for (const char* name : namesOf(shape)) {
        const xcb_cursor_t cursor = xcb_cursor_load_cursor(m_context, name);
        if (cursor != XCB_NONE) {
            m_loaded[index] = cursor;
            break;
        }
    }
    return m_loaded[index];
}

}  // namespace display::x11
