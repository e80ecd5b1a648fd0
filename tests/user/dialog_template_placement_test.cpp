// Whether a dialog's template leaves its placement to the caller, as the
// framework asks before centring a dialog over its owner.
#include <gtest/gtest.h>

#include <vector>

#include "platform/user/dialog_manager.h"
#include "platform/user/window.h"
#include "tests/user/dialog_fixture.h"
#include "tests/user/dialog_recorder.h"

namespace dialog_test {
namespace {

using DialogTemplatePlacement = WindowSystemTest;

// Builds one dialog per row from the same base template and asks about it while it exists. The
// first row alone expects TRUE; every other row changes a single thing, so one nonzero coordinate,
// negative included, or one placing style must be enough for FALSE.
TEST_F(DialogTemplatePlacement, OnlyATemplateAtTheOriginWithoutPlacingStylesLeavesIt) {
    const struct {
        const char* name;
        DWORD extraStyle;
        short x, y;
        BOOL leaves;
    } rows[] = {
        {"at (0, 0)", 0, 0, 0, TRUE},          {"x given", 0, 4, 0, FALSE},
        {"y given", 0, 0, -4, FALSE},          {"DS_ABSALIGN", DS_ABSALIGN, 0, 0, FALSE},
        {"DS_CENTER", DS_CENTER, 0, 0, FALSE}, {"DS_CENTERMOUSE", DS_CENTERMOUSE, 0, 0, FALSE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Template t = modalTemplate();
        t.style |= row.extraStyle;
        t.x = row.x;
        t.y = row.y;
        const std::vector<std::byte> bytes = build(t);
        // Its address travels through the init parameter into DWLP_USER, where recordingProc looks
        // it up for later messages, so it has to outlive the dialog destroyed at the end of this
        // pass.
        Recorder recorder;
        HWND dialog = CreateDialogIndirectSized(nullptr, bytes, nullptr, recordingProc,
                                                reinterpret_cast<LPARAM>(&recorder));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(DialogTemplateLeavesPlacement(dialog), row.leaves);
        DestroyWindow(dialog);
        // In the first row this same handle gave TRUE just before, so the answer must go away with
        // the window.
        EXPECT_FALSE(DialogTemplateLeavesPlacement(dialog)) << "a destroyed dialog";
    }
    HWND plain = CreateWindowEx(0, plainClass, "Plain", WS_OVERLAPPED, 0, 0, 50, 50, nullptr,
                                nullptr, nullptr, nullptr);
    EXPECT_FALSE(DialogTemplateLeavesPlacement(plain)) << "a window that is no dialog";
    DestroyWindow(plain);
}

}  // namespace
}  // namespace dialog_test
