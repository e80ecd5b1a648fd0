// tamsery-floor: the physical floor of what the observer measures. A raw xcb
// program with the same windows, names and geometry as Tamsery and nothing
// else: it maps one window and fills it, and on a click at a button's place
// maps and fills a dialog window, which takes the keyboard focus once mapped.
// Escape ends a dialog, WM_DELETE_WINDOW on
// the frame ends the program with status 0, and _NET_WM_PING is answered.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

enum class Kind { Frame, Modal, Modeless };

constexpr int16_t kFrameX = 25;
constexpr int16_t kFrameY = 25;
constexpr uint16_t kFrameWidth = 385;
constexpr uint16_t kFrameHeight = 175;
constexpr uint16_t kDialogWidth = 285;
constexpr uint16_t kDialogHeight = 170;
// Client area offset inside the frame, and the buttons in client coordinates.
constexpr int kClientLeft = 6;
constexpr int kClientTop = 24;
constexpr int kButtonLeft = 12;
constexpr int kButtonRight = 150;
constexpr int kModalTop = 12;
constexpr int kModalBottom = 62;
constexpr int kModelessTop = 70;
constexpr int kModelessBottom = 120;
constexpr xcb_keysym_t kEscape = 0xff1b;

class Floor {
  public:
    explicit Floor(xcb_connection_t* connection)
        : m_connection(connection),
          m_screen(xcb_setup_roots_iterator(xcb_get_setup(connection)).data) {}

    int run();

  private:
    void internAtoms();
    xcb_window_t createWindow(Kind kind, int16_t x, int16_t y, uint16_t width, uint16_t height,
                              const char* name);
    void fill(xcb_window_t window, const xcb_expose_event_t& expose);
    void released(const xcb_button_release_event_t& event);
    void keyPressed(const xcb_key_press_event_t& event);
    bool isEscape(xcb_keycode_t keycode);
    // Returns false when the program is to end.
    bool clientMessage(const xcb_client_message_event_t& message);

    xcb_connection_t* m_connection;
    xcb_screen_t* m_screen;
    xcb_window_t m_frame = 0;
    xcb_gcontext_t m_white = 0;
    xcb_gcontext_t m_face = 0;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_delete = 0;
    xcb_atom_t m_ping = 0;
    xcb_atom_t m_netName = 0;
    xcb_atom_t m_utf8 = 0;
    xcb_atom_t m_motifHints = 0;
    xcb_keycode_t m_escapeCode = 0;
    std::unordered_map<xcb_window_t, Kind> m_kinds;
};

void Floor::internAtoms() {
    const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                           "_NET_WM_NAME", "UTF8_STRING",      "_MOTIF_WM_HINTS"};
    xcb_atom_t* atoms[] = {&m_protocols, &m_delete, &m_ping, &m_netName, &m_utf8, &m_motifHints};
    constexpr int count = 6;
    xcb_intern_atom_cookie_t cookies[count];
    for (int i = 0; i < count; ++i) {
        cookies[i] =
            xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(strlen(names[i])), names[i]);
    }
    for (int i = 0; i < count; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_connection, cookies[i], nullptr);
        *atoms[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
    }
}

xcb_window_t Floor::createWindow(Kind kind, int16_t x, int16_t y, uint16_t width, uint16_t height,
                                 const char* name) {
    // No background: the server paints nothing, so the first pixels on
    // screen are the client's own fill, as with a real program.
    const xcb_window_t window = xcb_generate_id(m_connection);
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE,
                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                   XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_KEY_PRESS |
                                   XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_screen->root, x, y, width,
                      height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
    const auto length = static_cast<uint32_t>(strlen(name));
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, length, name);
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_netName, m_utf8, 8, length,
                        name);
    const xcb_atom_t protocols[] = {m_delete, m_ping};
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_protocols, XCB_ATOM_ATOM, 32,
                        2, protocols);
    // Where and how large, as the user asked, and no decorations: a window
    // manager then shows it where Tamsery's would be, at the same size.
    const uint32_t sizeHints[18] = {1 | 2 | 4 | 8, static_cast<uint32_t>(x),
                                    static_cast<uint32_t>(y), width, height};
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, sizeHints);
    const uint32_t noDecorations[5] = {2, 0, 0, 0, 0};
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_motifHints, m_motifHints, 32,
                        5, noDecorations);
    xcb_map_window(m_connection, window);
    m_kinds[window] = kind;
    return window;
}

void Floor::fill(xcb_window_t window, const xcb_expose_event_t& expose) {
    auto kind = m_kinds.find(window);
    if (kind == m_kinds.end()) {
        return;
    }
    const xcb_rectangle_t area{static_cast<int16_t>(expose.x), static_cast<int16_t>(expose.y),
                               expose.width, expose.height};
    xcb_poly_fill_rectangle(m_connection, window, kind->second == Kind::Frame ? m_white : m_face, 1,
                            &area);
}

