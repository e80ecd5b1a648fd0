// The executable's default screen: the X server named by $DISPLAY.
#include "platform/display/open.h"

#include "platform/display/x11/x11_screen.h"

namespace display {

std::unique_ptr<Screen> openDefaultScreen(const std::string& name, std::string& error) {
    return x11::X11Screen::open(name, error);
}

}  // namespace display
