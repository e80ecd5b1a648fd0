// Matching events against the listeners the registry announced.
#include "platform/user/accessibility/event_listeners.h"

#include <algorithm>
#include <cctype>

namespace user::accessibility {

// Splits an event name at its colons into three parts, lower-cased and without '-' or '_', and
// compares names part by part, where a part the listener left empty matches anything. add, remove
// and wants all go through partsOf, so "object:state-changed" covers "Object:StateChanged:focused"
// whichever spelling was registered.
EventListeners::Parts EventListeners::partsOf(std::string_view event) {
    Parts parts;
    std::size_t part = 0;
    for (const char c : event) {
        if (c == ':') {
            // A third colon ends the parse: "a:b:c:d" gives a, b and c.
            if (++part == parts.size())
                break;
            continue;
        }
        if (c == '-' || c == '_')
            continue;
        parts[part] += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return parts;
}

void EventListeners::add(std::string_view bus, std::string_view event) {
    Listener listener{std::string(bus), partsOf(event)};
    // A listener that names no class of events covers none.
    if (!listener.parts[0].empty())
        m_listeners.push_back(std::move(listener));
}

void EventListeners::remove(std::string_view bus, std::string_view event) {
    const Parts parts = partsOf(event);
    const auto at = std::find_if(m_listeners.begin(), m_listeners.end(), [&](const Listener& l) {
        return l.bus == bus && l.parts == parts;
    });
    // One entry goes per call, so a name added twice stays wanted until it is removed twice.
    if (at != m_listeners.end())
        m_listeners.erase(at);
}

bool EventListeners::wants(std::string_view event) const {
    if (m_listeners.empty())
        return false;
    const Parts parts = partsOf(event);
    return std::any_of(m_listeners.begin(), m_listeners.end(), [&](const Listener& l) {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (!l.parts[i].empty() && l.parts[i] != parts[i])
                return false;
        }
        return true;
    });
}

}  // namespace user::accessibility
