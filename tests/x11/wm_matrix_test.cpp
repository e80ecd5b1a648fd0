// build/tamsery under each window manager of Debian, and without one: every
// behaviour a user meets first, one cell each, under every manager. A manager
// gets one X server, one manager process and the program for all its cells,
// which run in order; a cell that finds the program off its starting state
// (its frame moved, a dialog left open, the program ended) starts it again.
// Cells that cannot apply to a manager are skipped with the reason. Every
// wait is bounded and on a condition: a _NET_WM_PING round trip with the
// program, and a configure round trip with the window manager.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/support/x11/child_process.h"
#include "tests/support/x11/observer.h"
#include "tests/support/x11/x_server.h"
#include "tests/x11/app_geometry.h"

namespace {

using namespace x11test;

// A window of a client of its own that the window manager manages: once the
// manager has answered a move of it, it has handled everything that reached
// the server before the move.
class ManagerBarrier {
  public:
    explicit ManagerBarrier(const std::string& display) : m_x(display) {
        xcb_connection_t* c = m_x.get();
        if (m_x.broken())
            return;
        m_window = xcb_generate_id(c);
        const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_x.root(), m_x0, m_y, 8, 8, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        // Of a fixed size, which a tiling manager keeps floating, so that it
        // honours the moves.
        std::uint32_t hints[18] = {};
        hints[0] = (1u << 0) | (1u << 4) | (1u << 5);  // position, minimum, maximum size
        hints[1] = static_cast<std::uint32_t>(m_x0);
        hints[2] = static_cast<std::uint32_t>(m_y);
        hints[5] = hints[6] = hints[7] = hints[8] = 8;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        // Without decorations: where it is asked to be is where it is.
        const xcb_atom_t motif = internAtom(c, "_MOTIF_WM_HINTS");
        const std::uint32_t noDecorations[5] = {1u << 1, 0, 0, 0, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, motif, motif, 32, 5, noDecorations);
        xcb_map_window(c, m_window);
        m_ok = awaitEvent([&](const xcb_generic_event_t& e) {
            return (e.response_type & 0x7F) == XCB_MAP_NOTIFY;
        });
    }
    bool ok() const { return m_ok; }

    bool pass() {
        xcb_connection_t* c = m_x.get();
        m_toggle = !m_toggle;
        const std::int32_t x = m_x0 + (m_toggle ? 1 : 0);
        const std::uint32_t values[] = {static_cast<std::uint32_t>(x),
                                        static_cast<std::uint32_t>(m_y)};
        xcb_configure_window(c, m_window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        // The manager's answer places the window in root coordinates: a
        // synthetic notify, or a real one while the window has no frame.
        return awaitEvent([&](const xcb_generic_event_t& e) {
            if ((e.response_type & 0x7F) != XCB_CONFIGURE_NOTIFY)
                return false;
            return reinterpret_cast<const xcb_configure_notify_event_t&>(e).x == x;
        });
    }

  private:
    template <typename Matches>
    bool awaitEvent(Matches matches) {
        xcb_connection_t* c = m_x.get();
        xcb_flush(c);
        const Clock::time_point deadline = Clock::now() + waitLimit;
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                const bool found = matches(*event);
                std::free(event);
                if (found)
                    return true;
            }
            const int left = msUntil(deadline);
            if (left == 0)
                return false;
            pollfd entry{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&entry, 1, left);
        }
    }

    Connection m_x;
    xcb_window_t m_window = 0;
    // Away from where the cells put the program's windows, which managers
    // with edge resistance would stop at its edges.
    const std::int32_t m_x0 = 900;
    const std::int32_t m_y = 650;
    bool m_toggle = false;
    bool m_ok = false;
};

// One manager's server, manager and program, shared by its cells.
struct Session {
    explicit Session(WindowManager kind)
        : manager(kind), server(SharedMemory::On, kind), observer(server.display()) {}

