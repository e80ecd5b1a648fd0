// Keyboard state from the server's XKB keymap, and keysyms to virtual keys.
#include "platform/display/x11/x11_keyboard.h"

// The XKB protocol header names a structure member `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <dlfcn.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/display/screen.h"

namespace display::x11 {

namespace {

// The classic virtual-key codes the keysyms map to. They are the values the
// window system's message header defines; the display layer cannot include
// it, so the few used here are repeated.
namespace vk {
// LetterA, Digit0, Numpad0 and F1 are bases: the code below adds an offset to them, so the rest of
// each run is not listed. The runs do not meet their neighbours: Numpad0 + 9 is 0x69, just below
// Multiply, and F1 + 23 is 0x87, below NumLock.
constexpr unsigned Back = 0x08, Tab = 0x09, Clear = 0x0C, Return = 0x0D, Shift = 0x10,
                   Control = 0x11, Menu = 0x12, Pause = 0x13, Capital = 0x14, Escape = 0x1B,
                   Space = 0x20, Prior = 0x21, Next = 0x22, End = 0x23, Home = 0x24, Left = 0x25,
                   Up = 0x26, Right = 0x27, Down = 0x28, Snapshot = 0x2C, Insert = 0x2D,
                   Delete = 0x2E, Digit0 = 0x30, LetterA = 0x41, LeftWin = 0x5B, RightWin = 0x5C,
                   Apps = 0x5D, Numpad0 = 0x60, Multiply = 0x6A, Add = 0x6B, Subtract = 0x6D,
                   Decimal = 0x6E, Divide = 0x6F, F1 = 0x70, NumLock = 0x90, Scroll = 0x91,
                   Oem1 = 0xBA, OemPlus = 0xBB, OemComma = 0xBC, OemMinus = 0xBD, OemPeriod = 0xBE,
                   Oem2 = 0xBF, Oem3 = 0xC0, Oem4 = 0xDB, Oem5 = 0xDC, Oem6 = 0xDD, Oem7 = 0xDE;
}  // namespace vk

// Returns 0 when the keysym is not in the table, which virtualKeyFor takes as "try the next
// source". Shifted punctuation such as a colon is not listed, so such a key is found through its
// unshifted symbol.
unsigned printableVirtualKey(xkb_keysym_t sym) {
    // Keysyms of the basic letters are contiguous, so an offset is enough; both cases give one
    // code: c and C are each 0x41 + 2 = 0x43.
    if (sym >= XKB_KEY_a && sym <= XKB_KEY_z)
        return vk::LetterA + (sym - XKB_KEY_a);
    if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z)
        return vk::LetterA + (sym - XKB_KEY_A);
    if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9)
        return vk::Digit0 + (sym - XKB_KEY_0);
    switch (sym) {
        case XKB_KEY_space:
            return vk::Space;
        case XKB_KEY_semicolon:
            return vk::Oem1;
        case XKB_KEY_equal:
            return vk::OemPlus;
        case XKB_KEY_comma:
            return vk::OemComma;
        case XKB_KEY_minus:
            return vk::OemMinus;
        case XKB_KEY_period:
            return vk::OemPeriod;
        case XKB_KEY_slash:
            return vk::Oem2;
        case XKB_KEY_grave:
            return vk::Oem3;
        case XKB_KEY_bracketleft:
            return vk::Oem4;
        case XKB_KEY_backslash:
            return vk::Oem5;
        case XKB_KEY_bracketright:
            return vk::Oem6;
        case XKB_KEY_apostrophe:
            return vk::Oem7;
        default:
            return 0;
    }
}

