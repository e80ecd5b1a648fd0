// End-to-end tests of build/tamsery on its own Xvfb (and openbox where a
// test needs a window manager): real pointer and key input through xdotool,
// results read with xprop, xwininfo and the screen's pixels. Every wait is a
// bounded wait on a condition, with a _NET_WM_PING round trip as the barrier
// after actions whose effect is that nothing changes.
#include <gtest/gtest.h>
#include <xcb/xcb_cursor.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>

#include "platform/gfx/app_icon.h"
#include "tests/support/x11/observer.h"
#include "tests/support/x11/x_server.h"
#include "tests/x11/app_geometry.h"

namespace {

using namespace x11test;
namespace fs = std::filesystem;

// The value after "key:" in xwininfo's output.
std::optional<int> xwininfoField(const std::string& output, const std::string& key) {
    // The first occurrence of the label wins, and the colon is part of what is searched for, so
    // "Width" does not stop at a longer label that merely starts with that word.
    std::size_t at = output.find(key + ":");
    // An absent label yields an empty optional, which compares unequal to the expected number. A 0
    // here would look like a measured value.
    if (at == std::string::npos)
        return std::nullopt;
    // The extra 1 steps over the colon. atoi then skips the blanks and stops at the first
    // character that is not a digit, so "Width: 385" followed by a line break gives 385.
    return std::atoi(output.c_str() + at + key.size() + 1);
}

// Fixture holding one X server, an observer connected to it and the program under test. launch()
// fills them in for the usual start. Tests that need another screen size, other monitors, a
// changed environment or a start without a visible frame fill in the same members themselves, in
// the same order: server, observer, program. The helpers below depend on those members and m_frame
// being set.
class TamseryTest : public ::testing::Test {
  protected:
    // A fatal assertion in here returns from launch() and not from the test that called it. Called
    // from SetUp(), as the managed fixture does, a fatal failure keeps googletest from running the
    // test body.
    void launch(std::vector<std::string> arguments = {},
                WindowManager windowManager = WindowManager::None) {
        // The server comes first because the observer, the program and log() take their display or
        // folder from it. Emplacing over an earlier server destroys that one first, so a test that
        // launches repeatedly lets go of its observer and program beforehand.
        m_server.emplace(SharedMemory::On, windowManager);
        ASSERT_TRUE(m_server->ok()) << "Xvfb did not start";
        m_observer.emplace(m_server->display());
        // argv[0] has to be the program, so it is put ahead of the caller's arguments:
        // {"--show=maximized"} becomes the binary followed by that option.
        arguments.insert(arguments.begin(), TAMSERY_BINARY);
        m_app.emplace(arguments, m_server->display(), log());
        m_frame = awaitWindow("Tamsery");
        ASSERT_NE(m_frame, 0u) << "no frame window";
    }

    // Runs before the members are destroyed, so the picture shows the screen as the failed test
    // left it. m_server is tested before use because a test can fail without having started one,
    // and ok() because a server that was stopped has no screen to capture.
    void TearDown() override {
        if (HasFailure() && m_server && m_server->ok()) {
            m_observer->screenshot(m_server->logDirectory() + "/screen.png");
            m_server->keepLogs();
        }
    }

    // The path follows the current m_server. Once a test emplaces a new server, the log of the
    // earlier program can no longer be reached through here, so it has to be read before that.
    std::string log() const { return m_server->logDirectory() + "/tamsery.log"; }
    // Reads the file afresh on each call. A file that cannot be opened gives an empty string, the
    // same as an empty log.
    std::string logText() const {
        std::ifstream in(log());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    Observer& observer() { return *m_observer; }

    // A window may vanish between the listing and the query, in which case info() is empty and it
    // is skipped. Unmapped windows are left out too, so a window that exists but is hidden does
    // not count as found. The order of clients() is kept.
    std::vector<xcb_window_t> viewable(const std::string& title) {
        std::vector<xcb_window_t> found;
        for (xcb_window_t window : observer().clients(title)) {
            std::optional<WindowInfo> info = observer().info(window);
            if (info && info->viewable)
                found.push_back(window);
        }
        return found;
    }
    // The first viewable window with `title`, waiting for it; 0 if none came.
    xcb_window_t awaitWindow(const std::string& title, std::size_t count = 1) {
        // Declared outside the lambda so that the result of the last look survives the wait and
        // can be used for the return value.
        std::vector<xcb_window_t> found;
        observer().waitFor([&] {
            found = viewable(title);
            return found.size() >= count;
        });
        // The last window of the list is returned, not the first: with count 2 and two dialogs
        // open, that is found[1]. After a timeout the list is shorter than count and the result is
        // 0, which callers check before they use the window.
        return found.size() >= count ? found.back() : 0;
    }
    // True as soon as no viewable window has the title, so an unmapped window counts as gone, and
    // so does one that was not there to begin with. Callers therefore wait for the window to
    // appear first.
    bool awaitGone(const std::string& title) {
        return observer().waitFor([&] { return viewable(title).empty(); });
    }
    // A window that no longer exists gives an empty rectangle. Waits that compare the result with
    // an expected rectangle then just go on polling until their limit.
    gfx::Rect rect(xcb_window_t window) {
        std::optional<WindowInfo> info = observer().info(window);
        return info ? info->rect : gfx::Rect{};
    }
    // The right and bottom edges of a rectangle are exclusive, so adding 1 captures exactly one
    // pixel. Its coordinates in the capture are 0, 0 wherever it lies on the screen.
    gfx::Color pixel(gfx::Point at) {
        return observer().capture({at.x, at.y, at.x + 1, at.y + 1}).pixel(0, 0);
    }
    // Painting follows an action at some later time, so a colour is polled for. A single pixel()
    // read fits only where an earlier wait has shown that the painting is done.
    bool awaitPixel(gfx::Point at, gfx::Color color) {
        return observer().waitFor([&] { return pixel(at) == color; });
    }

    // After the insertion args[1] is the xdotool command, which names the failing step. Several
    // commands may be chained in one call and run in order in one process. A failure is recorded
    // and ends this helper, but the caller carries on.
    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        ASSERT_EQ(run(args, m_server->display()), 0) << args[1];
    }
    // Move, press and release go out in one xdotool run with no barrier between them. The call
    // returns without waiting for the program to react, so a test follows it with a wait for the
    // effect, or with barrier() when nothing should happen.
    void click(gfx::Point at) {
        xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"});
    }
    // A drag as a person makes it: press, and move only once the press has
    // been handled (it may have handed the drag to the window manager). With
    // a `window`, the pointer is moved a pixel and back until that window
    // has the `wanted` rectangle before the release: a busy window manager
    // may take the pointer only after the moves.
    void drag(gfx::Point from, gfx::Point to, xcb_window_t window = 0,
              const gfx::Rect& wanted = {}) {
        // The way is covered in two moves, so the program sees motion before the end point. From
        // (145, 37) to (345, 187) the stop in between is (245, 112).
        gfx::Point middle{(from.x + to.x) / 2, (from.y + to.y) / 2};
        xdotool({"mousemove", std::to_string(from.x), std::to_string(from.y), "mousedown", "1"});
        ASSERT_TRUE(barrier());
        xdotool({"mousemove", std::to_string(middle.x), std::to_string(middle.y), "mousemove",
                 std::to_string(to.x), std::to_string(to.y)});
        ASSERT_TRUE(barrier());
        // A window manager takes the pointer only once it has read the drag
        // request the press caused, which may be after the moves above: one
        // more move, then back, reaches it in any case.
        xdotool({"mousemove", std::to_string(to.x + 1), std::to_string(to.y), "mousemove",
                 std::to_string(to.x), std::to_string(to.y)});
        ASSERT_TRUE(barrier());
        // Without a window the drag ends after the fixed moves above and `wanted` is ignored. The
        // caller then has to wait for the resulting position itself.
        if (window != 0) {
            // Run directly and not through xdotool(), because a failed nudge should count as one
            // more unsuccessful poll, while xdotool() would record a test failure. The last move
            // returns to `to`, so the nudge does not shift where the drag ends.
            const std::vector<std::string> nudge = {
                "xdotool",   "mousemove",          std::to_string(to.x + 1), std::to_string(to.y),
                "mousemove", std::to_string(to.x), std::to_string(to.y)};
            // The result is deliberately not asserted: the button must be released in either case,
            // or it would stay pressed for later steps. Callers check the rectangle after the
            // drag.
            observer().waitFor([&] {
                // Looked at before nudging, so a window that already has its final rectangle is
                // not moved again.
                if (rect(window) == wanted)
                    return true;
                return run(nudge, m_server->display()) == 0 && barrier() && rect(window) == wanted;
            });
        }
        xdotool({"mouseup", "1"});
    }
    // No window is named, so the keys go to whichever window has the input focus. Tests use this
    // to prove where the focus is: if Escape closes the modal dialog, the dialog had it.
    void key(const std::string& keys) { xdotool({"key", keys}); }
    // Everything sent to the application before has been handled.
    bool barrier() { return observer().ping(m_frame); }