    WindowManager manager;
    XServer server;
    Observer observer;
    std::optional<ManagerBarrier> barrier;
    std::optional<ChildProcess> app;
    xcb_window_t frame = 0;
    bool maximizes = false;  // the manager keeps an EWMH maximised state
    bool dirty = false;      // a cell failed: start the program again
};

std::unique_ptr<Session> s_session;

class WindowManagerMatrix : public ::testing::TestWithParam<WindowManager> {
  protected:
    void SetUp() override {
        if (!s_session || s_session->manager != GetParam()) {
            s_session.reset();
            s_session = std::make_unique<Session>(GetParam());
            ASSERT_TRUE(session().server.ok())
                << "Xvfb or " << windowManagerName(GetParam()) << " did not start";
            if (managed()) {
                session().barrier.emplace(session().server.display());
                ASSERT_TRUE(session().barrier->ok()) << "the manager never mapped a window";
            }
            readManager();
        }
        ASSERT_TRUE(session().server.ok());
        startingState();
    }

    void TearDown() override {
        if (!HasFailure())
            return;
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        observer().screenshot(session().server.logDirectory() + "/" + name + ".png");
        session().server.keepLogs();
        session().dirty = true;
        // A drag cut short must not leave the button held for the next cell.
        run({"xdotool", "mouseup", "1"}, display());
    }

    Session& session() { return *s_session; }
    Observer& observer() { return session().observer; }
    const std::string& display() { return session().server.display(); }
    bool managed() const { return GetParam() != WindowManager::None; }
    xcb_window_t frame() { return session().frame; }
    // The manager's work area as it publishes it now (its panels may come
    // after it), else the screen.
    gfx::Rect workArea() {
        std::vector<std::uint32_t> area = observer().cardinals(observer().root(), "_NET_WORKAREA");
        const xcb_screen_t* screen =
            xcb_setup_roots_iterator(xcb_get_setup(observer().connection())).data;
        if (area.size() < 4)
            return gfx::Rect::fromSize({0, 0}, {screen->width_in_pixels, screen->height_in_pixels});
        return gfx::Rect::fromSize({static_cast<int>(area[0]), static_cast<int>(area[1])},
                                   {static_cast<int>(area[2]), static_cast<int>(area[3])});
    }

    void readManager() {
        std::vector<std::string> supported =
            observer().atomNames(observer().root(), "_NET_SUPPORTED");
        auto has = [&](const char* name) {
            return std::find(supported.begin(), supported.end(), name) != supported.end();
        };
        session().maximizes =
            has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
    }

    // The program running with its frame alone at the contract geometry;
    // started again when a cell left it otherwise.
    void startingState() {
        Session& s = session();
        const bool atRest = !s.dirty && s.app && s.app->running() && s.frame &&
                            rect(s.frame) == frameRect && viewable("Modal Dialog").empty() &&
                            viewable("Modeless Dialog").empty() && isViewable(s.frame);
        if (atRest)
            return;
        s.dirty = false;
        s.app.reset();
        s.frame = 0;
        s.app.emplace(std::vector<std::string>{TAMSERY_BINARY}, display(), appLog());
        s.frame = awaitWindow("Tamsery");
        ASSERT_NE(s.frame, 0u) << "no frame window";
        ASSERT_TRUE(observer().waitFor([&] { return rect(s.frame) == frameRect; }))
            << "the frame is at " << describe(rect(s.frame));
        ASSERT_TRUE(appBarrier());
    }

