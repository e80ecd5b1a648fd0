// The in-memory screen: it keeps each window's last presented pixels (as a
// display server would), composes them in stacking order on demand, and
// hands out injected input in order.
#include "platform/display/headless/headless_screen.h"

#include <poll.h>

#include <algorithm>
#include <iterator>

#include "platform/gfx/png.h"

namespace display {
namespace {

// What a window shows before anything was presented to it.
constexpr gfx::Color unpaintedColor = 0xFFFFFF;

// Allocations kept from destroyed windows: one covers a program that shows
// its windows one at a time, a few more a stack of dialogs.
constexpr std::size_t maxSpare = 4;

// Left shares the fallthrough return with any value outside the enumerators, so a caller always
// gets exactly one held-button bit.
unsigned buttonBit(MouseButton button) {
    switch (button) {
        case MouseButton::Right:
            return ModButtonRight;
        case MouseButton::Middle:
            return ModButtonMiddle;
        case MouseButton::Left:
            break;
    }
    return ModButtonLeft;
}

Event eventOf(EventType type) {
    Event e;
    e.type = type;
    return e;
}

}  // namespace

// A scale below 1 becomes 1, as every size and offset is multiplied by it. The one primary monitor
// made here keeps m_monitors non-empty, which setWorkArea() needs.
HeadlessScreen::HeadlessScreen(gfx::Size size, int scale)
    : m_size(size), m_scale(std::max(1, scale)) {
    const gfx::Rect all{0, 0, size.width, size.height};
    m_monitors.push_back(Monitor{all, all, true});
}

std::vector<Monitor> HeadlessScreen::monitors() {
    return m_monitors;
}

// The first call for an id creates its record; setEnabled(), present() and destroy() ignore ids
// that have none.
void HeadlessScreen::update(WindowId window, const WindowState& state) {
    Native& native = m_windows[window];
    const gfx::Size size{state.rect.width() * m_scale, state.rect.height() * m_scale};
    // Pixels exist for windows that are on the screen; a window that was never
    // shown costs none (dialogs are created hidden, many are never shown).
    if (state.visible && native.pixels.size() != size) {
        // Only a change of size gets here, so a plain move keeps the pixels. At scale 2 a 200 x
        // 100 window needs 400 x 200 of them; the old ones are copied to the top left corner, and
        // a part gained by growing stays in the unpainted colour.
        gfx::Surface resized = unpaintedPixels(size);
        resized.blit(native.pixels, native.pixels.bounds(), {0, 0});
        native.pixels = std::move(resized);
    }
    native.state = state;
}

void HeadlessScreen::setEnabled(WindowId window, bool enabled) {
    if (const auto it = m_windows.find(window); it != m_windows.end())
        it->second.state.enabled = enabled;
}

gfx::Surface HeadlessScreen::unpaintedPixels(gfx::Size size) {
    gfx::Surface pixels;
    if (!m_spare.empty()) {
        pixels = std::move(m_spare.back());
        m_spare.pop_back();
    }
    pixels.reset(size.width, size.height);
    // A reused allocation may still hold what a destroyed window showed.
    pixels.fill(unpaintedColor);
    return pixels;
}

void HeadlessScreen::destroy(WindowId window) {
    if (const auto it = m_windows.find(window); it != m_windows.end()) {
        // A window that never became visible has no pixels worth keeping.
        if (it->second.pixels.width() > 0 && m_spare.size() < maxSpare)
            m_spare.push_back(std::move(it->second.pixels));
        m_windows.erase(it);
    }
    // From the top end, where windows mostly go.
    if (const auto it = std::find(m_stacking.rbegin(), m_stacking.rend(), window);
        it != m_stacking.rend())
        m_stacking.erase(std::next(it).base());
    if (m_focus == window)
        m_focus = 0;
    if (m_grab == window)
        m_grab = 0;
}

// The list is replaced whole, so the count of unchanged entries is not needed, and any order
// toTop() made in the meantime is lost.
void HeadlessScreen::restack(std::span<const WindowId> bottomToTop, std::size_t) {
    m_stacking.assign(bottomToTop.begin(), bottomToTop.end());
}

void HeadlessScreen::present(WindowId window, const gfx::Surface& image, gfx::Point imageOrigin,
                             std::span<const gfx::Rect> rects) {
    const auto it = m_windows.find(window);
    if (it == m_windows.end())
        return;
    const int s = m_scale;
    for (const gfx::Rect& r : rects) {
        // Example at scale 2: a rect from (10, 20) to (30, 40) with imageOrigin (10, 20) becomes
        // (20, 40) to (60, 80) in the window's pixels and is read from (0, 0) to (40, 40) in the
        // image.
        const gfx::Rect device{r.left * s, r.top * s, r.right * s, r.bottom * s};
        it->second.pixels.blit(image, device.translated(-imageOrigin.x * s, -imageOrigin.y * s),
                               device.origin());
    }
}

// compose() and push() both ask this, so pointer input reaches only windows that are drawn.
bool HeadlessScreen::isShown(const WindowState& state) const {
    return state.visible && (state.show != ShowState::Minimized || !m_windowManager);
}

void HeadlessScreen::toTop(WindowId window) {
    const auto it = std::find(m_stacking.begin(), m_stacking.end(), window);
    // Rotating by one moves this window to the end and keeps the others in order: raising 2 in {1,
    // 2, 3, 4} gives {1, 3, 4, 2}. An id not in the list changes nothing.
    if (it != m_stacking.end())
        std::rotate(it, it + 1, m_stacking.end());
}

// Only recorded, for focus() to report; no FocusIn or FocusOut is queued.
void HeadlessScreen::setFocus(WindowId window) {
    m_focus = window;
}

void HeadlessScreen::grabPointer(WindowId window) {
    m_grab = window;
}

bool HeadlessScreen::beginMoveResize(WindowId, MoveResize, gfx::Point) {
    return false;  // no window manager: the window system drags by itself
}

std::optional<Event> HeadlessScreen::nextEvent(Wait wait) {
    // Queued input goes first. This event is made on the spot without push(), so the clock stands
    // still and its time is 0; it comes again on each call with an empty queue until the
    // descriptor has been read.
    if (m_events.empty() && descriptorReadable())
        return eventOf(EventType::DescriptorReady);
    if (m_events.empty() && wait == Wait::Block && m_idle)
        m_idle();
    // Tested again because the idle callback may have queued input.
    if (m_events.empty())
        return std::nullopt;
    Event event = m_events.front();
    m_events.pop_front();
    return event;
}

bool HeadlessScreen::descriptorReadable() const {
    if (m_watched < 0)
        return false;
    pollfd entry{m_watched, POLLIN, 0};
    // The zero timeout makes poll() return at once. A positive result can also mean a hang-up or
    // an error, so POLLIN is checked by itself; a failed poll() counts as not readable.
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN);
}

