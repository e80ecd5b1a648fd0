// The accessibility tree read from the window system through its classic
// API, so that it describes exactly what the window system holds.
#include "platform/user/accessibility/objects.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>

#include "platform/user/window.h"
#include "platform/user/window_system.h"
#include "platform/user/window_tree.h"

namespace user::accessibility {

namespace {

// Turns window handles into described objects and back by querying the window system on every
// call, so no result is cached and none can go stale here. pathOf and objectOfPath convert between
// handles and bus paths; childrenOf and parentOf give the tree, and indexInParent is built on
// both. Roles decide part of the states, and class and style bits decide the roles. Rectangles are
// scaled to device pixels first and only then moved to the origin the caller asked for. Text
// leaves through validUtf8.
constexpr std::string_view buttonClass = "button";
constexpr std::string_view staticClass = "static";
constexpr std::string_view dialogClass = "#32770";
constexpr std::string_view menuClass = "#32768";

DWORD styleOf(HWND window) {
    return static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE));
}

bool isTopLevel(HWND window) {
    return (styleOf(window) & WS_CHILD) == 0;
}

// Class names compare as the window system compares them: ignoring case.
bool hasClass(HWND window, std::string_view name) {
    char buffer[64];
    // A longer class name is cut to fit the buffer, which does no harm: it still exceeds the
    // length of the names compared here. A failed call gives 0 and matches none of them.
    const int length = GetClassName(window, buffer, sizeof buffer);
    return static_cast<std::size_t>(length) == name.size() &&
           std::equal(name.begin(), name.end(), buffer, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::string textOf(HWND window) {
    const int length = GetWindowTextLength(window);
    if (length <= 0)
        return {};
    // The extra byte is for the terminator GetWindowText writes; the resize below drops it, along
    // with whatever was not filled if the text became shorter between the two calls.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = GetWindowText(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::clamp(copied, 0, length)));
    return text;
}

// The window and every ancestor up to its top-level window are enabled.
bool reallyEnabled(HWND window) {
    // The walk ends at the top-level window because GetParent of an owned one gives its owner,
    // whose disabled state (usual while a modal dialog is up) must not count against the dialog's
    // controls.
    for (HWND w = window; w; w = isTopLevel(w) ? nullptr : GetParent(w)) {
        if (!IsWindowEnabled(w))
            return false;
    }
    return true;
}

HWND topLevelOf(HWND window) {
    HWND top = GetAncestor(window, GA_ROOT);
    return top ? top : window;
}

int scale() {
    WindowSystem* system = WindowSystem::current();
    return system ? system->screen().scale() : 1;
}

gfx::Rect screenRectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    // Window coordinates are multiplied before any origin is subtracted: at scale 2 a left edge of
    // 10 becomes 20.
    const int s = scale();
    return {r.left * s, r.top * s, r.right * s, r.bottom * s};
}

// Where coordinates of `type` have their origin, in screen device pixels.
gfx::Point originFor(HWND window, CoordType type) {
    switch (type) {
        case CoordType::Window:
            return screenRectOf(topLevelOf(window)).origin();
        case CoordType::Parent:
            // A top-level window's parent is the application, which has no rectangle, so its
            // coordinates start at the screen's origin; GetParent could give the owner instead.
            return isTopLevel(window) ? gfx::Point{} : screenRectOf(GetParent(window)).origin();
        case CoordType::Screen:
            break;
    }
    return {};
}

BOOL collectVisible(HWND window, LPARAM list) {
    if (IsWindowVisible(window))
        reinterpret_cast<std::vector<Object>*>(list)->push_back(window);
    return TRUE;
}

// A push button's style says whether it is the default one.
bool isDefaultButton(HWND window) {
    return (styleOf(window) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

// The number of bytes of the UTF-8 sequence at the start of `text`, or 0
// when it does not start with a valid one (overlong forms, surrogates and
// values above U+10FFFF are invalid).
std::size_t sequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The text must not be empty, as the lead byte is read without a check.
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length;
    char32_t value;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, so they are refused here and the
    // smallest-value test below can skip length 2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: E2 82 AC starts as 2, becomes 130, then 8364, which
        // is U+20AC.
        value = (value << 6) | (byte(i) & 0x3F);
    }
    const char32_t smallest = length == 3 ? 0x800 : 0x10000;
    if (length > 2 && value < smallest)
        return 0;
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    return length;
}

}  // namespace

