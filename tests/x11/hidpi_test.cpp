// build/tamsery on an X server whose resources say Xft.dpi: 192: every X
// geometry is doubled, the frame is painted at twice the size with text
// rendered at twice the font size (compared with a reference image), and
// pointer input in X pixels reaches the window system in its own units.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/x11/x11_geometry.h"
#include "tests/support/image_compare.h"
#include "tests/support/x11/observer.h"
#include "tests/support/x11/x_server.h"

namespace {

using namespace x11test;

// The value after "key:" in xwininfo's output.
std::optional<int> xwininfoField(const std::string& output, const std::string& key) {
    const std::size_t at = output.find(key + ":");
    if (at == std::string::npos)
        return std::nullopt;
    return std::atoi(output.c_str() + at + key.size() + 1);
}

TEST(XftDpi, ScaleFollowsTheResourceDatabase) {
    using display::x11::scaleForDpi;
    using display::x11::xftDpi;
    struct Case {
        const char* resources;
        int scale;
    };
    const Case cases[] = {
        {"", 1},
        {"Xft.dpi:\t96\n", 1},
        {"Xft.dpi:\t143.9\n", 1},
        {"Xft.dpi:\t144\n", 2},
        {"*background:\tgrey\nXft.dpi:\t192\nXft.hinting:\t1\n", 2},
        {"Xft.dpi:\t239\n", 2},
        {"Xft.dpi:\t240", 3},
        {"  Xft.dpi : 288 \r\n", 3},
        {"Xft.dpi:\t96\nXft.dpi:\t192\n", 2},  // the later line wins
        {"Xft.dpix:\t192\nXXft.dpi:\t192\n", 1},
        {"! Xft.dpi:\t192\n", 1},
        {"Xft.dpi:\tlarge\n", 1},
        {"Xft.dpi:\t192dpi\n", 1},
        {"Xft.dpi:\t-192\n", 1},
        {"Xft.dpi:", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scaleForDpi(xftDpi(c.resources)), c.scale) << '"' << c.resources << '"';
}

TEST(NativeScale, ConvertsBothWaysRoundingAsEachUseNeeds) {
    const display::x11::Scale two(2);
    EXPECT_EQ(two.toNative(gfx::Rect::fromSize({25, 25}, {385, 175})),
              gfx::Rect::fromSize({50, 50}, {770, 350}));
    EXPECT_EQ(two.fromNative(gfx::Point{51, -1}), (gfx::Point{25, -1}));
    // A geometry divides its size; an exposed area grows to every unit it touches.
    EXPECT_EQ(two.fromNative(gfx::Rect::fromSize({-3, 5}, {771, 351})),
              gfx::Rect::fromSize({-2, 2}, {385, 175}));
    EXPECT_EQ(two.fromNativeOutwards(gfx::Rect{-3, 5, 9, 10}), (gfx::Rect{-2, 2, 5, 5}));
}

class HiDpiTest : public ::testing::Test {
  protected:
    void SetUp() override { start(192); }
    void start(int dpi) {
        m_server.emplace();
        ASSERT_TRUE(m_server->ok()) << "Xvfb did not start";
        const std::string resources = m_server->logDirectory() + "/resources";
        std::ofstream(resources) << "Xft.dpi: " << dpi << "\n";
        ASSERT_EQ(run({"xrdb", "-nocpp", "-merge", resources}, m_server->display()), 0);
        m_observer.emplace(m_server->display());
        m_app.emplace(std::vector<std::string>{TAMSERY_BINARY}, m_server->display(),
                      m_server->logDirectory() + "/tamsery.log");
        m_observer->waitFor([&] {
            for (xcb_window_t w : m_observer->clients("Tamsery")) {
                std::optional<WindowInfo> info = m_observer->info(w);
                if (info && info->viewable)
                    m_frame = w;
            }
            return m_frame != 0;
        });
        ASSERT_NE(m_frame, 0u) << "no frame window";
    }
    void TearDown() override {
        if (HasFailure() && m_server && m_server->ok()) {
            m_observer->screenshot(m_server->logDirectory() + "/screen.png");
            m_server->keepLogs();
        }
    }

    void click(gfx::Point at) {
        ASSERT_EQ(
            run({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"},
                m_server->display()),
            0);
    }
    std::optional<gfx::Rect> viewableDialog() {
        for (xcb_window_t w : m_observer->clients("Modal Dialog")) {
            if (std::optional<WindowInfo> info = m_observer->info(w); info && info->viewable)
                return info->rect;
        }
        return std::nullopt;
    }

    std::optional<XServer> m_server;
    std::optional<Observer> m_observer;
    std::optional<ChildProcess> m_app;
    xcb_window_t m_frame = 0;
};

TEST_F(HiDpiTest, FrameGeometryDoublesAndItsPixelsMatchTheScaledReference) {
    std::string geometry;
    ASSERT_EQ(run({"xwininfo", "-id", std::to_string(m_frame)}, m_server->display(), &geometry), 0);
    EXPECT_EQ(xwininfoField(geometry, "Absolute upper-left X"), 50);
    EXPECT_EQ(xwininfoField(geometry, "Absolute upper-left Y"), 50);
    EXPECT_EQ(xwininfoField(geometry, "Width"), 770);
    EXPECT_EQ(xwininfoField(geometry, "Height"), 350);

    // Painted once the client area is white inside its corner and both
    // buttons show their dark right edge (each button is presented whole).
    const gfx::Rect frame = gfx::Rect::fromSize({50, 50}, {770, 350});
    const auto at = [&](int x, int y) {
        return m_observer->capture({x, y, x + 1, y + 1}).pixel(0, 0);
    };
    ASSERT_TRUE(m_observer->waitFor([&] {
        return at(62, 98) == 0xFFFFFFu && at(500, 74) == 0x000080u && at(361, 170) == 0u &&
               at(361, 290) == 0u;
    }));
    ASSERT_TRUE(m_observer->ping(m_frame));
    const gfx::Surface shot = m_observer->capture(frame);
    // Frame coordinates: the caption text and the two button captions.
    const std::vector<gfx::Rect> textRects = {
        {48, 8, 654, 44}, {44, 80, 304, 164}, {44, 196, 304, 280}};
    EXPECT_TRUE(matchesReference(shot, "tamsery_frame_scale2", textRects));

    // Crisp: the caption's glyphs were rendered at 22 px, so their edges fall
    // inside 2 x 2 blocks, which a pixel-doubled 11 px rendering never does.
    int inked = 0;
    int split = 0;
    for (int y = 8; y < 44; y += 2) {
        for (int x = 48; x < 200; x += 2) {
            const gfx::Color c = shot.pixel(x, y);
            const bool uniform = shot.pixel(x + 1, y) == c && shot.pixel(x, y + 1) == c &&
                                 shot.pixel(x + 1, y + 1) == c;
            if (uniform && c == 0x000080u)
                continue;
            ++inked;
            split += uniform ? 0 : 1;
        }
    }
    ASSERT_GT(inked, 20) << "no caption text";
    EXPECT_GT(split, inked / 3) << split << " of " << inked << " inked blocks are split";
}

// The window manager gets the icon at the scaled sizes too, so that a HiDPI
// task switcher need not blow the 48 px image up.
TEST_F(HiDpiTest, TheWindowIconCarriesTheScaledSizesToo) {
    const std::vector<std::uint32_t> icon = m_observer->cardinals(m_frame, "_NET_WM_ICON");
    std::vector<std::uint32_t> sizes;
    for (std::size_t at = 0; at + 2 <= icon.size(); at += 2 + std::size_t{icon[at]} * icon[at + 1])
        sizes.push_back(icon[at]);
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 32, 48, 64, 96}));
}

