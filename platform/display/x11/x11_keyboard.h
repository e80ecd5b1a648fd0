// The keyboard through xkbcommon-x11: the server's keymap and modifier state,
// kept current from XKB events, turning key codes into classic virtual-key
// codes, characters and modifier bits.
#pragma once

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <bitset>
#include <cstdint>

namespace display::x11 {

// Classic virtual-key code for a keysym, 0 when the key has none.
// `unshifted` is the key's keysym at level 1 of its group, used for keys
// that type characters so that Shift does not change the code.
unsigned virtualKeyFor(xkb_keysym_t keysym, xkb_keysym_t unshifted);

struct KeyInfo {
    unsigned virtualKey = 0;
    char32_t character = 0;
    bool repeat = false;
};

class Keyboard {
  public:
    explicit Keyboard(xcb_connection_t* connection);
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    bool isValid() const { return m_state != nullptr; }
    // The event code of the XKB extension; its events carry their own subtype.
    std::uint8_t firstEvent() const { return m_firstEvent; }

    // Handles an XKB event: new keymaps and modifier state changes.
    void handleEvent(const xcb_generic_event_t& event);

    KeyInfo press(xcb_keycode_t code);
    unsigned release(xcb_keycode_t code);
    // Modifier bits (display::Modifier) of the current state.
    unsigned modifiers() const;

  private:
    void loadKeymap();
    unsigned virtualKey(xcb_keycode_t code) const;

    xcb_connection_t* m_connection;
    std::uint8_t m_firstEvent = 0;
    std::int32_t m_device = -1;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr;
    std::bitset<256> m_down;  // to tell auto-repeat from a new press
};

}  // namespace display::x11
