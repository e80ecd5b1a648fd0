// The random user: weighted actions over the windows the screen holds now,
// placed with the classic metrics (borders, caption bar, caption boxes).
#include "tests/reliability/random_user.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/user/messages.h"
#include "platform/user/window.h"
#include "tests/reliability/app_run.h"

namespace reliability {

namespace {

// Turns numbers drawn from one seed into screen input, one event per call of injectNext. When the
// queue is empty, plan looks at the windows that exist at that moment, picks a target and a
// weighted action, and the other plan helpers append that action's single events as closures. The
// closures hold values fixed at planning time, so a release goes to its planned point even if the
// press moved the window. The draws share m_state, so adding, removing or reordering one changes
// what a seed produces from there on.
constexpr int screenWidth = 1024;
constexpr int screenHeight = 768;
constexpr int captionHeight = 18;
constexpr int boxWidth = 16;
constexpr int boxHeight = 14;

// The frame has a sizing border and three caption boxes; the dialogs a
// dialog frame and the close box alone.
int borderOf(HWND hwnd) {
    // The caption is what tells the frame from a dialog here and in plan; if the frame's title
    // changes, these comparisons must change with it.
    return captionOf(hwnd) == "Tamsery" ? 4 : 3;
}

// Works inwards from the top right corner and centres the box in the caption. For a frame with
// right 300 and top 100 the border is 4, which gives {278, 106, 294, 120}.
gfx::Rect closeBox(HWND hwnd) {
    const gfx::Rect r = windowRect(hwnd);
    const int border = borderOf(hwnd);
    const int right = r.right - border - 2;
    const int top = r.top + border + (captionHeight - boxHeight) / 2;
    return {right - boxWidth, top, right, top + boxHeight};
}

// Leaves a gap of two pixels to the close box: with that at left 278, this one spans 260 to 276.
gfx::Rect maximizeBox(HWND hwnd) {
    const gfx::Rect close = closeBox(hwnd);
    return {close.left - 2 - boxWidth, close.top, close.left - 2, close.bottom};
}

// Touches the maximize box without a gap, so 260 there gives 244 to 260 here.
gfx::Rect minimizeBox(HWND hwnd) {
    const gfx::Rect maximize = maximizeBox(hwnd);
    return {maximize.left - boxWidth, maximize.top, maximize.left, maximize.bottom};
}

std::string at(gfx::Point p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

BOOL collectChild(HWND hwnd, LPARAM param) {
    // The LPARAM carries the address of the caller's vector, which has to stay alive during the
    // enumeration. Returning TRUE keeps the enumeration going; FALSE would stop it after one
    // child.
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    return TRUE;
}

// The splitmix64 finaliser: scatters nearby values over the whole range.
std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

// Neighbouring seeds must not give shifted copies of one sequence, so the
// seed is scattered before it becomes the state.
RandomUser::RandomUser(std::uint64_t seed) : m_state(mix(seed ^ 0x5DEECE66Dull)) {}

// splitmix64: the same sequence on every platform and library.
std::uint64_t RandomUser::next() {
    return mix(m_state += 0x9E3779B97F4A7C15ull);
}

// A bound of zero or less yields 0 and draws nothing, so the state does not advance in that case.
// A bound of 1 also yields 0 but does use up a draw.
int RandomUser::below(int bound) {
    return bound <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(bound));
}

// Both ends are included. A range turned inside out collapses to its low end: between(5, 3) calls
// below(-1) and returns 5.
int RandomUser::between(int low, int high) {
    return low + below(high - low + 1);
}

// The right and bottom edges are exclusive, hence the - 1; an empty rectangle gives its top left
// corner. The braces matter: they fix the evaluation order, so x is drawn before y and a seed
// replays the same point.
gfx::Point RandomUser::pointIn(const gfx::Rect& r) {
    return {between(r.left, std::max(r.left, r.right - 1)),
            between(r.top, std::max(r.top, r.bottom - 1))};
}

std::string RandomUser::injectNext(display::HeadlessScreen& screen) {
    // Each path through plan queues at least one event, which is what makes front() valid below. A
    // new branch there must keep to this.
    if (m_events.empty()) {
        plan();
    }
    // The pair is moved out before pop_front destroys the element, so the closure and its
    // description outlive the queue entry.
    auto [what, event] = std::move(m_events.front());
    m_events.pop_front();
    event(screen);
    return what;
}

// Press and release are separate events, so the application runs and is checked while the button
// is still down.
void RandomUser::planClick(gfx::Point p) {
    m_events.emplace_back("press " + at(p), [p](display::HeadlessScreen& s) { s.pressButton(p); });
    m_events.emplace_back("release " + at(p),
                          [p](display::HeadlessScreen& s) { s.releaseButton(p); });
}

void RandomUser::planDrag(gfx::Point from, gfx::Point to) {
    m_events.emplace_back("press " + at(from),
                          [from](display::HeadlessScreen& s) { s.pressButton(from); });
    const int steps = between(1, 3);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps the last step exactly on the target. From x 100 to 200
        // in three steps the pointer goes to 133, 166 and 200.
        const gfx::Point p{from.x + (to.x - from.x) * i / steps,
                           from.y + (to.y - from.y) * i / steps};
        m_events.emplace_back("move " + at(p),
                              [p](display::HeadlessScreen& s) { s.movePointer(p); });
    }
    m_events.emplace_back("release " + at(to),
                          [to](display::HeadlessScreen& s) { s.releaseButton(to); });
}

void RandomUser::planKey(unsigned virtualKey, char32_t character, unsigned modifiers) {
    m_events.emplace_back(
        "key " + std::to_string(virtualKey) + " down",
        [=](display::HeadlessScreen& s) { s.keyDown(virtualKey, character, modifiers); });
    m_events.emplace_back("key " + std::to_string(virtualKey) + " up",
                          [=](display::HeadlessScreen& s) { s.keyUp(virtualKey, modifiers); });
}

// Queues four events, with the F4 pair nested between Alt down and Alt up as on a real keyboard.
void RandomUser::planAltF4() {
    m_events.emplace_back(
        "Alt down", [](display::HeadlessScreen& s) { s.keyDown(VK_MENU, 0, display::ModAlt); });
    planKey(VK_F4, 0, display::ModAlt);
    m_events.emplace_back("Alt up", [](display::HeadlessScreen& s) { s.keyUp(VK_MENU); });
}

void RandomUser::plan() {
    const Windows now = currentWindows();
    std::vector<HWND> visible;
    for (HWND hwnd : now.all) {
        if (IsWindowVisible(hwnd)) {
            visible.push_back(hwnd);
        }
    }
    // Too many modeless dialogs make every click land on one: favour their
    // close boxes then.
    const bool crowded = now.modeless.size() > 40;
    // Stays null when no window is visible; the first branch after the roll then clicks anywhere,
    // so the later branches can rely on a target.
    HWND target = nullptr;
    if (!visible.empty()) {
        target = crowded && !now.modeless.empty()
                     ? now.modeless[static_cast<std::size_t>(
                           below(static_cast<int>(now.modeless.size())))]
                     : visible[static_cast<std::size_t>(below(static_cast<int>(visible.size())))];
    }
    if (crowded && target) {
        planClick(pointIn(closeBox(target)));
        return;
    }
    const gfx::Rect screen{0, 0, screenWidth, screenHeight};
    // The branches below test rising limits, so each one's share in percent is its limit minus the
    // one before: roll < 30 after roll < 5 gives 25. Changing one limit also changes the share of
    // the next branch.
    const int roll = below(100);
    if (!target || roll < 5) {  // anywhere, a little past the edges too
        planClick(pointIn({-20, -20, screenWidth + 20, screenHeight + 20}));
        return;
    }
    const gfx::Rect r = windowRect(target);
    const int border = borderOf(target);
    if (roll < 30) {  // somewhere on or just around a window
        planClick(pointIn({r.left - 2, r.top - 2, r.right + 2, r.bottom + 2}));
    } else if (roll < 52) {  // on one of its buttons
        std::vector<HWND> children;
        EnumChildWindows(target, &collectChild, reinterpret_cast<LPARAM>(&children));
        if (children.empty()) {
            planClick(pointIn(r));
            return;
        }
        const gfx::Rect c = windowRect(
            children[static_cast<std::size_t>(below(static_cast<int>(children.size())))]);
        // Shrunk by a pixel on each side, so the click falls inside the button and not on its
        // outermost pixels.
        planClick(pointIn({c.left + 1, c.top + 1, c.right - 1, c.bottom - 1}));
    } else if (roll < 60) {  // a caption box
        // Closing the frame ends the run: its close box is hit less often.
        const bool frame = captionOf(target) == "Tamsery";
        // Dialogs always get box 0, the close box, without a draw. For the frame one draw in eight
        // picks the close box, and the rest split evenly between maximize and minimize.
        const int box = !frame || below(8) == 0 ? 0 : 1 + below(2);
        planClick(pointIn(box == 0   ? closeBox(target)
                          : box == 1 ? maximizeBox(target)
                                     : minimizeBox(target)));
    } else if (roll < 68) {  // a caption drag
        // The frame's three boxes and their gaps take 52 pixels inside the right border, so
        // stopping 60 short of it keeps the press off them. In a narrow window the range collapses
        // to its left end.
        const gfx::Point from{
            between(r.left + border + 20, std::max(r.left + border + 20, r.right - border - 60)),
            r.top + border + between(2, captionHeight - 3)};
        planDrag(from, pointIn(screen));
    } else if (roll < 74) {  // a border or corner drag
        gfx::Point from;
        // Picks the left, right, top or bottom border. The position along it is free, so the press
        // can also land in a corner.
        switch (below(4)) {
            case 0:
                from = {r.left + below(border), between(r.top, r.bottom - 1)};
                break;
            case 1:
                from = {r.right - 1 - below(border), between(r.top, r.bottom - 1)};
                break;
            case 2:
                from = {between(r.left, r.right - 1), r.top + below(border)};
                break;
            default:
                from = {between(r.left, r.right - 1), r.bottom - 1 - below(border)};
                break;
        }
        // The end point is relative to the start and is not clamped, so the drag may finish beyond
        // the screen.
        planDrag(from, {from.x + between(-300, 300), from.y + between(-200, 200)});
    } else if (roll < 76) {  // a drag from anywhere to anywhere
        planDrag(pointIn(screen), pointIn(screen));
    } else if (roll < 91) {  // a key
        // VK_TAB is listed twice to double its chance, to two in nine.
        static constexpr unsigned keys[] = {VK_RETURN, VK_ESCAPE, VK_SPACE, VK_TAB, VK_TAB,
                                            VK_LEFT,   VK_RIGHT,  VK_UP,    VK_DOWN};
        const unsigned key = keys[below(static_cast<int>(std::size(keys)))];
        const char32_t character = key == VK_RETURN   ? U'\r'
                                   : key == VK_ESCAPE ? U'\x1b'
                                   : key == VK_SPACE  ? U' '
                                   : key == VK_TAB    ? U'\t'
                                                      : 0;
        // Only Tab draws for Shift, and half of its presses get it, so focus travels in both
        // directions.
        planKey(key, character, key == VK_TAB && below(2) ? display::ModShift : 0u);
    } else if (roll < 92) {
        planAltF4();
    } else if (roll < 97) {  // moved or resized by the window manager
        // The origin may be up to 100 pixels left of the screen or 50 above it, which puts some
        // windows partly out of view.
        const gfx::Point origin = pointIn({-100, -50, screenWidth - 50, screenHeight - 30});
        const gfx::Rect to{origin.x, origin.y, origin.x + between(40, 700),
                           origin.y + between(30, 500)};
        const display::WindowId id = windowIdOf(target);
        m_events.emplace_back("outside move to " + at({to.left, to.top}),
                              [id, to](display::HeadlessScreen& s) { s.moveFromOutside(id, to); });
    } else if (roll < 99) {  // restored (or minimised) by the window manager
        const display::WindowId id = windowIdOf(target);
        // A minimised window is always restored. Any other is minimised one time in three and
        // otherwise told it is normal.
        const auto show = IsIconic(target) || below(3) ? display::ShowState::Normal
                                                       : display::ShowState::Minimized;
        m_events.emplace_back("outside show change", [id, show](display::HeadlessScreen& s) {
            display::Event event;
            event.type = display::EventType::ShowChanged;
            event.window = id;
            event.show = show;
            // The time is read when the event is delivered, not when it was planned.
            event.time = s.now();
            s.inject(event);
        });
    } else {  // closed by the window manager, the frame seldom
        // Three out of four such rolls on the frame become a plain click, because closing it would
        // end the run early.
        if (captionOf(target) == "Tamsery" && below(4) != 0) {
            planClick(pointIn(r));
            return;
        }
        const display::WindowId id = windowIdOf(target);
        m_events.emplace_back("outside close",
                              [id](display::HeadlessScreen& s) { s.requestClose(id); });
    }
}

}  // namespace reliability