    std::string appLog() { return session().server.logDirectory() + "/tamsery.log"; }
    static std::string fileText(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string describe(const gfx::Rect& r) {
        return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ") " +
               std::to_string(r.width()) + "x" + std::to_string(r.height());
    }

    std::vector<xcb_window_t> viewable(const std::string& title) {
        std::vector<xcb_window_t> found;
        for (xcb_window_t window : observer().clients(title))
            if (isViewable(window))
                found.push_back(window);
        return found;
    }
    bool isViewable(xcb_window_t window) {
        std::optional<WindowInfo> info = observer().info(window);
        return info && info->viewable;
    }
    xcb_window_t awaitWindow(const std::string& title) {
        std::vector<xcb_window_t> found;
        observer().waitFor([&] { return !(found = viewable(title)).empty(); });
        return found.empty() ? 0 : found.back();
    }
    bool awaitGone(const std::string& title) {
        return observer().waitFor([&] { return viewable(title).empty(); });
    }
    gfx::Rect rect(xcb_window_t window) {
        std::optional<WindowInfo> info = observer().info(window);
        return info ? info->rect : gfx::Rect{};
    }
    bool awaitRect(xcb_window_t window, const gfx::Rect& wanted) {
        return observer().waitFor([&] { return rect(window) == wanted; });
    }
    gfx::Color pixel(gfx::Point at) {
        return observer().capture({at.x, at.y, at.x + 1, at.y + 1}).pixel(0, 0);
    }
    std::uint32_t wmState(xcb_window_t window) {
        std::vector<std::uint32_t> state = observer().cardinals(window, "WM_STATE");
        return state.empty() ? 0 : state[0];
    }

    void tool(const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), name);
        ASSERT_EQ(run(args, display()), 0) << name << " " << args[1];
    }
    void xdotool(std::vector<std::string> args) { tool("xdotool", std::move(args)); }
    void wmctrl(std::vector<std::string> args) { tool("wmctrl", std::move(args)); }
    static std::string id(xcb_window_t window) { return std::to_string(window); }

    // What a taskbar or pager asks of the window manager, with the time of
    // the user's action (a request at time 0 is a buggy client's).
    void askManager(xcb_window_t window, const std::string& type,
                    std::initializer_list<std::uint32_t> values) {
        xcb_client_message_event_t message = clientMessage(window, observer().atom(type), values);
        sendEvent(observer().connection(), observer().root(), &message,
                  XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
        observer().sync();
    }
    static constexpr std::uint32_t sourcePager = 2;
    void activateFromOutside(xcb_window_t window) {
        askManager(window, "_NET_ACTIVE_WINDOW", {sourcePager, observer().serverTime(), 0});
    }
    void closeFromOutside(xcb_window_t window) {
        askManager(window, "_NET_CLOSE_WINDOW", {observer().serverTime(), sourcePager});
    }
    static std::string at(int v) { return std::to_string(v); }
    void click(gfx::Point p) { xdotool({"mousemove", at(p.x), at(p.y), "click", "1"}); }
    void key(const std::string& keys) { xdotool({"key", keys}); }

    // Everything sent to the program before has been handled.
    bool appBarrier() { return observer().ping(session().frame); }
    // ... and by the window manager.
    bool barrier() { return appBarrier() && (!managed() || session().barrier->pass()); }

    // A drag of `window` as a person makes it: press, move; once the program
    // has handed the drag to the window manager, the manager takes the
    // pointer when it reads that, so the pointer is moved a pixel and back
    // until the window is where `wanted` says, and then released.
    void drag(xcb_window_t window, gfx::Point from, gfx::Point to, const gfx::Rect& wanted) {
        xdotool({"mousemove", at(from.x), at(from.y), "mousedown", "1"});
        ASSERT_TRUE(appBarrier());
        const gfx::Point middle{(from.x + to.x) / 2, (from.y + to.y) / 2};
        xdotool({"mousemove", at(middle.x), at(middle.y), "mousemove", at(to.x), at(to.y)});
        for (int attempt = 0; attempt < 50 && rect(window) != wanted; ++attempt) {
            ASSERT_TRUE(barrier());
            if (rect(window) == wanted)
                break;
            xdotool({"mousemove", at(to.x + 1), at(to.y), "mousemove", at(to.x), at(to.y)});
        }
        xdotool({"mouseup", "1"});
        ASSERT_TRUE(awaitRect(window, wanted)) << "the window is at " << describe(rect(window));
    }

    // The frame as maximised: the X window covers the work area (the sizing
    // border outside it) where the manager keeps a maximised state, and is
    // the work area with the border around it where the program sizes it
    // itself.
    gfx::Rect maximizedGeometry() {
        return session().maximizes ? workArea() : workArea().inflated(frameBorder, frameBorder);
    }
    // The window system's rectangle of the maximised frame, where its
    // caption boxes are.
    gfx::Rect maximizedFrame() { return workArea().inflated(frameBorder, frameBorder); }

    // Once the frame is (or is no longer) maximised, the manager's state
    // says so and the program has read it: a person acts no faster.
    bool settled(bool maximized) {
        if (session().maximizes && !observer().waitFor([&] {
                std::vector<std::string> state = observer().atomNames(frame(), "_NET_WM_STATE");
                const bool has = std::find(state.begin(), state.end(),
                                           "_NET_WM_STATE_MAXIMIZED_VERT") != state.end();
                return has == maximized;
            }))
            return false;
        return appBarrier();
    }

    // A click on the restore box of the maximised frame, once it has
    // settled: the frame back at the contract geometry.
    void restoreFromTheCaptionBox() {
        ASSERT_TRUE(settled(true));
        click(maximizeBox(maximizedFrame()));
        EXPECT_TRUE(awaitRect(frame(), frameRect)) << "restored to " << describe(rect(frame()));
        EXPECT_TRUE(settled(false));
    }

    // The maximised frame as it shows on screen: the caption at the top of
    // the work area, its client edge at the left and right edges, no border.
    ::testing::AssertionResult showsMaximized() {
        const gfx::Rect area = workArea();
        const int y = area.top + area.height() / 2;
        const gfx::Color left[] = {0x808080, 0x000000, 0xFFFFFF};
        const gfx::Color right[] = {0xFFFFFF, 0xC0C0C0};
        bool ok = observer().waitFor([&] {
            const gfx::Color top = pixel({area.left + 200, area.top + 2});
            if (top != activeCaption && top != inactiveCaption)
                return false;
            for (int i = 0; i < 3; ++i)
                if (pixel({area.left + i, y}) != left[i])
                    return false;
            for (int i = 0; i < 2; ++i)
                if (pixel({area.right - 1 - i, y}) != right[i])
                    return false;
            return true;
        });
        if (ok)
            return ::testing::AssertionSuccess();
        std::ostringstream shown;
        shown << std::hex;
        for (int i = 0; i < 4; ++i)
            shown << " " << pixel({area.left + i, y});
        return ::testing::AssertionFailure()
               << "the left edge of the maximised frame shows" << shown.str();
    }

    // The modeless dialog, opened from the frame and moved aside, off the
    // frame's buttons.
    xcb_window_t openModelessAside() {
        click(modelessButton(frameRect));
        const xcb_window_t dialog = awaitWindow("Modeless Dialog");
        if (!dialog)
            return 0;
        const gfx::Rect aside = gfx::Rect::fromSize({500, 400}, dialogSize);
        run({"xdotool", "windowmove", id(dialog), at(aside.left), at(aside.top)}, display());
        return awaitRect(dialog, aside) ? dialog : 0;
    }
};

