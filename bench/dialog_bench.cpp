// Dialog manager benchmarks: a dialog created from template 101 of the
// embedded resources and destroyed again, hidden and shown with a full paint.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/display/headless/headless_screen.h"
#include "platform/user/dialog_manager.h"
#include "platform/user/window.h"
#include "platform/user/window_system.h"
#include "resources/resource_ids.h"

namespace {

INT_PTR initOnlyProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

void drainQueue() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
}

// Parsing, the dialog font and units, the window and its two buttons, and
// WM_INITDIALOG; then destruction of all three windows.
void createDestroyHiddenDialog(benchmark::State& state) {
    user::WindowSystem system(std::make_unique<display::HeadlessScreen>());
    for (auto _ : state) {
        HWND dialog =
            CreateDialogParam(nullptr, MAKEINTRESOURCE(IDD_MODAL_DIALOG), nullptr, initOnlyProc, 0);
        if (!dialog) {
            state.SkipWithError("template 101 cannot be created");
            break;
        }
        DestroyWindow(dialog);
    }
}
BENCHMARK(createDestroyHiddenDialog);

// The same, shown and painted (frame, caption, face and both buttons) before
// it is destroyed.
void createShowDestroyDialog(benchmark::State& state) {
    user::WindowSystem system(std::make_unique<display::HeadlessScreen>());
    for (auto _ : state) {
        HWND dialog =
            CreateDialogParam(nullptr, MAKEINTRESOURCE(IDD_MODAL_DIALOG), nullptr, initOnlyProc, 0);
        if (!dialog) {
            state.SkipWithError("template 101 cannot be created");
            break;
        }
        ShowWindow(dialog, SW_SHOW);
        drainQueue();
        DestroyWindow(dialog);
        drainQueue();
    }
}
BENCHMARK(createShowDestroyDialog);

}  // namespace