    // A program still running at the limit gives -1, which matches neither of the statuses the
    // tests expect, 0 and 1. A program killed by a signal gives 128 plus the signal number, so a
    // crash cannot pass for an orderly end.
    int exitStatus() { return m_app->wait(waitLimit).value_or(-1); }

    // The order of declaration matters. Members are destroyed in reverse, so the program is ended
    // first, then the observer closes its connection, and the server they both use goes last.
    std::optional<XServer> m_server;
    std::optional<Observer> m_observer;
    std::optional<ChildProcess> m_app;
    // Stays 0 until a frame has been found. barrier() pings this window, so it has to be set
    // before any click helper that relies on a barrier, such as drag(), is used.
    xcb_window_t m_frame = 0;
};

TEST_F(TamseryTest, StartsWithTheContractGeometryAndProperties) {
    launch();
    std::string geometry;
    // The geometry is read with an outside tool, so a mistake shared by the program and the
    // observer's own code would still show up here.
    ASSERT_EQ(run({"xwininfo", "-id", std::to_string(m_frame)}, m_server->display(), &geometry), 0);
    EXPECT_EQ(xwininfoField(geometry, "Absolute upper-left X"), 25);
    EXPECT_EQ(xwininfoField(geometry, "Absolute upper-left Y"), 25);
    EXPECT_EQ(xwininfoField(geometry, "Width"), 385);
    EXPECT_EQ(xwininfoField(geometry, "Height"), 175);

    std::string properties;
    ASSERT_EQ(run({"xprop", "-id", std::to_string(m_frame)}, m_server->display(), &properties), 0);
    // Each text is looked for anywhere in the output, so the order of the properties does not
    // matter. Values that depend on the machine are cut short, as the client machine's name is.
    // Missing lines do not stop the loop, so one run reports them together.
    for (const std::string& line : {
             std::string("WM_NAME(STRING) = \"Tamsery\""),
             std::string("_NET_WM_NAME(UTF8_STRING) = \"Tamsery\""),
             std::string("WM_CLASS(STRING) = \"tamsery\", \"Tamsery\""),
             "_NET_WM_PID(CARDINAL) = " + std::to_string(m_app->pid()),
             std::string("WM_CLIENT_MACHINE(STRING) = "),
             std::string(
                 "WM_PROTOCOLS(ATOM): protocols  WM_DELETE_WINDOW, WM_TAKE_FOCUS, _NET_WM_PING"),
             std::string("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL"),
             std::string("WM_ICON_NAME(STRING) = \"Tamsery\""),
             std::string("_NET_WM_ICON_NAME(UTF8_STRING) = \"Tamsery\""),
             // No decorations; every function of a sizable frame with both boxes.
             std::string("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x3e, 0x0"),
             std::string("user specified location: 25, 25"),
             std::string("program specified minimum size: 112 by 27"),
             std::string("Icon (16 x 16):"),
         })
        EXPECT_NE(properties.find(line), std::string::npos) << line << "\nin\n" << properties;
    // The frame has no owner, so the property must be absent altogether. The dialogs carry it with
    // the frame as its value.
    EXPECT_EQ(properties.find("WM_TRANSIENT_FOR"), std::string::npos);

    // Painted: the active caption, the white client area, the grey border.
    EXPECT_TRUE(awaitPixel({250, 37}, activeCaption));
    // Read without a wait, since the caption wait above shows that the frame has been painted. The
    // frame spans 25 to 410 across: x 300 is in its client area, while x 27 is 2 px in and so
    // within the 4 px border.
    EXPECT_EQ(pixel({300, 150}), 0xFFFFFFu);
    EXPECT_EQ(pixel({27, 100}), 0xC0C0C0u);
}

TEST_F(TamseryTest, CaptionShowsTheApplicationIcon) {
    launch();
    ASSERT_TRUE(awaitPixel({250, 37}, activeCaption));
    // 2 px in from the caption's left end, centred in its 18 px height,
    // over the active caption colour where the icon is transparent.
    const gfx::Point iconAt{frameRect.left + 4 + 2, frameRect.top + 4 + 1};
    const gfx::Icon icon = gfx::defaultApplicationIcon(16);
    gfx::Surface shown = observer().capture(gfx::Rect::fromSize(iconAt, {16, 16}));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The top byte is the alpha value. A pixel with alpha 0 must show the caption behind
            // it, and one with a nonzero alpha its own colour without blending: 0xFF123456 is
            // expected on screen as 0x123456.
            std::uint32_t argb = icon.pixel(x, y);
            gfx::Color expected = (argb >> 24) ? (argb & 0xFFFFFF) : activeCaption;
            ASSERT_EQ(shown.pixel(x, y), expected) << "icon pixel " << x << "," << y;
        }
    // The same icon is what the window manager gets first in _NET_WM_ICON.
    std::vector<std::uint32_t> property = observer().cardinals(m_frame, "_NET_WM_ICON");
    // Two entries for width and height, then 16 x 16 = 256 pixels. More may follow when further
    // sizes are offered, hence a lower bound and not an exact length.
    ASSERT_GE(property.size(), 2u + 256u);
    EXPECT_EQ(property[0], 16u);
    EXPECT_EQ(property[1], 16u);
    EXPECT_TRUE(std::equal(icon.argb.begin(), icon.argb.end(), property.begin() + 2));
}

TEST_F(TamseryTest, LaunchedWithAStartupIdEndsTheLaunchOnceTheFrameIsShown) {
    // Set up by hand and not through launch(), because the startup id contains the server's time
    // and must be in the environment before the program starts.
    m_server.emplace(SharedMemory::On, WindowManager::None);
    ASSERT_TRUE(m_server->ok());
    m_observer.emplace(m_server->display());
    // The text before the time is 19 characters long, which is the offset passed to substr(19)
    // below to get the time back as a number. Changing the prefix means changing that offset.
    const std::string id = "e2e-launcher-1_TIME" + std::to_string(observer().serverTime());
    setenv("DESKTOP_STARTUP_ID", id.c_str(), 1);
    m_app.emplace(std::vector<std::string>{TAMSERY_BINARY}, m_server->display(), log());
    // The program has its copy of the environment by now. Removing the variable keeps the xdotool
    // runs and the programs of later tests from inheriting this id.
    unsetenv("DESKTOP_STARTUP_ID");
    m_frame = awaitWindow("Tamsery");
    ASSERT_NE(m_frame, 0u);
    EXPECT_EQ(observer().text(m_frame, "_NET_STARTUP_ID"), id);
    EXPECT_EQ(observer().cardinals(m_frame, "_NET_WM_USER_TIME"),
              std::vector<std::uint32_t>{static_cast<std::uint32_t>(std::stoul(id.substr(19)))});
    const std::string remove = "remove: ID=\"" + id + "\"";
    EXPECT_TRUE(observer().waitFor([&] { return !observer().startupMessages().empty(); }));
    // Another window is opened after the first message has arrived, and the barrier lets the
    // program finish with it. A message sent again for a second window would then be in the list
    // compared below.
    click(modalButton(frameRect));
    ASSERT_NE(awaitWindow("Modal Dialog"), 0u);
    ASSERT_TRUE(barrier());
    EXPECT_EQ(observer().startupMessages(), std::vector<std::string>{remove}) << "once";
    key("Escape");
    ASSERT_TRUE(awaitGone("Modal Dialog"));
    observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
    EXPECT_EQ(exitStatus(), 0);
}