void Floor::released(const xcb_button_release_event_t& event) {
    if (event.event != m_frame || event.detail != 1) {
        return;
    }
    const int x = event.event_x - kClientLeft;
    const int y = event.event_y - kClientTop;
    if (x < kButtonLeft || x >= kButtonRight) {
        return;
    }
    if (y >= kModalTop && y < kModalBottom) {
        // Centred over the frame, as the modal dialog is.
        createWindow(Kind::Modal, kFrameX + (kFrameWidth - kDialogWidth) / 2,
                     kFrameY + (kFrameHeight - kDialogHeight) / 2, kDialogWidth, kDialogHeight,
                     "Modal Dialog");
    } else if (y >= kModelessTop && y < kModelessBottom) {
        createWindow(Kind::Modeless, kFrameX + kClientLeft, kFrameY + kClientTop, kDialogWidth,
                     kDialogHeight, "Modeless Dialog");
    }
}

bool Floor::isEscape(xcb_keycode_t keycode) {
    if (m_escapeCode == 0) {
        // Looked up on the first key only, so start-up does not pay for it.
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count),
            nullptr);
        if (mapping != nullptr) {
            const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
            for (int code = 0; code < count && m_escapeCode == 0; ++code) {
                if (keysyms[code * mapping->keysyms_per_keycode] == kEscape) {
                    m_escapeCode = static_cast<xcb_keycode_t>(setup->min_keycode + code);
                }
            }
            free(mapping);
        }
    }
    return keycode == m_escapeCode;
}

void Floor::keyPressed(const xcb_key_press_event_t& event) {
    auto kind = m_kinds.find(event.event);
    if (kind == m_kinds.end() || kind->second == Kind::Frame || !isEscape(event.detail)) {
        return;
    }
    // The modal dialog's window goes with it; a modeless one is only hidden,
    // as the application keeps its ended modeless dialogs.
    if (kind->second == Kind::Modal) {
        xcb_destroy_window(m_connection, event.event);
        m_kinds.erase(kind);
    } else {
        xcb_unmap_window(m_connection, event.event);
    }
}

bool Floor::clientMessage(const xcb_client_message_event_t& message) {
    if (message.type != m_protocols || message.format != 32) {
        return true;
    }
    if (message.data.data32[0] == m_delete && message.window == m_frame) {
        return false;
    }
    if (message.data.data32[0] == m_ping) {
        xcb_client_message_event_t answer = message;
        answer.window = m_screen->root;
        xcb_send_event(m_connection, 0, m_screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&answer));
    }
    return true;
}

int Floor::run() {
    internAtoms();
    m_frame = createWindow(Kind::Frame, kFrameX, kFrameY, kFrameWidth, kFrameHeight, "Tamsery");
    m_white = xcb_generate_id(m_connection);
    m_face = xcb_generate_id(m_connection);
    const uint32_t white = 0xffffff;
    const uint32_t face = 0xc0c0c0;
    xcb_create_gc(m_connection, m_white, m_frame, XCB_GC_FOREGROUND, &white);
    xcb_create_gc(m_connection, m_face, m_frame, XCB_GC_FOREGROUND, &face);
    xcb_flush(m_connection);
    while (xcb_generic_event_t* event = xcb_wait_for_event(m_connection)) {
        bool running = true;
        switch (event->response_type & 0x7f) {
            case XCB_EXPOSE: {
                const auto* expose = reinterpret_cast<xcb_expose_event_t*>(event);
                fill(expose->window, *expose);
                break;
            }
            case XCB_MAP_NOTIFY: {
                // A new window takes the keyboard once it can (a window
                // manager may map it later than asked).
                const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
                xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, mapped->window,
                                    XCB_CURRENT_TIME);
                break;
            }
            case XCB_BUTTON_RELEASE:
                released(*reinterpret_cast<xcb_button_release_event_t*>(event));
                break;
            case XCB_KEY_PRESS:
                keyPressed(*reinterpret_cast<xcb_key_press_event_t*>(event));
                break;
            case XCB_CLIENT_MESSAGE:
                running = clientMessage(*reinterpret_cast<xcb_client_message_event_t*>(event));
                break;
            default:
                break;
        }
        free(event);
        if (!running) {
            return 0;
        }
        xcb_flush(m_connection);
    }
    std::fputs("tamsery-floor: X connection lost\n", stderr);
    return 1;
}

}  // namespace

int main() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "tamsery-floor: cannot open display '%s'\n", display ? display : "");
        xcb_disconnect(connection);
        return 1;
    }
    const int status = Floor(connection).run();
    xcb_disconnect(connection);
    return status;
}
