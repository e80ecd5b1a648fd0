// The X11 backend against a real Xvfb: what it shows other clients (the
// properties and geometry that X tools read, pixels on screen) and which
// events it makes of input and of changes from outside.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/display/open.h"
#include "platform/display/x11/x11_keyboard.h"
#include "platform/display/x11/x11_monitors.h"
#include "platform/display/x11/x11_screen.h"
#include "platform/display/x11/x11_startup.h"
#include "platform/gfx/app_icon.h"
#include "tests/support/x11/observer.h"
#include "tests/support/x11/x11_screen_probe.h"
#include "tests/support/x11/x_server.h"

namespace {

using display::Event;
using display::EventType;
using display::WindowState;
using display::x11::X11Screen;
using display::x11::X11ScreenProbe;
using namespace x11test;

// The caller picks these ids, not X: the screen keeps an X window for each, which nativeWindow()
// looks up. 0 stands for no window, as in grabPointer(0), which lets a grab go, so it can't be
// used as an id.
constexpr display::WindowId frameId = 1;
constexpr display::WindowId dialogId = 2;

// Many expected numbers below are worked out from this state. It covers 25 to 410 across and 25 to
// 200 down in root coordinates, so a root point such as (35, 45) is (10, 20) inside the window.
// Changing the rect or the minimum size here means changing those expectations too.
WindowState frameState() {
    WindowState state;
    state.rect = gfx::Rect::fromSize({25, 25}, {385, 175});
    state.title = "Tamsery";
    state.visible = true;
    state.sizable = true;
    state.minimumSize = {112, 27};
    state.minimizeBox = true;
    state.maximizeBox = true;
    return state;
}

// A shown dialog owned by the frame.
WindowState dialogState(const char* title, gfx::Point origin) {
    WindowState state;
    state.rect = gfx::Rect::fromSize(origin, {285, 167});
    state.title = title;
    state.visible = true;
    state.type = display::WindowType::Dialog;
    // The owner has to have an X window by the time this state is pushed if the test reads
    // WM_TRANSIENT_FOR, since that property holds the owner's X window and not its id. The tests
    // therefore show the frame first.
    state.owner = frameId;
    return state;
}

// Gives each test its own X server, a second client that looks on from outside, and the screen
// under test. What the screen is told goes in through show() or screen(), what X made of it is
// read back through observer(), and what the screen reports is collected in m_seen by the waiting
// helpers.
class ScreenTest : public ::testing::Test {
  protected:
    // Derived fixtures override this to call start() with another transport, window manager or
    // environment, and inherit the rest unchanged.
    void SetUp() override { start(SharedMemory::On, WindowManager::None); }

    // The order matters: the server must run before the observer can connect, and both come before
    // the screen is opened. A failed ASSERT here returns from start() alone, but since it is a
    // fatal failure raised during SetUp, gtest skips the test body, so the tests may use screen()
    // and observer() without checking them.
    void start(SharedMemory shm, WindowManager windowManager) {
        m_server.emplace(shm, windowManager);
        ASSERT_TRUE(m_server->ok()) << "Xvfb did not start";
        m_observer.emplace(m_server->display());
        std::string error;
        std::unique_ptr<display::Screen> opened =
            display::openDefaultScreen(m_server->display(), error);
        ASSERT_TRUE(opened) << error;
        // openDefaultScreen() hands back the display interface, while the probe needs the X11
        // class itself. The pointer is released from one owner and taken by the other in the same
        // statement, so there is one owner throughout.
        m_screen.reset(static_cast<X11Screen*>(opened.release()));
    }

    void TearDown() override {
        // Runs also when SetUp failed, hence the test for a server. The logs have to be kept here,
        // while m_server still exists, because the members are destroyed after TearDown.
        if (HasFailure() && m_server)
            m_server->keepLogs();
    }

    X11Screen& screen() { return *m_screen; }
    X11ScreenProbe inspector() { return X11ScreenProbe(*m_screen); }
    Observer& observer() { return *m_observer; }

    // Pushes `state`, then waits until the server has handled it.
    xcb_window_t show(display::WindowId id, const WindowState& state) {
        // update() may just queue requests; the sync sends them and waits for the server. The
        // result is 0 for an id that has no X window yet, as with a state that was hidden from the
        // start. Events caused by the requests are not read here, so a test still has to await or
        // drain them.
        m_screen->update(id, state);
        inspector().sync();
        return inspector().nativeWindow(id);
    }

    // The next event that `matches`, handling the others, within the limit.
    std::optional<Event> awaitEvent(const std::function<bool(const Event&)>& matches) {
        // The limit covers the whole wait, not one event, so a stream of events that don't match
        // can't prolong it for good.
        Clock::time_point deadline = Clock::now() + waitLimit;
        // Requests still in the output buffer, such as a setFocus() made just before, would
        // otherwise never reach the server, and the event they cause would never come.
        m_screen->flush();
        while (Clock::now() < deadline) {
            // The queue is emptied before polling: an event that was already read from the socket
            // no longer makes the descriptor readable, so polling first could sleep while the
            // wanted event is at hand.
            while (std::optional<Event> event = m_screen->nextEvent(display::Wait::No)) {
                // Recorded before the match is tested, so m_seen holds the matching event as well
                // as those passed over, in the order they were reported.
                m_seen.push_back(*event);
                if (matches(*event))
                    return event;
            }
            // Sleeps in slices of at most 20 ms. Its result isn't needed: whether data came or the
            // slice ran out, the loop asks for events again and checks the deadline.
            pollfd entry{inspector().fileDescriptor(), POLLIN, 0};
            poll(&entry, 1, 20);
        }
        return std::nullopt;
    }
    // Considers events not handed out so far. One that an earlier wait passed over is in m_seen
    // and won't be found again here.
    std::optional<Event> awaitType(EventType type) {
        return awaitEvent([type](const Event& e) { return e.type == type; });
    }
    // Events so far of `type`, after a ping round trip has flushed them in.
    std::vector<Event> drainedOfType(EventType type, xcb_window_t pingWindow) {
        // The ping travels behind whatever the server had already sent to the screen, so once the
        // answer is back those events have been handled. That lets a test claim that an event did
        // not come, without sleeping for a guessed time.
        EXPECT_TRUE(observer().ping(pingWindow, [&] {
            while (std::optional<Event> event = m_screen->nextEvent(display::Wait::No))
                m_seen.push_back(*event);
        }));
        // Searches all of m_seen, not just what this call drained. A test that wants to count from
        // a certain moment must clear m_seen there; one that doesn't gets the earlier events in
        // the count too.
        std::vector<Event> found;
        std::copy_if(m_seen.begin(), m_seen.end(), std::back_inserter(found),
                     [type](const Event& e) { return e.type == type; });
        return found;
    }

    // Returns the exit status of the tool, 0 for success. The arguments are taken by value because
    // the program name is put in front of them.
    int xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return run(args, m_server->display());
    }

    // Declared in order of dependence, since members are destroyed in reverse: the screen closes
    // its connection first, then the observer, and the server goes last. With the server first,
    // both clients would lose their connection while still in use.
    std::optional<XServer> m_server;
    std::optional<Observer> m_observer;
    std::unique_ptr<X11Screen> m_screen;
    // Every event the waiting helpers have handled since the last clear(), oldest first. Loops in
    // the tests that call nextEvent() on their own and drop the result leave no trace here.
    std::vector<Event> m_seen;
};

