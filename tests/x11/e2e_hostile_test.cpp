// build/tamsery against a hostile X client: sizes no window should have, from
// a real resize, a claim in a synthetic event or monitors of any size; its
// windows destroyed behind its back; and synthetic structure events that
// claim what the server never said. The program stays responsive and
// bounded, and losing its frame ends it as closing the frame does.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/x11/observer.h"
#include "tests/support/x11/x_server.h"

namespace {

using namespace x11test;

// The most memory the program may have used at any point: far below what a
// surface of the sizes sent would take (30000 x 30000 pixels are 3.6 GB),
// with room for the sanitizer build's own.
constexpr long peakLimitKilobytes = 1536L * 1024;

class HostileClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.ok()) << "Xvfb did not start";
        m_observer.emplace(m_server.display());
        m_log = m_server.logDirectory() + "/tamsery.log";
        start();
    }
    void start() {
        m_app.emplace(std::vector<std::string>{TAMSERY_BINARY},
                      ChildProcess::Options{m_server.display(), m_log, true});
        ASSERT_TRUE(m_observer->waitFor([&] { return viewable("Tamsery") != 0; }))
            << "no frame window";
        m_frame = viewable("Tamsery");
    }
    // A new program, seeing the server as it is now.
    void restart() {
        m_observer->sendProtocol(m_frame, "WM_DELETE_WINDOW");
        ASSERT_EQ(m_app->wait(waitLimit).value_or(-1), 0);
        start();
    }
    void TearDown() override {
        if (HasFailure())
            m_server.keepLogs();
    }

    // The viewable client window titled `title`, or 0.
    xcb_window_t viewable(const std::string& title) {
        for (xcb_window_t window : m_observer->clients(title)) {
            std::optional<WindowInfo> info = m_observer->info(window);
            if (info && info->viewable)
                return window;
        }
        return 0;
    }
    gfx::Rect rect(xcb_window_t window) {
        std::optional<WindowInfo> info = m_observer->info(window);
        return info ? info->rect : gfx::Rect{};
    }
    void click(gfx::Point at) {
        ASSERT_EQ(
            run({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"},
                m_server.display()),
            0);
    }
    std::string log() {
        std::ifstream in(m_log);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    long peakKilobytes() {
        std::ifstream status("/proc/" + std::to_string(m_app->pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmHWM:"))
                return std::stol(line.substr(6));
        }
        return -1;
    }
    // A structure event sent to `window` by this client, as any client may.
    void sendSynthetic(xcb_window_t window, const void* event) {
        xcb_send_event(m_observer->connection(), 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       static_cast<const char*>(event));
        m_observer->sync();
    }
    void sendConfigureNotify(xcb_window_t window, const gfx::Rect& claimed) {
        xcb_configure_notify_event_t event{};
        event.response_type = XCB_CONFIGURE_NOTIFY;
        event.event = window;
        event.window = window;
        event.x = static_cast<std::int16_t>(claimed.left);
        event.y = static_cast<std::int16_t>(claimed.top);
        event.width = static_cast<std::uint16_t>(claimed.width());
        event.height = static_cast<std::uint16_t>(claimed.height());
        sendSynthetic(window, &event);
    }
    // The frame's size settles within `most` (the program configures it back).
    bool frameSettlesWithin(gfx::Size most) {
        return m_observer->waitFor([&] {
            const gfx::Rect r = rect(m_frame);
            return r.width() > 0 && r.width() <= most.width && r.height() <= most.height;
        });
    }

    XServer m_server;
    std::optional<Observer> m_observer;
    std::string m_log;
    std::optional<ChildProcess> m_app;
    xcb_window_t m_frame = 0;
};

TEST_F(HostileClientTest, SizesBeyondTheLargestWindowAreClampedAndPingsStayAnswered) {
    // A real resize to 30000 x 30000, as `xdotool windowsize` makes it: the
    // largest window is the screen and a sizing frame, 1032 x 776.
    m_observer->configure(m_frame, {25, 25, 30025, 30025});
    EXPECT_TRUE(m_observer->ping(m_frame));
    EXPECT_TRUE(frameSettlesWithin({1032, 776})) << rect(m_frame).width() << " wide";

    // A synthetic ConfigureNotify claiming 65535 x 65535.
    sendConfigureNotify(m_frame, {0, 0, 65535, 65535});
    EXPECT_TRUE(m_observer->ping(m_frame));
    EXPECT_TRUE(frameSettlesWithin({1032, 776})) << rect(m_frame).width() << " wide";

    // Monitors of any size (RandR takes them from any client) when the
    // program starts: a window is still at most 8192 device pixels a side.
    ASSERT_TRUE(m_observer->setMonitors({{0, 0, 60000, 60000}}));
    m_observer->sync();
    restart();
    m_observer->configure(m_frame, {0, 0, 30000, 30000});
    EXPECT_TRUE(m_observer->ping(m_frame));
    EXPECT_TRUE(frameSettlesWithin({8192, 8192})) << rect(m_frame).width() << " wide";
    EXPECT_EQ(rect(m_frame).width(), 8192);
    EXPECT_TRUE(m_observer->ping(m_frame));

    EXPECT_TRUE(m_app->running());
    const long peak = peakKilobytes();
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, peakLimitKilobytes) << "peak resident memory " << peak << " kB";
    EXPECT_EQ(log(), "");
}

// Structure events are the server's to report: sent by another client they
// change nothing, nor does a client message the program does not know.
TEST_F(HostileClientTest, SyntheticStructureEventsAreIgnored) {
    xcb_destroy_notify_event_t destroyed{};
    destroyed.response_type = XCB_DESTROY_NOTIFY;
    destroyed.event = m_frame;
    destroyed.window = m_frame;
    sendSynthetic(m_frame, &destroyed);
    xcb_unmap_notify_event_t unmapped{};
    unmapped.response_type = XCB_UNMAP_NOTIFY;
    unmapped.event = m_frame;
    unmapped.window = m_frame;
    sendSynthetic(m_frame, &unmapped);
    xcb_reparent_notify_event_t reparented{};
    reparented.response_type = XCB_REPARENT_NOTIFY;
    reparented.event = m_frame;
    reparented.window = m_frame;
    reparented.parent = m_frame + 12345;
    sendSynthetic(m_frame, &reparented);
    m_observer->sendProtocol(m_frame, "TAMSERY_NO_SUCH_PROTOCOL");

    EXPECT_TRUE(m_observer->ping(m_frame));
    EXPECT_TRUE(m_app->running());
    EXPECT_NE(viewable("Tamsery"), 0u);
    // Still painting as the mapped window it is: grown from outside, the new
    // part of its client area is painted white (the X window's own
    // background, shown until a paint arrives, is the face colour).
    m_observer->configure(m_frame, {25, 25, 625, 425});
    const gfx::Rect corner{25 + 580, 25 + 380, 25 + 581, 25 + 381};
    EXPECT_TRUE(m_observer->waitFor([&] {
        return m_observer->capture(corner).pixel(0, 0) == 0xFFFFFF;
    })) << std::hex
        << m_observer->capture(corner).pixel(0, 0);
    EXPECT_EQ(log(), "");
}

TEST_F(HostileClientTest, AWindowDestroyedFromOutsideIsDestroyedAndTheFramesLossEndsTheProgram) {
    // A modeless dialog destroyed by another client goes from the window
    // system too; the program runs on.
    const gfx::Rect frame = rect(m_frame);
    click({frame.left + 85, frame.top + 118});
    ASSERT_TRUE(m_observer->waitFor([&] { return viewable("Modeless Dialog") != 0; }));
    const xcb_window_t modeless = viewable("Modeless Dialog");
    xcb_destroy_window(m_observer->connection(), modeless);
    m_observer->sync();
    EXPECT_TRUE(m_observer->ping(m_frame));
    EXPECT_TRUE(
        m_observer->waitFor([&] { return log().find("Modeless Dialog") != std::string::npos; }));
    EXPECT_TRUE(m_app->running());
    // The frame opens another one as before, and it closes as before.
    click({frame.left + 85, frame.top + 118});
    ASSERT_TRUE(m_observer->waitFor([&] { return viewable("Modeless Dialog") != 0; }));
    m_observer->sendProtocol(viewable("Modeless Dialog"), "WM_DELETE_WINDOW");
    EXPECT_TRUE(m_observer->waitFor([&] { return viewable("Modeless Dialog") == 0; }));

    // The frame destroyed while the modal dialog runs over it: the program
    // ends as closing the frame ends it, with status 0.
    click({frame.left + 85, frame.top + 60});
    ASSERT_TRUE(m_observer->waitFor([&] { return viewable("Modal Dialog") != 0; }));
    std::ostringstream frameId;
    frameId << std::hex << m_frame;
    xcb_destroy_window(m_observer->connection(), m_frame);
    m_observer->sync();
    EXPECT_EQ(m_app->wait(waitLimit).value_or(-1), 0);

    // One line for each window destroyed from outside, naming it; nothing else.
    std::ostringstream modelessId;
    modelessId << std::hex << modeless;
    EXPECT_EQ(log(), "tamsery: window 'Modeless Dialog' (X window 0x" + modelessId.str() +
                         ") was destroyed by another client\n"
                         "tamsery: window 'Tamsery' (X window 0x" +
                         frameId.str() + ") was destroyed by another client\n");
}

}  // namespace