void HeadlessScreen::setWorkArea(const gfx::Rect& workArea) {
    m_monitors.front().workArea = workArea;
    push(eventOf(EventType::MonitorsChanged));
}

void HeadlessScreen::setMonitors(std::vector<Monitor> monitors) {
    // An empty list is ignored, since setWorkArea() takes the front monitor unchecked.
    if (monitors.empty())
        return;
    m_monitors = std::move(monitors);
    push(eventOf(EventType::MonitorsChanged));
}

void HeadlessScreen::movePointer(gfx::Point position) {
    m_pointer = position;
    Event e = eventOf(EventType::PointerMove);
    e.position = position;
    push(e);
}

void HeadlessScreen::pressButton(gfx::Point position, MouseButton button) {
    m_pointer = position;
    Event e = eventOf(EventType::ButtonDown);
    e.position = position;
    e.button = button;
    push(e);
    // Set after push(), so the event carries the buttons held before it. A lone left click gives a
    // ButtonDown without ModButtonLeft and a ButtonUp with it, as releaseButton() clears the bit
    // after its push() too.
    m_buttons |= buttonBit(button);
}

void HeadlessScreen::releaseButton(gfx::Point position, MouseButton button) {
    m_pointer = position;
    Event e = eventOf(EventType::ButtonUp);
    e.position = position;
    e.button = button;
    push(e);
    m_buttons &= ~buttonBit(button);
}