TEST(OpenScreenTest, FailureNamesTheDisplayTried) {
    struct Case {
        const char* name;
        const char* environment;  // DISPLAY, null: unset
        const char* message;
    };
    // A display named by the caller wins over the environment: with ":4242" given and DISPLAY set
    // to ":1", the message names ":4242".
    const Case cases[] = {
        {":4242", ":1", "tamsery: cannot open display ':4242'"},
        {"", ":4243", "tamsery: cannot open display ':4243'"},
        {"", nullptr, "tamsery: cannot open display ''"},
    };
    const char* saved = std::getenv("DISPLAY");
    // The text is copied because setenv() and unsetenv() below may invalidate what getenv()
    // returned. After this, `saved` just tells whether the variable was set at all.
    std::string savedValue = saved ? saved : "";
    for (const Case& c : cases) {
        if (c.environment)
            setenv("DISPLAY", c.environment, 1);
        else
            unsetenv("DISPLAY");
        std::string error;
        EXPECT_EQ(display::openDefaultScreen(c.name, error), nullptr);
        EXPECT_EQ(error, c.message);
    }
    // DISPLAY belongs to the whole process, so it is put back as it was, including the case of
    // being unset, for the tests that run after this one.
    if (saved)
        setenv("DISPLAY", savedValue.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

TEST_F(ScreenTest, TopLevelCarriesTheContractProperties) {
    xcb_window_t frame = show(frameId, frameState());
    ASSERT_NE(frame, 0u);
    std::optional<WindowInfo> info = observer().info(frame);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->viewable);
    EXPECT_EQ(info->rect, gfx::Rect::fromSize({25, 25}, {385, 175}));

    EXPECT_EQ(observer().text(frame, "WM_NAME"), "Tamsery");
    EXPECT_EQ(observer().text(frame, "_NET_WM_NAME"), "Tamsery");
    // The property is two strings, each with its own NUL: 8 bytes and 8 bytes make 16. The length
    // is passed because a std::string built from the literal alone would end at the first NUL.
    EXPECT_EQ(observer().text(frame, "WM_CLASS"), std::string("tamsery\0Tamsery\0", 16));
    EXPECT_EQ(observer().cardinals(frame, "_NET_WM_PID"),
              std::vector<std::uint32_t>{static_cast<std::uint32_t>(getpid())});
    char host[256] = {};
    // gethostname() need not terminate a name it had to cut short. Offering one byte less than the
    // zeroed buffer holds guarantees a NUL at the end.
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(observer().text(frame, "WM_CLIENT_MACHINE"), host);
    EXPECT_EQ(observer().atomNames(frame, "WM_PROTOCOLS"),
              (std::vector<std::string>{"WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING"}));
    EXPECT_EQ(observer().atomNames(frame, "_NET_WM_WINDOW_TYPE"),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"});
    // Word 0 says which of the other words count and word 2 holds the decorations. A zero in word
    // 2 means nothing unless bit 2 of word 0 is set, so both are checked.
    std::vector<std::uint32_t> motif = observer().cardinals(frame, "_MOTIF_WM_HINTS");
    ASSERT_EQ(motif.size(), 5u);
    EXPECT_EQ(motif[0] & 2u, 2u) << "decorations field must be valid";
    EXPECT_EQ(motif[2], 0u) << "no decorations";
    // The flags come first, then x, y, width and height. The four low flag bits mark position and
    // size as wanted by user and program, which asks a window manager to keep the place instead of
    // choosing one.
    std::vector<std::uint32_t> normal = observer().cardinals(frame, "WM_NORMAL_HINTS");
    ASSERT_GE(normal.size(), 5u);
    EXPECT_EQ(normal[0] & 0xFu, 0xFu) << "user and program position and size";
    EXPECT_EQ(std::vector<std::uint32_t>(normal.begin() + 1, normal.begin() + 5),
              (std::vector<std::uint32_t>{25, 25, 385, 175}));
    std::vector<std::uint32_t> hints = observer().cardinals(frame, "WM_HINTS");
    ASSERT_GE(hints.size(), 3u);
    EXPECT_EQ(hints[1], 1u) << "input";
    EXPECT_EQ(hints[2], 1u) << "NormalState";
    // The icon at 16, 32 and 48 px, each image the drawing at its size.
    std::vector<std::uint32_t> icon = observer().cardinals(frame, "_NET_WM_ICON");
    // Each image is stored as width, height and then its pixels, so the step is 2 + size * size
    // words: the 16 px image starts at 0, the 32 px one at 258 and the 48 px one at 1284. A header
    // that isn't square ends the loop, which then shows as a missing entry in `sizes`.
    std::vector<std::uint32_t> sizes;
    for (std::size_t at = 0; at + 2 <= icon.size() && icon[at] == icon[at + 1];
         at += 2 + std::size_t{icon[at]} * icon[at]) {
        const gfx::Icon drawn = gfx::defaultApplicationIcon(static_cast<int>(icon[at]));
        // Must come before the comparison, which reads as many words as the drawing has and would
        // run past the end of a property that was cut short.
        ASSERT_LE(at + 2 + drawn.argb.size(), icon.size());
        EXPECT_TRUE(std::equal(drawn.argb.begin(), drawn.argb.end(), icon.begin() + at + 2))
            << icon[at] << " px";
        sizes.push_back(icon[at]);
    }
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 32, 48}));
    // 6 header words and 256 + 1024 + 2304 pixels make 3590. The loop would also stop quietly at
    // trailing words, so the total length is checked on its own.
    EXPECT_EQ(icon.size(), 3u * 2 + 16 * 16 + 32 * 32 + 48 * 48) << "nothing after the images";
    // This state names no user time and the screen was not opened with a launch id, so there is no
    // time to tell. StartupScreenTest has the case where the launch supplies one.
    EXPECT_TRUE(observer().cardinals(frame, "_NET_WM_USER_TIME").empty());
}

TEST_F(ScreenTest, OnlyANormalWindowCarriesTheIconAndTheIconNames) {
    WindowState frameNow = frameState();
    xcb_window_t frame = show(frameId, frameNow);
    WindowState dialog = dialogState("Modeless Dialog", {500, 60});
    xcb_window_t window = show(dialogId, dialog);
    auto carries = [&](xcb_window_t w) {
        return !observer().cardinals(w, "_NET_WM_ICON").empty() &&
               observer().text(w, "WM_ICON_NAME").has_value() &&
               observer().text(w, "_NET_WM_ICON_NAME").has_value();
    };
    // Not the same as !carries(), which would already be true with one of the three missing. Here
    // all three have to be absent.
    auto carriesNone = [&](xcb_window_t w) {
        return observer().cardinals(w, "_NET_WM_ICON").empty() &&
               !observer().text(w, "WM_ICON_NAME").has_value() &&
               !observer().text(w, "_NET_WM_ICON_NAME").has_value();
    };
    EXPECT_TRUE(carries(frame));
    EXPECT_TRUE(carriesNone(window));
    // Of the windows here, the frame is the normal one, so its icon name has to follow a change of
    // title along with the name itself.
    frameNow.title = "Renamed";
    show(frameId, frameNow);
    EXPECT_EQ(observer().text(frame, "_NET_WM_ICON_NAME"), "Renamed");
    // A window whose type changes gains or loses them with it.
    dialog.type = display::WindowType::Normal;
    show(dialogId, dialog);
    // Asked of the X window found at the start: the id keeps that window when its type changes,
    // and the properties are added to it or taken off it in place.
    EXPECT_TRUE(carries(window));
    EXPECT_EQ(observer().text(window, "WM_ICON_NAME"), "Modeless Dialog");
    dialog.type = display::WindowType::Dialog;
    show(dialogId, dialog);
    EXPECT_TRUE(carriesNone(window));
}

