// The process entry point: the framework's entry sequence on the screen the
// environment names.
#include <memory>
#include <string>

#include "platform/framework/entry.h"
#include "platform/user/window_system.h"

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv, [](const std::string& displayName, std::string& error) {
        return user::openWindowSystem(displayName, error);
    });
}
