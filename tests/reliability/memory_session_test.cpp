// The scripted memory session: start, 100 modeless dialogs, 20 modal runs,
// close. Run under valgrind memcheck by scripts/valgrind and under the
// sanitizer build with leak detection; here it checks the framework's own
// account: the blocks left at exit are exactly the modeless dialog objects,
// which the application never frees.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/framework/memory.h"
#include "platform/user/window.h"
#include "resources/resource_ids.h"
#include "tests/reliability/app_run.h"

namespace reliability {
namespace {

constexpr int modelessDialogs = 100;
constexpr int modalRuns = 20;

std::size_t occurrences(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

std::vector<Step> memorySession() {
    std::vector<Step> steps;
    for (int i = 0; i < modelessDialogs; ++i) {
        steps.push_back([](AppRun& app) {
            app.screen().click(centreOf(GetDlgItem(currentWindows().frame, IDC_MODELESS_BUTTON)));
        });
        // Each opens over the frame's buttons: move it aside, as a user would.
        steps.push_back([i](AppRun& app) {
            const Windows now = currentWindows();
            if (now.modeless.size() != static_cast<std::size_t>(i + 1)) {
                throw SessionFailure("modeless dialog " + std::to_string(i + 1) + " did not open");
            }
            const gfx::Rect r = windowRect(now.modeless.front());
            const int x = 450 + (i % 25) * 20, y = 200 + (i % 25) * 16;
            app.screen().moveFromOutside(windowIdOf(now.modeless.front()),
                                         {x, y, x + r.width(), y + r.height()});
        });
    }
    for (int i = 0; i < modalRuns; ++i) {
        steps.push_back([](AppRun& app) {
            app.screen().click(centreOf(GetDlgItem(currentWindows().frame, IDC_MODAL_BUTTON)));
        });
        steps.push_back([i](AppRun& app) {
            HWND modal = currentWindows().modal;
            if (!modal) {
                throw SessionFailure("modal run " + std::to_string(i + 1) + " did not start");
            }
            app.screen().click(centreOf(GetDlgItem(modal, i % 2 ? IDOK : IDCANCEL)));
        });
    }
    return steps;
}

TEST(MemorySession, OnlyTheModelessDialogObjectsOutliveTheRun) {
    const std::uint64_t start = AfxAllocationSerial();
    {
        AppRun app;
        std::string failure;
        EXPECT_EQ(runSteps(app, memorySession(), failure), 0);
        ASSERT_EQ(failure, "");
    }
    const std::vector<AfxLiveBlock> left = AfxLiveBlocks(start);
    ASSERT_EQ(left.size(), static_cast<std::size_t>(modelessDialogs));
    for (const AfxLiveBlock& block : left) {
        EXPECT_EQ(block.className, "CModelessDlg") << "block " << block.serial;
    }
    const std::string report = AfxFormatLeakReport(left);
    EXPECT_EQ(occurrences(report, "CModelessDlg"), static_cast<std::size_t>(modelessDialogs))
        << report;
    std::printf("memory session: %d modeless dialogs, %d modal runs, %zu blocks left\n",
                modelessDialogs, modalRuns, left.size());
}

}  // namespace
}  // namespace reliability
