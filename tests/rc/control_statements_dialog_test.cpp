// A compiled script using every control statement on the window system: the
// classes it does not implement (Edit, ListBox, ComboBox, ScrollBar) make
// creating the dialog fail cleanly, unless the template asks to go on without
// them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/display/headless/headless_screen.h"
#include "platform/resfmt/res_file.h"
#include "platform/user/dialog_manager.h"
#include "platform/user/resource.h"
#include "platform/user/window.h"
#include "platform/user/window_system.h"
#include "tools/rc/compiler.h"

namespace {

// Compiles a script, installs the result as the module's resources and creates its dialog on a
// window system with a headless screen. The fixture's create method does all three steps and keeps
// the compiled bytes in a member, because the installed resources point into them. The two tests
// use the same controls and differ only in one dialog style bit, which decides whether an unknown
// class stops the creation.
const std::filesystem::path sourceDir = TAMSERY_SOURCE_DIR;

// `style` is pasted straight after WS_CAPTION, so it is either empty or starts with " | ". Ids 10
// to 16 belong to implemented classes, 17 to 20 to the others; the tests rely on that split.
std::string scriptWithEveryControl(const std::string& style) {
    return "#include \"styles.h\"\n"
           "1 DIALOG 0, 0, 200, 200\n"
           "STYLE WS_POPUP | WS_CAPTION" +
           style +
           "\n"
           "BEGIN\n"
           "  CHECKBOX \"a\", 10, 0, 0, 50, 10\n"
           "  AUTOCHECKBOX \"b\", 11, 0, 10, 50, 10\n"
           "  RADIOBUTTON \"c\", 12, 0, 20, 50, 10\n"
           "  AUTORADIOBUTTON \"d\", 13, 0, 30, 50, 10\n"
           "  STATE3 \"e\", 14, 0, 40, 50, 10\n"
           "  AUTO3STATE \"f\", 15, 0, 50, 50, 10\n"
           "  ICON \"icon\", 16, 0, 60\n"
           "  EDITTEXT 17, 60, 0, 50, 10\n"
           "  LISTBOX 18, 60, 10, 50, 40\n"
           "  COMBOBOX 19, 60, 50, 50, 40\n"
           "  SCROLLBAR 20, 60, 90, 50, 10\n"
           "END\n";
}

// Returning FALSE leaves each message to the default dialog handling.
INT_PTR keepDefaults(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

class ControlStatementsDialog : public ::testing::Test {
  protected:
    // Compiles `script`, makes it the module's resources and creates its
    // dialog 1.
    HWND create(const std::string& script) {
        const rc::CompileResult compiled =
            rc::compileSource(script, "controls.rc", {{sourceDir / "platform/base"}});
        EXPECT_FALSE(compiled.error) << compiled.error->format();
        // Stored before it is installed: a local buffer would be gone when create returns.
        m_res = compiled.res;
        std::string error;
        EXPECT_TRUE(SetModuleResources(m_res, &error)) << error;
        return CreateDialogParam(nullptr, MAKEINTRESOURCE(1), nullptr, keepDefaults, 0);
    }

    // The module's resources point into m_res: none are left behind.
    void TearDown() override {
        // Static, so that the empty resource file outlives the fixture while it stays installed.
        static const std::vector<std::byte> none = resfmt::writeResFile({});
        ASSERT_TRUE(SetModuleResources(none, nullptr));
    }

    user::WindowSystem m_windows{std::make_unique<display::HeadlessScreen>()};
    std::vector<std::byte> m_res;
};

TEST_F(ControlStatementsDialog, UnknownClassesFailTheDialogCleanly) {
    const std::size_t before = m_windows.liveWindowCount();
    testing::internal::CaptureStderr();
    EXPECT_EQ(create(scriptWithEveryControl("")), nullptr);
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m_windows.liveWindowCount(), before) << "nothing left behind";
    // Controls are created in template order, so the first unknown one, the edit control, is
    // named.
    EXPECT_NE(reported.find("control 17 of class 'Edit' cannot be created"), std::string::npos)
        << reported;
}

TEST_F(ControlStatementsDialog, WithNoFailCreateTheKnownClassesAreMade) {
    HWND dialog = create(scriptWithEveryControl(" | DS_NOFAILCREATE"));
    ASSERT_NE(dialog, nullptr);
    for (int id = 10; id <= 16; ++id) {
        EXPECT_NE(GetDlgItem(dialog, id), nullptr) << "control " << id;
    }
    for (int id = 17; id <= 20; ++id) {
        EXPECT_EQ(GetDlgItem(dialog, id), nullptr) << "control " << id;
    }
    DestroyWindow(dialog);
}

}  // namespace