TEST_P(WindowManagerMatrix, FramePlacedAtItsContractPosition) {
    std::optional<RootGeometry> geometry =
        rootGeometry(observer().connection(), observer().root(), frame());
    ASSERT_TRUE(geometry);
    EXPECT_EQ(gfx::Rect::fromSize({geometry->x, geometry->y}, {geometry->width, geometry->height}),
              frameRect);
}

TEST_P(WindowManagerMatrix, ManagerAddsNoSecondFrame) {
    const xcb_window_t dialog = openModelessAside();
    ASSERT_NE(dialog, 0u);
    for (xcb_window_t window : {frame(), dialog}) {
        // Whatever holds the window on the root is no larger than it.
        const xcb_window_t top = observer().topLevelOf(window);
        ASSERT_NE(top, 0u);
        EXPECT_EQ(rect(top), rect(window)) << "a frame of the manager's around " << window;
        std::vector<std::uint32_t> extents = observer().cardinals(window, "_NET_FRAME_EXTENTS");
        EXPECT_TRUE(std::all_of(extents.begin(), extents.end(), [](auto e) { return e == 0; }))
            << "frame extents on " << window;
    }
}

TEST_P(WindowManagerMatrix, CaptionDragMovesTheFrame) {
    const gfx::Rect moved = frameRect.translated(200, 150);
    drag(frame(), caption(frameRect), caption(moved), moved);
    drag(frame(), caption(moved), caption(frameRect), frameRect);
}

