// Start-up notification (the freedesktop startup-notification protocol): a
// launcher passes an ID in DESKTOP_STARTUP_ID; the launched program names it
// on its first top-level in _NET_STARTUP_ID and, once that window is shown,
// broadcasts "remove" so that the launcher stops its busy feedback.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/x11/x11_connection.h"

namespace display::x11 {

struct StartupId {
    std::string id;
    std::uint32_t time = 0;  // the launch's X server time from "_TIME<n>", 0 when absent
};

// Reads DESKTOP_STARTUP_ID and removes it from the environment, so that
// programs this one starts do not claim the same launch.
std::optional<StartupId> takeStartupId();

// The time a startup ID carries at its end ("..._TIME1234"), 0 when none.
std::uint32_t startupTime(const std::string& id);

// The text of a "remove" message for `id`, its value quoted.
std::string startupRemoveMessage(const std::string& id);

// `message` with its terminating NUL, cut into the 20-byte pieces of the
// client messages that carry it, the last one padded with NULs.
std::vector<std::string> startupMessageChunks(const std::string& message);

// Broadcasts `message` to every client listening on the root window:
// _NET_STARTUP_INFO_BEGIN for the first piece, _NET_STARTUP_INFO for the rest.
void sendStartupMessage(const Connection& connection, xcb_window_t sender,
                        const std::string& message);

}  // namespace display::x11
