// Window system benchmarks: one message posted, retrieved and dispatched, and
// a full repaint (frame, client and a push button) of the main window's shape.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/display/headless/headless_screen.h"
#include "platform/user/window.h"
#include "platform/user/window_system.h"

namespace {

constexpr const char* benchClass = "UserBenchWindow";

// Counts WM_USER through the pointer kept in the window's user data, so that pointer must be set
// before the first WM_USER is dispatched. Everything else gets default handling, painting
// included.
LRESULT countingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) {
        ++*reinterpret_cast<long*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

void registerBenchClass() {
    WNDCLASS wc{};
    wc.lpfnWndProc = countingProc;
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    // A system colour stands in for a brush as its index plus one, so that index 0 isn't taken for
    // no brush: COLOR_WINDOW is 5, which gives 6.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = benchClass;
    RegisterClass(&wc);
}

HWND createFrame() {
    return CreateWindowEx(WS_EX_CLIENTEDGE, benchClass, "Tamsery", WS_OVERLAPPEDWINDOW, 25, 25, 385,
                          175, nullptr, nullptr, nullptr, nullptr);
}

// PeekMessage returns false once nothing is waiting, where GetMessage would block, so the loop
// ends.
void drainQueue() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

void postGetDispatch(benchmark::State& state) {
    user::WindowSystem system(std::make_unique<display::HeadlessScreen>());
    registerBenchClass();
    HWND hwnd = createFrame();
    long received = 0;
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&received));
    ShowWindow(hwnd, SW_SHOW);
    // Messages left from showing the window go first, so that each GetMessage below gets the
    // WM_USER just posted.
    drainQueue();
    MSG msg;
    for (auto _ : state) {
        PostMessage(hwnd, WM_USER, 0, 0);
        GetMessage(&msg, nullptr, 0, 0);
        DispatchMessage(&msg);
    }
    // Each iteration posts one message, so 1000 iterations must leave the count at 1000.
    if (received != static_cast<long>(state.iterations()))
        state.SkipWithError("a posted message was lost");
}
BENCHMARK(postGetDispatch);

void fullRepaintOfTheFrame(benchmark::State& state) {
    user::WindowSystem system(std::make_unique<display::HeadlessScreen>());
    registerBenchClass();
    HWND hwnd = createFrame();
    // For a child window the menu argument carries the control id, here 1005.
    CreateWindowEx(0, "Button", "Modal dialog", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 12, 12,
                   138, 50, hwnd, reinterpret_cast<HMENU>(1005), nullptr, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    drainQueue();
    for (auto _ : state) {
        // With no rectangle or region the whole window is invalidated. RDW_UPDATENOW paints before
        // the call returns, so no message loop is needed here.
        RedrawWindow(hwnd, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
}
BENCHMARK(fullRepaintOfTheFrame);

}  // namespace