TEST_P(WindowManagerMatrix, BorderDragResizesTheFrame) {
    const gfx::Rect larger{frameRect.left, frameRect.top, frameRect.right + 60,
                           frameRect.bottom + 40};
    drag(frame(), {frameRect.right - 2, frameRect.bottom - 2},
         {larger.right - 2, larger.bottom - 2}, larger);
    drag(frame(), {larger.right - 2, larger.bottom - 2},
         {frameRect.right - 2, frameRect.bottom - 2}, frameRect);
    // Sized from outside below the classic minimum tracking size, as a
    // manager's keyboard resize or another client may try: that size holds.
    observer().configure(frame(), gfx::Rect::fromSize(frameRect.origin(), {40, 10}));
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(observer().waitFor([&] {
        return rect(frame()).size() == gfx::Size{112, 27};
    })) << "sized to "
        << describe(rect(frame()));
    observer().configure(frame(), frameRect);
    EXPECT_TRUE(awaitRect(frame(), frameRect));
}

TEST_P(WindowManagerMatrix, MaximiseThenRestoreReturnsToTheContractGeometry) {
    click(maximizeBox(frameRect));
    ASSERT_TRUE(awaitRect(frame(), maximizedGeometry()))
        << "maximised at " << describe(rect(frame()));
    if (session().maximizes) {
        std::vector<std::string> state = observer().atomNames(frame(), "_NET_WM_STATE");
        EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_VERT"),
                  state.end());
    }
    EXPECT_TRUE(showsMaximized());
    restoreFromTheCaptionBox();
}

TEST_P(WindowManagerMatrix, MaximiseByTheManagerIsFollowed) {
    if (!session().maximizes)
        GTEST_SKIP() << (managed() ? "this manager keeps no maximised state"
                                   : "no window manager to maximise the frame");
    wmctrl({"-i", "-r", id(frame()), "-b", "add,maximized_vert,maximized_horz"});
    ASSERT_TRUE(awaitRect(frame(), workArea())) << "maximised at " << describe(rect(frame()));
    EXPECT_TRUE(showsMaximized());
    // The caption box shows Restore: its first click restores.
    restoreFromTheCaptionBox();
}

TEST_P(WindowManagerMatrix, MinimiseAndRestore) {
    if (GetParam() == WindowManager::I3)
        GTEST_SKIP() << "i3 has no iconified state";
    click(minimizeBox(frameRect));
    if (managed()) {
        ASSERT_TRUE(observer().waitFor([&] { return wmState(frame()) == 3; }))
            << "WM_STATE IconicState";
        EXPECT_FALSE(isViewable(frame()));
        activateFromOutside(frame());
    } else {
        // With no manager, the minimised frame shows as a small title bar at
        // the bottom-left of the work area, which restores it when clicked.
        xcb_window_t bar = 0;
        ASSERT_TRUE(observer().waitFor([&] {
            for (xcb_window_t window : viewable("Tamsery")) {
                const gfx::Rect r = rect(window);
                if (r.left == workArea().left && r.bottom == workArea().bottom &&
                    r.height() < frameRect.height())
                    bar = window;
            }
            return bar != 0;
        })) << "no iconic title bar at the bottom-left";
        click({rect(bar).left + 60, rect(bar).top + rect(bar).height() / 2});
    }
    ASSERT_TRUE(observer().waitFor([&] { return isViewable(frame()); })) << "restored";
    EXPECT_TRUE(awaitRect(frame(), frameRect)) << "restored to " << describe(rect(frame()));
    if (managed()) {
        EXPECT_EQ(wmState(frame()), 1u) << "WM_STATE NormalState";
    }
}

