// What assistive tools see of the window system: the application, its
// visible top-level windows and their child windows, each described from the
// window system's own state at the moment it is asked. Nothing is kept per
// window: an object is its window handle, and its path names the handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/geometry.h"
#include "platform/user/types.h"

namespace user::accessibility {

// The roles used, with the values of the AT-SPI role enumeration.
enum class Role : std::uint32_t {
    CheckBox = 7,
    Dialog = 16,
    Frame = 23,
    Label = 29,
    Panel = 39,
    PopupMenu = 41,
    PushButton = 43,
    RadioButton = 44,
    Window = 69,
    Application = 75,
};

// The states used, with the values of the AT-SPI state enumeration.
enum class State : unsigned {
    Active = 1,
    Enabled = 8,
    Focusable = 11,
    Focused = 12,
    Iconified = 15,
    Modal = 16,
    Resizable = 21,
    Sensitive = 24,
    Showing = 25,
    Visible = 30,
    IsDefault = 39,
};

class StateSet {
  public:
    void add(State state) { m_bits |= std::uint64_t{1} << static_cast<unsigned>(state); }
    bool has(State state) const {
        return (m_bits >> static_cast<unsigned>(state)) & std::uint64_t{1};
    }
    // The two 32-bit words AT-SPI sends a state set as.
    std::uint32_t word(int index) const {
        return static_cast<std::uint32_t>(m_bits >> (32 * index));
    }
    friend bool operator==(const StateSet&, const StateSet&) = default;

  private:
    std::uint64_t m_bits = 0;
};

// What coordinates are relative to, as AT-SPI numbers them.
enum class CoordType : std::uint32_t { Screen = 0, Window = 1, Parent = 2 };
std::optional<CoordType> coordTypeOf(std::uint32_t value);

// An object of the tree is a window handle; null stands for the application.
using Object = HWND;

inline constexpr std::string_view rootPath = "/org/a11y/atspi/accessible/root";
inline constexpr std::string_view nullPath = "/org/a11y/atspi/null";
inline constexpr std::string_view objectPathPrefix = "/org/a11y/atspi/accessible";

std::string pathOf(Object object);
// The object a path names; nothing when it names none (malformed, or a
// window that no longer exists).
std::optional<Object> objectOfPath(std::string_view path);

// The application's children are its visible top-level windows; a window's
// are its child windows, topmost first (the classic tab order).
std::vector<Object> childrenOf(Object object);
// The application for top-level windows.
Object parentOf(Object window);
// -1 when the object is not among its parent's children (a hidden top-level
// window, or the application itself).
int indexInParent(Object object);

Role roleOf(Object object);
std::string_view roleName(Role role);
std::string nameOf(Object object);
StateSet statesOf(Object object);
// The window a top-level window is a subwindow of (its owner), or null.
HWND subwindowOf(HWND window);
// Whether the object has the "click" action (the button controls).
bool clicks(Object object);

// The window's outer rectangle in device pixels (as the display shows it, at
// its scale), relative to what `type` says.
gfx::Rect extentsOf(HWND window, CoordType type);
// `point` given relative to what `type` says, in screen device pixels.
gfx::Point toScreen(HWND window, gfx::Point point, CoordType type);
// The visible child of `window` at a screen point in device pixels, topmost
// first; null when none is there.
HWND childAt(HWND window, gfx::Point screenPoint);

// Text as D-Bus strings must be: valid UTF-8, each invalid byte replaced by
// U+FFFD.
std::string validUtf8(std::string_view text);
// A control's label as read: "&&" is '&', a lone '&' marks the next letter.
std::string withoutMnemonics(std::string_view text);

}  // namespace user::accessibility
