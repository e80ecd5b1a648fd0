// Opening the window system on the running system's default screen. Kept in
// its own object file: only the executable links a backend that defines
// display::openDefaultScreen, and tests never pull this file in.
#include "platform/display/open.h"
#include "platform/user/accessibility.h"
#include "platform/user/window_system.h"

namespace user {

std::unique_ptr<WindowSystem> openWindowSystem(const std::string& displayName, std::string& error) {
    std::unique_ptr<display::Screen> screen = display::openDefaultScreen(displayName, error);
    if (!screen)
        return nullptr;
    auto system = std::make_unique<WindowSystem>(std::move(screen));
    startAccessibility(*system);
    return system;
}

}  // namespace user