TEST_F(ScreenTest, OwnedModalDialogFollowsItsState) {
    xcb_window_t frame = show(frameId, frameState());
    WindowState dialog = dialogState("Modal Dialog", {80, 60});
    dialog.modal = true;
    dialog.userTime = 4321;
    xcb_window_t window = show(dialogId, dialog);
    // X clients know the owner by its X window, so the id in the state must have been translated.
    // That works because the frame was shown first.
    EXPECT_EQ(observer().cardinals(window, "WM_TRANSIENT_FOR"), std::vector<std::uint32_t>{frame});
    EXPECT_EQ(observer().atomNames(window, "_NET_WM_WINDOW_TYPE"),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
    EXPECT_EQ(observer().atomNames(window, "_NET_WM_STATE"),
              std::vector<std::string>{"_NET_WM_STATE_MODAL"});
    EXPECT_EQ(observer().cardinals(window, "_NET_WM_USER_TIME"), std::vector<std::uint32_t>{4321});

    dialog.modal = false;
    // A title outside ASCII shows that _NET_WM_NAME carries the UTF-8 text unaltered.
    dialog.title = "Über";
    show(dialogId, dialog);
    EXPECT_TRUE(observer().atomNames(window, "_NET_WM_STATE").empty());
    EXPECT_EQ(observer().text(window, "_NET_WM_NAME"), "Über");

    dialog.visible = false;
    show(dialogId, dialog);
    // The X window outlives hiding: info() still finds it, merely not viewable. It goes away with
    // destroy(), for which info() then returns nothing.
    EXPECT_FALSE(observer().info(window)->viewable) << "hidden windows are unmapped";
    screen().destroy(dialogId);
    inspector().sync();
    EXPECT_FALSE(observer().info(window)) << "destroyed with its window";
}

TEST_F(ScreenTest, DisablingSendsNothingAndTheFocusOfADisabledWindowIsHandedOn) {
    xcb_window_t frame = show(frameId, frameState());
    WindowState dialog = dialogState("Modeless Dialog", {500, 60});
    show(dialogId, dialog);
    WindowState state = frameState();
    // Goes through both changes and ends with the frame disabled, which the part on the focus
    // after the loop depends on.
    for (bool enabled : {false, true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        // show() has synced before this, so nothing is waiting to be sent and any byte added from
        // here on comes from the calls under test.
        const std::uint64_t before = inspector().bytesSent();
        // Told either way: alone, or within the whole state.
        screen().setEnabled(frameId, enabled);
        dialog.enabled = enabled;
        screen().update(dialogId, dialog);
        screen().flush();
        EXPECT_EQ(inspector().bytesSent(), before) << "no request for either window";
        std::vector<std::uint32_t> hints = observer().cardinals(frame, "WM_HINTS");
        ASSERT_GE(hints.size(), 2u);
        // A window without the input hint tells the manager not to give it the focus. Since
        // disabling must send nothing, the hint has to stay 1 for a disabled window as well.
        EXPECT_EQ(hints[1], 1u) << "the input hint stays";
    }
    // The manager offering a disabled window the focus is a focus arriving
    // there, for the window system to pass on; an enabled window takes it.
    observer().sendProtocol(frame, "WM_TAKE_FOCUS", 0);
    std::vector<Event> focus = drainedOfType(EventType::FocusIn, frame);
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_EQ(focus[0].window, frameId);
    // Enables the frame through the full state although it was disabled through setEnabled(): both
    // ways set the same thing, and the later one counts.
    state.enabled = true;
    show(frameId, state);
    // Without this, the FocusIn reported for the disabled frame would still be found in the check
    // below.
    m_seen.clear();
    observer().sendProtocol(frame, "WM_TAKE_FOCUS", 0);
    EXPECT_TRUE(drainedOfType(EventType::FocusIn, frame).empty());
}

TEST_F(ScreenTest, HidingAndDestroyingGoOutWithTheFlush) {
    show(frameId, frameState());
    WindowState dialog = dialogState("Modeless Dialog", {500, 60});
    xcb_window_t window = show(dialogId, dialog);
    // Until the turn's flush, a poll for events sends nothing either: a
    // program that ends meanwhile leaves its windows to the connection's end.
    const std::uint64_t before = inspector().bytesSent();
    dialog.visible = false;
    screen().update(dialogId, dialog);
    while (screen().nextEvent(display::Wait::No)) {
    }
    EXPECT_EQ(inspector().bytesSent(), before);
    // The sync sends what was held back, and the unmapping takes effect by the time it returns.
    inspector().sync();
    EXPECT_FALSE(observer().info(window)->viewable);
    // Hidden and shown again within one turn: it stays on screen.
    dialog.visible = true;
    show(dialogId, dialog);
    // Hiding and showing are pushed without a flush in between, so the screen can see that nothing
    // has changed in the end.
    dialog.visible = false;
    screen().update(dialogId, dialog);
    dialog.visible = true;
    show(dialogId, dialog);
    EXPECT_TRUE(observer().info(window)->viewable);
    const std::uint64_t shown = inspector().bytesSent();
    screen().destroy(dialogId);
    EXPECT_EQ(inspector().bytesSent(), shown);
    EXPECT_TRUE(observer().info(window)) << "still there before the flush";
    screen().flush();
    // A flush hands the request over without waiting for the server to act on it, so the observer
    // has to look more than once.
    EXPECT_TRUE(observer().waitFor([&] { return !observer().info(window); }));
}

// The server's stacking follows each restack, also where a window below the
// part said to be unchanged was mapped, unmapped or raised since the last one.
TEST_F(ScreenTest, TheServersStackingFollowsEachRestack) {
    // Windows of 120 by 80 placed 30 apart, at x = 30, 60, 90 and 120 for ids 1 to 4. They
    // overlap, so their order decides what is visible.
    auto stateAt = [](int x) {
        WindowState state = frameState();
        state.rect = gfx::Rect::fromSize({x, 40}, {120, 80});
        return state;
    };
    std::map<display::WindowId, xcb_window_t> xids;
    auto showWindow = [&](display::WindowId id, bool visible) {
        WindowState state = stateAt(static_cast<int>(id) * 30);
        state.visible = visible;
        screen().update(id, state);
        // operator[] puts in 0 for an id seen for the first time, and the X window is then looked
        // up once. An id keeps its window while hidden, so hiding and showing it again must not
        // change the entry.
        if (xids[id] == 0)
            xids[id] = inspector().nativeWindow(id);
    };
    // `unchanged` counts from the bottom: the caller says that this many entries lie as they did
    // at the last restack. With {1, 3, 2} and 1, window 1 is said to be in place and the order of
    // 3 and 2 is new.
    auto restack = [&](std::vector<display::WindowId> bottomUp, std::size_t unchanged) {
        screen().restack(bottomUp, unchanged);
    };
    // The steps share one screen and run in order, each starting from the stack the one before it
    // left. A step can't be moved or dropped without looking at those after it.
    const struct {
        const char* step;
        std::function<void()> change;
        std::vector<display::WindowId> expected;  // bottom first, mapped ones
    } steps[] = {
        {"three shown",
         [&] {
             const display::WindowId ids[] = {1, 2, 3};
             for (display::WindowId id : ids)
                 showWindow(id, true);
             restack({1, 2, 3}, 0);
         },
         {1, 2, 3}},
        {"the top two swapped",
         [&] {
             restack({1, 3, 2}, 1);
         },
         {1, 3, 2}},
        {"the middle one hidden",
         [&] {
             // Window 3 leaves the list but still exists in the server, unmapped. The next step
             // brings it back in the middle, where the server may not have kept it.
             showWindow(3, false);
             restack({1, 2}, 1);
         },
         {1, 2}},
        {"shown again below the top one",
         [&] {
             showWindow(3, true);
             restack({1, 3, 2}, 1);
         },
         {1, 3, 2}},
        {"the bottom one raised, then asked for where it was",
         [&] {
             // The list is then given as wholly unchanged, 3 of 3, though the raise has put window
             // 1 on top. The screen has to remember its own raise and move the window back,
             // instead of trusting the count.
             screen().raise(1);
             restack({1, 3, 2}, 3);
         },
         {1, 3, 2}},
        {"a new one on top",
         [&] {
             showWindow(4, true);
             restack({1, 3, 2, 4}, 3);
         },
         {1, 3, 2, 4}},
        {"one in the middle destroyed",
         [&] {
             screen().destroy(3);
             // The X window is gone, so the comparison below must not look for it any more.
             xids.erase(3);
             restack({1, 2, 4}, 1);
         },
         {1, 2, 4}},
        {"the bottom one to the top",
         [&] {
             // Nothing is said to be unchanged, so the whole order {2, 4, 1} has to be
             // established.
             restack({2, 4, 1}, 0);
         },
         {2, 4, 1}},
    };
    for (const auto& s : steps) {
        s.change();
        inspector().sync();
        std::vector<xcb_window_t> expected;
        for (display::WindowId id : s.expected)
            expected.push_back(xids.at(id));
        std::vector<xcb_window_t> ours;
        // The server lists windows from the bottom up and includes unmapped ones and those of
        // other clients. Keeping our viewable ones leaves a list that can be compared with
        // `expected`, whatever else is on the screen.
        for (xcb_window_t xid : observer().stacking()) {
            for (const auto& [id, known] : xids)
                if (known == xid && observer().info(xid)->viewable)
                    ours.push_back(xid);
        }
        EXPECT_EQ(ours, expected) << s.step;
    }
}

TEST_F(ScreenTest, HiddenWindowIsCreatedOnlyWhenFirstShown) {
    WindowState state = frameState();
    state.visible = false;
    // nativeWindow() gives 0 while the id has no X window. The observer confirms from outside that
    // no client window was made for the hidden state.
    EXPECT_EQ(show(frameId, state), 0u);
    EXPECT_TRUE(observer().clients().empty());
    state.visible = true;
    EXPECT_NE(show(frameId, state), 0u);
    EXPECT_EQ(observer().clients("Tamsery").size(), 1u);
}

TEST_F(ScreenTest, ShowStatesWithoutWindowManager) {
    WindowState state = frameState();
    state.show = display::ShowState::Maximized;
    // 1032 by 776, which reaches 4 pixels past the 1024 by 768 screen on all sides. The negative
    // origin must arrive as given, neither cut to the screen nor moved into it.
    state.rect = {-4, -4, 1028, 772};
    xcb_window_t frame = show(frameId, state);
    std::vector<std::string> maximized = observer().atomNames(frame, "_NET_WM_STATE");
    // The order of the atoms in the property carries no meaning, so it is levelled out before
    // comparing.
    std::sort(maximized.begin(), maximized.end());
    EXPECT_EQ(maximized, (std::vector<std::string>{"_NET_WM_STATE_MAXIMIZED_HORZ",
                                                   "_NET_WM_STATE_MAXIMIZED_VERT"}));
    EXPECT_EQ(observer().info(frame)->rect, (gfx::Rect{-4, -4, 1028, 772}));
    // With no window manager to show it, a minimised window stays mapped
    // where it is put: the window system draws an iconic title bar there.
    state.show = display::ShowState::Minimized;
    // 744 + 24 = 768: the bottom left corner of the screen.
    state.rect = gfx::Rect::fromSize({0, 744}, {160, 24});
    show(frameId, state);
    ASSERT_TRUE(observer().waitFor([&] { return observer().info(frame)->viewable; }));
    EXPECT_EQ(observer().info(frame)->rect, state.rect);
    EXPECT_TRUE(observer().atomNames(frame, "_NET_WM_STATE").empty());
    state.show = display::ShowState::Normal;
    state.rect = frameState().rect;
    show(frameId, state);
    EXPECT_TRUE(observer().info(frame)->viewable);
    EXPECT_TRUE(observer().atomNames(frame, "_NET_WM_STATE").empty());
}

TEST_F(ScreenTest, OutsideMovesAreReportedAndOwnMovesAreNot) {
    xcb_window_t frame = show(frameId, frameState());
    // Two quick moves of our own: neither comes back as a Configured event.
    WindowState state = frameState();
    // The frame goes from (25, 25) to (35, 25) and then to (45, 30). The first move is pushed
    // without a round trip, so the second is made before anything about the first can have been
    // read.
    state.rect = state.rect.translated(10, 0);
    screen().update(frameId, state);
    state.rect = state.rect.translated(10, 5);
    show(frameId, state);
    EXPECT_EQ(observer().info(frame)->rect, state.rect);
    EXPECT_TRUE(drainedOfType(EventType::Configured, frame).empty());

    gfx::Rect moved = gfx::Rect::fromSize({300, 200}, {400, 180});
    // Done by the observer's connection, which makes it a change from outside. To the server it
    // looks like any other, so the screen has to tell it from its own moves.
    observer().configure(frame, moved);
    std::optional<Event> configured = awaitType(EventType::Configured);
    ASSERT_TRUE(configured);
    EXPECT_EQ(configured->window, frameId);
    EXPECT_EQ(configured->rect, moved);
    // The window system adopting that rect sends nothing back to X.
    state.rect = moved;
    show(frameId, state);
    // m_seen was not cleared, so the one event counted is the outside move reported above.
    // Adopting the same rect must not add a second.
    EXPECT_EQ(drainedOfType(EventType::Configured, frame).size(), 1u);
}

TEST_F(ScreenTest, SizableFrameIsNoSmallerThanItsMinimum) {
    const xcb_window_t window = show(frameId, frameState());
    // Both sides are below the minimum of 112 by 27, so both have to be raised, while the position
    // (60, 70) is accepted as it is.
    observer().configure(window, gfx::Rect::fromSize({60, 70}, {40, 10}));
    std::optional<Event> configured = awaitType(EventType::Configured);
    ASSERT_TRUE(configured);
    EXPECT_EQ(configured->rect, gfx::Rect::fromSize({60, 70}, {112, 27}));
    // The event already names the corrected size; the request that gives the X window that size
    // travels separately, so the observer waits until the server shows it.
    screen().flush();
    EXPECT_TRUE(observer().waitFor([&] {
        return observer().info(window)->rect == gfx::Rect::fromSize({60, 70}, {112, 27});
    }));
}

TEST_F(ScreenTest, FixedFrameKeepsItsSizeWhereverItIsMoved) {
    WindowState dialog = frameState();
    dialog.rect = gfx::Rect::fromSize({40, 50}, {285, 170});
    // The minimum of 112 by 27 from frameState() is still set, but for a window that isn't sizable
    // it gives way: the hints read below name 285 by 170 as both minimum and maximum.
    dialog.sizable = false;
    dialog.type = display::WindowType::Dialog;
    const xcb_window_t window = show(dialogId, dialog);
    std::vector<std::uint32_t> hints = observer().cardinals(window, "WM_NORMAL_HINTS");
    ASSERT_GE(hints.size(), 9u);
    // Words 5 to 8 are minimum width, minimum height, maximum width and maximum height, after the
    // flags, position and size.
    EXPECT_EQ((std::vector<std::uint32_t>(hints.begin() + 5, hints.begin() + 9)),
              (std::vector<std::uint32_t>{285, 170, 285, 170}))
        << "minimum and maximum size: its own";
    // Another client moves and resizes it: the place is taken, the size not.
    observer().configure(window, gfx::Rect::fromSize({300, 200}, {600, 400}));
    std::optional<Event> configured = awaitType(EventType::Configured);
    ASSERT_TRUE(configured);
    EXPECT_EQ(configured->rect, gfx::Rect::fromSize({300, 200}, {285, 170}));
    screen().flush();
    EXPECT_TRUE(observer().waitFor([&] {
        return observer().info(window)->rect == gfx::Rect::fromSize({300, 200}, {285, 170});
    }));
}

TEST_F(ScreenTest, ProtocolsCloseAndPing) {
    xcb_window_t frame = show(frameId, frameState());
    // This is how a window manager's close button reaches a client. The screen passes it on as a
    // request and leaves the window alone; closing is up to whoever reads the event.
    observer().sendProtocol(frame, "WM_DELETE_WINDOW");
    std::optional<Event> close = awaitType(EventType::CloseRequest);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->window, frameId);
    // The answer is given while events are handled, so a program that stops calling nextEvent()
    // would not reply. The callback keeps events moving while the observer waits.
    EXPECT_TRUE(observer().ping(frame, [&] {
        while (screen().nextEvent(display::Wait::No)) {
        }
    })) << "_NET_WM_PING must come back to the root window";
}

TEST_F(ScreenTest, ExposeReportsOnlyTheUncoveredPart) {
    show(frameId, frameState());
    std::optional<Event> first = awaitType(EventType::Exposed);
    ASSERT_TRUE(first);
    // Exposed rects are relative to the window, not to the root: the origin is (0, 0) though the
    // frame is at (25, 25).
    EXPECT_EQ(first->rect, gfx::Rect::fromSize({0, 0}, {385, 175}));
    m_seen.clear();

    // Another client's window over part of ours, then gone again.
    xcb_connection_t* c = observer().connection();
    // The cover lies at root (35, 45) with 50 by 30 pixels. Less the frame's origin (25, 25), that
    // is (10, 20) inside the frame, the rect expected below.
    xcb_window_t cover = xcb_generate_id(c);
    std::uint32_t values[] = {1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, observer().root(), 35, 45, 50, 30, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(c, cover);
    // Makes sure that the cover is mapped before it is destroyed.
    observer().sync();
    xcb_destroy_window(c, cover);
    observer().sync();
    std::optional<Event> exposed = awaitType(EventType::Exposed);
    ASSERT_TRUE(exposed);
    EXPECT_EQ(exposed->window, frameId);
    EXPECT_EQ(exposed->rect, gfx::Rect::fromSize({10, 20}, {50, 30}));
}

TEST_F(ScreenTest, PixelsAreShownFromTheMappingOnUntilHidden) {
    EXPECT_FALSE(screen().showsPixels(frameId)) << "no window yet";
    show(frameId, frameState());
    // The map request is handled, but until the Expose that follows it is
    // read the window may still wait for a window manager: what is painted
    // now is held for that Expose (see PresentTest for the plain transport).
    EXPECT_TRUE(screen().showsPixels(frameId));
    ASSERT_TRUE(awaitType(EventType::Exposed));
    EXPECT_TRUE(screen().showsPixels(frameId));

    WindowState hidden = frameState();
    hidden.visible = false;
    show(frameId, hidden);
    // Hiding must reset what the mapping and its Expose established, or later painting would be
    // taken as visible.
    EXPECT_FALSE(screen().showsPixels(frameId)) << "hidden";
}

// Runs the same pixel tests over both ways of getting an image to the server, chosen by the
// parameter that SetUp hands to start().
class PresentTest : public ScreenTest, public ::testing::WithParamInterface<SharedMemory> {
  protected:
    void SetUp() override { start(GetParam(), WindowManager::None); }
};

TEST_P(PresentTest, CopiesOnlyTheGivenRects) {
    // Proves that the parameter took effect. If the screen fell back to the other transport, both
    // runs would test the same path without anyone noticing.
    EXPECT_EQ(inspector().transport(), GetParam() == SharedMemory::On
                                           ? display::x11::Transport::SharedMemory
                                           : display::x11::Transport::PutImage);
    WindowState state = frameState();
    state.rect = gfx::Rect::fromSize({100, 100}, {300, 200});
    show(frameId, state);
    ASSERT_TRUE(awaitType(EventType::Exposed));

    gfx::Surface image(300, 200, 0x102030);
    gfx::Rect whole = image.bounds();
    screen().present(frameId, image, {0, 0}, {&whole, 1});
    // A smaller image placed at (40, 30) in the window, of which only one
    // rect is presented; a rect reaching outside the window is clipped.
    gfx::Surface patch(100, 80, 0xFF8000);
    patch.setPixel(0, 0, 0x00FF00);
    // The rects are in window coordinates, not in those of the image. The first is {40, 30, 100,
    // 80}, part of the patch lying at {40, 30, 140, 110}. The second is cut by the window to {290,
    // 190, 300, 200}, where the patch has no pixels, so the older ones must stay.
    gfx::Rect rects[] = {gfx::Rect::fromSize({40, 30}, {60, 50}), {290, 190, 400, 400}};
    screen().present(frameId, patch, {40, 30}, rects);
    inspector().sync();

    // The capture is taken from the root at the window's place, so its pixel (0, 0) is the
    // window's (0, 0).
    gfx::Surface shot = observer().capture(gfx::Rect::fromSize({100, 100}, {300, 200}));
    EXPECT_EQ(shot.pixel(40, 30), 0x00FF00u) << "image origin";
    // Right and bottom edges are exclusive: (99, 79) is the last pixel of {40, 30, 100, 80}, and
    // (100, 30) and (40, 80) are the first ones outside.
    EXPECT_EQ(shot.pixel(99, 79), 0xFF8000u) << "inside the presented rect";
    EXPECT_EQ(shot.pixel(100, 30), 0x102030u) << "right of the rect: the older pixels";
    EXPECT_EQ(shot.pixel(40, 80), 0x102030u) << "below the rect";
    EXPECT_EQ(shot.pixel(299, 199), 0x102030u) << "outside the patch image";
}

// Painted while X still maps the window, the pixels are held for its first
// exposure, which shows them and asks the window system for the rest alone.
// Without shared memory nothing is held, and the window paints at the
// exposure, which asks for all of it.
TEST_P(PresentTest, PixelsPaintedBeforeTheFirstExposureAreShownAtIt) {
    const bool held = GetParam() == SharedMemory::On;
    WindowState state = frameState();
    state.rect = gfx::Rect::fromSize({100, 100}, {300, 200});
    show(frameId, state);
    // The server has mapped the window, but its Expose hasn't been read. With shared memory the
    // screen already accepts pixels at this stage; with plain requests it doesn't.
    EXPECT_EQ(screen().showsPixels(frameId), held);
    gfx::Surface image(300, 200, 0x3060A0);
    const gfx::Rect left{0, 0, 150, 200};
    if (held)
        screen().present(frameId, image, {0, 0}, {&left, 1});
    std::optional<Event> exposed = awaitType(EventType::Exposed);
    ASSERT_TRUE(exposed);
    // The held pixels cover {0, 0, 150, 200}, so of the 300 by 200 window just the right half
    // {150, 0, 300, 200} is left to be painted.
    EXPECT_EQ(exposed->rect, (held ? gfx::Rect{150, 0, 300, 200} : gfx::Rect{0, 0, 300, 200}));
    EXPECT_TRUE(screen().showsPixels(frameId));
    if (!held)
        return;
    // Handles what else has arrived before the sync, so that the capture shows the state after all
    // of it.
    while (screen().nextEvent(display::Wait::No)) {
    }
    inspector().sync();
    gfx::Surface shot = observer().capture(gfx::Rect::fromSize({100, 100}, {300, 200}));
    EXPECT_EQ(shot.pixel(0, 0), 0x3060A0u);
    EXPECT_EQ(shot.pixel(149, 199), 0x3060A0u);
}

TEST_P(PresentTest, ManyPresentsInARowEachLandWhereTheyBelong) {
    WindowState state = frameState();
    state.rect = gfx::Rect::fromSize({100, 100}, {300, 200});
    show(frameId, state);
    ASSERT_TRUE(awaitType(EventType::Exposed));
    // Two passes over eight bands, without a round trip between presents:
    // the second pass goes round the shared segment, over images the server
    // may still be reading, and must win over the first in every band.
    constexpr int bands = 8;
    constexpr int bandHeight = 25;
    // Gives each pass and band a colour of its own: band 0 is 0x101010 in the first pass and
    // 0x10108F in the second, band 7 is 0x808080 and 0x8080FF. The added 0x7F never carries out of
    // the blue byte, so a leftover from the first pass can't be mistaken for the second.
    const auto colour = [](int pass, int band) {
        return static_cast<gfx::Color>(0x101010 * (band + 1) + 0x00007F * pass);
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (int band = 0; band < bands; ++band) {
            // The image is destroyed at the end of the iteration, while its request may still be
            // under way. present() must therefore be finished with the caller's pixels when it
            // returns.
            gfx::Surface image(300, 200, colour(pass, band));
            // Eight bands of 25 rows fill the 200 rows exactly, without overlap, so what one band
            // shows can't come from another.
            const gfx::Rect rect{0, band * bandHeight, 300, (band + 1) * bandHeight};
            screen().present(frameId, image, {0, 0}, {&rect, 1});
        }
    }
    inspector().sync();
    gfx::Surface shot = observer().capture(gfx::Rect::fromSize({100, 100}, {300, 200}));
    for (int band = 0; band < bands; ++band) {
        // First and last pixel of the band, so that an image landing a row too high or too low is
        // noticed.
        EXPECT_EQ(shot.pixel(0, band * bandHeight), colour(1, band)) << "band " << band;
        EXPECT_EQ(shot.pixel(299, band * bandHeight + bandHeight - 1), colour(1, band))
            << "band " << band;
    }
}

TEST_P(PresentTest, PixelsOfADestroyedWindowAreNotSentAndTheOthersStillAre) {
    WindowState state = frameState();
    state.rect = gfx::Rect::fromSize({100, 100}, {300, 200});
    show(frameId, state);
    WindowState dialog = frameState();
    // Smaller than the image presented to it below, so the 300 by 200 rect is also cut to a window
    // of 200 by 100.
    dialog.rect = gfx::Rect::fromSize({500, 100}, {200, 100});
    dialog.type = display::WindowType::Dialog;
    show(dialogId, dialog);
    // Both shown by X: one exposure each.
    for (int exposures = 0; exposures < 2; ++exposures)
        ASSERT_TRUE(awaitType(EventType::Exposed));

    gfx::Surface image(300, 200, 0x204060);
    const gfx::Rect whole = image.bounds();
    screen().present(dialogId, image, {0, 0}, {&whole, 1});
    screen().present(frameId, image, {0, 0}, {&whole, 1});
    // Gone before its pixels were sent: sending them now would be an error.
    screen().destroy(dialogId);
    ::testing::internal::CaptureStderr();
    // X reports errors asynchronously. The sync makes the server handle the requests, and the loop
    // after it reads whatever errors came back, so that they would be in the captured output.
    inspector().sync();
    while (screen().nextEvent(display::Wait::No)) {
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("X error"), std::string::npos) << log;
    gfx::Surface shot = observer().capture(gfx::Rect::fromSize({100, 100}, {300, 200}));
    EXPECT_EQ(shot.pixel(0, 0), 0x204060u);
    EXPECT_EQ(shot.pixel(299, 199), 0x204060u);
}

TEST_P(PresentTest, ResizedWindowShowsWhatWasPresentedAtEachSize) {
    WindowState state = frameState();
    state.rect = gfx::Rect::fromSize({100, 100}, {300, 200});
    show(frameId, state);
    ASSERT_TRUE(awaitType(EventType::Exposed));
    gfx::Surface before(300, 200, 0x112233);
    // The two presents cover separate rows, 0 to 99 and 100 to 199, so the upper half of the
    // capture can come from the first image alone.
    const gfx::Rect top{0, 0, 300, 100};
    screen().present(frameId, before, {0, 0}, {&top, 1});
    // Wider now, without a round trip: the earlier pixels stay where they
    // were sent, the new ones reach the new width.
    state.rect = gfx::Rect::fromSize({100, 100}, {400, 200});
    // Pushed without a sync: the resize and both images are on their way together and must take
    // effect in the order they were given.
    screen().update(frameId, state);
    gfx::Surface after(400, 200, 0x445566);
    const gfx::Rect bottom{0, 100, 400, 200};
    screen().present(frameId, after, {0, 0}, {&bottom, 1});
    inspector().sync();
    gfx::Surface shot = observer().capture(gfx::Rect::fromSize({100, 100}, {400, 200}));
    EXPECT_EQ(shot.pixel(0, 0), 0x112233u);
    EXPECT_EQ(shot.pixel(299, 99), 0x112233u);
    EXPECT_EQ(shot.pixel(0, 100), 0x445566u);
    EXPECT_EQ(shot.pixel(399, 199), 0x445566u) << "beyond the old width";
}

INSTANTIATE_TEST_SUITE_P(Transports, PresentTest,
                         ::testing::Values(SharedMemory::On, SharedMemory::Off),
                         [](const auto& param) {
                             // Names the two instances after their transport, so that a failure
                             // tells at once which path broke.
                             return std::string(param.param == SharedMemory::On ? "SharedMemory"
                                                                                : "PutImage");
                         });

TEST_F(ScreenTest, PointerInputInRootCoordinates) {
    show(frameId, frameState());
    // Button 4 is a wheel step in X, pressed and released like a button. It sits between the two
    // real clicks, so if it were reported as a button it would take the third and fourth place
    // below.
    ASSERT_EQ(xdotool({"mousemove", "100", "60", "click", "1", "click", "4", "click", "3"}), 0);
    std::vector<Event> buttons;
    // A left and a right click make two events each, hence four. Motion events are passed over by
    // the predicate.
    for (int i = 0; i < 4; ++i) {
        std::optional<Event> event = awaitEvent([](const Event& e) {
            return e.type == EventType::ButtonDown || e.type == EventType::ButtonUp;
        });
        ASSERT_TRUE(event) << "button event " << i;
        buttons.push_back(*event);
    }
    struct Expected {
        EventType type;
        display::MouseButton button;
        unsigned buttonBits;
    };
    const Expected expected[] = {
        {EventType::ButtonDown, display::MouseButton::Left, display::ModButtonLeft},
        {EventType::ButtonUp, display::MouseButton::Left, 0},
        {EventType::ButtonDown, display::MouseButton::Right, display::ModButtonRight},
        {EventType::ButtonUp, display::MouseButton::Right, 0},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buttons[i].type, expected[i].type);
        EXPECT_EQ(buttons[i].button, expected[i].button) << "the wheel step is no button";
        // The modifiers show the buttons as they are after the event: a press includes its own bit
        // and a release no longer does. X itself gives the state from before the event, so the
        // screen has to adjust it.
        EXPECT_EQ(buttons[i].modifiers, expected[i].buttonBits);
        // Root coordinates; relative to the frame at (25, 25) this would be (75, 35).
        EXPECT_EQ(buttons[i].position, (gfx::Point{100, 60}));
        EXPECT_EQ(buttons[i].window, frameId);
    }
}

TEST_F(ScreenTest, PointerGrabRoutesMotionOutside) {
    show(frameId, frameState());
    ASSERT_TRUE(awaitType(EventType::Exposed));
    screen().grabPointer(frameId);
    // The grab has to be in force before the pointer moves. The tool uses a connection of its own,
    // so without the sync its motion could overtake the request.
    inspector().sync();
    // Well outside the frame, which ends at (410, 200): without a grab the motion would not go to
    // our window.
    ASSERT_EQ(xdotool({"mousemove", "700", "500"}), 0);
    std::optional<Event> moved = awaitEvent([](const Event& e) {
        return e.type == EventType::PointerMove && e.position == gfx::Point{700, 500};
    });
    ASSERT_TRUE(moved) << "motion outside the window reaches the grabbing window";
    EXPECT_EQ(moved->window, frameId);
    screen().grabPointer(0);
    inspector().sync();
    ASSERT_EQ(xdotool({"mousemove", "710", "510"}), 0);
    xcb_window_t frame = inspector().nativeWindow(frameId);
    std::vector<Event> moves = drainedOfType(EventType::PointerMove, frame);
    // Looks for the position instead of an empty list, because m_seen still holds the motion to
    // (700, 500) from the time of the grab.
    EXPECT_TRUE(std::none_of(moves.begin(), moves.end(), [](const Event& e) {
        return e.position == gfx::Point{710, 510};
    })) << "released";
}

TEST_F(ScreenTest, FocusWantedBeforeMappingArrivesOnMapping) {
    WindowState state = frameState();
    screen().setFocus(frameId);  // not created yet
    xcb_window_t frame = show(frameId, state);
    // X refuses the focus to a window that isn't viewable. Here the server has handled the mapping
    // but the screen has not read the events about it, so the wish has to be carried through that
    // gap.
    screen().setFocus(frameId);
    ASSERT_TRUE(awaitType(EventType::FocusIn));
    EXPECT_EQ(observer().focus(), frame);
}

TEST_F(ScreenTest, FocusThatArrivesAfterALaterFocusRequestIsNotReported) {
    xcb_window_t frame = show(frameId, frameState());
    ASSERT_TRUE(observer().waitFor([&] { return observer().info(frame)->viewable; }));
    // Drains what the first showing caused and then drops it, so that the FocusIn events examined
    // below stem from the two requests that follow.
    drainedOfType(EventType::FocusIn, frame);
    m_seen.clear();
    // A press focuses the frame; its release opens a dialog that takes the
    // focus once mapped, before the frame's focus has been reported.
    screen().setFocus(frameId);
    WindowState dialog = frameState();
    dialog.title = "Dialog";
    dialog.type = display::WindowType::Dialog;
    dialog.owner = frameId;
    dialog.rect = gfx::Rect::fromSize({60, 60}, {285, 170});
    screen().update(dialogId, dialog);
    screen().setFocus(dialogId);
    screen().flush();
    const xcb_window_t dialogWindow = inspector().nativeWindow(dialogId);
    // The dialog gets the focus in the course of handling events, so the condition itself has to
    // keep reading them. They go to m_seen because the final check looks at every FocusIn reported
    // on the way.
    ASSERT_TRUE(observer().waitFor([&] {
        while (std::optional<Event> event = screen().nextEvent(display::Wait::No))
            m_seen.push_back(*event);
        return observer().focus() == dialogWindow;
    }));
    std::vector<Event> focusIns = drainedOfType(EventType::FocusIn, frame);
    ASSERT_FALSE(focusIns.empty());
    EXPECT_EQ(focusIns.back().window, dialogId);
    for (const Event& e : focusIns)
        EXPECT_NE(e.window, frameId) << "the frame's focus came after the dialog was asked for";

    // A focus change from outside after that is reported as before.
    xcb_set_input_focus(observer().connection(), XCB_INPUT_FOCUS_PARENT, frame, XCB_CURRENT_TIME);
    observer().sync();
    std::optional<Event> outside = awaitType(EventType::FocusIn);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->window, frameId);
}