std::optional<CoordType> coordTypeOf(std::uint32_t value) {
    // The single upper bound is enough only while the enumerators run from 0 to Parent without a
    // gap.
    if (value > static_cast<std::uint32_t>(CoordType::Parent))
        return std::nullopt;
    return static_cast<CoordType>(value);
}

std::string pathOf(Object object) {
    if (!object)
        return std::string(rootPath);
    // The handle is written in decimal, so 0x1002A gives the prefix followed by "/65578".
    return std::string(objectPathPrefix) + '/' +
           std::to_string(reinterpret_cast<std::uintptr_t>(object));
}

std::optional<Object> objectOfPath(std::string_view path) {
    // The application is a present optional holding null. Callers must keep that apart from an
    // empty optional, which means the path names nothing.
    if (path == rootPath)
        return Object{};
    if (!path.starts_with(objectPathPrefix))
        return std::nullopt;
    path.remove_prefix(objectPathPrefix.size());
    if (path.size() < 2 || path.front() != '/')
        return std::nullopt;
    // With a leading zero refused, a window has exactly one path. Ten digits fit the largest
    // 32-bit value, 4294967295, and cannot overflow the 64-bit variable; the comparison below
    // catches the rest, such as 9999999999.
    path.remove_prefix(1);
    // Digits only, without a leading zero, and within a handle's 32 bits.
    if (path.size() > 10 || path.front() == '0')
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(path.data(), path.data() + path.size(), value);
    if (error != std::errc{} || end != path.data() + path.size() || value > 0xFFFFFFFFu)
        return std::nullopt;
    HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
    if (!IsWindow(window) || window == GetDesktopWindow())
        return std::nullopt;
    return window;
}