// Keys that are named rather than printed, and the keypad. Left and right Shift, Control and Alt
// fold into one code each, while the two Super keys stay apart. 0 means the keysym has no virtual
// key here.
unsigned functionVirtualKey(xkb_keysym_t sym) {
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24)
        return vk::F1 + (sym - XKB_KEY_F1);
    // The keypad sends these digits while Num Lock applies; otherwise the same keys send KP_Home,
    // KP_Left and so on, which the switch maps to the navigation codes.
    if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9)
        return vk::Numpad0 + (sym - XKB_KEY_KP_0);
    switch (sym) {
        case XKB_KEY_BackSpace:
            return vk::Back;
        case XKB_KEY_Tab:
        // Shift+Tab usually arrives as this keysym, and it must still count as Tab.
        case XKB_KEY_ISO_Left_Tab:
            return vk::Tab;
        case XKB_KEY_Clear:
        // The middle keypad key (5) without Num Lock.
        case XKB_KEY_KP_Begin:
            return vk::Clear;
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter:
            return vk::Return;
        case XKB_KEY_Shift_L:
        case XKB_KEY_Shift_R:
            return vk::Shift;
        case XKB_KEY_Control_L:
        case XKB_KEY_Control_R:
            return vk::Control;
        case XKB_KEY_Alt_L:
        case XKB_KEY_Alt_R:
        case XKB_KEY_Meta_L:
        case XKB_KEY_Meta_R:
        // The usual keysym of AltGr, reported as an Alt key.
        case XKB_KEY_ISO_Level3_Shift:
            return vk::Menu;
        case XKB_KEY_Pause:
            return vk::Pause;
        case XKB_KEY_Caps_Lock:
            return vk::Capital;
        case XKB_KEY_Escape:
            return vk::Escape;
        case XKB_KEY_Prior:
        case XKB_KEY_KP_Prior:
            return vk::Prior;
        case XKB_KEY_Next:
        case XKB_KEY_KP_Next:
            return vk::Next;
        case XKB_KEY_End:
        case XKB_KEY_KP_End:
            return vk::End;
        case XKB_KEY_Home:
        case XKB_KEY_KP_Home:
            return vk::Home;
        case XKB_KEY_Left:
        case XKB_KEY_KP_Left:
            return vk::Left;
        case XKB_KEY_Up:
        case XKB_KEY_KP_Up:
            return vk::Up;
        case XKB_KEY_Right:
        case XKB_KEY_KP_Right:
            return vk::Right;
        case XKB_KEY_Down:
        case XKB_KEY_KP_Down:
            return vk::Down;
        case XKB_KEY_Print:
            return vk::Snapshot;
        case XKB_KEY_Insert:
        case XKB_KEY_KP_Insert:
            return vk::Insert;
        case XKB_KEY_Delete:
        case XKB_KEY_KP_Delete:
            return vk::Delete;
        case XKB_KEY_Super_L:
            return vk::LeftWin;
        case XKB_KEY_Super_R:
            return vk::RightWin;
        case XKB_KEY_Menu:
            return vk::Apps;
        case XKB_KEY_KP_Multiply:
            return vk::Multiply;
        case XKB_KEY_KP_Add:
            return vk::Add;
        case XKB_KEY_KP_Subtract:
            return vk::Subtract;
        case XKB_KEY_KP_Decimal:
            return vk::Decimal;
        case XKB_KEY_KP_Divide:
            return vk::Divide;
        case XKB_KEY_Num_Lock:
            return vk::NumLock;
        case XKB_KEY_Scroll_Lock:
            return vk::Scroll;
        default:
            return 0;
    }
}

// The XKB events share a header whose second byte is their subtype.
struct XkbEventHeader {
    // handleEvent casts raw events to this struct, so the fields must keep the order and sizes of
    // the wire format: subtype at byte 1, time at byte 4, device at byte 8.
    std::uint8_t responseType;
    std::uint8_t xkbType;
    std::uint16_t sequence;
    xcb_timestamp_t time;
    std::uint8_t deviceId;
};

// The functions used from the two xkbcommon libraries, resolved at run time.
#define TAMSERY_XKB_FUNCTIONS(X)           \
    X(xkb_context_new)                     \
    X(xkb_context_unref)                   \
    X(xkb_keymap_unref)                    \
    X(xkb_keymap_key_get_syms_by_level)    \
    X(xkb_state_unref)                     \
    X(xkb_state_update_mask)               \
    X(xkb_state_key_get_one_sym)           \
    X(xkb_state_key_get_layout)            \
    X(xkb_state_key_get_utf32)             \
    X(xkb_state_mod_name_is_active)        \
    X(xkb_x11_get_core_keyboard_device_id) \
    X(xkb_x11_keymap_new_from_device)      \
    X(xkb_x11_state_new_from_device)

