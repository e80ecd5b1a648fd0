// A whole headless session of the real application, for instruction counts
// under callgrind: start, one modal run (opened by a click, ended by Escape),
// one modeless dialog (opened by a click, ended by Enter), close. With
// `--modeless N` it then opens N modeless dialogs by clicks, moves each off
// the frame's buttons, and closes the frame with all of them open (the close
// alone can be counted with --toggle-collect=CFrameWnd::OnClose). Exits with
// the application's exit code; 3 when the session went wrong, 2 on a bad
// argument.
#include <charconv>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/main_app.h"
#include "platform/display/headless/headless_screen.h"
#include "platform/framework/entry.h"
#include "platform/framework/framework_state.h"
#include "platform/user/window.h"
#include "platform/user/window_system.h"
#include "resources/resource_ids.h"

namespace {

POINT centreOf(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

HWND findFrame() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND hwnd, LPARAM param) {
            char text[32] = {};
            GetWindowText(hwnd, text, sizeof text);
            if (std::string_view(text) == "Tamsery") {
                *reinterpret_cast<HWND*>(param) = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The N of `--modeless N`, 0 without arguments; false when they are not that.
bool parseArguments(int argc, char** argv, std::size_t& modeless) {
    modeless = 0;
    if (argc == 1)
        return true;
    if (argc != 3 || std::string_view(argv[1]) != "--modeless")
        return false;
    const std::string_view count = argv[2];
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), modeless);
    return error == std::errc{} && end == count.data() + count.size() && modeless <= 10000;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t modeless = 0;
    if (!parseArguments(argc, argv, modeless)) {
        std::fputs("usage: tamsery-headless-session [--modeless N]\n", stderr);
        return 2;
    }
    auto owned = std::make_unique<display::HeadlessScreen>();
    display::HeadlessScreen& screen = *owned;
    AfxFrameworkState framework;  // outlives the window system
    user::WindowSystem windows(std::move(owned));

    auto clickButton = [&](int id) {
        const POINT p = centreOf(GetDlgItem(findFrame(), id));
        screen.click({p.x, p.y});
    };
    std::vector<std::function<void()>> steps = {
        [&] { clickButton(IDC_MODAL_BUTTON); },
        [&] { screen.pressKey(VK_ESCAPE, 0x1B); },
        [&] { clickButton(IDC_MODELESS_BUTTON); },
        [&] { screen.pressKey(VK_RETURN, U'\r'); },
    };
    for (std::size_t i = 0; i < modeless; ++i) {
        // The dialog opened by the click before is active now: park it right of
        // the frame, where it covers neither button.
        steps.push_back([&, i] {
            if (i > 0)
                SetWindowPos(GetActiveWindow(), nullptr, 450, 25, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            clickButton(IDC_MODELESS_BUTTON);
        });
    }
    steps.push_back([&] {
        screen.requestClose(
            static_cast<display::WindowId>(reinterpret_cast<UINT_PTR>(findFrame())));
    });
    std::size_t next = 0;
    screen.setIdleCallback([&] {
        if (next < steps.size())
            steps[next++]();
    });

    AfxInitApplication(theApp, "tamsery", SW_SHOWDEFAULT);
    try {
        const int code = AfxRunApplication(theApp);
        return next == steps.size() ? code : 3;
    } catch (const user::NoMoreInput&) {
        std::fprintf(stderr, "headless session: stopped waiting after step %zu\n", next);
        return 3;
    }
}
