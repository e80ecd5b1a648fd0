// Stacking and damage bookkeeping for the observer.
#include "bench/observe/window_tracker.h"

#include <algorithm>
#include <utility>

namespace observe {

// Turns window events and damage rectangles into the moment a window was first fully painted. Each
// window is held in m_windows by id and has one entry in m_stack, bottom first, which repeats its
// rectangle and mapped flag, so a handler that changes one must change the other. damaged() deals
// a rectangle out down the stack, and updatePainted() compares what a window has gathered with
// visibleRegion() to set paintedAt, which paintedSince() looks for. Mapping starts the gathering
// afresh, so events have to arrive in the order they happened.
TopLevel* WindowTracker::lookup(WindowId id) {
    auto it = m_windows.find(id);
    return it == m_windows.end() ? nullptr : &it->second;
}

const TopLevel* WindowTracker::find(WindowId id) const {
    auto it = m_windows.find(id);
    return it == m_windows.end() ? nullptr : &it->second;
}

std::vector<WindowTracker::StackEntry>::iterator WindowTracker::stackEntry(WindowId id) {
    return std::find_if(m_stack.begin(), m_stack.end(),
                        [id](const StackEntry& entry) { return entry.id == id; });
}

std::vector<WindowId> WindowTracker::stack() const {
    std::vector<WindowId> ids;
    ids.reserve(m_stack.size());
    for (const StackEntry& entry : m_stack) {
        ids.push_back(entry.id);
    }
    return ids;
}

void WindowTracker::created(WindowId id, Rect rect) {
    // A repeated report of a known id is ignored, or the window would get a second stack entry.
    if (m_windows.contains(id)) {
        return;
    }
    // A new window starts on top of its siblings.
    TopLevel& window = m_windows[id];
    window.id = id;
    window.rect = rect;
    m_stack.push_back({id, rect, false});
}

void WindowTracker::destroyed(WindowId id) {
    // Only a window that was really removed has a stack entry; erasing end() for an unknown id
    // would be undefined.
    if (m_windows.erase(id) > 0) {
        m_stack.erase(stackEntry(id));
    }
}

void WindowTracker::mapped(WindowId id, Clock::time_point when) {
    if (TopLevel* window = lookup(id)) {
        window->mapped = true;
        // Each map is a new round of painting. Without these resets a window shown again would
        // count as painted from its earlier round.
        window->exposed = false;
        window->mappedAt = when;
        window->painted = Region();
        window->paintedAt.reset();
        stackEntry(id)->mapped = true;
        m_mapOrder.push_back(id);
    }
}

void WindowTracker::unmapped(WindowId id) {
    if (TopLevel* window = lookup(id)) {
        window->mapped = false;
        window->paintedAt.reset();
        stackEntry(id)->mapped = false;
    }
}

void WindowTracker::exposed(WindowId id) {
    TopLevel* window = lookup(id);
    // Later Exposes, such as when a covering window moves away, must not wipe the paint gathered
    // since the first one.
    if (window == nullptr || !window->mapped || window->exposed) {
        return;
    }
    // What was drawn before the first Expose was the server's background.
    window->exposed = true;
    window->painted = Region();
}

void WindowTracker::configured(WindowId id, Rect rect, WindowId above) {
    TopLevel* window = lookup(id);
    if (window == nullptr) {
        return;
    }
    window->rect = rect;
    auto it = stackEntry(id);
    // Copied because the erase below invalidates the iterator. The sibling is looked up after the
    // erase, when positions are final: with A, B, C bottom to top, placing A above C leaves B, C
    // and then inserts A at the end.
    StackEntry entry = *it;
    entry.rect = rect;
    m_stack.erase(it);
    auto below = m_stack.begin();
    if (above != 0) {
        below = stackEntry(above);
        // A sibling that is not in the stack puts the window on top.
        below = below == m_stack.end() ? m_stack.end() : below + 1;
    }
    m_stack.insert(below, entry);
}

void WindowTracker::circulated(WindowId id, StackPlace place) {
    auto it = stackEntry(id);
    if (it == m_stack.end()) {
        return;
    }
    const StackEntry entry = *it;
    m_stack.erase(it);
    m_stack.insert(place == StackPlace::Top ? m_stack.end() : m_stack.begin(), entry);
}

void WindowTracker::countAnyDamage(WindowId id) {
    // The damage may be in already: what was gathered since the map counts.
    if (TopLevel* window = lookup(id)) {
        window->anyDamage = true;
        if (window->mapped) {
            // The time of the last damage is passed, not the time of this call, so paintedAt tells
            // when the paint arrived.
            updatePainted(*window, window->damagedAt);
        }
    }
}

void WindowTracker::moved(WindowId id, Rect rect) {
    if (TopLevel* window = lookup(id)) {
        window->rect = rect;
        stackEntry(id)->rect = rect;
    }
}

void WindowTracker::adopt(WindowId frame, WindowId client) {
    TopLevel* holder = lookup(frame);
    TopLevel* adopted = lookup(client);
    if (holder == nullptr || adopted == nullptr) {
        return;
    }
    adopted->rect = holder->rect;
    adopted->mapped = holder->mapped;
    adopted->mappedAt = holder->mappedAt;
    // The client's entry goes before the frame's is looked up, since erasing shifts the entries
    // behind it. The frame's entry is then relabelled in place: frame, X, client becomes client,
    // X.
    m_stack.erase(stackEntry(client));
    StackEntry& place = *stackEntry(frame);
    place.id = client;
    place.rect = adopted->rect;
    if (holder->mapped) {
        m_mapOrder.push_back(client);
    }
    // Erased last, because holder points into this map.
    m_windows.erase(frame);
}

void WindowTracker::named(WindowId id, std::string name) {
    if (TopLevel* window = lookup(id)) {
        window->name = std::move(name);
    }
}

void WindowTracker::markDamage(WindowId id) {
    if (TopLevel* window = lookup(id)) {
        window->marked = true;
        window->damageSinceMark = Region();
    }
}

Region WindowTracker::visibleRegion(WindowId id) const {
    auto it = std::find_if(m_stack.begin(), m_stack.end(),
                           [id](const StackEntry& entry) { return entry.id == id; });
    if (it == m_stack.end() || !it->mapped) {
        return {};
    }
    // Starts from the on-screen part and cuts away each mapped window above. A 100x100 window at
    // (0, 0) under a 100x40 one at the same corner keeps the rectangle (0, 40) of 100x60.
    Region visible(intersect(it->rect, m_screen));
    for (auto above = it + 1; above != m_stack.end() && !visible.empty(); ++above) {
        if (above->mapped) {
            visible.subtract(above->rect);
        }
    }
    return visible;
}

void WindowTracker::updatePainted(TopLevel& window, Clock::time_point when) {
    // Once set, paintedAt stays until the next map or unmap, so it holds the first full coverage
    // and not the latest repaint.
    if (window.paintedAt ||
        (m_rule == PaintRule::AfterExpose && !window.exposed && !window.anyDamage)) {
        return;
    }
    // Taken from the stacking as it is now, so pixels hidden by a window above are not waited for.
    Region missing = visibleRegion(window.id);
    for (const Rect& done : window.painted.rects()) {
        missing.subtract(done);
        if (missing.empty()) {
            break;
        }
    }
    if (missing.empty()) {
        window.paintedAt = when;
    }
}

void WindowTracker::damaged(Rect rect, Clock::time_point when) {
    // Hand each part of the rectangle to the topmost mapped window showing it.
    Region remaining(intersect(rect, m_screen));
    std::vector<WindowId> touched;
    for (auto it = m_stack.rbegin(); it != m_stack.rend() && !remaining.empty(); ++it) {
        if (!it->mapped || intersect(rect, it->rect).empty()) {
            continue;
        }
        const Region part = remaining.intersected(it->rect);
        if (part.empty()) {
            continue;
        }
        // Gathered before the Expose too, for a window that may turn out to
        // count any damage; the first Expose starts it afresh.
        TopLevel& window = *lookup(it->id);
        window.damagedAt = when;
        for (const Rect& piece : part.rects()) {
            // The painted area stops growing once the window is complete, while a marked window
            // goes on collecting its damage.
            if (!window.paintedAt) {
                window.painted.add(piece);
            }
            if (window.marked) {
                window.damageSinceMark.add(piece);
            }
        }
        touched.push_back(it->id);
        // The whole window is cut out, so windows below receive only what shows past it. Whatever
        // remains after the bottom window belongs to none and is dropped.
        remaining.subtract(it->rect);
    }
    for (WindowId id : touched) {
        updatePainted(*lookup(id), when);
    }
}

// The result points into m_windows: it survives the insertion of other windows, but not the
// erasing of this one by destroyed() or adopt().
const TopLevel* WindowTracker::paintedSince(const std::string& name,
                                            Clock::time_point since) const {
    // Newest map first; stop at the first map older than since.
    for (auto it = m_mapOrder.rbegin(); it != m_mapOrder.rend(); ++it) {
        const TopLevel* window = find(*it);
        if (window == nullptr || !window->mapped) {
            continue;
        }
        if (window->mappedAt < since) {
            break;
        }
        if (window->paintedAt && window->name == name) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace observe