TEST_F(TamseryTest, DialogsLieInsideTheMonitorOfTheFrame) {
    m_server.emplace(SharedMemory::On, WindowManager::None, gfx::Size{2048, 768});
    ASSERT_TRUE(m_server->ok());
    m_observer.emplace(m_server->display());
    const gfx::Rect left{0, 0, 1024, 768};
    const gfx::Rect right{1024, 0, 2048, 768};
    // The monitors are in place before the program starts, so it finds two of them, each 1024
    // wide, from its first look at the screen.
    ASSERT_TRUE(observer().setMonitors({left, right}));
    m_app.emplace(std::vector<std::string>{TAMSERY_BINARY}, m_server->display(), log());
    m_frame = awaitWindow("Tamsery");
    ASSERT_NE(m_frame, 0u);
    // The frame is 385 wide. At 900 it has 124 px left of the boundary at 1024 and 261 px right of
    // it, so the right monitor counts; at 700 it is 324 px against 61, so the left one does. At
    // 1900 it reaches to 2285, past the screen's end at 2048.
    const struct {
        const char* name;
        int frameLeft;
        gfx::Rect monitor;  // the one holding most of the frame
    } cases[] = {
        {"across the boundary, mostly right", 900, right},
        {"across the boundary, mostly left", 700, left},
        {"at the left end", 0, left},
        {"past the right end", 1900, right},
    };
    // Cutting a rectangle down to the monitor leaves it unchanged exactly when none of it sticks
    // out.
    auto inside = [](const gfx::Rect& r, const gfx::Rect& monitor) {
        return r.intersected(monitor) == r;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const gfx::Rect frame = gfx::Rect::fromSize({c.frameLeft, 300}, frameRect.size());
        observer().configure(m_frame, frame);
        // Two steps are needed before the click: the wait shows that the server has moved the
        // window, and the barrier that the program has handled the report of it. Without the
        // second, the dialog could be placed by the frame's old position.
        ASSERT_TRUE(observer().waitFor([&] { return rect(m_frame) == frame; }));
        ASSERT_TRUE(barrier());

        click(modalButton(frame));
        xcb_window_t modal = awaitWindow("Modal Dialog");
        ASSERT_NE(modal, 0u);
        gfx::Rect placed = rect(modal);
        // Simple centring would fail here. Over the frame at 900 the 285 px wide dialog would span
        // about 950 to 1235 and cross the boundary at 1024, so it has to be shifted right to lie
        // inside the monitor.
        EXPECT_TRUE(inside(placed, c.monitor))
            << "modal at " << placed.left << ".." << placed.right;
        // One pixel of tolerance, because the heights 175 and 170 differ by an odd number and half
        // of 5 falls between two pixels. Horizontally there is no such check, as the dialog may
        // have been shifted to fit.
        EXPECT_LE(std::abs(center(placed).y - center(frame).y), 1) << "centred vertically";
        key("Escape");
        ASSERT_TRUE(awaitGone("Modal Dialog"));

        click(modelessButton(frame));
        xcb_window_t modeless = awaitWindow("Modeless Dialog");
        ASSERT_NE(modeless, 0u);
        placed = rect(modeless);
        EXPECT_TRUE(inside(placed, c.monitor))
            << "modeless at " << placed.left << ".." << placed.right;
        // Closed before the next case, so that awaitWindow() cannot find the dialog of the
        // previous position.
        observer().sendProtocol(modeless, "WM_DELETE_WINDOW");
        ASSERT_TRUE(awaitGone("Modeless Dialog"));
    }
    observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
    EXPECT_EQ(exitStatus(), 0);
}

