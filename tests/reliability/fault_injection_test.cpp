// Faults injected under the running application: the framework's allocator
// failing at each allocation that opening a modeless dialog makes, and dialog
// creation failing for want of a template or of a window. The application
// must go on as if the click had done nothing, losing no window.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/targets.h"
#include "platform/framework/memory.h"
#include "platform/user/resource.h"
#include "platform/user/window.h"
#include "resources/resource_ids.h"
#include "tests/reliability/app_run.h"
#include "tools/rc/compiler.h"

namespace reliability {
namespace {

void expect(bool condition, const std::string& what) {
    if (!condition) {
        throw SessionFailure(what);
    }
}

HWND frameButton(int id) {
    return GetDlgItem(currentWindows().frame, id);
}

// Clicks a button of the frame. Modeless dialogs open over the frame's
// buttons, so each is moved aside first, as a user would.
Step clickFrameButton(int id) {
    return [id](AppRun& app) {
        const Windows now = currentWindows();
        int offset = 0;
        for (HWND dialog : now.modeless) {
            const gfx::Rect r = windowRect(dialog);
            if (r.left < 450) {
                const int x = 450 + (offset % 20) * 12, y = 200 + (offset % 20) * 12;
                app.screen().moveFromOutside(windowIdOf(dialog),
                                             {x, y, x + r.width(), y + r.height()});
            }
            ++offset;
        }
        app.screen().click(centreOf(frameButton(id)));
    };
}

Step clickDialogButton(bool modal, int id) {
    return [modal, id](AppRun& app) {
        const Windows now = currentWindows();
        HWND dialog = modal ? now.modal : (now.modeless.empty() ? nullptr : now.modeless.front());
        expect(dialog != nullptr, modal ? "no modal dialog to click" : "no modeless dialog");
        app.screen().click(centreOf(GetDlgItem(dialog, id)));
    };
}

Step expectDialogs(std::size_t modeless, bool modal) {
    return [modeless, modal](AppRun&) {
        const Windows now = currentWindows();
        expect(now.modeless.size() == modeless, std::to_string(now.modeless.size()) +
                                                    " modeless dialogs, expected " +
                                                    std::to_string(modeless));
        expect((now.modal != nullptr) == modal, modal ? "no modal dialog" : "a modal dialog");
        for (HWND dialog : now.modeless) {
            expect(IsWindowVisible(dialog) && IsWindowEnabled(dialog),
                   "a modeless dialog is hidden or disabled");
        }
    };
}

// A run that opens one modeless dialog, lets `fault` act on the second
// click (which then opens nothing), then shows that the frame and the first dialog work: the dialog
// closes, the modal dialog opens and closes, a new modeless dialog opens.
std::vector<Step> survivesFault(const Step& fault) {
    return {
        clickFrameButton(IDC_MODELESS_BUTTON),
        expectDialogs(1, false),
        fault,
        clickFrameButton(IDC_MODELESS_BUTTON),
        [](AppRun&) { AfxSetAllocFailure(0); },
        expectDialogs(1, false),
        clickDialogButton(false, IDOK),
        expectDialogs(0, false),
        clickFrameButton(IDC_MODAL_BUTTON),
        expectDialogs(0, true),
        clickDialogButton(true, IDCANCEL),
        expectDialogs(0, false),
        clickFrameButton(IDC_MODELESS_BUTTON),
        expectDialogs(1, false),
    };
}

TEST(FaultInjection, AllocationFailureWhileOpeningAModelessDialogLosesNothing) {
    // How many allocations one opening makes.
    std::uint64_t before = 0, after = 0;
    {
        AppRun app;
        std::string failure;
        runSteps(app,
                 {[&](AppRun&) { before = AfxAllocationSerial(); },
                  clickFrameButton(IDC_MODELESS_BUTTON),
                  [&](AppRun&) { after = AfxAllocationSerial(); }},
                 failure);
        ASSERT_EQ(failure, "");
    }
    ASSERT_GT(after, before) << "opening a modeless dialog allocates nothing from the framework";
    std::printf("fault injection: %llu allocations while opening a modeless dialog\n",
                static_cast<unsigned long long>(after - before));
    for (std::uint64_t nth = 1; nth <= after - before; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
        AppRun app;
        std::string failure;
        ::testing::internal::CaptureStderr();
        const Step fault = [nth](AppRun&) { AfxSetAllocFailure(static_cast<long>(nth)); };
        const int code = runSteps(app, survivesFault(fault), failure);
        const std::string stderrText = ::testing::internal::GetCapturedStderr();
        AfxSetAllocFailure(0);
        EXPECT_EQ(failure, "");
        EXPECT_EQ(code, 0);
        // The dispatch reports the exception that left the handler.
        EXPECT_NE(stderrText.find("exception in the handler of message 0x0111"), std::string::npos)
            << stderrText;
    }
}

// Resources in which the dialogs cannot be created, and why.
struct BrokenResources {
    const char* name;
    std::string script;  // empty: a .res file with no resource at all
};

std::string dialogScript(const std::string& statements, const std::string& okControl) {
    std::string script;
    for (const char* id : {"101", "102"}) {
        script += std::string(id) + " DIALOG 0, 0, 186, 90\nSTYLE 0x80C800C0\n" + statements +
                  "CAPTION \"Broken\"\nFONT 8, \"MS Sans Serif\"\nBEGIN\n" + okControl +
                  "  PUSHBUTTON \"Cancel\", 2, 129, 24, 50, 14\nEND\n";
    }
    return script;
}

TEST(FaultInjection, DialogsThatCannotBeCreatedShowNothing) {
    const BrokenResources cases[] = {
        {"no templates", ""},
        {"unregistered dialog class", dialogScript("CLASS \"NoSuchDialogClass\"\n",
                                                   "  DEFPUSHBUTTON \"OK\", 1, 129, 7, 50, 14\n")},
        {"unregistered control class",
         dialogScript("", "  CONTROL \"OK\", 1, \"NoSuchControlClass\", 0, 129, 7, 50, 14\n")},
    };
    for (const BrokenResources& broken : cases) {
        SCOPED_TRACE(broken.name);
        rc::CompileResult compiled;
        if (!broken.script.empty()) {
            compiled = rc::compileSource(broken.script, "broken.rc", {});
            ASSERT_FALSE(compiled.error) << compiled.error->format();
        }
        ASSERT_TRUE(SetModuleResources(
            broken.script.empty() ? fuzz::emptyResFile() : std::span<const std::byte>(compiled.res),
            nullptr));
        AppRun app;
        std::string failure;
        const int code = runSteps(app,
                                  {clickFrameButton(IDC_MODAL_BUTTON), expectDialogs(0, false),
                                   clickFrameButton(IDC_MODELESS_BUTTON), expectDialogs(0, false),
                                   clickFrameButton(IDC_MODAL_BUTTON), expectDialogs(0, false)},
                                  failure);
        EXPECT_EQ(failure, "");
        EXPECT_EQ(code, 0);
    }
    restoreOwnResources();
}

}  // namespace
}  // namespace reliability
