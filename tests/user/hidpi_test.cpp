// The window system on a screen of scale 2: windows keep their classic sizes
// while the screen shows every frame, bevel and icon at twice the size, pixel
// for pixel the classic look, and text rendered at twice the font size rather
// than blown up.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "platform/gfx/app_icon.h"
#include "tests/user/window_fixture.h"

namespace window_test {
namespace {

constexpr gfx::Size desktop{440, 230};
constexpr gfx::Color captionColor = 0x000080;

// Logical rectangles of the framed window at (25, 25) that are not the
// classic look pixel for pixel: the caption text, the button text and the
// icon, which is drawn afresh at each size.
constexpr gfx::Rect captionText{49, 29, 352, 47};
constexpr gfx::Rect buttonText{47, 65, 177, 107};
constexpr gfx::Rect icon{31, 30, 47, 46};

bool inside(const gfx::Rect& r, int x, int y) {
    return r.contains({x, y});
}

// The framed main window with a default push button, composed on a headless
// screen of `scale`.
gfx::Surface composeFrame(int scale, RECT* windowRectOut = nullptr) {
    auto owned = std::make_unique<display::HeadlessScreen>(desktop, scale);
    display::HeadlessScreen& screen = *owned;
    user::WindowSystem system(std::move(owned));
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = "ScaledFrame";
    EXPECT_NE(RegisterClass(&wc), 0);
    HWND frame = CreateWindowEx(WS_EX_CLIENTEDGE, "ScaledFrame", "Tamsery", WS_OVERLAPPEDWINDOW, 25,
                                25, 385, 175, nullptr, nullptr, nullptr, nullptr);
    CreateWindowEx(0, "Button", "Modal dialog", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 12, 12,
                   138, 50, frame, reinterpret_cast<HMENU>(1005), nullptr, nullptr);
    ShowWindow(frame, SW_SHOWNORMAL);
    MSG msg;
    for (int i = 0; i < 10000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
        DispatchMessage(&msg);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "the queue never emptied";
    if (windowRectOut)
        GetWindowRect(frame, windowRectOut);
    return screen.compose();
}

// Columns and rows of `area` (device pixels) holding a pixel other than `background`.
struct Extent {
    int left = 0, right = 0, top = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};
std::optional<Extent> inkExtent(const gfx::Surface& s, const gfx::Rect& area,
                                gfx::Color background) {
    std::optional<Extent> e;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (s.pixel(x, y) == background)
                continue;
            if (!e)
                e = Extent{x, x + 1, y, y + 1};
            e->left = std::min(e->left, x);
            e->right = std::max(e->right, x + 1);
            e->top = std::min(e->top, y);
            e->bottom = std::max(e->bottom, y + 1);
        }
    }
    return e;
}

gfx::Rect scaled(const gfx::Rect& r, int s) {
    return {r.left * s, r.top * s, r.right * s, r.bottom * s};
}

class HiDpiTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        classic = new gfx::Surface(composeFrame(1));
        doubled = new gfx::Surface(composeFrame(2, &doubledRect));
    }
    static void TearDownTestSuite() {
        delete classic;
        delete doubled;
    }
    static inline gfx::Surface* classic = nullptr;
    static inline gfx::Surface* doubled = nullptr;
    static inline RECT doubledRect{};
};

TEST_F(HiDpiTest, WindowsKeepTheirClassicGeometryWhileTheScreenDoublesIt) {
    EXPECT_EQ(doubledRect.left, 25);
    EXPECT_EQ(doubledRect.top, 25);
    EXPECT_EQ(doubledRect.right - doubledRect.left, 385);
    EXPECT_EQ(doubledRect.bottom - doubledRect.top, 175);
    EXPECT_EQ(doubled->size(), (gfx::Size{880, 460}));
}

TEST_F(HiDpiTest, FramesAndBevelsAreTheClassicPixelsTwiceAsLarge) {
    ASSERT_EQ(classic->size(), desktop);
    for (int y = 0; y < desktop.height; ++y) {
        for (int x = 0; x < desktop.width; ++x) {
            if (inside(captionText, x, y) || inside(buttonText, x, y) || inside(icon, x, y))
                continue;
            const gfx::Color want = classic->pixel(x, y);
            for (int d = 0; d < 4; ++d) {
                const int dx = 2 * x + d % 2;
                const int dy = 2 * y + d / 2;
                ASSERT_EQ(doubled->pixel(dx, dy), want)
                    << "device pixel (" << dx << ", " << dy << ") of classic (" << x << ", " << y
                    << ")";
            }
        }
    }
    // The one-pixel outer frame line is two device pixels thick: the dark
    // shadow at the right edge of the window, at x = 409.
    EXPECT_EQ(doubled->pixel(818, 250), 0x000000u);
    EXPECT_EQ(doubled->pixel(819, 250), 0x000000u);
    EXPECT_EQ(doubled->pixel(817, 250), 0x808080u);
}

TEST_F(HiDpiTest, TheCaptionIconIsDrawnAtTwiceItsSize) {
    const gfx::Icon big = gfx::defaultApplicationIcon(32);
    const gfx::Rect area = scaled(icon, 2);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const std::uint32_t argb = big.pixel(x, y);
            const gfx::Color want = argb >> 24 ? argb & 0xFFFFFF : captionColor;
            ASSERT_EQ(doubled->pixel(area.left + x, area.top + y), want)
                << "icon pixel (" << x << ", " << y << ")";
        }
    }
}

TEST_F(HiDpiTest, CaptionTextIsRenderedAtTwiceTheSizeNotBlownUp) {
    const std::optional<Extent> small = inkExtent(*classic, captionText, captionColor);
    const std::optional<Extent> large = inkExtent(*doubled, scaled(captionText, 2), captionColor);
    ASSERT_TRUE(small && large);
    const double widthRatio = static_cast<double>(large->width()) / small->width();
    const double heightRatio = static_cast<double>(large->height()) / small->height();
    EXPECT_GT(widthRatio, 1.8);
    EXPECT_LT(widthRatio, 2.2);
    EXPECT_GT(heightRatio, 1.7);
    EXPECT_LT(heightRatio, 2.3);

    // A pixel-doubled copy is made of uniform 2 x 2 blocks; glyphs rendered
    // at 22 px have edges that fall inside blocks.
    int inked = 0;
    int split = 0;
    for (int y = large->top & ~1; y < large->bottom; y += 2) {
        for (int x = large->left & ~1; x < large->right; x += 2) {
            const gfx::Color c = doubled->pixel(x, y);
            const bool uniform = doubled->pixel(x + 1, y) == c && doubled->pixel(x, y + 1) == c &&
                                 doubled->pixel(x + 1, y + 1) == c;
            if (uniform && c == captionColor)
                continue;
            ++inked;
            split += uniform ? 0 : 1;
        }
    }
    ASSERT_GT(inked, 0);
    EXPECT_GT(split, inked / 3) << split << " of " << inked << " inked blocks are split";
}

}  // namespace
}  // namespace window_test
