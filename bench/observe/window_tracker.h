// The observer's model of the screen: the top-level windows in stacking order,
// what of each is mapped and painted, and the damage rectangles the server
// reports for the root window split among the windows that show them. It is
// fed decoded events and knows nothing of X itself, so it can be tested alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/observe/region.h"

namespace observe {

using Clock = std::chrono::steady_clock;
using WindowId = uint32_t;

enum class StackPlace { Top, Bottom };

// Which damage counts as a window's paint. The server itself fills a window
// that has a background when it is mapped; only damage after the window's
// Expose is then the client's own. Without a way to see that Expose in time,
// any damage since the map counts.
enum class PaintRule { AfterExpose, AnyDamage };

// One top-level window as the server last described it.
struct TopLevel {
    WindowId id = 0;
    Rect rect;
    std::string name;
    bool mapped = false;
    Clock::time_point mappedAt{};
    bool exposed = false;  // since the last map
    // Its Expose may have gone before the observer selected it: any damage
    // after the map counts (see countAnyDamage).
    bool anyDamage = false;
    // Painted since the last map: the union of damage shown in the window, and
    // the moment that union first covered everything of the window on screen.
    Region painted;
    std::optional<Clock::time_point> paintedAt;
    Clock::time_point damagedAt{};  // the last damage shown in it
    // Damage since markDamage(), for checking what a repaint touched; kept
    // only for a marked window.
    bool marked = false;
    Region damageSinceMark;
};

class WindowTracker {
  public:
    WindowTracker(Rect screen, PaintRule rule) : m_screen(screen), m_rule(rule) {}

    void created(WindowId id, Rect rect);
    void destroyed(WindowId id);
    void mapped(WindowId id, Clock::time_point when);
    void unmapped(WindowId id);
    // An Expose with no more to follow (count 0).
    void exposed(WindowId id);
    // A move, resize or restack; above is the sibling now just below the
    // window, 0 for the bottom of the stack.
    void configured(WindowId id, Rect rect, WindowId above);
    void circulated(WindowId id, StackPlace place);
    // For a window the observer may have seen too late to be sure of its
    // Expose: any damage after its map counts as paint.
    void countAnyDamage(WindowId id);
    // A new rectangle, the stacking kept (a client moved inside its frame).
    void moved(WindowId id, Rect rect);
    // A window manager put the client into the frame, a window of the
    // root: the client takes the frame's place in the stacking, and the
    // frame's events from then on are the client's.
    void adopt(WindowId frame, WindowId client);
    void named(WindowId id, std::string name);
    void damaged(Rect rect, Clock::time_point when);
    // Starts collecting the window's damage afresh (see damageSinceMark).
    void markDamage(WindowId id);

    const TopLevel* find(WindowId id) const;
    // The newest window with this name mapped at or after since and fully
    // painted, or nullptr.
    const TopLevel* paintedSince(const std::string& name, Clock::time_point since) const;
    // What of the window is on screen and not covered by mapped windows above.
    Region visibleRegion(WindowId id) const;
    const Rect& screen() const { return m_screen; }
    // Window ids bottom to top.
    std::vector<WindowId> stack() const;

  private:
    // The stacking order with what walking it needs, kept apart from the
    // windows so that a walk over a thousand of them stays in cache.
    struct StackEntry {
        WindowId id;
        Rect rect;
        bool mapped;
    };

    TopLevel* lookup(WindowId id);
    std::vector<StackEntry>::iterator stackEntry(WindowId id);
    void updatePainted(TopLevel& window, Clock::time_point when);

    Rect m_screen;
    PaintRule m_rule;
    std::unordered_map<WindowId, TopLevel> m_windows;
    std::vector<StackEntry> m_stack;
    // Windows in the order they were mapped, so that looking for a recent
    // one does not walk them all; entries of windows gone are skipped.
    std::vector<WindowId> m_mapOrder;
};

}  // namespace observe