TEST_F(ScreenTest, KeysBecomeVirtualKeysCharactersAndModifiers) {
    show(frameId, frameState());
    screen().setFocus(frameId);
    ASSERT_TRUE(awaitType(EventType::FocusIn));
    struct Case {
        const char* keys;
        unsigned virtualKey;
        char32_t character;
        unsigned modifiers;
    };
    // The virtual key names the key whatever the modifiers, while the character follows them: the
    // key for 1 with Shift is still 0x31 but gives '!'. F4 and Left give no character, shown as 0.
    const Case cases[] = {
        {"a", 0x41, U'a', 0},
        {"shift+a", 0x41, U'A', display::ModShift},
        {"shift+1", 0x31, U'!', display::ModShift},
        {"Return", 0x0D, U'\r', 0},
        {"Escape", 0x1B, 0x1B, 0},
        {"space", 0x20, U' ', 0},
        {"Tab", 0x09, U'\t', 0},
        {"alt+F4", 0x73, 0, display::ModAlt},
        {"ctrl+Left", 0x25, 0, display::ModControl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_EQ(xdotool({"key", c.keys}), 0);
        // Matching on the virtual key lets the KeyDown of Shift, Alt or Control itself pass by,
        // since the tool presses those first.
        std::optional<Event> down = awaitEvent([&](const Event& e) {
            return e.type == EventType::KeyDown && e.virtualKey == c.virtualKey;
        });
        ASSERT_TRUE(down);
        EXPECT_EQ(down->character, c.character);
        EXPECT_EQ(down->modifiers, c.modifiers);
        EXPECT_FALSE(down->repeat);
        // Waiting for the release as well keeps a late KeyUp of one case out of the next.
        EXPECT_TRUE(awaitEvent([&](const Event& e) {
            return e.type == EventType::KeyUp && e.virtualKey == c.virtualKey;
        }));
    }
}

// The keymap is loaded when the first key arrives (here no idle moment comes
// first). Shift went down before the window had the focus and is up again on
// the server by the time that key is handled, so the key must be translated in
// the state its own event carries; the state changes after it must still be
// followed.
TEST_F(ScreenTest, FirstKeyIsTranslatedInTheStateItWasPressedIn) {
    show(frameId, frameState());
    ASSERT_EQ(xdotool({"keydown", "shift"}), 0);
    screen().setFocus(frameId);
    ASSERT_TRUE(awaitType(EventType::FocusIn));
    // No event is read between these calls, so press and release of the 1, the release of Shift
    // and the a are all waiting when the first key is handled. Asking the server for its current
    // state then would give no Shift and a '1' in place of '!'.
    ASSERT_EQ(xdotool({"key", "1"}), 0);
    ASSERT_EQ(xdotool({"keyup", "shift"}), 0);
    ASSERT_EQ(xdotool({"key", "a"}), 0);
    std::vector<Event> downs;
    // Collects presses until there are two. The release of Shift comes between them as a KeyUp and
    // isn't counted.
    ASSERT_TRUE(awaitEvent([&](const Event& e) {
        if (e.type == EventType::KeyDown)
            downs.push_back(e);
        return downs.size() == 2;
    }));
    EXPECT_EQ(downs[0].virtualKey, 0x31u);
    EXPECT_EQ(downs[0].character, U'!');
    EXPECT_EQ(downs[0].modifiers, display::ModShift);
    EXPECT_EQ(downs[1].virtualKey, 0x41u);
    EXPECT_EQ(downs[1].character, U'a');
    EXPECT_EQ(downs[1].modifiers, 0u);
}

TEST(VirtualKeyTest, KeysymsMapToClassicCodes) {
    // `sym` is what the key gives in the current state and `unshifted` what the same key gives
    // without Shift. Both are needed: '!' alone doesn't tell which key it is on, but with 1 as its
    // plain symbol the code is 0x31.
    struct Case {
        xkb_keysym_t sym;
        xkb_keysym_t unshifted;
        unsigned expected;
    };
    // On the keypad the current symbol decides: KP_1 gives 0x61 and KP_End gives 0x23, with the
    // same unshifted symbol for both. A dead key has no code here and gives 0.
    const Case cases[] = {
        {XKB_KEY_a, XKB_KEY_a, 0x41},
        {XKB_KEY_Z, XKB_KEY_z, 0x5A},
        {XKB_KEY_exclam, XKB_KEY_1, 0x31},
        {XKB_KEY_colon, XKB_KEY_semicolon, 0xBA},
        {XKB_KEY_F4, XKB_KEY_F4, 0x73},
        {XKB_KEY_F12, XKB_KEY_F12, 0x7B},
        {XKB_KEY_KP_1, XKB_KEY_KP_End, 0x61},
        {XKB_KEY_KP_End, XKB_KEY_KP_End, 0x23},
        {XKB_KEY_ISO_Left_Tab, XKB_KEY_Tab, 0x09},
        {XKB_KEY_Alt_L, XKB_KEY_Alt_L, 0x12},
        {XKB_KEY_Control_R, XKB_KEY_Control_R, 0x11},
        {XKB_KEY_Delete, XKB_KEY_Delete, 0x2E},
        {XKB_KEY_dead_acute, XKB_KEY_dead_acute, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(display::x11::virtualKeyFor(c.sym, c.unshifted), c.expected) << std::hex << c.sym;
}

TEST(WorkAreaTest, PublishedAreaIsCutToEachMonitor) {
    using display::Monitor;
    // The fields are the bounds, the work area, which withWorkAreas() has to fill in, and whether
    // the monitor is the primary one.
    const Monitor left{{0, 0, 1024, 768}, {}, false};
    const Monitor right{{1024, 0, 2048, 768}, {}, true};
    const Monitor rightSecondary{{1024, 0, 2048, 768}, {}, false};
    struct Case {
        const char* name;
        std::vector<Monitor> monitors;
        std::vector<std::uint32_t> workArea;
        std::vector<gfx::Rect> expected;
        std::size_t primary;
    };
    // The published area is x, y, width and height while the expected rects are edges: {0, 30,
    // 1024, 738} ends at 30 + 738 = 768. One area may span several monitors and is cut to each; a
    // monitor it doesn't touch keeps its full bounds, as the right one does in "only on the left".
    const Case cases[] = {
        {"none published", {left}, {}, {{0, 0, 1024, 768}}, 0},
        {"a panel at the top", {left}, {0, 30, 1024, 738}, {{0, 30, 1024, 768}}, 0},
        {"empty area is ignored", {left}, {0, 0, 0, 0}, {{0, 0, 1024, 768}}, 0},
        {"spanning two",
         {left, right},
         {0, 20, 2048, 748},
         {{0, 20, 1024, 768}, {1024, 20, 2048, 768}},
         1},
        {"only on the left",
         {left, right},
         {0, 20, 1024, 748},
         {{0, 20, 1024, 768}, {1024, 0, 2048, 768}},
         1},
        {"no primary: the first",
         {rightSecondary, {{0, 0, 10, 10}, {}, false}},
         {},
         {{1024, 0, 2048, 768}, {0, 0, 10, 10}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Monitor> result = display::x11::withWorkAreas(c.monitors, c.workArea);
        ASSERT_EQ(result.size(), c.expected.size());
        for (std::size_t i = 0; i < result.size(); ++i) {
            EXPECT_EQ(result[i].workArea, c.expected[i]) << i;
            // Also checks that the others are not primary, so that exactly one is marked even when
            // none was on input.
            EXPECT_EQ(result[i].primary, i == c.primary) << i;
        }
    }
}

TEST_F(ScreenTest, WorkAreaChangesAreFollowed) {
    std::vector<display::Monitor> monitors = screen().monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].bounds, (gfx::Rect{0, 0, 1024, 768}));
    // With no work area published, the whole monitor counts as usable.
    EXPECT_EQ(monitors[0].workArea, monitors[0].bounds);

    // x, y, width and height, so 28 rows are left free at the bottom of the 768. It is set on the
    // root window, as a window manager would do it.
    std::uint32_t area[] = {0, 0, 1024, 740};
    xcb_change_property(observer().connection(), XCB_PROP_MODE_REPLACE, observer().root(),
                        observer().atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 32, 4, area);
    observer().sync();
    ASSERT_TRUE(awaitType(EventType::MonitorsChanged));
    EXPECT_EQ(screen().monitors()[0].workArea, (gfx::Rect{0, 0, 1024, 740}));
}

// Another client holds the server: what anyone asks is answered only once it
// lets go, at the latest when the hold runs out after the wait limit.
class ServerHold {
  public:
    // The sync returns once the grab is in force, so from the end of the constructor no other
    // client gets an answer. The thread is started last and is the one that ungrabs; the time
    // limit there frees a main thread that is stuck waiting for a reply.
    explicit ServerHold(Observer& observer) : m_connection(observer.connection()) {
        xcb_grab_server(m_connection);
        observer.sync();
        m_keeper = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The predicate is checked before sleeping too, so a release() that comes before the
            // thread gets here isn't lost. False means that the time ran out first, which becomes
            // m_expired.
            m_expired = !m_letGo.wait_for(lock, waitLimit, [this] { return m_released; });
            xcb_ungrab_server(m_connection);
            xcb_flush(m_connection);
        });
    }
    // Covers a test that leaves early through a failed ASSERT: a thread that is still joinable
    // when destroyed would end the process.
    ~ServerHold() { release(); }

    // Lets go; false when the hold had already run out.
    bool release() {
        // After the first call the thread is joined, so a second one, such as that of the
        // destructor, skips to the result.
        if (m_keeper.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_released = true;
            }
            m_letGo.notify_one();
            // The thread has written m_expired before it ends, so reading it after the join needs
            // no lock.
            m_keeper.join();
        }
        return !m_expired;
    }

  private:
    xcb_connection_t* m_connection;
    std::mutex m_mutex;
    std::condition_variable m_letGo;
    bool m_released = false;
    bool m_expired = false;
    std::thread m_keeper;
};

