// Start-up notification messages and the startup ID of the environment.
#include "platform/display/x11/x11_startup.h"

#include <cstdlib>
#include <cstring>

namespace display::x11 {

namespace {

// Takes a launch ID out of the environment, reads the time at its end, and broadcasts text to
// other clients in fixed-size pieces. Nothing is kept between calls: the removal text built for an
// ID is returned, and it is up to the caller to pass it on for sending. The pieces must go out in
// order, because the text is spread across them.
constexpr std::size_t chunkSize = 20;

}  // namespace

std::optional<StartupId> takeStartupId() {
    const char* value = std::getenv("DESKTOP_STARTUP_ID");
    if (!value)
        return std::nullopt;
    // Copied before unsetenv, which may invalidate the pointer that getenv returned.
    std::string id = value;
    unsetenv("DESKTOP_STARTUP_ID");
    if (id.empty())
        return std::nullopt;
    return StartupId{id, startupTime(id)};
}

std::uint32_t startupTime(const std::string& id) {
    std::size_t at = id.rfind("_TIME");
    if (at == std::string::npos)
        return 0;
    std::string digits = id.substr(at + 5);
    // Ten digits are enough for 4294967295, the largest 32-bit value, and keep strtoull far from
    // overflow; "_TIME9999999999" passes here and is turned into 0 by the range check below.
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    unsigned long long time = std::strtoull(digits.c_str(), nullptr, 10);
    return time > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(time);
}

std::string startupRemoveMessage(const std::string& id) {
    std::string quoted = "\"";
    for (char c : id) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return "remove: ID=" + quoted;
}

std::vector<std::string> startupMessageChunks(const std::string& message) {
    std::string bytes = message;
    // The NUL counts towards the length: 19 characters fill one piece exactly, while 20 need a
    // second piece holding only NULs.
    bytes += '\0';
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
        std::string chunk = bytes.substr(at, chunkSize);
        chunk.resize(chunkSize, '\0');
        chunks.push_back(chunk);
    }
    return chunks;
}

void sendStartupMessage(const Connection& connection, xcb_window_t sender,
                        const std::string& message) {
    const Atoms& atoms = connection.atoms();
    bool first = true;
    for (const std::string& chunk : startupMessageChunks(message)) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        event.type = first ? atoms._NET_STARTUP_INFO_BEGIN : atoms._NET_STARTUP_INFO;
        std::memcpy(event.data.data8, chunk.data(), chunkSize);
        // Listeners select PropertyChange on the root window.
        xcb_send_event(connection.get(), 0, connection.root(), XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
        first = false;
    }
}

}  // namespace display::x11
