// Runs the real application through the framework's entry sequence on a
// headless screen. A test lists steps; each runs when the message loop (the
// main one or a modal one) has nothing left to do, so steps can inspect the
// windows and inject the next input.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/headless/headless_screen.h"
#include "platform/display/screen.h"
#include "platform/framework/framework_state.h"
#include "platform/gfx/geometry.h"
#include "platform/user/messages.h"
#include "platform/user/types.h"
#include "platform/user/window_system.h"

namespace tamsery_test {

// Forwards to a headless screen and remembers every state pushed for each
// window, so a test can see how often and how a window was shown.
class RecordingScreen final : public display::Screen {
  public:
    RecordingScreen();

    display::HeadlessScreen& headless() { return *m_headless; }
    // The states pushed for the first window ever titled `title`, in order.
    std::vector<display::WindowState> history(const std::string& title) const;
    display::WindowId idOf(const std::string& title) const;

    std::vector<display::Monitor> monitors() override { return m_headless->monitors(); }
    void update(display::WindowId window, const display::WindowState& state) override;
    void setEnabled(display::WindowId window, bool enabled) override;
    void destroy(display::WindowId window) override { m_headless->destroy(window); }
    void restack(std::span<const display::WindowId> bottomToTop, std::size_t unchanged) override {
        m_headless->restack(bottomToTop, unchanged);
    }
    void present(display::WindowId window, const gfx::Surface& image, gfx::Point imageOrigin,
                 std::span<const gfx::Rect> rects) override {
        m_headless->present(window, image, imageOrigin, rects);
    }
    void setFocus(display::WindowId window) override { m_headless->setFocus(window); }
    void raise(display::WindowId window) override { m_headless->raise(window); }
    bool managesMinimized() override { return m_headless->managesMinimized(); }
    void grabPointer(display::WindowId window) override { m_headless->grabPointer(window); }
    bool beginMoveResize(display::WindowId window, display::MoveResize how,
                         gfx::Point position) override {
        return m_headless->beginMoveResize(window, how, position);
    }
    void flush() override { m_headless->flush(); }
    std::optional<display::Event> nextEvent(display::Wait wait) override {
        return m_headless->nextEvent(wait);
    }
    std::uint32_t now() override { return m_headless->now(); }

  private:
    std::unique_ptr<display::HeadlessScreen> m_headless;
    std::vector<std::pair<display::WindowId, display::WindowState>> m_updates;
};

class AppSession {
  public:
    using Step = std::function<void()>;

    explicit AppSession(int nCmdShow = SW_SHOWDEFAULT);
    ~AppSession();

    RecordingScreen& recorder() { return *m_recorder; }
    display::HeadlessScreen& screen() { return m_recorder->headless(); }
    user::WindowSystem& windowSystem() { return *m_windows; }

    // Adds a step; steps run in order, one each time the loop goes idle.
    AppSession& then(Step step);
    // Starts the application and runs the steps. When they are done the frame
    // is asked to close. Returns the exit code; a loop left waiting for input
    // that never comes fails the test and returns -1.
    int run();

    // Queries of the window system, valid inside steps.
    static HWND frame();
    static std::vector<HWND> topLevels(const std::string& caption);  // visible or not
    static std::vector<HWND> visibleTopLevels();
    static std::string text(HWND hwnd);
    static gfx::Rect windowRect(HWND hwnd);
    static gfx::Rect clientRectOnScreen(HWND hwnd);
    // The rectangle of `child` in its parent's client coordinates.
    static gfx::Rect rectInParent(HWND child);
    static HWND control(HWND parent, int id);
    // The screen point in the middle of `control`.
    static gfx::Point centre(HWND control);

    // Input.
    void click(gfx::Point point) { screen().click(point); }
    void clickControl(HWND parent, int id) { screen().click(centre(control(parent, id))); }
    void pressKey(unsigned virtualKey, char32_t character = 0, unsigned modifiers = 0) {
        screen().pressKey(virtualKey, character, modifiers);
    }
    void moveFromOutside(HWND topLevel, const gfx::Rect& rect);
    void requestClose(HWND topLevel);
    // The native focus moving from the active window to `topLevel`, as a
    // window manager moves it.
    void focusFromOutside(HWND topLevel);

  private:
    void runNextSteps();

    RecordingScreen* m_recorder = nullptr;
    AfxFrameworkState m_framework;  // outlives the window system
    std::unique_ptr<user::WindowSystem> m_windows;
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    bool m_closeRequested = false;
};

}  // namespace tamsery_test