TEST_F(ScreenTest, EventsThatNeedAnAnswerWaitForNoRoundTripAndKeepTheirOrder) {
    xcb_window_t frame = show(frameId, frameState());
    xcb_connection_t* c = observer().connection();
    // A frame of another client's, as a window manager's: ConfigureNotify
    // then comes relative to it.
    xcb_window_t holder = xcb_generate_id(c);
    // The holder is at (200, 150) and the frame is put at (10, 20) inside it. Positions the server
    // now reports for the frame are relative to the holder, so the screen has to find out where
    // that is to give root coordinates.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, holder, observer().root(), 200, 150, 600, 400, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, holder);
    xcb_reparent_window(c, frame, holder, 10, 20);
    // Reads the events of the reparenting itself, so that they don't mix with those the first case
    // provokes.
    drainedOfType(EventType::Configured, frame);

    // The content of WM_STATE: 3 is the iconic state, followed by no icon window.
    const std::uint32_t iconic[] = {3, 0};
    const std::uint32_t area[] = {0, 0, 1024, 700};
    struct Case {
        const char* name;
        std::function<void()> provoke;
        std::function<bool(const Event&)> effect;
    };
    // In the first case the frame moves to (30, 40) in the holder, which is (230, 190) on the
    // root. For all three the event tells too little by itself, so the screen has to ask the
    // server before it can report the effect.
    const Case cases[] = {
        {"moved inside another client's frame",
         [&] {
             observer().configure(frame, gfx::Rect::fromSize({30, 40}, {385, 175}));
         },
         [](const Event& e) {
             return e.type == EventType::Configured &&
                    e.rect == gfx::Rect::fromSize({230, 190}, {385, 175});
         }},
        {"iconified from outside",
         [&] {
             xcb_atom_t wmState = observer().atom("WM_STATE");
             xcb_change_property(c, XCB_PROP_MODE_REPLACE, frame, wmState, wmState, 32, 2, iconic);
         },
         [](const Event& e) {
             return e.type == EventType::ShowChanged && e.show == display::ShowState::Minimized;
         }},
        {"work area published",
         [&] {
             xcb_change_property(c, XCB_PROP_MODE_REPLACE, observer().root(),
                                 observer().atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 32, 4, area);
         },
         [](const Event& e) { return e.type == EventType::MonitorsChanged; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        m_seen.clear();
        test.provoke();
        // A close request sent after it must still come after its effect.
        observer().sendProtocol(frame, "WM_DELETE_WINDOW");
        {
            // Taken over the same connection that sent the change and the close request, so the
            // server has handled both before it is held. Their events are thus on the way to the
            // screen, while a question from the screen stays unanswered.
            ServerHold hold(observer());
            pollfd entry{inspector().fileDescriptor(), POLLIN, 0};
            // Waits for the first event to arrive, so that the loop after it doesn't find an empty
            // socket and end without having tested anything.
            ASSERT_GT(poll(&entry, 1, msUntil(Clock::now() + waitLimit)), 0);
            // Everything that reached us is decoded while the server is held.
            while (poll(&entry, 1, 0) > 0)
                while (std::optional<Event> event = screen().nextEvent(display::Wait::No))
                    m_seen.push_back(*event);
            // Had nextEvent() waited for a reply, it would have been stuck until the hold ran out,
            // and release() would return false.
            EXPECT_TRUE(hold.release()) << "decoding waited for the server's answer";
        }
        ASSERT_TRUE(awaitType(EventType::CloseRequest));
        // The first occurrence of either counts. If the effect never came, find_if gives the end
        // of the list, which isn't before the close request, so the comparison fails in that case
        // too.
        auto effect = std::find_if(m_seen.begin(), m_seen.end(), test.effect);
        auto close = std::find_if(m_seen.begin(), m_seen.end(),
                                  [](const Event& e) { return e.type == EventType::CloseRequest; });
        EXPECT_TRUE(effect < close) << "its effect, before the close sent after it";
    }
    EXPECT_EQ(screen().monitors()[0].workArea, (gfx::Rect{0, 0, 1024, 700}));
}

TEST_F(ScreenTest, ProtocolErrorsAreLoggedNotFatal) {
    xcb_window_t frame = show(frameId, frameState());
    // Another client destroys our window; what we then send about it fails.
    xcb_destroy_window(observer().connection(), frame);
    observer().sync();
    ::testing::internal::CaptureStderr();
    WindowState state = frameState();
    state.title = "Renamed";
    // The new title makes the screen change a property of a window that no longer exists. It can't
    // know better: the events about the destruction have not been read yet.
    show(frameId, state);
    while (screen().nextEvent(display::Wait::No)) {
    }
    std::string log = ::testing::internal::GetCapturedStderr();
    // Error 3 is BadWindow and request 18 is ChangeProperty, so the line names both what failed
    // and why.
    EXPECT_NE(log.find("tamsery: X error 3 on request 18.0 (ChangeProperty)"), std::string::npos)
        << log;
    // Creating another window afterwards shows that the connection and the screen's own records
    // are still usable.
    screen().update(dialogId, frameState());
    inspector().sync();
    EXPECT_NE(inspector().nativeWindow(dialogId), 0u) << "still working";
}

TEST_F(ScreenTest, ScreenResizeIsFollowed) {
    // Shrinking the screen below its one output turns the output off: the
    // root window is then the monitor.
    run({"xrandr", "--fb", "800x600"}, m_server->display());
    // The new size is picked up from an event, not by asking again and again, so monitors() may be
    // read after it has arrived.
    ASSERT_TRUE(awaitType(EventType::MonitorsChanged));
    std::vector<display::Monitor> monitors = screen().monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].bounds, (gfx::Rect{0, 0, 800, 600}));
    EXPECT_TRUE(monitors[0].primary);
}

