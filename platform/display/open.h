// Opening the default screen of the running system. Defined by the backend the
// executable links, so nothing that calls it knows which backend that is.
#pragma once

#include <memory>
#include <string>

#include "platform/display/screen.h"

namespace display {

// Opens the screen named `name` (empty: the environment's default). On failure
// returns null and sets `error` to a one-line reason naming the display.
std::unique_ptr<Screen> openDefaultScreen(const std::string& name, std::string& error);

}  // namespace display
