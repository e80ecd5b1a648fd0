// Window classes: what a registered class gives its windows, and the
// registry that finds a class by name or atom.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/screen.h"
#include "platform/user/types.h"

namespace user {

// A registered window class.
struct WindowClass {
    std::string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int windowExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

// The classes of one window system. A class unregistered is kept until the
// window system ends, so that its windows never lose theirs: windows point
// at their class, which costs them no count of their own.
struct WindowClasses {
    std::map<std::string, std::unique_ptr<const WindowClass>> byName;  // by lower-case name
    std::vector<std::unique_ptr<const WindowClass>> unregistered;
    ATOM nextAtom = 0xC000;
};

// The current window system's classes (one exists).
WindowClasses& windowClasses();

std::string lowerCase(const char* text);
// The class of that name (or atom, as MAKEINTATOM), or null.
const WindowClass* findWindowClass(const char* name);

// The screen's shape of a stock cursor; nothing for any other handle.
std::optional<display::Cursor> stockCursorShape(HCURSOR cursor);

}  // namespace user
