// The measured session, step by step. Geometry is taken relative to where the
// frame really is: its client area starts 6 px right of and 24 px below its
// outer corner, and the buttons sit at fixed client coordinates.
#include "bench/observe/scenario.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "bench/observe/process.h"
#include "tests/support/x11/child_process.h"

namespace observe {

namespace {

constexpr const char* kFrameName = "Tamsery";
constexpr const char* kModalName = "Modal Dialog";
constexpr const char* kModelessName = "Modeless Dialog";
constexpr int kClientLeft = 6;
constexpr int kClientTop = 24;
// Button centres in client coordinates: "Modal dialog" spans (12, 12)-(150, 62),
// "Modaless dialog" (12, 70)-(150, 120).
constexpr int kButtonCentreX = 81;
constexpr int kModalButtonCentreY = 37;
constexpr int kModelessButtonCentreY = 95;
constexpr uint32_t kEscapeKeysym = 0xff1b;

// A step that did not complete; what() names it and says why.
struct StepFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void print(const char* name, double value) {
    std::printf("%s=%.3f\n", name, value);
    std::fflush(stdout);
}

void print(const char* name, int64_t value) {
    std::printf("%s=%lld\n", name, static_cast<long long>(value));
    std::fflush(stdout);
}

// A clock that runs only while the session does what it measures, and stands
// while it does what it does not (pressing a button before the click that
// counts, memory readings, a nested measurement).
class Stopwatch {
  public:
    void runFrom(Clock::time_point when) {
        if (!m_running) {
            m_startedAt = when;
            m_running = true;
        }
    }
    void stop() {
        if (m_running) {
            m_total += Clock::now() - m_startedAt;
            m_running = false;
        }
    }
    Clock::duration at(Clock::time_point when) const {
        return m_total + (m_running ? when - m_startedAt : Clock::duration{});
    }

  private:
    Clock::duration m_total{};
    Clock::time_point m_startedAt{};
    bool m_running = false;
};

// What the observer knew when a step failed, for finding out why.
void describeWindows(const WindowTracker& windows) {
    std::fputs("tamsery-observe: top-level windows, top first:\n", stderr);
    const std::vector<WindowId> stack = windows.stack();
    for (auto id = stack.rbegin(); id != stack.rend(); ++id) {
        const TopLevel& window = *windows.find(*id);
        std::fprintf(stderr, "  0x%08x \"%s\" %dx%d at (%d, %d), %s, painted %lld of %lld px\n",
                     window.id, window.name.c_str(), window.rect.width, window.rect.height,
                     window.rect.x, window.rect.y, window.mapped ? "mapped" : "unmapped",
                     static_cast<long long>(window.painted.area()),
                     static_cast<long long>(windows.visibleRegion(window.id).area()));
    }
}

class Session {
  public:
    Session(XSession& x, x11test::ChildProcess& child, const ScenarioOptions& options)
        : m_x(x), m_child(child), m_options(options) {}

    // Runs every step; the figures of the status are printed by closeFrame.
    void run(Clock::time_point launched);

  private:
    Clock::time_point deadline() const { return Clock::now() + m_options.stepTimeout; }

    void waitFor(const char* step, const std::function<bool()>& done) {
        // A program that dies ends the wait at once rather than at the deadline.
        std::optional<int> status;
        const bool finished = m_x.pumpUntil(
            [&] { return done() || (status = m_child.exitStatus()).has_value(); }, deadline());
        if (status) {
            throw StepFailed(std::string(step) + ": the program exited with status " +
                             std::to_string(*status));
        }
        if (!finished) {
            throw StepFailed(std::string(step) +
                             (m_x.broken() ? ": X connection lost" : ": timed out"));
        }
    }

    const TopLevel& waitPainted(const char* step, const char* name, Clock::time_point since) {
        const TopLevel* window = nullptr;
        waitFor(step, [&] {
            window = m_x.windows().paintedSince(name, since);
            return window != nullptr;
        });
        return *window;
    }