TEST_P(WindowManagerMatrix, ModalDialogStaysOnTopAndBlocksAfterAnOutsideRaise) {
    click(modalButton(frameRect));
    const xcb_window_t dialog = awaitWindow("Modal Dialog");
    ASSERT_NE(dialog, 0u);
    // Another client raises the blocked frame. A manager keeps the dialog,
    // transient for the frame, above it; on a bare desktop the server does
    // as it is told, and the click that follows brings the dialog back.
    xdotool({"windowraise", id(frame())});
    ASSERT_TRUE(barrier());
    if (managed()) {
        EXPECT_TRUE(observer().waitFor([&] { return isAbove(observer(), dialog, frame()); }))
            << "the dialog above the frame after the raise";
    }
    // A click on the frame's uncovered "Modaless dialog" button: blocked,
    // and the dialog comes up with the focus.
    const gfx::Point blocked{frameRect.left + 30, frameRect.top + 118};
    ASSERT_FALSE(rect(dialog).contains(blocked));
    click(blocked);
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(viewable("Modeless Dialog").empty()) << "the frame took the click";
    EXPECT_TRUE(observer().waitFor([&] {
        return isAbove(observer(), dialog, frame()) && observer().focus() == dialog;
    })) << "the dialog above the frame with the focus after the click";
    key("Escape");
    EXPECT_TRUE(awaitGone("Modal Dialog")) << "the key went to the dialog";
}

TEST_P(WindowManagerMatrix, ClickOnABlockedModelessDialogActivatesTheModalOne) {
    const xcb_window_t modeless = openModelessAside();
    ASSERT_NE(modeless, 0u);
    click(modalButton(frameRect));
    const xcb_window_t modal = awaitWindow("Modal Dialog");
    ASSERT_NE(modal, 0u);
    ASSERT_TRUE(observer().waitFor([&] { return observer().focus() == modal; }));
    // Another client takes the focus and the stacking; then the user clicks
    // the blocked modeless dialog.
    xdotool({"windowraise", id(modeless)});
    ASSERT_TRUE(barrier());
    const gfx::Point inside = center(rect(modeless));
    ASSERT_FALSE(rect(modal).contains(inside));
    click(inside);
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(observer().waitFor([&] {
        return observer().focus() == modal && isAbove(observer(), modal, modeless);
    })) << "the modal dialog above the modeless one with the focus";
    key("Escape");
    EXPECT_TRUE(awaitGone("Modal Dialog")) << "the key went to the modal dialog";
    click(dialogCloseBox(rect(modeless)));
    EXPECT_TRUE(awaitGone("Modeless Dialog"));
}

