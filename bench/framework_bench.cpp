// Message-map dispatch of a WM_COMMAND through a two-level map: the routing
// alone (WindowProc on the object) and the whole SendMessage path through the
// window system's procedure call.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/display/headless/headless_screen.h"
#include "platform/framework/framework_state.h"
#include "platform/framework/wnd.h"
#include "platform/user/window.h"
#include "platform/user/window_system.h"

namespace {

// Two levels, each with a few entries ahead of the one that matches, as a
// frame with a handful of buttons would have.
class BenchBase : public CWnd {
  public:
    int handled = 0;

  protected:
    afx_msg void OnBaseCommand() { ++handled; }
    afx_msg void OnOther() {}
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BenchBase, CWnd)
ON_COMMAND(100, OnOther)
ON_COMMAND(101, OnOther)
ON_COMMAND(102, OnOther)
ON_BN_CLICKED(1005, OnBaseCommand)
END_MESSAGE_MAP()

class BenchDerived : public BenchBase {
  protected:
    afx_msg void OnDerivedCommand() { ++handled; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BenchDerived, BenchBase)
ON_COMMAND(200, OnOther)
ON_COMMAND(201, OnOther)
ON_COMMAND(202, OnOther)
ON_BN_CLICKED(1006, OnDerivedCommand)
END_MESSAGE_MAP()

// A stand-in control handle: the routing only needs it to be non-null.
const LPARAM fakeControl = 0x10;

void BM_RouteCommandToBaseMap(benchmark::State& state) {
    BenchDerived target;
    const WPARAM wParam = MAKEWPARAM(1005, BN_CLICKED);
    for (auto _ : state) {
        benchmark::DoNotOptimize(target.WindowProc(WM_COMMAND, wParam, fakeControl));
    }
    benchmark::DoNotOptimize(target.handled);
}
BENCHMARK(BM_RouteCommandToBaseMap);

void BM_RouteCommandToDerivedMap(benchmark::State& state) {
    BenchDerived target;
    const WPARAM wParam = MAKEWPARAM(1006, BN_CLICKED);
    for (auto _ : state) {
        benchmark::DoNotOptimize(target.WindowProc(WM_COMMAND, wParam, fakeControl));
    }
    benchmark::DoNotOptimize(target.handled);
}
BENCHMARK(BM_RouteCommandToDerivedMap);

void BM_SendCommandToBaseMap(benchmark::State& state) {
    AfxFrameworkState framework;
    user::WindowSystem windows(std::make_unique<display::HeadlessScreen>());
    BenchDerived target;
    WNDCLASS wc{};
    wc.lpfnWndProc = &AfxWndProc;
    wc.lpszClassName = "BenchWindow";
    ::RegisterClass(&wc);
    target.CreateEx(0, "BenchWindow", "bench", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr);
    const WPARAM wParam = MAKEWPARAM(1005, BN_CLICKED);
    for (auto _ : state) {
        benchmark::DoNotOptimize(::SendMessage(target.m_hWnd, WM_COMMAND, wParam, fakeControl));
    }
    benchmark::DoNotOptimize(target.handled);
    target.DestroyWindow();
}
BENCHMARK(BM_SendCommandToBaseMap);

}  // namespace