void HeadlessScreen::click(gfx::Point position, MouseButton button) {
    pressButton(position, button);
    releaseButton(position, button);
}

// One move straight to the end point, carrying the button's bit because the press comes first.
void HeadlessScreen::drag(gfx::Point from, gfx::Point to, MouseButton button) {
    pressButton(from, button);
    movePointer(to);
    releaseButton(to, button);
}

// The window stays 0, as push() looks up a target for pointer events only, and held buttons are
// not added to `modifiers`.
void HeadlessScreen::keyDown(unsigned virtualKey, char32_t character, unsigned modifiers) {
    Event e = eventOf(EventType::KeyDown);
    e.modifiers = modifiers;
    e.virtualKey = virtualKey;
    e.character = character;
    push(e);
}

void HeadlessScreen::keyUp(unsigned virtualKey, unsigned modifiers) {
    Event e = eventOf(EventType::KeyUp);
    e.modifiers = modifiers;
    e.virtualKey = virtualKey;
    push(e);
}

void HeadlessScreen::pressKey(unsigned virtualKey, char32_t character, unsigned modifiers) {
    keyDown(virtualKey, character, modifiers);
    keyUp(virtualKey, modifiers);
}

// Only asks: the window and its record stay until destroy() is called.
void HeadlessScreen::requestClose(WindowId window) {
    Event e = eventOf(EventType::CloseRequest);
    e.window = window;
    push(e);
}

void HeadlessScreen::moveFromOutside(WindowId window, const gfx::Rect& rect) {
    // The "server" moves the window first, as a window manager would.
    if (const auto it = m_windows.find(window); it != m_windows.end()) {
        // A copy with only the rectangle changed goes through update(), so the pixels are resized
        // as for any other change.
        WindowState state = it->second.state;
        state.rect = rect;
        update(window, state);
    }
    Event e = eventOf(EventType::Configured);
    e.window = window;
    e.rect = rect;
    push(e);
}

// Bypasses push(): the time, window and modifiers stay as given, and the clock does not advance.
void HeadlessScreen::inject(const Event& event) {
    m_events.push_back(event);
}

gfx::Surface HeadlessScreen::compose() const {
    gfx::Surface out(m_size.width * m_scale, m_size.height * m_scale, desktopColor);
    // Bottom first, so higher windows cover lower ones. An id that was stacked but has no record
    // is skipped.
    for (const WindowId id : m_stacking) {
        const auto w = m_windows.find(id);
        if (w == m_windows.end() || !isShown(w->second.state))
            continue;
        const gfx::Point origin = w->second.state.rect.origin();
        out.blit(w->second.pixels, w->second.pixels.bounds(),
                 {origin.x * m_scale, origin.y * m_scale});
    }
    return out;
}

bool HeadlessScreen::snapshot(const std::string& path) const {
    return gfx::writePng(path, compose());
}

// The pointer stays valid until destroy() erases the window, even as others are added, but
// update() changes what it points to.
const WindowState* HeadlessScreen::state(WindowId window) const {
    const auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second.state;
}

void HeadlessScreen::push(Event event) {
    // Advanced before use: with the clock starting at 1000, the first event has time 1001.
    event.time = ++m_clock;
    if (event.type == EventType::PointerMove || event.type == EventType::ButtonDown ||
        event.type == EventType::ButtonUp)
        event.modifiers |= m_buttons;
    // The comparison relies on PointerMove, ButtonDown and ButtonUp being the first enumerators of
    // EventType. The target is settled on queueing, so later moves or restacking do not change it;
    // over the bare desktop it stays 0.
    if (event.window == 0 && event.type <= EventType::ButtonUp) {
        // The topmost shown window under the pointer, as a server reports it.
        for (auto it = m_stacking.rbegin(); it != m_stacking.rend(); ++it) {
            const auto w = m_windows.find(*it);
            if (w != m_windows.end() && isShown(w->second.state) &&
                w->second.state.rect.contains(event.position)) {
                event.window = *it;
                break;
            }
        }
    }
    m_events.push_back(event);
}

}  // namespace display