TEST_F(TamseryTest, ModalDialogIsCentredOverTheMovedFrameAndBlocksIt) {
    launch();
    // Moved from outside, as a window manager or another client would.
    gfx::Rect moved = frameRect.translated(300, 250);
    observer().configure(m_frame, moved);
    ASSERT_TRUE(observer().waitFor([&] { return rect(m_frame) == moved; }));
    ASSERT_TRUE(barrier());

    click(modalButton(moved));
    xcb_window_t dialog = awaitWindow("Modal Dialog");
    ASSERT_NE(dialog, 0u);
    gfx::Rect placed = rect(dialog);
    EXPECT_EQ(placed.size(), dialogSize);
    // The distance between the two centres, which stays 0 or 1 after rounding. A dialog placed by
    // the frame's starting position would be off by about 300 and 250.
    gfx::Point offset{center(placed).x - center(moved).x, center(placed).y - center(moved).y};
    EXPECT_LE(std::abs(offset.x), 1) << "centred horizontally over the frame";
    EXPECT_LE(std::abs(offset.y), 1) << "centred vertically over the frame";
    EXPECT_EQ(observer().cardinals(dialog, "WM_TRANSIENT_FOR"),
              std::vector<std::uint32_t>{m_frame});
    EXPECT_EQ(observer().atomNames(dialog, "_NET_WM_WINDOW_TYPE"),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
    EXPECT_EQ(observer().atomNames(dialog, "_NET_WM_STATE"),
              std::vector<std::string>{"_NET_WM_STATE_MODAL"});

    // The frame is disabled: its button, its close request and Alt+F4 on it
    // do nothing; the dialog stays the active window.
    // The uncovered left end of the frame's "Modaless dialog" button.
    gfx::Point blockedButton{moved.left + 30, moved.top + 118};
    // The point must really hit the frame, or the click would prove nothing about its being
    // blocked. It lies at x 355, while the centred dialog begins near 325 + 50 = 375.
    ASSERT_FALSE(placed.contains(blockedButton));
    click(blockedButton);
    observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
    // Nothing is expected to happen, so there is no change to wait for. The ping is sent after the
    // click and the close request, and its answer shows that both have been dealt with, which
    // makes the immediate checks below meaningful.
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(viewable("Modeless Dialog").empty());
    EXPECT_EQ(viewable("Tamsery").size(), 1u);
    EXPECT_TRUE(m_app->running());
    EXPECT_TRUE(awaitPixel({placed.left + 200, placed.top + 12}, activeCaption));

    click(dialogOk(placed));
    ASSERT_TRUE(awaitGone("Modal Dialog"));
    key("alt+F4");  // the frame is active again
    EXPECT_EQ(exitStatus(), 0);
}

// The pointer's image as the server shows it now.
struct CursorImage {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    // The hot spot is compared along with the pixels, so two shapes with the same picture but a
    // different active point count as different.
    std::uint16_t hotX = 0;
    std::uint16_t hotY = 0;
    std::vector<std::uint32_t> pixels;
    // Compares member by member. The language derives != from it, which ASSERT_NE and the corner
    // wait rely on.
    friend bool operator==(const CursorImage&, const CursorImage&) = default;
};

// The XFixes version must have been agreed on this connection before the first call, as the
// pointer test does at its start. A failed request gives an empty image, which no comparison with
// a visible shape can match.
CursorImage shownCursor(xcb_connection_t* c) {
    CursorImage image;
    xcb_xfixes_get_cursor_image_reply_t* reply =
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
    if (!reply)
        return image;
    // The pixels lie directly behind the reply in the same block of memory. They are copied into
    // the vector here because the block is freed on the next line.
    image = {
        reply->width, reply->height, reply->xhot, reply->yhot,
        std::vector<std::uint32_t>(xcb_xfixes_get_cursor_image_cursor_image(reply),
                                   xcb_xfixes_get_cursor_image_cursor_image(reply) +
                                       xcb_xfixes_get_cursor_image_cursor_image_length(reply))};
    std::free(reply);
    return image;
}

// What the cursor theme shows for `name`: the pointer warped onto a window
// of the observer's own that wears it.
CursorImage themeCursor(Observer& observer, const char* name) {
    xcb_connection_t* c = observer.connection();
    xcb_cursor_context_t* context = nullptr;
    // Without a cursor context the result is an empty image. The caller asserts that the arrow has
    // pixels, so this failure is reported there.
    if (xcb_cursor_context_new(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data, &context) < 0)
        return {};
    const xcb_cursor_t cursor = xcb_cursor_load_cursor(context, name);
    const xcb_window_t window = xcb_generate_id(c);
    // X takes the values in ascending order of their mask bits: override-redirect first, then the
    // cursor. Override-redirect keeps a window manager from framing or moving the window.
    const std::uint32_t values[] = {1, cursor};
    // An input-only window draws nothing, yet it sets the pointer's shape. It is put at (1000,
    // 740), well away from the frame at its starting place, so it does not get in the way of what
    // is tested.
    xcb_create_window(c, 0, window, observer.root(), 1000, 740, 20, 20, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_CURSOR, values);
    xcb_map_window(c, window);
    // Moves the pointer to (10, 10) inside the 20 x 20 window, which is (1010, 750) on the screen.
    // The window has to be mapped first, or the pointer would take the shape of what lies below.
    xcb_warp_pointer(c, XCB_NONE, window, 0, 0, 0, 0, 10, 10);
    observer.sync();
    CursorImage image = shownCursor(c);
    // The image is read while the window still exists. Once it is destroyed, the pointer shows the
    // shape of whatever is under it.
    xcb_destroy_window(c, window);
    xcb_free_cursor(c, cursor);
    xcb_cursor_context_free(context);
    observer.sync();
    return image;
}

TEST_F(TamseryTest, PointerTakesTheThemeShapeOfEachFramePart) {
    launch();
    xcb_connection_t* c = observer().connection();
    // XFixes expects a client to state its version before other requests. The answer itself is not
    // needed and is freed at once.
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    const CursorImage arrow = themeCursor(observer(), "left_ptr");
    const CursorImage westEast = themeCursor(observer(), "sb_h_double_arrow");
    const CursorImage northSouth = themeCursor(observer(), "sb_v_double_arrow");
    // These three checks guard the test itself: if the theme had no arrow, or gave the same
    // picture for several names, the comparisons below would pass without showing anything.
    ASSERT_FALSE(arrow.pixels.empty());
    ASSERT_NE(arrow, westEast);
    ASSERT_NE(arrow, northSouth);
    CursorImage shown;
    // Moves the pointer, then polls until the wanted shape is shown. The last image seen stays in
    // `shown`, which cornerShape below shares.
    const auto shapeAt = [&](gfx::Point at, const CursorImage& wanted) {
        xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y)});
        return observer().waitFor([&] { return (shown = shownCursor(c)) == wanted; });
    };
    const gfx::Rect f = frameRect;
    EXPECT_TRUE(shapeAt(center(f), arrow)) << "the client area";
    EXPECT_TRUE(shapeAt({f.left + 1, f.top + 100}, westEast)) << "the left border";
    EXPECT_TRUE(shapeAt(caption(f), arrow)) << "the caption";
    EXPECT_TRUE(shapeAt({f.right - 2, f.top + 100}, westEast)) << "the right border";
    EXPECT_TRUE(shapeAt({f.left + 200, f.bottom - 2}, northSouth)) << "the bottom border";
    // The diagonals: one shape for each pair of opposite corners, neither
    // the arrow nor the straight double arrows.
    ASSERT_TRUE(shapeAt({f.left + 200, f.top + 1}, northSouth)) << "the top border";
    // The corner shapes have no expected picture, so this waits for a change away from the
    // vertical arrow and returns what came. The pointer must therefore start on the top border
    // with that arrow shown, which is why a shapeAt() there precedes each call. On a timeout the
    // vertical arrow itself is returned and the comparisons at the end fail.
    const auto cornerShape = [&](gfx::Point at) {
        xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y)});
        observer().waitFor([&] { return (shown = shownCursor(c)) != northSouth; });
        return shown;
    };
    const CursorImage topLeft = cornerShape({f.left + 1, f.top + 1});
    ASSERT_TRUE(shapeAt({f.left + 200, f.top + 1}, northSouth));
    const CursorImage topRight = cornerShape({f.right - 2, f.top + 1});
    ASSERT_TRUE(shapeAt({f.left + 200, f.top + 1}, northSouth));
    // Opposite corners resize along the same diagonal, so the bottom-right must show the
    // top-left's shape, and the bottom-left the top-right's.
    EXPECT_EQ(cornerShape({f.right - 2, f.bottom - 2}), topLeft);
    ASSERT_TRUE(shapeAt({f.left + 200, f.top + 1}, northSouth));
    EXPECT_EQ(cornerShape({f.left + 1, f.bottom - 2}), topRight);
    for (const CursorImage& straight : {arrow, westEast, northSouth}) {
        EXPECT_NE(topLeft, straight);
        EXPECT_NE(topRight, straight);
    }
    EXPECT_NE(topLeft, topRight);

    // A dialog's fixed frame has no sizing border: the arrow all round.
    click(modelessButton(frameRect));
    xcb_window_t dialog = awaitWindow("Modeless Dialog");
    ASSERT_NE(dialog, 0u);
    const gfx::Rect d = rect(dialog);
    // Going back to the top border first makes the arrow over the dialog a real change of shape.
    // Otherwise an arrow left over from the earlier position would satisfy the wait.
    ASSERT_TRUE(shapeAt({f.left + 200, f.top + 1}, northSouth));
    EXPECT_TRUE(shapeAt({d.left + 1, d.top + 100}, arrow)) << "the dialog's left border";
    ASSERT_TRUE(shapeAt({f.left + 200, f.top + 1}, northSouth));
    EXPECT_TRUE(shapeAt({d.right - 2, d.bottom - 2}, arrow)) << "the dialog's corner";
    observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
    EXPECT_EQ(exitStatus(), 0);
}

TEST_F(TamseryTest, ThreeModelessDialogsStayOpenUntilTheFrameCloses) {
    launch();
    // Where the grabbed caption point of each dialog is dropped. A dialog's left edge ends up 120
    // px further left: at 380, 440 and 500.
    const gfx::Point targets[] = {{500, 60}, {560, 300}, {620, 540}};
    for (std::size_t i = 0; i < 3; ++i) {
        click(modelessButton(frameRect));
        ASSERT_NE(awaitWindow("Modeless Dialog", i + 1), 0u) << "dialog " << i + 1;
        std::vector<xcb_window_t> all = viewable("Modeless Dialog");
        // The new dialog is recognised by its place and not by its position in the list. The limit
        // is 500 - 120 = 380, and the dragged dialogs start at 380 or further right, so the strict
        // comparison leaves them out.
        auto newest = std::find_if(all.begin(), all.end(), [&](xcb_window_t w) {
            return rect(w).left < targets[0].x - 120;  // the others were dragged away
        });
        ASSERT_NE(newest, all.end()) << "the new dialog over the frame";
        EXPECT_EQ(observer().cardinals(*newest, "WM_TRANSIENT_FOR"),
                  std::vector<std::uint32_t>{m_frame});
        EXPECT_TRUE(observer().atomNames(*newest, "_NET_WM_STATE").empty()) << "not modal";
        // Out of the way of the frame's button, by its caption.
        xcb_window_t dialog = *newest;
        gfx::Rect before = rect(dialog);
        drag(caption(before), targets[i]);
        ASSERT_TRUE(observer().waitFor([&] {
            // The window must move by as much as the pointer did, from the grabbed caption point
            // to the target. For the first dialog that gives 500 - 120 = 380 and 60 - 12 = 48.
            return rect(dialog).origin() ==
                   gfx::Point{before.left + targets[i].x - caption(before).x,
                              before.top + targets[i].y - caption(before).y};
        })) << "dragged by its caption";
    }
    EXPECT_EQ(viewable("Modeless Dialog").size(), 3u);
    observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
    EXPECT_EQ(exitStatus(), 0) << "whatever modeless dialogs are open";
}

