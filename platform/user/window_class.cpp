// Window classes: registration, look-up by name or atom, and the stock
// cursor and icon a class may name.
#include "platform/user/window_class.h"

#include <algorithm>
#include <cctype>

#include "platform/user/window.h"
#include "platform/user/window_system.h"
#include "platform/user/window_table.h"

namespace user {

// Class names match in any letter case because each class is stored under its lower-cased name and
// a name is lower-cased before a look-up, while the class keeps the spelling it was registered
// with. Registration copies the caller's structure into an object that the window system's
// registry owns, and look-ups hand out plain pointers to it. Unregistering moves the object to a
// second list instead of freeing it, so those pointers hold until the window system ends. Stock
// cursors and the stock icon need no table, as their handles are the identifiers themselves.
std::string lowerCase(const char* text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

const WindowClass* findWindowClass(const char* name) {
    if (!WindowSystem::current() || !name)
        return nullptr;
    const WindowClasses& classes = windowClasses();
    // An atom comes as a small number in the pointer itself, so it must be told apart before the
    // name is read as text. The map has no key for atoms, hence the walk.
    if (IS_INTRESOURCE(name)) {
        const auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(name));
        for (const auto& [key, cls] : classes.byName) {
            if (cls->atom == atom)
                return cls.get();
        }
        return nullptr;
    }
    const auto it = classes.byName.find(lowerCase(name));
    return it == classes.byName.end() ? nullptr : it->second.get();
}

std::optional<display::Cursor> stockCursorShape(HCURSOR cursor) {
    // The handle is compared as a pointer value and never read through.
    const char* id = reinterpret_cast<const char*>(cursor);
    if (id == IDC_ARROW)
        return display::Cursor::Arrow;
    if (id == IDC_SIZEWE)
        return display::Cursor::SizeWestEast;
    if (id == IDC_SIZENS)
        return display::Cursor::SizeNorthSouth;
    if (id == IDC_SIZENWSE)
        return display::Cursor::SizeNorthWestSouthEast;
    if (id == IDC_SIZENESW)
        return display::Cursor::SizeNorthEastSouthWest;
    return std::nullopt;
}

}  // namespace user

ATOM RegisterClass(const WNDCLASS* wc) {
    if (!user::WindowSystem::current() || !wc || !wc->lpszClassName ||
        IS_INTRESOURCE(wc->lpszClassName) || !wc->lpfnWndProc || wc->cbWndExtra < 0)
        return 0;
    user::WindowClasses& classes = user::windowClasses();
    const std::string key = user::lowerCase(wc->lpszClassName);
    if (classes.byName.count(key))
        return 0;
    auto cls = std::make_unique<user::WindowClass>();
    cls->name = wc->lpszClassName;
    // The first class gets 0xC000, the next 0xC001; unregistering does not give a number back.
    cls->atom = classes.nextAtom++;
    cls->style = wc->style;
    cls->proc = wc->lpfnWndProc;
    cls->windowExtra = wc->cbWndExtra;
    cls->instance = wc->hInstance;
    cls->icon = wc->hIcon;
    cls->cursor = wc->hCursor;
    cls->background = wc->hbrBackground;
    // Read now, because the move below leaves cls empty.
    const ATOM atom = cls->atom;
    classes.byName.emplace(key, std::move(cls));
    return atom;
}

BOOL UnregisterClass(const char* className, HINSTANCE) {
    const user::WindowClass* cls = user::findWindowClass(className);
    if (!cls)
        return FALSE;
    user::WindowClasses& classes = user::windowClasses();
    // The caller may have passed an atom, so the key is made from the class's own name.
    const auto it = classes.byName.find(user::lowerCase(cls->name.c_str()));
    // The class must leave the map entry before the erase, which would otherwise destroy it under
    // the windows that point at it.
    classes.unregistered.push_back(std::move(it->second));
    classes.byName.erase(it);
    return TRUE;
}

BOOL GetClassInfo(HINSTANCE, const char* className, WNDCLASS* out) {
    // The name put in the result points into the class's own string and is no copy.
    const auto cls = user::findWindowClass(className);
    if (!cls || !out)
        return FALSE;
    *out =
        WNDCLASS{cls->style,  cls->proc,       0,       cls->windowExtra, cls->instance, cls->icon,
                 cls->cursor, cls->background, nullptr, cls->name.c_str()};
    return TRUE;
}

int GetClassName(HWND hwnd, char* buffer, int size) {
    const user::Window* w = user::findWindow(hwnd);
    if (!w || !buffer || size <= 0)
        return 0;
    const std::string& name = w->windowClass->name;
    // One byte is kept for the terminator: "Button" with a size of 4 gives "But" and returns 3.
    const int n = std::min<int>(static_cast<int>(name.size()), size - 1);
    std::copy_n(name.data(), n, buffer);
    buffer[n] = '\0';
    return n;
}

// Only stock cursors and the stock icon exist; an instance has no cursor or
// icon resources of its own. A stock cursor's handle is its identifier.
HCURSOR LoadCursor(HINSTANCE instance, const char* name) {
    if (instance || !user::stockCursorShape(reinterpret_cast<HCURSOR>(const_cast<char*>(name))))
        return nullptr;
    return reinterpret_cast<HCURSOR>(const_cast<char*>(name));
}

HICON LoadIcon(HINSTANCE instance, const char* name) {
    if (instance || name != IDI_APPLICATION)
        return nullptr;
    return reinterpret_cast<HICON>(reinterpret_cast<UINT_PTR>(IDI_APPLICATION));
}