// The name with its ABI number, so the runtime library is enough and the unnumbered development
// link is not needed.
constexpr const char* xkbX11Library = "libxkbcommon-x11.so.0";

}  // namespace

// One pointer for each function in the list, named like the function. The types come from the
// xkbcommon headers through decltype, which does not evaluate its operand and so creates no
// link-time dependency on the libraries.
struct XkbFunctions {
#define TAMSERY_DECLARE_XKB(name) decltype(&::name) name;
    // The leading :: selects the global function, not the member being declared under the same
    // name.
    TAMSERY_XKB_FUNCTIONS(TAMSERY_DECLARE_XKB)
#undef TAMSERY_DECLARE_XKB
};

namespace {

// The libraries are loaded once for the process and stay loaded.
const XkbFunctions* xkbFunctions() {
    // A function-local static is initialised once, even with several threads. A failure is kept
    // too: later calls return null without another attempt or another message.
    static const std::optional<XkbFunctions> functions = []() -> std::optional<XkbFunctions> {
        // The x11 part brings the core library in as its dependency.
        void* library = dlopen(xkbX11Library, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "tamsery: no keyboard input: %s\n", dlerror());
            return std::nullopt;
        }
        XkbFunctions loaded{};
#define TAMSERY_RESOLVE_XKB(name)                                                                \
    loaded.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                    \
    if (!loaded.name) {                                                                          \
        std::fprintf(stderr, "tamsery: no keyboard input: %s lacks %s\n", xkbX11Library, #name); \
        return std::nullopt;                                                                     \
    }
        // Expands to one lookup per function. dlsym on this handle also searches the library's
        // dependencies, so the core functions are found through it. One missing name returns from
        // the lambda, so a table that is handed out has every pointer set.
        TAMSERY_XKB_FUNCTIONS(TAMSERY_RESOLVE_XKB)
#undef TAMSERY_RESOLVE_XKB
        return loaded;
    }();
    // The pointer leads into the static above; callers may keep it but do not own it.
    return functions ? &*functions : nullptr;
}

}  // namespace

// The unshifted symbol goes first so that Shift does not change the key: Shift+1 has keysym exclam
// but unshifted 1, giving 0x31. The current keysym helps where the digit is on the shifted level,
// as on a French layout. The function keys and keypad come last and use the current keysym, so Num
// Lock chooses between Numpad7 (0x67) and Home.
unsigned virtualKeyFor(xkb_keysym_t keysym, xkb_keysym_t unshifted) {
    if (unsigned key = printableVirtualKey(unshifted))
        return key;
    if (unsigned key = printableVirtualKey(keysym))
        return key;
    return functionVirtualKey(keysym);
}

xcb_extension_t* Keyboard::extension() {
    return &xcb_xkb_id;
}

// Only finds the extension and queues requests; building the keymap is left to load(), which the
// first key event triggers through loadFor().
Keyboard::Keyboard(xcb_connection_t* connection) : m_connection(connection) {
    // The reply belongs to libxcb's cache for the connection and must not be freed. The call waits
    // for the server if the answer is not there yet.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (!extension || !extension->present)
        return;
    m_extension = true;
    // XKB events all arrive under this one event code; the subtype in their second byte tells them
    // apart.
    m_firstEvent = extension->first_event;
    // Requests are handled in order, so the ones below may follow UseExtension
    // before its answer is in; load() reads that answer.
    m_useExtension = xcb_xkb_use_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                           XKB_X11_MIN_MINOR_XKB_VERSION)
                         .sequence;

    // These are the three subtypes handleEvent acts on; the two lists have to change together.
    constexpr std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                                     XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                     XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    // A change to any of these parts makes handleEvent rebuild the whole keymap.
    constexpr std::uint16_t mapParts =
        XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
        XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
        XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    // The base, latched and locked values of both modifiers and group are the six inputs of
    // xkb_state_update_mask. If one were left out, a change to it alone would send no event and
    // the local state would go stale.
    constexpr std::uint16_t stateParts =
        XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
        XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
        XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
    xcb_xkb_select_events_details_t details{};
    // In each pair the first mask says which details to change and the second gives their new
    // values, so equal masks switch them on.
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = stateParts;
    details.stateDetails = stateParts;
    // The two zeros are the "clear" and "select all" masks: nothing is dropped or taken wholesale,
    // and the selection comes from the map parts and the details struct.
    xcb_xkb_select_events_aux(connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, 0, mapParts, mapParts,
                              &details);
    // Held keys then repeat as presses alone, without interleaved releases.
    constexpr std::uint32_t repeatFlag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    // The flag is passed both as the bit to change and as its value, which turns it on. Nobody
    // waits for the answer, so it is discarded to keep libxcb from storing it. press() relies on
    // this mode to recognise repeats.
    xcb_discard_reply(connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD,
                                                           repeatFlag, repeatFlag, 0, 0, 0)
                                      .sequence);
}

