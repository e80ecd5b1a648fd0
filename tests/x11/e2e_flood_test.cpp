// The flood client of the X11 fault runs against build/tamsery: every close it
// sends after a flood must reach the program, or the fault runs report a hang
// that is the client's own.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/x11/observer.h"
#include "tests/support/x11/x_server.h"

namespace {

using namespace x11test;

constexpr std::chrono::milliseconds floodLimit{30000};

class FloodClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.ok()) << "Xvfb did not start";
        m_observer.emplace(m_server.display());
        m_app.emplace(std::vector<std::string>{TAMSERY_BINARY}, m_server.display());
        ASSERT_TRUE(awaitViewable("Tamsery", Presence::Shown)) << "no frame window";
    }

    enum class Presence { Shown, Gone };
    bool awaitViewable(const std::string& title, Presence presence) {
        return m_observer->waitFor([&] {
            bool shown = false;
            for (xcb_window_t window : m_observer->clients(title)) {
                std::optional<WindowInfo> info = m_observer->info(window);
                shown = shown || (info && info->viewable);
            }
            return shown == (presence == Presence::Shown);
        });
    }

    int flood(const std::string& command, const std::string& argument) {
        std::string output;
        int status =
            run({X_FLOOD_BINARY, command, argument}, m_server.display(), &output, floodLimit);
        EXPECT_EQ(status, 0) << "x_flood " << command << ": " << output;
        return status;
    }

    XServer m_server;
    std::optional<Observer> m_observer;
    std::optional<ChildProcess> m_app;
};

// The client closes its connection right after its last request; a server
// that has not read that request yet may drop it, and no close would arrive.
TEST_F(FloodClientTest, EveryCloseAfterAFloodReachesTheProgram) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(m_observer->clients("Tamsery").size(), 1u);
        const xcb_window_t frame = m_observer->clients("Tamsery").front();
        const std::optional<WindowInfo> info = m_observer->info(frame);
        ASSERT_TRUE(info);
        const std::string x = std::to_string(info->rect.left + 85);
        const std::string y = std::to_string(info->rect.top + 60);
        ASSERT_EQ(run({"xdotool", "mousemove", x, y, "click", "1"}, m_server.display()), 0);
        ASSERT_TRUE(awaitViewable("Modal Dialog", Presence::Shown)) << "the dialog did not open";
        ASSERT_EQ(flood("flood", "400"), 0);
        ASSERT_EQ(flood("close", "Modal Dialog"), 0);
        ASSERT_TRUE(awaitViewable("Modal Dialog", Presence::Gone))
            << "the close sent after the flood did not arrive";
    }
    ASSERT_EQ(flood("flood", "400"), 0);
    ASSERT_EQ(flood("close", "Tamsery"), 0);
    EXPECT_EQ(m_app->wait(waitLimit).value_or(-1), 0);
}

}  // namespace
