// A whole headless session of the real application, for instruction counts
// under callgrind: start, one modal run (opened by a click, ended by Escape),
// one modeless dialog (opened by a click, ended by Enter), close. Exits with
// the application's exit code; 3 when the session went wrong.
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/main_app.h"
#include "platform/display/headless/headless_screen.h"
#include "platform/framework/entry.h"
#include "platform/user/window.h"
#include "platform/user/window_system.h"
#include "platform/user/window_system_impl.h"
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

}  // namespace

int main() {
    auto owned = std::make_unique<display::HeadlessScreen>();
    display::HeadlessScreen& screen = *owned;
    user::WindowSystem windows(std::move(owned));

    auto clickButton = [&](int id) {
        const POINT p = centreOf(GetDlgItem(findFrame(), id));
        screen.click({p.x, p.y});
    };
    const std::vector<std::function<void()>> steps = {
        [&] { clickButton(IDC_MODAL_BUTTON); },
        [&] { screen.pressKey(VK_ESCAPE, 0x1B); },
        [&] { clickButton(IDC_MODELESS_BUTTON); },
        [&] { screen.pressKey(VK_RETURN, U'\r'); },
        [&] {
            screen.requestClose(
                static_cast<display::WindowId>(reinterpret_cast<UINT_PTR>(findFrame())));
        },
    };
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