TEST_F(ScreenTest, MoveResizeIsOursWithoutWindowManager) {
    show(frameId, frameState());
    // False tells the caller that nobody else will do the drag, so it has to move the window
    // itself.
    EXPECT_FALSE(screen().beginMoveResize(frameId, display::MoveResize::Move, {50, 30}));
}

TEST_F(ScreenTest, LostConnectionEndsTheProcessWithOneLine) {
    show(frameId, frameState());
    std::string expected = "tamsery: connection to display '" + m_server->display() + "' lost";
    // The statement runs in a child process, so stopping the server and exiting there leaves the
    // test itself running. The loop is needed because events that were already queued may be
    // returned before the loss is noticed. The text is matched against what the child wrote to
    // stderr.
    EXPECT_EXIT(
        {
            m_server->stop();
            for (;;)
                screen().nextEvent(display::Wait::Block);
        },
        ::testing::ExitedWithCode(1), expected);
}

TEST(StartupIdTest, TimeAndMessageText) {
    struct TimeCase {
        const char* id;
        std::uint32_t time;
    };
    // The last _TIME counts, so "a_TIME1_TIME99" gives 99. Anything but digits after it gives 0,
    // and so does 4294967296, which is one more than 32 bits can hold.
    const TimeCase times[] = {
        {"launcher-42-host-tamsery-0_TIME12345", 12345},
        {"a_TIME1_TIME99", 99},
        {"no-time-here", 0},
        {"bad_TIME12x", 0},
        {"empty_TIME", 0},
        {"too-big_TIME4294967296", 0},
    };
    for (const TimeCase& c : times)
        EXPECT_EQ(display::x11::startupTime(c.id), c.time) << c.id;
    // Quotes and backslashes inside the id each get a backslash in front, since the id itself is
    // put in quotes.
    EXPECT_EQ(display::x11::startupRemoveMessage(R"(a "b"\c d)"), R"(remove: ID="a \"b\"\\c d")");

    // The NUL ends the message; it starts a piece of its own when the text
    // fills the last one.
    struct ChunkCase {
        std::size_t length;
        std::size_t chunks;
    };
    // The number of pieces is (length + 1) / 20 rounded up: 19 characters and the NUL fill one
    // piece, 20 and the NUL need a second. All pieces are 20 bytes long, the data size of an X
    // client message.
    for (const ChunkCase& c : {ChunkCase{0, 1}, {19, 1}, {20, 2}, {39, 2}, {40, 3}}) {
        std::vector<std::string> chunks =
            display::x11::startupMessageChunks(std::string(c.length, 'x'));
        ASSERT_EQ(chunks.size(), c.chunks) << c.length;
        for (const std::string& chunk : chunks)
            EXPECT_EQ(chunk.size(), 20u);
        // The NUL is at length % 20 in the last piece. For 20 characters that is index 0 of the
        // second one.
        EXPECT_EQ(chunks.back()[c.length % 20], '\0') << c.length;
    }
}