std::vector<Object> childrenOf(Object object) {
    std::vector<Object> children;
    if (!object) {
        EnumWindows(collectVisible, reinterpret_cast<LPARAM>(&children));
        // By handle: an order that holds while the windows live, whatever
        // their stacking does.
        std::sort(children.begin(), children.end(), [](HWND a, HWND b) {
            return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
        });
        return children;
    }
    // Hidden child windows are listed too, unlike hidden top-level windows, which collectVisible
    // leaves out.
    for (HWND child = GetWindow(object, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

Object parentOf(Object window) {
    if (!window || isTopLevel(window))
        return nullptr;
    return GetParent(window);
}

int indexInParent(Object object) {
    if (!object)
        return -1;
    // The whole sibling list is built for each query, so the index agrees with childrenOf at this
    // moment but may shift as windows come and go.
    const std::vector<Object> siblings = childrenOf(parentOf(object));
    const auto at = std::find(siblings.begin(), siblings.end(), object);
    return at == siblings.end() ? -1 : static_cast<int>(at - siblings.begin());
}

Role roleOf(Object object) {
    if (!object)
        return Role::Application;
    if (isTopLevel(object)) {
        if (hasClass(object, dialogClass))
            return Role::Dialog;
        if (hasClass(object, menuClass))
            return Role::PopupMenu;
        // WS_CAPTION is made of two bits, one of them also used for plain borders, so both must be
        // present to call the window a frame.
        return (styleOf(object) & WS_CAPTION) == WS_CAPTION ? Role::Frame : Role::Window;
    }
    if (hasClass(object, staticClass))
        return Role::Label;
    if (!hasClass(object, buttonClass))
        return Role::Panel;
    switch (styleOf(object) & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
            return Role::CheckBox;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return Role::RadioButton;
        // A group box is of the button class but cannot be clicked; clicks() makes the same
        // exception and the two must agree.
        case BS_GROUPBOX:
            return Role::Panel;
        default:
            return Role::PushButton;
    }
}

std::string_view roleName(Role role) {
    switch (role) {
        case Role::CheckBox:
            return "check box";
        case Role::Dialog:
            return "dialog";
        case Role::Frame:
            return "frame";
        case Role::Label:
            return "label";
        case Role::Panel:
            return "panel";
        case Role::PopupMenu:
            return "popup menu";
        case Role::PushButton:
            return "push button";
        case Role::RadioButton:
            return "radio button";
        case Role::Window:
            return "window";
        case Role::Application:
            return "application";
    }
    return "unknown";
}

std::string nameOf(Object object) {
    if (!object)
        return validUtf8(program_invocation_short_name);
    const std::string text = textOf(object);
    if (isTopLevel(object))
        return validUtf8(text);
    // With SS_NOPREFIX a label draws '&' as it is, so nothing is stripped. Titles of top-level
    // windows have returned above for the same reason.
    const bool literal = hasClass(object, staticClass) && (styleOf(object) & SS_NOPREFIX);
    return validUtf8(literal ? text : withoutMnemonics(text));
}

StateSet statesOf(Object object) {
    StateSet states;
    if (!object)
        return states;
    const Role role = roleOf(object);
    const bool topLevel = isTopLevel(object);
    const bool iconic = topLevel && IsIconic(object);
    if (reallyEnabled(object)) {
        states.add(State::Enabled);
        states.add(State::Sensitive);
    }
    // Visible is the window's own style bit, while Showing also needs visible ancestors and a
    // top-level window that is not minimized. A button in a hidden dialog is therefore Visible but
    // not Showing.
    if (styleOf(object) & WS_VISIBLE)
        states.add(State::Visible);
    if (IsWindowVisible(object) && !IsIconic(topLevelOf(object)))
        states.add(State::Showing);
    if (topLevel || clicks(object))
        states.add(State::Focusable);
    if (GetFocus() == object)
        states.add(State::Focused);
    if (topLevel) {
        if (GetActiveWindow() == object)
            states.add(State::Active);
        if (isWindowModal(object))
            states.add(State::Modal);
        if (iconic)
            states.add(State::Iconified);
        if (styleOf(object) & WS_THICKFRAME)
            states.add(State::Resizable);
    }
    if (role == Role::PushButton && isDefaultButton(object))
        states.add(State::IsDefault);
    return states;
}

HWND subwindowOf(HWND window) {
    if (!window || !isTopLevel(window))
        return nullptr;
    return GetWindow(window, GW_OWNER);
}

bool clicks(Object object) {
    if (!object || isTopLevel(object) || !hasClass(object, buttonClass))
        return false;
    return (styleOf(object) & BS_TYPEMASK) != BS_GROUPBOX;
}

gfx::Rect extentsOf(HWND window, CoordType type) {
    // A window at (120, 80) whose parent starts at (100, 50) has the extents origin (20, 30) for
    // Parent, and (120, 80) for Screen.
    const gfx::Point origin = originFor(window, type);
    return screenRectOf(window).translated(-origin.x, -origin.y);
}

gfx::Point toScreen(HWND window, gfx::Point point, CoordType type) {
    // A client may give any 32-bit point: what lies past the int range is
    // outside every window anyway.
    const gfx::Point origin = originFor(window, type);
    const auto add = [](int a, int b) {
        // The sum is formed in 64 bits because overflow of int is undefined; INT_MAX plus an
        // origin of 100 comes out as INT_MAX.
        const std::int64_t sum = std::int64_t{a} + b;
        return static_cast<int>(std::clamp<std::int64_t>(sum, INT_MIN, INT_MAX));
    };
    return {add(point.x, origin.x), add(point.y, origin.y)};
}

HWND childAt(HWND window, gfx::Point screenPoint) {
    // Only direct children are tried, and the first hit wins because the list runs from the
    // topmost down.
    for (HWND child : childrenOf(window)) {
        if (IsWindowVisible(child) && screenRectOf(child).contains(screenPoint))
            return child;
    }
    return nullptr;
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = sequenceLength(text);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a valid character right after a broken one survives. A
            // sequence cut short after E2 82 yields two replacement characters.
            text.remove_prefix(1);
            continue;
        }
        out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

std::string withoutMnemonics(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        // Both characters of a pair are consumed, so "&Save && E&xit" gives "Save & Exit"; a lone
        // '&' at the end is dropped.
        if (i + 1 < text.size() && text[i + 1] == '&') {
            out += '&';
            ++i;
        }
    }
    return out;
}

}  // namespace user::accessibility