    void waitGone(const char* step, WindowId id) {
        waitFor(step, [&] {
            const TopLevel* window = m_x.windows().find(id);
            return window == nullptr || !window->mapped;
        });
    }

    // Escape goes to the window with the input focus; a program moves the
    // focus to a new dialog in its own time, so wait for it as a user would
    // wait for the dialog to come up active. Not part of any figure.
    // Returns when the key was sent.
    Clock::time_point pressEscapeIn(const char* step, WindowId dialog) {
        m_x.refreshFocus();
        waitFor(step, [&] { return m_x.focusedWindow() == dialog; });
        const Clock::time_point pressed = Clock::now();
        m_x.pressKey(kEscapeKeysym);
        return pressed;
    }

    // A barrier: the program has handled everything sent to it before. A
    // program that paints once its queue is empty does so after answering
    // the first ping, so with Barrier::AfterPaint a second ping follows.
    enum class Barrier { Handled, AfterPaint };
    void settle(const char* step, Barrier barrier = Barrier::Handled) {
        const int pings = barrier == Barrier::AfterPaint ? 2 : 1;
        for (int i = 0; i < pings; ++i) {
            if (!m_x.ping(m_frame, deadline())) {
                throw StepFailed(std::string(step) + ": no _NET_WM_PING answer in time");
            }
        }
    }

    MemoryUse memory() {
        auto use = memoryOf(m_child.pid());
        if (!use) {
            throw std::runtime_error("cannot read /proc/" + std::to_string(m_child.pid()) +
                                     "/smaps_rollup");
        }
        return *use;
    }

    // A click as a hand makes it: the press, handled by the program (a ping
    // round trip), then the release, which is what a push button acts on.
    // Returns when the release was sent: the start of what is measured.
    Clock::time_point clickButton(int centreY) {
        const TopLevel* frame = m_x.windows().find(m_frame);
        if (frame == nullptr) {
            throw StepFailed("click: the frame window is gone");
        }
        m_x.pressButton(frame->rect.x + kClientLeft + kButtonCentreX,
                        frame->rect.y + kClientTop + centreY);
        settle("click: the press handled");
        const Clock::time_point released = Clock::now();
        m_x.releaseButton();
        return released;
    }

    void startUp(Clock::time_point launched);
    void modalRuns(const char* prefix);
    void openAndEndCycles();
    void openModeless();
    void checkMoveRepaint(WindowId dialog, Rect parkAt);
    void closeFrame();