// Started as a launcher starts a program: with DESKTOP_STARTUP_ID set.
class StartupScreenTest : public ScreenTest {
  protected:
    // The quotes make the remove message depend on escaping, and the ending gives 777 as the time
    // of the launch.
    static constexpr const char* id = "launcher \"quoted\" 7 host_TIME777";
    void SetUp() override {
        // Has to be set before start(), as the screen takes the id while it is being opened. It is
        // unset afterwards because the environment is shared by all tests of the process.
        setenv("DESKTOP_STARTUP_ID", id, 1);
        start(SharedMemory::On, WindowManager::None);
        unsetenv("DESKTOP_STARTUP_ID");
    }
};

TEST_F(StartupScreenTest, FirstWindowClaimsTheLaunchAndRemoveFollowsItsMapping) {
    EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr) << "not passed on";
    xcb_window_t frame = show(frameId, frameState());
    EXPECT_EQ(observer().text(frame, "_NET_STARTUP_ID"), std::string(id));
    EXPECT_EQ(observer().cardinals(frame, "_NET_WM_USER_TIME"), std::vector<std::uint32_t>{777})
        << "opened by no input: the launch's time";
    // Built by the function that StartupIdTest checks on its own, so here just the sending is
    // under test.
    const std::string remove = display::x11::startupRemoveMessage(id);
    // The message goes out once the screen has read that its window is mapped, so events have to
    // be handled while waiting.
    ASSERT_TRUE(observer().waitFor([&] {
        while (m_screen->nextEvent(display::Wait::No)) {
        }
        return !observer().startupMessages().empty();
    }));

    WindowState dialog = frameState();
    dialog.type = display::WindowType::Dialog;
    dialog.owner = frameId;
    // Input opened this window, so its own time of 900 is used and not the 777 of the launch,
    // which the first window has used up.
    dialog.userTime = 900;
    xcb_window_t second = show(dialogId, dialog);
    EXPECT_FALSE(observer().text(second, "_NET_STARTUP_ID"));
    EXPECT_EQ(observer().cardinals(second, "_NET_WM_USER_TIME"), std::vector<std::uint32_t>{900});
    drainedOfType(EventType::Exposed, frame);  // every mapping handled
    // The log holds every startup message since the beginning, so one entry means that the second
    // window did not send another.
    EXPECT_EQ(observer().startupMessages(), std::vector<std::string>{remove}) << "sent once";
}