TEST_F(HiDpiTest, PointerInputInXPixelsReachesTheWindowsInTheirOwnUnits) {
    ASSERT_TRUE(m_observer->ping(m_frame));
    // The "Modal dialog" button at frame (85, 60) in units: twice that in X.
    click({2 * (25 + 85), 2 * (25 + 60)});
    std::optional<gfx::Rect> dialog;
    ASSERT_TRUE(m_observer->waitFor([&] { return (dialog = viewableDialog()).has_value(); }));
    // Laid out in unchanged dialog base units: 285 x 170 units.
    EXPECT_EQ(dialog->size(), (gfx::Size{570, 340}));
    // Its OK button at (233, 43) units from its corner.
    click({dialog->left + 2 * 233, dialog->top + 2 * 43});
    ASSERT_TRUE(m_observer->waitFor([&] { return !viewableDialog(); }));
    ASSERT_TRUE(m_observer->ping(m_frame));
    // The close box spans (388, 31)-(404, 45) in units.
    click({2 * 396, 2 * 38});
    EXPECT_EQ(m_app->wait(waitLimit).value_or(-1), 0);
}

class ScaleThreeTest : public HiDpiTest {
  protected:
    void SetUp() override { start(288); }
};

TEST_F(ScaleThreeTest, DialogClampedToTheWorkAreaReachesItsLastColumn) {
    ASSERT_TRUE(m_observer->ping(m_frame));
    // The frame, 1155 px wide from x 75, is wider than the screen; the modal
    // dialog centred over it is clamped to the work area's right edge, 341
    // units of three pixels, where the screen ends at pixel 1024.
    click({3 * (25 + 85), 3 * (25 + 60)});
    std::optional<gfx::Rect> dialog;
    ASSERT_TRUE(m_observer->waitFor([&] { return (dialog = viewableDialog()).has_value(); }));
    EXPECT_EQ(dialog->size(), (gfx::Size{855, 510}));
    EXPECT_EQ(dialog->right, 1024);
    // Its dark outer edge, one unit wide, fills the last three columns.
    const int y = dialog->top + dialog->height() / 2;
    const auto at = [&](int x) { return m_observer->capture({x, y, x + 1, y + 1}).pixel(0, 0); };
    EXPECT_TRUE(m_observer->waitFor([&] { return at(1023) == 0u && at(1021) == 0u; }))
        << std::hex << at(1021) << " " << at(1023);
    // Its OK button at (233, 43) units from its corner, in its own pixels.
    click({dialog->left + 3 * 233 + 1, dialog->top + 3 * 43 + 1});
    EXPECT_TRUE(m_observer->waitFor([&] { return !viewableDialog(); }));
}

}  // namespace