// Every kind of dialog opened and closed, one modeless dialog left open, the
// frame closed: without a debugger the terminal gets nothing, not even the
// leak report of the modeless dialogs, until the user asks for the debug
// output.
TEST_F(TamseryTest, APlainSessionWritesNothingToTheTerminal) {
    // The values are copied into strings at once, as the pointer from getenv may become invalid
    // when setenv changes the environment. An empty optional records that the variable was not
    // set, which is different from set but empty.
    const char* saved = std::getenv("AFX_DEBUG_OUTPUT");
    const std::optional<std::string> savedOutput =
        saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> savedConfigHome =
        savedConfig != nullptr ? std::optional<std::string>(savedConfig) : std::nullopt;
    for (const char* output : {"", "1"}) {
        SCOPED_TRACE(std::string("AFX_DEBUG_OUTPUT=") + output);
        // The empty entry stands for the variable being absent, not for an empty value. It is
        // removed explicitly, because the user's own environment may contain it.
        if (*output != '\0')
            setenv("AFX_DEBUG_OUTPUT", output, 1);
        else
            unsetenv("AFX_DEBUG_OUTPUT");
        // No AFX.INI of the user's: the server's scratch folder has none.
        m_server.emplace(SharedMemory::On, WindowManager::None);
        ASSERT_TRUE(m_server->ok());
        // The folder belongs to the server just started, so this has to come after the server and
        // before the program, which reads the variable from its environment.
        setenv("XDG_CONFIG_HOME", m_server->logDirectory().c_str(), 1);
        m_observer.emplace(m_server->display());
        m_app.emplace(std::vector<std::string>{TAMSERY_BINARY}, m_server->display(), log());
        m_frame = awaitWindow("Tamsery");
        ASSERT_NE(m_frame, 0u);

        click(modalButton(frameRect));
        xcb_window_t modal = awaitWindow("Modal Dialog");
        ASSERT_NE(modal, 0u);
        click(dialogOk(rect(modal)));
        ASSERT_TRUE(awaitGone("Modal Dialog"));
        click(modelessButton(frameRect));
        xcb_window_t modeless = awaitWindow("Modeless Dialog");
        ASSERT_NE(modeless, 0u);
        click(dialogOk(rect(modeless)));
        ASSERT_TRUE(awaitGone("Modeless Dialog"));
        // This dialog is left open on purpose: it is what the debug output reports when the
        // program ends. The first pass expects silence about it, the second expects its class to
        // be named.
        click(modelessButton(frameRect));
        ASSERT_NE(awaitWindow("Modeless Dialog"), 0u);
        observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
        EXPECT_EQ(exitStatus(), 0);
        if (*output == '\0')
            EXPECT_EQ(logText(), "");
        else
            EXPECT_NE(logText().find("a CModelessDlg object"), std::string::npos) << logText();
    }
    // Puts the user's values back for the tests that follow in this process. A variable that was
    // unset before is removed again and not set to an empty string.
    for (const auto& [name, value] : {std::pair{"AFX_DEBUG_OUTPUT", &savedOutput},
                                      std::pair{"XDG_CONFIG_HOME", &savedConfigHome}}) {
        if (*value)
            setenv(name, (*value)->c_str(), 1);
        else
            unsetenv(name);
    }
}

// Whether two captures hold the same pixels.
bool samePixels(const gfx::Surface& a, const gfx::Surface& b) {
    // The sizes are compared first, so the pixel count taken from one surface is also valid for
    // the other. The width is widened before the multiplication, so the product is not computed in
    // int.
    return a.size() == b.size() &&
           std::equal(a.data(), a.data() + static_cast<std::ptrdiff_t>(a.width()) * a.height(),
                      b.data());
}

// A start with an empty cache draws at once with the known face files, which
// this system's fontconfig names; under a configuration that names other
// faces, the frame ends up drawn with those, as a start that found them in
// its cache draws it.
TEST_F(TamseryTest, AColdStartEndsDrawnWithTheFacesTheUsersConfigurationNames) {
    const std::string folder = fs::temp_directory_path() / "tamsery-cold-XXXXXX";
    std::string scratch = folder;
    // mkdtemp overwrites the six X characters in the string it is given, so it needs a writable
    // copy. From here on `scratch` holds the real folder name, while `folder` is still the
    // pattern.
    ASSERT_NE(::mkdtemp(scratch.data()), nullptr);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before a program reads it. It takes in the system's configuration and then rejects the
    // Liberation faces, which forces other ones.
    std::ofstream(scratch + "/hidden.conf")
        << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
           "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
           "  <selectfont><rejectfont><glob>*/Liberation*</glob></rejectfont></selectfont>\n"
           "</fontconfig>\n";
    // The frame as a start with `cache` and `configuration` shows it once
    // `ready` holds of it (or at once), and whether it did within the wait.
    const auto start = [&](const std::string& cache, const std::string& configuration,
                           const std::function<bool(const gfx::Surface&)>& ready = {}) {
        m_server.emplace(SharedMemory::On, WindowManager::None);
        EXPECT_TRUE(m_server->ok());
        m_observer.emplace(m_server->display());
        // Starting through env sets the variables for this one program and leaves the test's own
        // environment alone. Each cache name is a subfolder of the new scratch folder, so the
        // first start with a name finds an empty cache.
        std::vector<std::string> command{"env", "XDG_CACHE_HOME=" + scratch + "/" + cache};
        if (!configuration.empty())
            command.push_back("FONTCONFIG_FILE=" + scratch + "/" + configuration);
        command.push_back(TAMSERY_BINARY);
        m_app.emplace(command, m_server->display(), log());
        m_frame = awaitWindow("Tamsery");
        gfx::Surface shown;
        // Painted: the frame's caption colour shows, with its text in the same image.
        const bool came = m_frame != 0 && awaitPixel(caption(frameRect), activeCaption) &&
                          barrier() && observer().waitFor([&] {
                              // Without a condition the first capture is taken. With one, captures
                              // are repeated until it holds, and the last capture is kept after a
                              // timeout as well.
                              shown = observer().capture(frameRect);
                              return !ready || ready(shown);
                          });
        EXPECT_TRUE(came);
        observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
        EXPECT_EQ(exitStatus(), 0);
        EXPECT_EQ(logText(), "");
        return shown;
    };
    const gfx::Surface known = start("default", "");
    // This start only fills the cache under the changed configuration, so its picture is dropped.
    // The next start uses the same cache, and its picture is the reference.
    start("hidden-warm", "hidden.conf");
    const gfx::Surface named = start("hidden-warm", "hidden.conf");
    // If both configurations gave the same picture, the last start would match from the beginning
    // and the change from the first faces to the configured ones would go untested.
    ASSERT_FALSE(samePixels(known, named)) << "the configuration changes no face";
    // A new cache name makes this a cold start. The frame may first appear with other faces, so
    // the wait goes on until its pixels equal those of the warm start.
    start("hidden-cold", "hidden.conf",
          [&](const gfx::Surface& shown) { return samePixels(shown, named); });
    fs::remove_all(scratch);
}

enum class CloseWay { DeleteWindow, AltF4, CloseBox };

// Runs the same test body once for each way of closing a window. Only close() looks at the
// parameter, so a new way needs an enumerator, a branch there, and an entry and a name in the
// instantiation below.
class ClosingTest : public TamseryTest, public ::testing::WithParamInterface<CloseWay> {
  protected:
    // The window is used by the close request and the rectangle by the close box. Alt+F4 uses
    // neither and goes to the focused window, so the caller must make sure that the window meant
    // is the active one.
    void close(xcb_window_t window, const gfx::Rect& closeBoxOf, bool isFrame) {
        switch (GetParam()) {
            case CloseWay::DeleteWindow:
                observer().sendProtocol(window, "WM_DELETE_WINDOW");
                break;
            case CloseWay::AltF4:
                key("alt+F4");
                break;
            case CloseWay::CloseBox:
                // A frame's close box is 13 px below its top edge and a dialog's 12 px, so the
                // kind of window selects the helper.
                click(isFrame ? frameCloseBox(closeBoxOf) : dialogCloseBox(closeBoxOf));
                break;
        }
    }
};