Keyboard::~Keyboard() {
    // m_xkb is set only by load(), before it creates any object, so null means there is nothing to
    // release. After a partial load some pointers may still be null, which the unref functions
    // accept.
    if (!m_xkb)
        return;
    m_xkb->xkb_state_unref(m_state);
    m_xkb->xkb_keymap_unref(m_keymap);
    m_xkb->xkb_context_unref(m_context);
}

// Runs once and blocks on the server. Any failure leaves m_state null, and that is what the other
// methods test before they use the library.
void Keyboard::load() {
    if (!m_pending)
        return;
    // Cleared before the work starts, so a failed load is not tried again on every key.
    m_pending = false;
    if (!m_extension)
        return;
    xcb_generic_error_t* error = nullptr;
    xcb_xkb_use_extension_reply_t* reply =
        xcb_xkb_use_extension_reply(m_connection, {m_useExtension}, &error);
    const bool supported = reply && reply->supported;
    std::free(reply);
    std::free(error);
    if (!supported)
        return;
    m_xkb = xkbFunctions();
    if (!m_xkb)
        return;
    // A negative id signals failure. A context created despite it is still released by the
    // destructor, because m_xkb is already set.
    m_device = m_xkb->xkb_x11_get_core_keyboard_device_id(m_connection);
    m_context = m_xkb->xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (m_device < 0 || !m_context)
        return;
    // The state is read with the keymap: the changes sent before are in it.
    loadKeymap();
}

// Builds the new keymap and state in full before replacing the old pair, so a failure during a
// later reload leaves the previous keyboard working. The two members change together because the
// state belongs to its keymap.
void Keyboard::loadKeymap() {
    xkb_keymap* keymap = m_xkb->xkb_x11_keymap_new_from_device(m_context, m_connection, m_device,
                                                               XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return;
    xkb_state* state = m_xkb->xkb_x11_state_new_from_device(keymap, m_connection, m_device);
    if (!state) {
        m_xkb->xkb_keymap_unref(keymap);
        return;
    }
    // On the first load both are null and these calls do nothing.
    m_xkb->xkb_state_unref(m_state);
    m_xkb->xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_state = state;
}

void Keyboard::handleEvent(const xcb_generic_event_t& event) {
    const auto& header = reinterpret_cast<const XkbEventHeader&>(event);
    // Before the keymap is loaded there is nothing to update: loading reads
    // the state afresh.
    if (!m_state || header.deviceId != m_device)
        return;
    switch (header.xkbType) {
        case XCB_XKB_NEW_KEYBOARD_NOTIFY: {
            const auto& notify =
                reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t&>(event);
            // This event also reports other changes, such as a new geometry; only a change of
            // keycodes calls for a new keymap.
            if (notify.changed & XCB_XKB_NKN_DETAIL_KEYCODES)
                loadKeymap();
            break;
        }
        case XCB_XKB_MAP_NOTIFY:
            loadKeymap();
            break;
        case XCB_XKB_STATE_NOTIFY: {
            const auto& notify = reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event);
            // The event carries complete masks, not differences, so each call replaces the earlier
            // values, including those loadFor() set from a key event. The casts are there because
            // the base and latched groups are signed in the event.
            m_xkb->xkb_state_update_mask(
                m_state, notify.baseMods, notify.latchedMods, notify.lockedMods,
                static_cast<xkb_layout_index_t>(notify.baseGroup),
                static_cast<xkb_layout_index_t>(notify.latchedGroup), notify.lockedGroup);
            break;
        }
        default:
            break;
    }
}

