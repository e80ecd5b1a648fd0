// Stacking and damage bookkeeping for the observer.
#include "bench/observe/window_tracker.h"

#include <algorithm>
#include <utility>

namespace observe {

TopLevel* WindowTracker::lookup(WindowId id) {
    auto it = std::find_if(m_stack.begin(), m_stack.end(),
                           [id](const TopLevel& window) { return window.id == id; });
    return it == m_stack.end() ? nullptr : &*it;
}

const TopLevel* WindowTracker::find(WindowId id) const {
    return const_cast<WindowTracker*>(this)->lookup(id);
}

void WindowTracker::created(WindowId id, Rect rect) {
    if (lookup(id) != nullptr) {
        return;
    }
    // A new window starts on top of its siblings.
    TopLevel window;
    window.id = id;
    window.rect = rect;
    m_stack.push_back(std::move(window));
}

void WindowTracker::destroyed(WindowId id) {
    std::erase_if(m_stack, [id](const TopLevel& window) { return window.id == id; });
}

void WindowTracker::mapped(WindowId id, Clock::time_point when) {
    if (TopLevel* window = lookup(id)) {
        window->mapped = true;
        window->mappedAt = when;
        window->painted = Region();
        window->paintedAt.reset();
    }
}

void WindowTracker::unmapped(WindowId id) {
    if (TopLevel* window = lookup(id)) {
        window->mapped = false;
        window->paintedAt.reset();
    }
}

void WindowTracker::configured(WindowId id, Rect rect, WindowId above) {
    auto it = std::find_if(m_stack.begin(), m_stack.end(),
                           [id](const TopLevel& window) { return window.id == id; });
    if (it == m_stack.end()) {
        return;
    }
    TopLevel window = std::move(*it);
    m_stack.erase(it);
    window.rect = rect;
    auto below = m_stack.begin();
    if (above != 0) {
        below = std::find_if(m_stack.begin(), m_stack.end(),
                             [above](const TopLevel& other) { return other.id == above; });
        below = below == m_stack.end() ? m_stack.end() : below + 1;
    }
    m_stack.insert(below, std::move(window));
}

void WindowTracker::circulated(WindowId id, StackPlace place) {
    auto it = std::find_if(m_stack.begin(), m_stack.end(),
                           [id](const TopLevel& window) { return window.id == id; });
    if (it == m_stack.end()) {
        return;
    }
    TopLevel window = std::move(*it);
    m_stack.erase(it);
    m_stack.insert(place == StackPlace::Top ? m_stack.end() : m_stack.begin(), std::move(window));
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
                           [id](const TopLevel& window) { return window.id == id; });
    if (it == m_stack.end() || !it->mapped) {
        return {};
    }
    Region visible(intersect(it->rect, m_screen));
    for (auto above = it + 1; above != m_stack.end() && !visible.empty(); ++above) {
        if (above->mapped) {
            visible.subtract(above->rect);
        }
    }
    return visible;
}

void WindowTracker::updatePainted(TopLevel& window, Clock::time_point when) {
    if (window.paintedAt) {
        return;
    }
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
        if (!it->mapped) {
            continue;
        }
        const Region part = remaining.intersected(it->rect);
        if (part.empty()) {
            continue;
        }
        for (const Rect& piece : part.rects()) {
            if (!it->paintedAt) {
                it->painted.add(piece);
            }
            if (it->marked) {
                it->damageSinceMark.add(piece);
            }
        }
        it->lastDamageAt = when;
        touched.push_back(it->id);
        remaining.subtract(it->rect);
    }
    for (WindowId id : touched) {
        updatePainted(*lookup(id), when);
    }
}

const TopLevel* WindowTracker::paintedSince(const std::string& name,
                                            Clock::time_point since) const {
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        // Cheap tests first: this runs on every turn of a wait over every window.
        if (it->mapped && it->paintedAt && it->mappedAt >= since && it->name == name) {
            return &*it;
        }
    }
    return nullptr;
}

const TopLevel* WindowTracker::mappedNamed(const std::string& name) const {
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        if (it->mapped && it->name == name) {
            return &*it;
        }
    }
    return nullptr;
}

}  // namespace observe