TEST_P(ClosingTest, ClosesTheModalDialogThenTheFrame) {
    launch();
    click(modalButton(frameRect));
    xcb_window_t dialog = awaitWindow("Modal Dialog");
    ASSERT_NE(dialog, 0u);
    close(dialog, rect(dialog), false);
    ASSERT_TRUE(awaitGone("Modal Dialog"));
    // Gives the program time to finish with the dialog's closing. If that had also closed the
    // frame, no answer would come to this ping.
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(m_app->running()) << "only the dialog closed";
    // Also a needed step before the second close: Alt+F4 reaches the frame only once it is active
    // again.
    EXPECT_TRUE(awaitPixel({250, 37}, activeCaption)) << "the frame is active again";

    close(m_frame, frameRect, true);
    EXPECT_EQ(exitStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosingTest,
                         ::testing::Values(CloseWay::DeleteWindow, CloseWay::AltF4,
                                           CloseWay::CloseBox),
                         [](const auto& param) {
                             // These names become part of the test names, where googletest accepts
                             // only letters, digits and underscores. The empty string at the end
                             // is for a value outside the enumeration.
                             switch (param.param) {
                                 case CloseWay::DeleteWindow:
                                     return std::string("WmDeleteWindow");
                                 case CloseWay::AltF4:
                                     return std::string("AltF4");
                                 case CloseWay::CloseBox:
                                     return std::string("CloseBox");
                             }
                             return std::string();
                         });

TEST_F(TamseryTest, ShowMaximizedCoversTheWorkAreaWithBordersOutside) {
    launch({"--show=maximized"});
    EXPECT_TRUE(observer().waitFor([&] {
        // Without a window manager the work area is the whole 1024 x 768 screen. The 4 px sizing
        // border lies outside it on each side, so the frame runs from -4 to 1028 and from -4 to
        // 772.
        return rect(m_frame) == gfx::Rect{-4, -4, 1028, 772};
    })) << "got "
        << rect(m_frame).left << "," << rect(m_frame).top << " " << rect(m_frame).width() << "x"
        << rect(m_frame).height();
    std::vector<std::string> state = observer().atomNames(m_frame, "_NET_WM_STATE");
    EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_VERT"), state.end());
    EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_HORZ"), state.end());
    observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
    EXPECT_EQ(exitStatus(), 0);
}

TEST_F(TamseryTest, ShowMinimizedStartsIconicUnderAWindowManager) {
    // launch() would not do here: it waits for a viewable frame, and a frame that starts minimised
    // under a window manager is not viewable.
    m_server.emplace(SharedMemory::On, WindowManager::Openbox);
    ASSERT_TRUE(m_server->ok());
    m_observer.emplace(m_server->display());
    m_app.emplace(std::vector<std::string>{TAMSERY_BINARY, "--show=minimized"}, m_server->display(),
                  log());
    ASSERT_TRUE(observer().waitFor([&] {
        std::vector<xcb_window_t> frames = observer().clients("Tamsery");
        if (frames.empty())
            return false;
        // The frame is picked up from the client list, which includes windows that are not
        // viewable. It is set inside the wait because its state has to be read in the same look.
        m_frame = frames.front();
        std::vector<std::uint32_t> state = observer().cardinals(m_frame, "WM_STATE");
        return !state.empty() && state[0] == 3;
    })) << "WM_STATE IconicState";
    std::vector<std::uint32_t> hints = observer().cardinals(m_frame, "WM_HINTS");
    ASSERT_GE(hints.size(), 3u);
    // The third entry of WM_HINTS is the initial state, after the flags and the input field.
    // WM_STATE above is the manager's view, and this is what the program asked for.
    EXPECT_EQ(hints[2], 3u) << "initial state IconicState";
    EXPECT_FALSE(observer().info(m_frame)->viewable);
    observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
    EXPECT_EQ(exitStatus(), 0);
}

// Without a window manager a minimised frame is an iconic title bar at the
// bottom-left of the screen, which restores it.
TEST_F(TamseryTest, MinimisedWithoutAWindowManagerIsAnIconicTitleBar) {
    // The screen is 768 high and the bar 24, so it starts at 744. The vertical middle of the bar,
    // 744 + 12 = 756, is where the clicks below go.
    const gfx::Rect bar = gfx::Rect::fromSize({0, 744}, {160, 24});
    const gfx::Point barCaption{70, 756};
    const gfx::Point barRestoreBox{129, 756};
    // Inside this test the name refers to this point and hides the helper function of the same
    // name from the geometry header.
    const gfx::Point minimizeBox{frameRect.right - 47, frameRect.top + 13};
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::function<void()> minimize;
        std::function<void()> restore;
    };
    const Case cases[] = {
        {"--show=minimized, a click on the bar",
         {"--show=minimized"},
         [] {},
         [&] { click(barCaption); }},
        {"the minimise box, the restore box",
         {},
         [&] { click(minimizeBox); },
         [&] { click(barRestoreBox); }},
        {"the window menu, and the bar's",
         {},
         [&] {
             xdotool({"key", "alt+space", "n"});
         },
         [&] {
             xdotool({"mousemove", std::to_string(barCaption.x), std::to_string(barCaption.y),
                      "click", "3"});
             // The menu opened by the right click must be up before the letter is sent, or the key
             // would not reach it.
             ASSERT_TRUE(barrier());
             key("r");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The observer and the program of the previous case go before launch() replaces the server
        // they were connected to.
        m_observer.reset();
        m_app.reset();
        launch(c.arguments);
        c.minimize();
        ASSERT_TRUE(observer().waitFor([&] { return rect(m_frame) == bar; }))
            << "the frame shown as the bar";
        EXPECT_TRUE(observer().info(m_frame)->viewable);
        EXPECT_TRUE(awaitPixel({bar.left + 60, bar.top + 4}, activeCaption));
        // The centre of the frame's old place is (217, 112), which is white client area while the
        // frame is shown there. Any other colour means that it has been cleared away.
        EXPECT_NE(pixel(center(frameRect)), 0xFFFFFFu) << "nothing left where the frame was";
        ASSERT_TRUE(barrier());
        c.restore();
        EXPECT_TRUE(observer().waitFor([&] { return rect(m_frame) == frameRect; }))
            << "restored where it was";
        EXPECT_TRUE(awaitPixel({frameRect.left + 200, frameRect.top + 12}, activeCaption));
        observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
        EXPECT_EQ(exitStatus(), 0);
    }
}

TEST_F(TamseryTest, ServerGoingAwayEndsTheProgramWithStatusOne) {
    launch();
    // Makes sure that the program is handling events when the server stops, so that the test
    // covers a connection lost in use and not one lost during the start.
    ASSERT_TRUE(barrier());
    // Copied before the server is stopped, since the expected message names the display.
    std::string display = m_server->display();
    m_server->stop();
    // A hang would give -1 here and death by a signal 128 or more, so status 1 shows that the
    // program noticed the loss and ended by itself.
    EXPECT_EQ(exitStatus(), 1) << "neither a hang nor a signal";
    EXPECT_NE(logText().find("tamsery: connection to display '" + display + "' lost"),
              std::string::npos)
        << logText();
}

TEST_F(TamseryTest, ModelessDialogOpenedByAQuickClickEndsActive) {
    launch();
    for (std::size_t count = 1; count <= 3; ++count) {
        SCOPED_TRACE("dialog " + std::to_string(count));
        // Press and release in one go: the frame's focus from the press is
        // reported after the dialog the release opened asked for it.
        click(modelessButton(frameRect));
        // Waits until `count` dialogs are open and takes the last in the observer's list as the
        // new one.
        xcb_window_t dialog = awaitWindow("Modeless Dialog", count);
        ASSERT_NE(dialog, 0u);
        ASSERT_TRUE(barrier());
        const gfx::Rect placed = rect(dialog);
        EXPECT_TRUE(awaitPixel({placed.left + 200, placed.top + 12}, activeCaption));
        EXPECT_TRUE(awaitPixel({frameRect.left + 200, frameRect.top + 12}, inactiveCaption));
        EXPECT_TRUE(observer().waitFor([&] { return observer().focus() == dialog; }));
        // Moved aside, so that the frame's button stays uncovered.
        observer().configure(dialog, placed.translated(0, 300 + 20 * static_cast<int>(count)));
        ASSERT_TRUE(barrier());
    }
    observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
    EXPECT_EQ(exitStatus(), 0);
}

TEST_F(TamseryTest, ClickOnABlockedWindowBringsTheModalDialogBackOnTop) {
    launch();
    click(modelessButton(frameRect));
    xcb_window_t modeless = awaitWindow("Modeless Dialog");
    ASSERT_NE(modeless, 0u);
    // The parked dialog covers 500 to 785 across and 420 to 590 down, clear of the frame, which
    // ends at (410, 200). The frame's button can then be clicked and the dialog stays visible to
    // be clicked later.
    const gfx::Rect aside = gfx::Rect::fromSize({500, 420}, dialogSize);
    observer().configure(modeless, aside);
    ASSERT_TRUE(observer().waitFor([&] { return rect(modeless) == aside; }));
    click(modalButton(frameRect));
    xcb_window_t dialog = awaitWindow("Modal Dialog");
    ASSERT_NE(dialog, 0u);
    const gfx::Rect placed = rect(dialog);
    // The server's stacking: without a window manager the windows are the
    // root's children.
    auto isOver = [&](xcb_window_t upper, xcb_window_t lower) {
        // The list runs from bottom to top, so a later position is a higher window. If either
        // window is missing the answer is false, and the waits built on this go on polling.
        std::vector<xcb_window_t> order = observer().stacking();
        auto upperAt = std::find(order.begin(), order.end(), upper);
        auto lowerAt = std::find(order.begin(), order.end(), lower);
        return upperAt != order.end() && lowerAt != order.end() && upperAt > lowerAt;
    };
    struct Case {
        const char* name;
        xcb_window_t window;
        gfx::Point spot;
    };
    // The spots have to be outside the modal dialog, which spans about 75 to 360 when centred. On
    // the frame they are at x 398 and x 55; the third is on the parked dialog.
    const Case cases[] = {
        {"the frame", m_frame, {frameRect.right - 12, frameRect.top + 120}},
        {"the modeless dialog", modeless, {aside.left + 40, aside.top + 100}},
        {"the frame's caption", m_frame, {frameRect.left + 30, frameRect.top + 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xdotool({"windowraise", std::to_string(c.window)});
        if (c.window == m_frame) {
            // A frame raised over its own dialog: the dialog goes back over it
            // at once, so that no click can reach the dialog's hidden buttons.
            ASSERT_TRUE(observer().waitFor([&] { return isOver(dialog, c.window); }))
                << "the modal dialog back over its owner without a click";
        } else {
            // The modeless dialog does not own the modal one, so it stays on top after being
            // raised. Waiting for that makes sure the click below starts from the covered order
            // that it is meant to undo.
            ASSERT_TRUE(observer().waitFor([&] { return isOver(c.window, dialog); }));
        }
        click(c.spot);
        ASSERT_TRUE(barrier());
        EXPECT_TRUE(observer().waitFor([&] { return isOver(dialog, c.window); }))
            << "the modal dialog back on top";
        EXPECT_TRUE(observer().waitFor([&] { return observer().focus() == dialog; }));
        EXPECT_TRUE(awaitPixel({placed.left + 200, placed.top + 12}, activeCaption));
    }
    EXPECT_EQ(viewable("Modeless Dialog").size(), 1u) << "the clicks did nothing else";
    key("Escape");
    EXPECT_TRUE(awaitGone("Modal Dialog")) << "the key went to the dialog";
    observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
    EXPECT_EQ(exitStatus(), 0);
}

// The same fixture with a window manager running. The program is already started when a test body
// begins, so the tests here do not call launch() themselves.
class ManagedTamseryTest : public TamseryTest {
  protected:
    void SetUp() override { launch({}, WindowManager::Openbox); }
};

TEST_F(ManagedTamseryTest, CaptionAndBorderDragsGoThroughTheWindowManager) {
    ASSERT_TRUE(observer().waitFor([&] { return rect(m_frame) == frameRect; }))
        << "the window manager keeps the user-specified position";
    gfx::Rect moved = frameRect.translated(200, 150);
    drag(caption(frameRect), {caption(frameRect).x + 200, caption(frameRect).y + 150}, m_frame,
         moved);
    ASSERT_TRUE(observer().waitFor([&] { return rect(m_frame) == moved; }))
        << "now at " << rect(m_frame).left << "," << rect(m_frame).top;
    // The bottom-right corner of the sizing border.
    gfx::Rect resized{moved.left, moved.top, moved.right + 60, moved.bottom + 40};
    // The corner is grabbed 2 px inside the border and moved by 60 and 40. The top-left corner
    // stays, so 385 x 175 grows to 445 x 215.
    drag({moved.right - 2, moved.bottom - 2}, {moved.right + 58, moved.bottom + 38}, m_frame,
         resized);
    ASSERT_TRUE(observer().waitFor([&] { return rect(m_frame) == resized; }))
        << "now " << rect(m_frame).width() << "x" << rect(m_frame).height();
    // The window system follows: the modal dialog is centred over the frame
    // where the window manager put it.
    click(modalButton(resized));
    xcb_window_t dialog = awaitWindow("Modal Dialog");
    ASSERT_NE(dialog, 0u);
    EXPECT_LE(std::abs(center(rect(dialog)).x - center(resized).x), 1);
    EXPECT_LE(std::abs(center(rect(dialog)).y - center(resized).y), 1);
    key("Escape");
    ASSERT_TRUE(awaitGone("Modal Dialog"));
    observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
    EXPECT_EQ(exitStatus(), 0);
}

TEST_F(ManagedTamseryTest, DialogsStayAboveTheFrame) {
    click(modelessButton(frameRect));
    xcb_window_t dialog = awaitWindow("Modeless Dialog");
    ASSERT_NE(dialog, 0u);
    // Clicking the frame activates it, but its owned dialog stays on top.
    click({frameRect.right - 20, frameRect.bottom - 20});
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(observer().waitFor([&] {
        // The manager keeps this list from bottom to top. Both searches are checked against the
        // end, because a window not yet listed would otherwise compare as the highest.
        std::vector<std::uint32_t> stacking =
            observer().cardinals(observer().root(), "_NET_CLIENT_LIST_STACKING");
        auto frameAt = std::find(stacking.begin(), stacking.end(), m_frame);
        auto dialogAt = std::find(stacking.begin(), stacking.end(), dialog);
        return frameAt != stacking.end() && dialogAt != stacking.end() && dialogAt > frameAt;
    })) << "bottom to top: the frame, then the dialog";
    observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
    EXPECT_EQ(exitStatus(), 0);
}

// The requests to activate `window` that this process sent.
std::vector<xcb_client_message_event_t> activationRequests(Observer& observer,
                                                           xcb_window_t window) {
    std::vector<xcb_client_message_event_t> found;
    // The first data value names the source of a request, and 1 stands for an ordinary
    // application. This leaves out the requests that xdotool makes with windowactivate, which come
    // as a pager's.
    for (const xcb_client_message_event_t& m : observer.clientMessages("_NET_ACTIVE_WINDOW"))
        if (m.window == window && m.data.data32[0] == 1)
            found.push_back(m);
    return found;
}

TEST_F(ManagedTamseryTest, NewDialogCarriesTheTimeOfTheClickAndTakesTheFocus) {
    ASSERT_TRUE(barrier());
    // The server's time is taken before and after the click. The dialog's user time has to lie
    // between the two, which shows that it comes from this click without knowing the exact moment.
    std::uint32_t before = observer().serverTime();
    click(modalButton(frameRect));
    xcb_window_t dialog = awaitWindow("Modal Dialog");
    ASSERT_NE(dialog, 0u);
    std::uint32_t after = observer().serverTime();
    std::vector<std::uint32_t> userTime = observer().cardinals(dialog, "_NET_WM_USER_TIME");
    ASSERT_EQ(userTime.size(), 1u);
    EXPECT_GE(userTime[0], before);
    EXPECT_LE(userTime[0], after);
    EXPECT_TRUE(observer().waitFor([&] { return observer().focus() == dialog; }))
        << "the window manager gave the new dialog the focus";
    std::vector<xcb_client_message_event_t> requests = activationRequests(observer(), dialog);
    // An exact count, because a repeated request would go unnoticed if only its presence were
    // checked.
    ASSERT_EQ(requests.size(), 1u) << "activation asked of the window manager once";
    EXPECT_EQ(requests[0].data.data32[1], userTime[0]) << "with the time of the click";
    EXPECT_EQ(requests[0].data.data32[2], m_frame) << "from our active window";
    key("Escape");
    EXPECT_TRUE(awaitGone("Modal Dialog"));
    observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
    EXPECT_EQ(exitStatus(), 0);
}

TEST_F(ManagedTamseryTest, FrameUserTimeFollowsTheInputOnIt) {
    ASSERT_TRUE(barrier());
    // A click on the frame's client area, then a key: each is the frame's
    // latest user time once handled.
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step == 0 ? "click" : "key");
        const std::uint32_t before = observer().serverTime();
        if (step == 0)
            click({frameRect.right - 20, frameRect.bottom - 20});
        else
            key("shift");
        // The property is read right after this, so the program must have handled the input first.
        // Otherwise the value from before the step could still be there.
        ASSERT_TRUE(barrier());
        const std::uint32_t after = observer().serverTime();
        std::vector<std::uint32_t> userTime = observer().cardinals(m_frame, "_NET_WM_USER_TIME");
        ASSERT_EQ(userTime.size(), 1u);
        EXPECT_GE(userTime[0], before);
        EXPECT_LE(userTime[0], after);
    }
    observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
    EXPECT_EQ(exitStatus(), 0);
}

// The ways a user tries to bring a blocked frame up over its modal dialog.
enum class Burial { ClickClient, ClickCaption, Activate, Raise, MinimizeAndRestore };

TEST_F(ManagedTamseryTest, ModalDialogCannotBeBuried) {
    click(modalButton(frameRect));
    xcb_window_t dialog = awaitWindow("Modal Dialog");
    ASSERT_NE(dialog, 0u);
    const gfx::Rect placed = rect(dialog);
    const gfx::Point clientSpot{frameRect.right - 12, frameRect.top + 120};
    const gfx::Point captionSpot{frameRect.left + 40, frameRect.top + 12};
    // The clicks must land on the frame. If the dialog covered one of the spots, the click would
    // go to the dialog and that way would test nothing.
    ASSERT_FALSE(placed.contains(clientSpot));
    ASSERT_FALSE(placed.contains(captionSpot));
    const std::string frame = std::to_string(m_frame);
    const Burial ways[] = {Burial::ClickClient, Burial::Activate, Burial::ClickCaption,
                           Burial::MinimizeAndRestore, Burial::Raise};
    // A fixed pseudo-random order, so that every way follows every other.
    std::minstd_rand order(20261222);
    for (int attempt = 0; attempt < 50; ++attempt) {
        const Burial way = ways[order() % std::size(ways)];
        SCOPED_TRACE("attempt " + std::to_string(attempt) + ", way " +
                     std::to_string(static_cast<int>(way)));
        switch (way) {
            case Burial::ClickClient:
                click(clientSpot);
                break;
            case Burial::ClickCaption:
                click(captionSpot);
                break;
            case Burial::Activate:
                xdotool({"windowactivate", frame});
                break;
            case Burial::Raise:
                xdotool({"windowraise", frame});
                break;
            case Burial::MinimizeAndRestore:
                xdotool({"windowminimize", frame});
                // The frame must be iconic before it is activated again. Sent too early, the
                // activation could be handled while the frame is still shown, and no restoring
                // would take place.
                ASSERT_TRUE(observer().waitFor([&] {
                    std::vector<std::uint32_t> state = observer().cardinals(m_frame, "WM_STATE");
                    return !state.empty() && state[0] == 3;
                })) << "minimised";
                xdotool({"windowactivate", frame});
                break;
        }
        ASSERT_TRUE(barrier());
        ASSERT_TRUE(observer().waitFor([&] {
            // Both windows must be viewable as well as correctly ordered, since a stacking order
            // alone would also hold for hidden windows, for example during a restore.
            std::optional<WindowInfo> frameInfo = observer().info(m_frame);
            std::optional<WindowInfo> dialogInfo = observer().info(dialog);
            return frameInfo && frameInfo->viewable && dialogInfo && dialogInfo->viewable &&
                   isAbove(observer(), dialog, m_frame);
        })) << "the dialog shown above the frame";
    }
    ASSERT_TRUE(observer().waitFor([&] { return observer().focus() == dialog; }))
        << "the dialog has the focus";
    key("Escape");
    EXPECT_TRUE(awaitGone("Modal Dialog")) << "the key went to the dialog";
    observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
    EXPECT_EQ(exitStatus(), 0);
}

TEST_F(ManagedTamseryTest, ModalDialogBlocksAModelessDialogTheManagerFocuses) {
    click(modelessButton(frameRect));
    xcb_window_t modeless = awaitWindow("Modeless Dialog");
    ASSERT_NE(modeless, 0u);
    const gfx::Point aside{600, 420};
    const gfx::Rect opened = rect(modeless);
    drag(caption(opened), aside);
    // The grabbed caption point ends at (600, 420), so the dialog's corner lands 120 px left of it
    // and 12 px above, at (480, 408).
    const gfx::Rect parked =
        opened.translated(aside.x - caption(opened).x, aside.y - caption(opened).y);
    ASSERT_TRUE(observer().waitFor([&] { return rect(modeless) == parked; }));
    click(modalButton(frameRect));
    xcb_window_t dialog = awaitWindow("Modal Dialog");
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(observer().waitFor([&] { return observer().focus() == dialog; }));
    // The manager focuses a window clicked, disabled or not; the focus goes
    // on to the modal dialog and the click ends nothing.
    click(dialogOk(parked));
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(observer().waitFor([&] { return observer().focus() == dialog; }))
        << "a click on the modeless dialog";
    xdotool({"windowactivate", std::to_string(modeless)});
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(observer().waitFor([&] { return observer().focus() == dialog; }))
        << "the modeless dialog activated";
    EXPECT_EQ(viewable("Modeless Dialog").size(), 1u);
    key("Escape");
    EXPECT_TRUE(awaitGone("Modal Dialog")) << "the key went to the modal dialog";
    // Checked again after Escape: the key must have closed the modal dialog alone.
    EXPECT_EQ(viewable("Modeless Dialog").size(), 1u);
    observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
    EXPECT_EQ(exitStatus(), 0);
}

TEST_F(ManagedTamseryTest, FocusArrivingAtTheBlockedFrameGoesToTheDialog) {
    click(modalButton(frameRect));
    xcb_window_t dialog = awaitWindow("Modal Dialog");
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(observer().waitFor([&] { return observer().focus() == dialog; }));
    // Another client's window, away from ours, takes the focus; then the
    // user clicks the uncovered part of the blocked frame.
    xcb_connection_t* c = observer().connection();
    // The window belongs to the observer's connection, so to the program it is another client's.
    // Its place at (600, 400) is clear of the frame, and the click on the frame below is not
    // caught by it.
    xcb_window_t other = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, other, observer().root(), 600, 400, 200, 150, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, other);
    observer().sync();
    xdotool({"windowactivate", "--sync", std::to_string(other)});
    ASSERT_TRUE(observer().waitFor([&] { return observer().focus() == other; }));
    click({frameRect.right - 12, frameRect.top + 120});
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(observer().waitFor([&] { return observer().focus() == dialog; }))
        << "a click on the frame";
    EXPECT_TRUE(isAbove(observer(), dialog, m_frame));

    // The focus put on the frame directly, past the window manager: the
    // window system activates the dialog, and asks the window manager to.
    ASSERT_TRUE(barrier());
    // The barrier before this count lets the requests caused by the click arrive first. Otherwise
    // one of them could be mistaken for the answer to the focus change below.
    std::size_t before = activationRequests(observer(), dialog).size();
    // Unlike windowactivate, this sets the input focus directly on the server without asking the
    // window manager, so the program learns of it only through the focus event.
    xdotool({"windowfocus", std::to_string(m_frame)});
    std::vector<xcb_client_message_event_t> requests;
    ASSERT_TRUE(observer().waitFor([&] {
        requests = activationRequests(observer(), dialog);
        return requests.size() > before;
    })) << "activation asked of the window manager";
    // The last request is the one beyond the earlier count. A focus change carries no time of its
    // own, so the request must bring along a remembered, nonzero input time.
    EXPECT_NE(requests.back().data.data32[1], 0u) << "with the time of the last input";
    EXPECT_EQ(requests.back().data.data32[2], m_frame) << "from our active window";
    EXPECT_TRUE(observer().waitFor([&] { return observer().focus() == dialog; }))
        << "focus given to the frame";
    key("Escape");
    EXPECT_TRUE(awaitGone("Modal Dialog")) << "the key went to the dialog";
    observer().sendProtocol(m_frame, "WM_DELETE_WINDOW");
    EXPECT_EQ(exitStatus(), 0);
}

}  // namespace