// Needs a loaded state; press() and release() check m_state first.
unsigned Keyboard::virtualKey(xcb_keycode_t code) const {
    xkb_keysym_t sym = m_xkb->xkb_state_key_get_one_sym(m_state, code);
    xkb_keysym_t unshifted = XKB_KEY_NoSymbol;
    const xkb_keysym_t* syms = nullptr;
    // The layout in effect for this key, which can differ from the keyboard's group when the key
    // has fewer layouts; it is invalid for a key with none.
    xkb_layout_index_t layout = m_xkb->xkb_state_key_get_layout(m_state, code);
    // Level 0 is the symbol without Shift. The array belongs to the keymap and is not freed. With
    // no symbol there, unshifted stays NoSymbol and virtualKeyFor moves on to the current keysym.
    if (layout != XKB_LAYOUT_INVALID &&
        m_xkb->xkb_keymap_key_get_syms_by_level(m_keymap, code, layout, 0, &syms) > 0)
        unshifted = syms[0];
    return virtualKeyFor(sym, unshifted);
}

// The first key event triggers the load, but the state read then may be newer than the event:
// Shift may already be up again. The event's own modifiers and group therefore replace it. Later
// calls return at once, as state events keep the copy current.
void Keyboard::loadFor(std::uint16_t coreState) {
    if (!m_pending)
        return;
    load();
    if (!m_state)
        return;
    // The state bits are the real modifiers and, for a client of XKB, the
    // effective group in bits 13 and 14.
    constexpr std::uint16_t realModifiers = 0xFF;
    // The event gives only effective values, so the modifiers go in as held and the group as
    // locked, with the rest zero. A state of 0x2001 gives modifier mask 0x01 (Shift) and group 1;
    // the mask also drops the pointer button bits.
    m_xkb->xkb_state_update_mask(m_state, coreState & realModifiers, 0, 0, 0, 0,
                                 (coreState >> 13) & 3u);
}

KeyInfo Keyboard::press(xcb_keycode_t code, std::uint16_t coreState) {
    KeyInfo info;
    // Tested before the bit is set: a press of a key that is already down is a repeat. This is
    // tracked even when no keymap could be loaded.
    info.repeat = m_down.test(code);
    m_down.set(code);
    loadFor(coreState);
    if (!m_state)
        return info;
    info.virtualKey = virtualKey(code);
    // 0 when the key gives no character. The library applies Control here, so Ctrl+C yields the
    // control code 3, not a letter.
    info.character = m_xkb->xkb_state_key_get_utf32(m_state, code);
    return info;
}

// The key is looked up in the state at release, not remembered from the press. For printable keys
// the unshifted symbol usually keeps both equal: 1 pressed with Shift and released without it
// gives 0x31 twice. Returns 0 without a keymap.
unsigned Keyboard::release(xcb_keycode_t code, std::uint16_t coreState) {
    m_down.reset(code);
    loadFor(coreState);
    return m_state ? virtualKey(code) : 0;
}

unsigned Keyboard::modifiers() const {
    if (!m_state)
        return 0;
    auto active = [&](const char* name) {
        // The call returns -1 for a modifier the keymap lacks, so the comparison must be "> 0",
        // not a plain truth test. Effective covers held, latched and locked modifiers alike.
        return m_xkb->xkb_state_mod_name_is_active(m_state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    unsigned bits = 0;
    if (active(XKB_MOD_NAME_SHIFT))
        bits |= ModShift;
    if (active(XKB_MOD_NAME_CTRL))
        bits |= ModControl;
    if (active(XKB_MOD_NAME_ALT))
        bits |= ModAlt;
    return bits;
}

}  // namespace display::x11
