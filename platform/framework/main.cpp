// The process entry point: the framework's entry sequence on the screen the
// command line or the environment names, with the windows published to
// assistive tools. The backend is whichever this executable links
// (display::openDefaultScreen): the choice is made here, at start-up, and
// nowhere in the layers below.
#include <memory>
#include <string>

#include "platform/display/open.h"
#include "platform/framework/entry.h"
#include "platform/user/accessibility.h"
#include "platform/user/window_system.h"

namespace {

std::unique_ptr<user::WindowSystem> openWindowSystem(const std::string& displayName,
                                                     std::string& error) {
    // The faces are looked up while the display opens and the windows are made.
    user::prepareFonts();
    std::unique_ptr<display::Screen> screen = display::openDefaultScreen(displayName, error);
    if (screen == nullptr) {
        return nullptr;
    }
    auto system = std::make_unique<user::WindowSystem>(std::move(screen));
    user::startAccessibility(*system);
    return system;
}

}  // namespace

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv, openWindowSystem);
}