TEST_P(WindowManagerMatrix, FixedDialogsCannotBeResizedOrMaximised) {
    if (!managed())
        GTEST_SKIP() << "no window manager: only other clients resize windows, as X lets them";
    const xcb_window_t dialog = openModelessAside();
    ASSERT_NE(dialog, 0u);
    std::vector<std::uint32_t> hints = observer().cardinals(dialog, "WM_NORMAL_HINTS");
    ASSERT_GE(hints.size(), 9u);
    EXPECT_EQ(hints[0] & 0x30, 0x30u) << "minimum and maximum sizes given";
    EXPECT_EQ((std::vector<std::uint32_t>{hints[5], hints[6], hints[7], hints[8]}),
              (std::vector<std::uint32_t>{285, 170, 285, 170}));
    wmctrl({"-i", "-r", id(dialog), "-e", "0,-1,-1,600,400"});
    wmctrl({"-i", "-r", id(dialog), "-b", "add,maximized_vert,maximized_horz"});
    // The manager has carried out both requests; a manager that ignores
    // the size hints has the program undo what it did.
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(observer().waitFor([&] { return rect(dialog).size() == dialogSize; }))
        << "now " << describe(rect(dialog));
    std::vector<std::string> allowed = observer().atomNames(dialog, "_NET_WM_ALLOWED_ACTIONS");
    for (const char* action :
         {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
        EXPECT_EQ(std::find(allowed.begin(), allowed.end(), action), allowed.end())
            << action << " offered";
    // Where a manager that ignored the hints left it is its own affair.
    observer().sendProtocol(dialog, "WM_DELETE_WINDOW");
    EXPECT_TRUE(awaitGone("Modeless Dialog"));
}

TEST_P(WindowManagerMatrix, QuickCaptionClickLeavesNoDragAndDoubleClickMaximises) {
    // Press and release in one go, as automation and touchpads send them;
    // then the pointer moves on with no button held.
    click(caption(frameRect));
    xdotool({"mousemove", "700", "600"});
    ASSERT_TRUE(barrier());
    xdotool({"mousemove", "650", "550"});
    ASSERT_TRUE(barrier());
    EXPECT_EQ(rect(frame()), frameRect) << "the frame followed the pointer";
    // Away from the first click, so that the two make no double click.
    const gfx::Point grip{caption(frameRect).x + 60, caption(frameRect).y};
    xdotool({"mousemove", at(grip.x), at(grip.y), "click", "--repeat", "2", "--delay", "60", "1"});
    ASSERT_TRUE(awaitRect(frame(), maximizedGeometry()))
        << "a double click on the caption maximises; the frame is at " << describe(rect(frame()));
    restoreFromTheCaptionBox();
}

TEST_P(WindowManagerMatrix, ManagerClosesTheModalDialog) {
    if (!managed())
        GTEST_SKIP() << "no window manager to close windows";
    click(modalButton(frameRect));
    const xcb_window_t dialog = awaitWindow("Modal Dialog");
    ASSERT_NE(dialog, 0u);
    closeFromOutside(dialog);
    EXPECT_TRUE(awaitGone("Modal Dialog"));
    ASSERT_TRUE(appBarrier());
    EXPECT_TRUE(isViewable(frame()));
    EXPECT_TRUE(session().app->running());
}

TEST_P(WindowManagerMatrix, ManagerClosesTheModelessDialog) {
    if (!managed())
        GTEST_SKIP() << "no window manager to close windows";
    const xcb_window_t dialog = openModelessAside();
    ASSERT_NE(dialog, 0u);
    closeFromOutside(dialog);
    EXPECT_TRUE(awaitGone("Modeless Dialog"));
    ASSERT_TRUE(appBarrier());
    EXPECT_TRUE(session().app->running());
}

TEST_P(WindowManagerMatrix, ManagerClosesTheFrameAndTheProgramEnds) {
    if (!managed())
        GTEST_SKIP() << "no window manager to close windows";
    closeFromOutside(frame());
    EXPECT_EQ(session().app->wait(waitLimit).value_or(-1), 0);
}

// Last: what the whole session under this manager wrote and asked.
TEST_P(WindowManagerMatrix, SessionLogsNoXError) {
    for (const xcb_client_message_event_t& request :
         observer().clientMessages("_NET_ACTIVE_WINDOW")) {
        if (request.data.data32[0] == 1) {  // the program's
            EXPECT_NE(request.data.data32[1], 0u) << "an activation at time 0";
        }
    }
    session().app.reset();  // its log is complete
    const std::string log = fileText(appLog());
    EXPECT_EQ(log.find("X error"), std::string::npos) << log;
    if (GetParam() == WindowManager::Metacity) {
        const std::string managerLog = fileText(session().server.windowManagerLog());
        EXPECT_EQ(managerLog.find("timestamp of 0"), std::string::npos) << managerLog;
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, WindowManagerMatrix,
                         ::testing::Values(WindowManager::None, WindowManager::Openbox,
                                           WindowManager::Xfwm4, WindowManager::Fluxbox,
                                           WindowManager::IceWM, WindowManager::I3,
                                           WindowManager::Metacity),
                         [](const ::testing::TestParamInfo<WindowManager>& manager) {
                             return std::string(windowManagerName(manager.param));
                         });

}  // namespace