    XSession& m_x;
    x11test::ChildProcess& m_child;
    const ScenarioOptions& m_options;
    WindowId m_frame = 0;
};

void Session::startUp(Clock::time_point launched) {
    const TopLevel& frame =
        waitPainted("start-up: map and paint of \"Tamsery\"", kFrameName, launched);
    m_frame = frame.id;
    print("window_manager", int64_t{m_x.managed() ? 1 : 0});
    print("startup_map_ms", milliseconds(frame.mappedAt - launched));
    print("startup_ms", milliseconds(*frame.paintedAt - launched));
    settle("idle after start-up", Barrier::AfterPaint);
    const MemoryUse idle = memory();
    print("idle_rss_kib", idle.rss / 1024);
    print("idle_private_kib", idle.privateBytes / 1024);
    print("idle_pss_kib", idle.pss / 1024);
    if (auto server = m_x.serverUse(m_frame)) {
        print("idle_server_bytes", server->resourceBytes);
        print("idle_server_pixmap_bytes", server->pixmapBytes);
    }
}

void Session::modalRuns(const char* prefix) {
    std::vector<double> open;
    std::vector<double> close;
    for (int run = 0; run < m_options.modalRuns; ++run) {
        settle("before the modal click");
        const Clock::time_point clicked = clickButton(kModalButtonCentreY);
        const TopLevel& dialog =
            waitPainted("modal: map and paint of \"Modal Dialog\"", kModalName, clicked);
        open.push_back(milliseconds(*dialog.paintedAt - clicked));
        const WindowId id = dialog.id;
        const Clock::time_point pressed =
            pressEscapeIn("modal: input focus on \"Modal Dialog\"", id);
        waitGone("modal: Escape until \"Modal Dialog\" is gone", id);
        close.push_back(milliseconds(Clock::now() - pressed));
    }
    print((std::string(prefix) + "_open_ms").c_str(), median(open));
    print((std::string(prefix) + "_close_ms").c_str(), median(close));
}

void Session::openAndEndCycles() {
    if (m_options.cycles == 0) {
        return;
    }
    // Memory is read in whole pages and a heap first reuses what it has
    // free, so the growth is taken from the end of the first tenth of the
    // cycles to the end of the last, over many cycles.
    const int warmUp = m_options.cycles / 10;
    std::optional<MemoryUse> before;
    std::vector<double> open;
    for (int cycle = 0; cycle < m_options.cycles; ++cycle) {
        if (cycle == warmUp) {
            settle("before the measured open-and-end cycles", Barrier::AfterPaint);
            before = memory();
        }
        const Clock::time_point clicked = clickButton(kModelessButtonCentreY);
        const TopLevel& dialog =
            waitPainted("cycle: map and paint of \"Modeless Dialog\"", kModelessName, clicked);
        open.push_back(milliseconds(*dialog.paintedAt - clicked));
        const WindowId id = dialog.id;
        pressEscapeIn("cycle: input focus on \"Modeless Dialog\"", id);
        waitGone("cycle: Escape until \"Modeless Dialog\" is gone", id);
    }
    settle("after the open-and-end cycles", Barrier::AfterPaint);
    const MemoryUse after = memory();
    const int64_t measured = m_options.cycles - warmUp;
    print("modeless_open_ms", median(open));
    print("cycle_private_bytes_per_dialog", (after.privateBytes - before->privateBytes) / measured);
    print("cycle_rss_bytes_per_dialog", (after.rss - before->rss) / measured);
}

void Session::checkMoveRepaint(WindowId dialog, Rect parkAt) {
    // The frame should repaint exactly what the moved dialog uncovered.
    const TopLevel* moved = m_x.windows().find(dialog);
    const Rect oldRect = moved->rect;
    settle("before the move check", Barrier::AfterPaint);
    m_x.windows().markDamage(m_frame);
    m_x.moveWindow(dialog, parkAt.x, parkAt.y);
    // A window manager may keep its decorations above and left of the spot.
    waitFor("move: ConfigureNotify of the dialog", [&] {
        const TopLevel* window = m_x.windows().find(dialog);
        return window != nullptr &&
               (m_x.managed() ? window->rect.x != oldRect.x || window->rect.y != oldRect.y
                              : window->rect.x == parkAt.x && window->rect.y == parkAt.y);
    });
    const Region uncovered = m_x.windows().visibleRegion(m_frame).intersected(oldRect);
    const auto missing = [&] {
        Region left = uncovered;
        for (const Rect& done : m_x.windows().find(m_frame)->damageSinceMark.rects()) {
            left.subtract(done);
        }
        return left;
    };
    waitFor("move: repaint of what the dialog uncovered", [&] { return missing().empty(); });
    settle("after the move repaint", Barrier::AfterPaint);
    Region outside = m_x.windows().find(m_frame)->damageSinceMark;
    for (const Rect& expected : uncovered.rects()) {
        outside.subtract(expected);
    }
    print("move_uncovered_px", uncovered.area());
    print("move_repainted_px", m_x.windows().find(m_frame)->damageSinceMark.area());
    print("move_overpaint_px", outside.area());
}

void Session::openModeless() {
    if (m_options.modeless == 0) {
        return;
    }
    // Each dialog opens over the buttons; park it beside the frame, as a
    // window manager would on the user's behalf, so the button is free again.
    const Rect frame = m_x.windows().find(m_frame)->rect;
    const Rect screen = m_x.windows().screen();
    settle("before the modeless dialogs", Barrier::AfterPaint);
    const MemoryUse before = memory();
    const auto serverBefore = m_x.serverUse(m_frame);
    std::vector<double> open;
    Stopwatch clock;
    for (int count = 1; count <= m_options.modeless; ++count) {
        clock.stop();
        const Clock::time_point clicked = clickButton(kModelessButtonCentreY);
        clock.runFrom(clicked);
        const TopLevel& dialog =
            waitPainted("modeless: map and paint of \"Modeless Dialog\"", kModelessName, clicked);
        const Clock::time_point painted = *dialog.paintedAt;
        open.push_back(milliseconds(painted - clicked));
        const WindowId id = dialog.id;
        const Rect parkAt{std::min(frame.right() + 40, screen.right() - dialog.rect.width),
                          std::min(frame.y + 150, screen.bottom() - dialog.rect.height),
                          dialog.rect.width, dialog.rect.height};
        if (count == 1 || count == 100 || count == 500 || count == 1000 ||
            count == m_options.modeless) {
            print(("modeless_" + std::to_string(count) + "_ms").c_str(),
                  milliseconds(clock.at(painted)));
        }
        if (count == 1) {
            clock.stop();
            checkMoveRepaint(id, parkAt);
        } else {
            m_x.moveWindow(id, parkAt.x, parkAt.y);
        }
        if (std::find(m_options.modalAt.begin(), m_options.modalAt.end(), count) !=
            m_options.modalAt.end()) {
            clock.stop();
            modalRuns(("modal_with_" + std::to_string(count)).c_str());
        }
    }
    settle("after the modeless dialogs", Barrier::AfterPaint);
    const MemoryUse after = memory();
    const int64_t count = m_options.modeless;
    print("modeless_private_bytes_per_dialog", (after.privateBytes - before.privateBytes) / count);
    print("modeless_rss_bytes_per_dialog", (after.rss - before.rss) / count);
    print("modeless_rss_kib", after.rss / 1024);
    const auto serverAfter = m_x.serverUse(m_frame);
    if (serverBefore && serverAfter) {
        print("server_bytes_per_dialog",
              (serverAfter->resourceBytes - serverBefore->resourceBytes) / count);
        print("server_pixmap_bytes_per_dialog",
              (serverAfter->pixmapBytes - serverBefore->pixmapBytes) / count);
        print("server_pixmaps_per_dialog",
              static_cast<double>(serverAfter->pixmaps - serverBefore->pixmaps) /
                  static_cast<double>(count));
    }
    const size_t tenth = std::max<size_t>(1, open.size() / 10);
    print("modeless_first_tenth_open_ms",
          median(std::vector<double>(open.begin(), open.begin() + tenth)));
    print("modeless_last_tenth_open_ms",
          median(std::vector<double>(open.end() - tenth, open.end())));
}

void Session::closeFrame() {
    const Clock::time_point sent = Clock::now();
    m_x.sendDeleteWindow(m_frame);
    const auto status = m_child.waitUntil(deadline());
    if (!status) {
        throw StepFailed("close: WM_DELETE_WINDOW until the process has exited: timed out");
    }
    print("close_ms", milliseconds(Clock::now() - sent));
    print("exit_status", int64_t{*status});
}

void Session::run(Clock::time_point launched) {
    startUp(launched);
    modalRuns("modal");
    openAndEndCycles();
    openModeless();
    closeFrame();
}

}  // namespace

int runScenario(XSession& x, const std::vector<std::string>& command,
                const ScenarioOptions& options) {
    const Clock::time_point launched = Clock::now();
    // Its standard output goes to our standard error, away from the figures.
    x11test::ChildProcess child(command, x11test::ChildProcess::Options{});
    if (!child.started()) {
        throw std::runtime_error("cannot start '" + command.front() +
                                 "': " + std::strerror(child.startError()));
    }
    Session session(x, child, options);
    try {
        session.run(launched);
    } catch (const StepFailed& timeout) {
        std::fprintf(stderr, "tamsery-observe: step failed: %s\n", timeout.what());
        describeWindows(x.windows());
        return StepIncomplete;
    }
    const auto status = child.exitStatus();
    return status && *status == 0 ? Measured : ProgramFailed;
}

}  // namespace observe