TEST_F(StartupScreenTest, LaunchEndsWhenTheWindowFirstShownMinimisedIsMapped) {
    // Without a window manager a minimised window is mapped as it is put.
    WindowState state = frameState();
    state.show = display::ShowState::Minimized;
    xcb_window_t frame = show(frameId, state);
    EXPECT_TRUE(observer().waitFor([&] {
        while (screen().nextEvent(display::Wait::No)) {
        }
        return observer().startupMessages().size() == 1;
    }));
    EXPECT_TRUE(observer().info(frame)->viewable);
}

// Runs under a real window manager, which takes over the mapping of normal windows and does so in
// its own time. A sync with the server then doesn't prove that a window is up, so these tests wait
// for the result to be seen.
class ManagedScreenTest : public ScreenTest {
  protected:
    void SetUp() override { start(SharedMemory::On, WindowManager::Openbox); }
};

TEST_F(ManagedScreenTest, MinimisedFirstMappingIsIconic) {
    WindowState state = frameState();
    state.show = display::ShowState::Minimized;
    xcb_window_t frame = show(frameId, state);
    EXPECT_TRUE(observer().waitFor([&] {
        std::vector<std::uint32_t> wmState = observer().cardinals(frame, "WM_STATE");
        // WM_STATE is written by the window manager, so this shows that the request was
        // understood. The WM_HINTS checked below are the request itself, set by the screen.
        return !wmState.empty() && wmState[0] == 3;
    })) << "IconicState";
    std::vector<std::uint32_t> hints = observer().cardinals(frame, "WM_HINTS");
    ASSERT_GE(hints.size(), 3u);
    EXPECT_EQ(hints[2], 3u);
}

TEST_F(ManagedScreenTest, IconifyAndRestoreByTheWindowManagerAreFollowed) {
    xcb_window_t frame = show(frameId, frameState());
    // WM_STATE appears once the manager has taken charge of the window. Minimising it before that
    // would have nobody to act on it.
    ASSERT_TRUE(
        observer().waitFor([&] { return !observer().cardinals(frame, "WM_STATE").empty(); }));
    ASSERT_EQ(xdotool({"windowminimize", std::to_string(frame)}), 0);
    std::optional<Event> minimized = awaitType(EventType::ShowChanged);
    ASSERT_TRUE(minimized);
    EXPECT_EQ(minimized->show, display::ShowState::Minimized);
    ASSERT_EQ(xdotool({"windowactivate", std::to_string(frame)}), 0);
    std::optional<Event> restored = awaitType(EventType::ShowChanged);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->show, display::ShowState::Normal);
}

TEST_F(ManagedScreenTest, WindowManagerMovesTheWindow) {
    xcb_window_t frame = show(frameId, frameState());
    ASSERT_TRUE(observer().waitFor([&] { return observer().info(frame)->viewable; }));
    // Has to be watching before the press, since the test needs to notice when the pointer changes
    // from our grab to the manager's.
    observer().watchPointerGrabs(frame);
    ASSERT_EQ(xdotool({"mousemove", "100", "35", "mousedown", "1"}), 0);
    ASSERT_TRUE(awaitType(EventType::ButtonDown));
    ASSERT_TRUE(screen().beginMoveResize(frameId, display::MoveResize::Move, {100, 35}));
    screen().flush();
    // The drag is handed over once the pointer has left the drag rectangle.
    ASSERT_EQ(xdotool({"mousemove", "160", "75"}), 0);
    ASSERT_TRUE(awaitType(EventType::PointerMove));
    screen().flush();
    // The manager follows the pointer from the moment it has grabbed it, so the motion that ends
    // the drag must not be made earlier.
    ASSERT_TRUE(observer().waitFor([&] { return observer().pointerGrabbedAway(frame); }))
        << "the window manager took the pointer";
    ASSERT_EQ(xdotool({"mousemove", "180", "95", "mouseup", "1"}), 0);
    // 25 + 80 = 105. The manager may report places on the way, and these are passed over. The
    // distance counts from the press at (100, 35) to (180, 95), not from where the drag was handed
    // over.
    std::optional<Event> configured = awaitEvent(
        [](const Event& e) { return e.type == EventType::Configured && e.rect.left == 105; });
    ASSERT_TRUE(configured) << "moved by the pointer's (80, 60)";
    EXPECT_EQ(configured->rect, gfx::Rect::fromSize({105, 85}, {385, 175}));
}

// A press asked to become a window manager's drag: handed over only once
// the pointer leaves the drag rectangle with the button held, and cancelled
// when the release came before the manager took the pointer.
TEST_F(ManagedScreenTest, DragIsHandedOverOnlyPastTheDragRectangle) {
    struct Case {
        const char* name;
        std::vector<std::string> input;  // after the press at (100, 35)
        std::vector<std::uint32_t> directions;
    };
    constexpr std::uint32_t move = 8;
    constexpr std::uint32_t cancel = 11;
    // Moving to (102, 37) is 2 pixels each way and stays inside the rectangle, so nothing is sent.
    // Moving to (140, 60) leaves it, so the drag is handed over and, as the button is already up,
    // cancelled again.
    const Case cases[] = {
        {"a click", {"mouseup", "1"}, {}},
        {"a jiggle inside the rectangle", {"mousemove", "102", "37", "mouseup", "1"}, {}},
        {"released before the manager took the pointer",
         {"mousemove", "140", "60", "mouseup", "1"},
         {move, cancel}},
    };
    xcb_window_t frame = show(frameId, frameState());
    ASSERT_TRUE(observer().waitFor([&] { return observer().info(frame)->viewable; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The observer's list of messages grows over all the cases, so its length is noted and
        // just the entries added after it are compared.
        const std::size_t before = observer().clientMessages("_NET_WM_MOVERESIZE").size();
        ASSERT_EQ(xdotool({"mousemove", "100", "35", "mousedown", "1"}), 0);
        ASSERT_TRUE(awaitType(EventType::ButtonDown));
        ASSERT_TRUE(screen().beginMoveResize(frameId, display::MoveResize::Move, {100, 35}));
        std::vector<std::string> input = c.input;
        // Motion and release are made by one call, and no event is read in between. The release is
        // therefore already waiting when the screen handles the motion.
        ASSERT_EQ(xdotool(input), 0);
        ASSERT_TRUE(awaitType(EventType::ButtonUp));
        // Whatever was sent for the drag reaches the root before the answer.
        ASSERT_TRUE(observer().ping(frame, [&] {
            while (std::optional<Event> event = screen().nextEvent(display::Wait::No))
                m_seen.push_back(*event);
        }));
        std::vector<xcb_client_message_event_t> sent =
            observer().clientMessages("_NET_WM_MOVERESIZE");
        std::vector<std::uint32_t> directions;
        // The third data word of this message is the direction; the first two are the pointer's
        // position on the root.
        for (std::size_t i = before; i < sent.size(); ++i)
            directions.push_back(sent[i].data.data32[2]);
        EXPECT_EQ(directions, c.directions);
    }
}

TEST_F(ManagedScreenTest, PopupMenuIsOverrideRedirectAboveEverything) {
    xcb_window_t frame = show(frameId, frameState());
    ASSERT_TRUE(
        observer().waitFor([&] { return !observer().cardinals(frame, "WM_STATE").empty(); }));
    // Started from an empty state and not from frameState(): a menu has no title, minimum size or
    // boxes.
    WindowState menu;
    menu.rect = gfx::Rect::fromSize({60, 60}, {120, 80});
    menu.visible = true;
    menu.type = display::WindowType::PopupMenu;
    menu.owner = frameId;
    constexpr display::WindowId menuId = 3;
    xcb_window_t popup = show(menuId, menu);
    ASSERT_TRUE(observer().waitFor([&] { return observer().info(popup)->viewable; }));
    xcb_connection_t* c = observer().connection();
    auto* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, popup), nullptr);
    ASSERT_TRUE(attributes);
    EXPECT_TRUE(attributes->override_redirect);
    // xcb replies are allocated with malloc and belong to the caller.
    std::free(attributes);
    EXPECT_EQ(observer().atomNames(popup, "_NET_WM_WINDOW_TYPE"),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_POPUP_MENU"});
    // A window manager that frames a window makes it the child of one of its own. Here the menu is
    // still its own top level, so it was left alone.
    EXPECT_EQ(observer().topLevelOf(popup), popup) << "not framed by the window manager";
    EXPECT_EQ(observer().info(popup)->rect, menu.rect) << "exactly where asked";
    std::vector<xcb_window_t> stacking = observer().stacking();
    EXPECT_EQ(stacking.back(), popup) << "topmost";

    // Hidden, then another client's window comes up on top, then shown again.
    menu.visible = false;
    show(menuId, menu);
    xcb_window_t other = xcb_generate_id(c);
    // Keeps the window manager from framing or restacking this window, so it stays on top as
    // created.
    std::uint32_t overrideRedirect = 1;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, other, observer().root(), 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                      &overrideRedirect);
    xcb_map_window(c, other);
    observer().sync();
    // Without this the final check could pass although the menu had never been covered.
    ASSERT_EQ(observer().stacking().back(), other);
    menu.visible = true;
    // X maps a window where it was in the stack and doesn't raise it, so the screen has to raise
    // the menu itself each time it is shown.
    show(menuId, menu);
    ASSERT_TRUE(observer().waitFor([&] { return observer().info(popup)->viewable; }));
    EXPECT_EQ(observer().stacking().back(), popup) << "topmost again";
}

}  // namespace
