// A whole headless session of the real application, for instruction counts
// under callgrind: start, one modal run (opened by a click, ended by Escape),
// one modeless dialog (opened by a click, ended by Enter), close. With
// `--modeless N` it then opens N modeless dialogs by clicks, moves each off
// the frame's buttons, and closes the frame with all of them open (the close
// alone can be counted with --toggle-collect=CFrameWnd::OnClose); with
// `--modal-runs K` as well, it runs the modal dialog K times with them open
// before the close (--toggle-collect=CDialog::DoModal counts those runs).
// Exits with the application's exit code; 3 when the session went wrong, 2 on
// a bad argument.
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

struct Arguments {
    std::size_t modeless = 0;
    std::size_t modalRuns = 0;
};

bool parseCount(std::string_view text, std::size_t& count) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    return error == std::errc{} && end == text.data() + text.size() && count <= 10000;
}

// `--modeless N` and `--modal-runs K`, each at most once, in any order; false
// on anything else.
bool parseArguments(int argc, char** argv, Arguments& arguments) {
    bool seenModeless = false;
    bool seenModal = false;
    for (int i = 1; i < argc; i += 2) {
        const std::string_view name = argv[i];
        bool& seen = name == "--modeless" ? seenModeless : seenModal;
        std::size_t& count = name == "--modeless" ? arguments.modeless : arguments.modalRuns;
        if ((name != "--modeless" && name != "--modal-runs") || seen || i + 1 >= argc ||
            !parseCount(argv[i + 1], count))
            return false;
        seen = true;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) {
        std::fputs("usage: tamsery-headless-session [--modeless N] [--modal-runs K]\n", stderr);
        return 2;
    }
    auto owned = std::make_unique<display::HeadlessScreen>();
    display::HeadlessScreen& screen = *owned;
    AfxFrameworkState framework;  // outlives the window system
    user::WindowSystem windows(std::move(owned));

    // The frame is looked up once: a search per click would walk every open
    // dialog and count in the session's growth with the windows open.
    HWND frame = nullptr;
    auto theFrame = [&] {
        if (frame == nullptr)
            frame = findFrame();
        return frame;
    };
    auto clickButton = [&](int id) {
        const POINT p = centreOf(GetDlgItem(theFrame(), id));
        screen.click({p.x, p.y});
    };
    std::vector<std::function<void()>> steps = {
        [&] { clickButton(IDC_MODAL_BUTTON); },
        [&] { screen.pressKey(VK_ESCAPE, 0x1B); },
        [&] { clickButton(IDC_MODELESS_BUTTON); },
        [&] { screen.pressKey(VK_RETURN, U'\r'); },
    };
    // The dialog opened by the click before is active now: park it right of the
    // frame, where it covers neither button.
    auto parkActive = [] {
        SetWindowPos(GetActiveWindow(), nullptr, 450, 25, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    for (std::size_t i = 0; i < arguments.modeless; ++i) {
        steps.push_back([&, i] {
            if (i > 0)
                parkActive();
            clickButton(IDC_MODELESS_BUTTON);
        });
    }
    for (std::size_t i = 0; i < arguments.modalRuns; ++i) {
        steps.push_back([&, i] {
            if (i == 0 && arguments.modeless > 0)
                parkActive();
            clickButton(IDC_MODAL_BUTTON);
        });
        steps.push_back([&] { screen.pressKey(VK_ESCAPE, 0x1B); });
    }
    steps.push_back([&] {
        screen.requestClose(static_cast<display::WindowId>(reinterpret_cast<UINT_PTR>(theFrame())));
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
