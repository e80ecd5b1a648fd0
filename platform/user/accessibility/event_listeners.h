// The events assistive tools have asked the registry for, as it announces
// them: the bridge sends an event only when a listener covers it.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace user::accessibility {

class EventListeners {
  public:
    // `event` as tools write it: "class:type:detail", the later parts
    // optional ("window:", "object:state-changed", "focus:").
    void add(std::string_view bus, std::string_view event);
    void remove(std::string_view bus, std::string_view event);
    void clear() { m_listeners.clear(); }
    bool empty() const { return m_listeners.empty(); }
    // Whether a listener covers `event`, e.g. "object:state-changed:focused":
    // each part a listener names matches, ignoring case, '-' and '_' (tools
    // write "state-changed" and "StateChanged" alike).
    bool wants(std::string_view event) const;

  private:
    using Parts = std::array<std::string, 3>;
    static Parts partsOf(std::string_view event);
    struct Listener {
        std::string bus;
        Parts parts;
    };
    std::vector<Listener> m_listeners;
};

}  // namespace user::accessibility
