// A seeded generator of user input over the whole screen: clicks and drags
// anywhere, on controls, captions, borders and caption boxes, key presses,
// and what a window manager does from outside. Each planned action becomes a
// queue of single events, handed out one at a time so that the session can
// check its invariants after every one.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/display/headless/headless_screen.h"
#include "platform/gfx/geometry.h"

namespace reliability {

class RandomUser {
  public:
    explicit RandomUser(std::uint64_t seed);

    // Queues the next event on `screen`, planning a new action when the last
    // one is used up. Returns a short description of the event.
    std::string injectNext(display::HeadlessScreen& screen);

  private:
    using Event = std::function<void(display::HeadlessScreen&)>;

    std::uint64_t next();
    int below(int bound);                    // 0 .. bound-1
    int between(int low, int high);          // low .. high
    gfx::Point pointIn(const gfx::Rect& r);  // within r

    void plan();
    void planClick(gfx::Point at);
    void planDrag(gfx::Point from, gfx::Point to);
    void planKey(unsigned virtualKey, char32_t character, unsigned modifiers);
    void planAltF4();

    std::uint64_t m_state;
    std::deque<std::pair<std::string, Event>> m_events;
};

}  // namespace reliability
