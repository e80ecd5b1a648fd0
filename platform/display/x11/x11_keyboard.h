// The keyboard through xkbcommon-x11: the server's keymap and modifier state,
// kept current from XKB events, turning key codes into classic virtual-key
// codes, characters and modifier bits.
//
// Fetching and compiling the keymap costs several round trips and a good part
// of a millisecond, and the libraries that do it are loaded only then, so
// start-up does not pay for them: the XKB requests that need no answer go out
// at construction, and the keymap is loaded at the first idle moment after a
// window is painted or at the first key, whichever comes first. The modifier
// state is read from the server with the keymap, so no state change sent
// before is lost.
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

struct XkbFunctions;

class Keyboard {
  public:
    // The XKB extension, whose data the constructor needs: prefetched, it
    // costs no round trip of its own.
    static xcb_extension_t* extension();

    // Sends the XKB set-up without waiting for its answer.
    explicit Keyboard(xcb_connection_t* connection);
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // True once the keymap is loaded (see load()).
    bool isValid() const { return m_state != nullptr; }
    // True until load() has run, whatever its outcome.
    bool isPending() const { return m_pending; }
    // Loads the libraries, the keymap and the modifier state; later calls do
    // nothing. Key translation calls it itself.
    void load();

    // The event code of the XKB extension; its events carry their own subtype.
    std::uint8_t firstEvent() const { return m_firstEvent; }

    // Handles an XKB event: new keymaps and modifier state changes.
    void handleEvent(const xcb_generic_event_t& event);

    // `coreState` is the key event's modifier and group state: a key that
    // loads the keymap is translated in the state it was pressed in, which
    // may have changed on the server since.
    KeyInfo press(xcb_keycode_t code, std::uint16_t coreState);
    unsigned release(xcb_keycode_t code, std::uint16_t coreState);
    // Modifier bits (display::Modifier) of the current state, none before
    // the keymap is loaded.
    unsigned modifiers() const;

  private:
    void loadFor(std::uint16_t coreState);
    void loadKeymap();
    unsigned virtualKey(xcb_keycode_t code) const;

    xcb_connection_t* m_connection;
    const XkbFunctions* m_xkb = nullptr;  // null until loaded, or when unavailable
    bool m_pending = true;
    bool m_extension = false;     // the server has XKB
    unsigned m_useExtension = 0;  // sequence of the UseExtension request
    std::uint8_t m_firstEvent = 0;
    std::int32_t m_device = -1;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr;
    std::bitset<256> m_down;  // to tell auto-repeat from a new press
};

}  // namespace display::x11
