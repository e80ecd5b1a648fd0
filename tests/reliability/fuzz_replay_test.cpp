// Replays every kept fuzz input (fuzz/corpus/TARGET and fuzz/regressions/TARGET)
// through the same checks as the libFuzzer targets, in the normal build and
// under the sanitizer build, so a fixed fault stays fixed without clang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/cache_checks.h"
#include "fuzz/rc_file_checks.h"
#include "fuzz/rc_generator.h"
#include "fuzz/targets.h"
#ifdef TAMSERY_REPLAY_X11
#include "fuzz/x11_checks.h"
#endif
#include "platform/display/headless/headless_screen.h"
#include "platform/gfx/png.h"
#include "platform/user/painting.h"
#include "platform/user/window_system.h"
#include "tests/reliability/app_run.h"

namespace {

namespace fs = std::filesystem;

using Check = std::function<std::string(fuzz::Bytes)>;

const std::map<std::string, Check>& checks() {
    static const std::map<std::string, Check> table = {
        {"rc_frontend_fuzz",
         [](fuzz::Bytes data) { return fuzz::checkRcFrontEnd(data, TAMSERY_SOURCE_DIR); }},
        {"round_trip_fuzz",
         [](fuzz::Bytes data) { return fuzz::checkRoundTrip(data, TAMSERY_SOURCE_DIR); }},
        {"res_reader_fuzz", fuzz::checkResReader},
        {"dialog_template_fuzz", fuzz::checkDialogTemplate},
        {"string_table_fuzz", fuzz::checkStringBlock},
        {"dialog_create_fuzz", fuzz::checkDialogCreate},
        {"afx_ini_fuzz", fuzz::checkAfxIni},
#ifdef TAMSERY_REPLAY_X11
        {"x11_events_fuzz", fuzz::checkX11Events},
#endif
        {"glyph_cache_fuzz", fuzz::checkGlyphCache},
        {"font_cache_fuzz", fuzz::checkFontCache},
        {"rc_files_fuzz", fuzz::checkRcFiles},
        {"rc_structure_fuzz",
         [](fuzz::Bytes data) { return fuzz::checkGeneratedScript(data, fuzz::fuzzingScale()); }},
        {"png_fuzz",
         [](fuzz::Bytes data) -> std::string {
             const auto image = gfx::decodePng(fuzz::asBytes(data));
             return image && (image->width() <= 0 || image->height() <= 0)
                        ? "a decoded image without pixels"
                        : "";
         }},
    };
    return table;
}

std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Input folders by target, from both kinds of kept input.
std::map<std::string, std::vector<fs::path>> keptInputs() {
    std::map<std::string, std::vector<fs::path>> inputs;
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path root = fs::path(TAMSERY_SOURCE_DIR) / "fuzz" / kind;
        if (!fs::is_directory(root)) {
            continue;
        }
        for (const fs::directory_entry& target : fs::directory_iterator(root)) {
            if (!target.is_directory()) {
                continue;
            }
            for (const fs::directory_entry& file : fs::directory_iterator(target)) {
                // NAME.expected beside a regression holds its outcome, for
                // fuzz_outcome_test.cpp; it is no input itself.
                if (file.is_regular_file() && file.path().extension() != ".expected") {
                    inputs[target.path().filename().string()].push_back(file.path());
                }
            }
        }
    }
    for (auto& [target, files] : inputs) {
        std::sort(files.begin(), files.end());
    }
    return inputs;
}

class FuzzReplay : public ::testing::Test {
  protected:
    // The checks replace the module's resources; the application's own come
    // back afterwards for whatever runs next in this process.
    void TearDown() override {
        static const rc::CompileResult own =
            rc::compileFile(fs::path(TAMSERY_SOURCE_DIR) / "resources/tamsery.rc",
                            {{fs::path(TAMSERY_SOURCE_DIR) / "platform/base"}});
        ASSERT_FALSE(own.error) << own.error->format();
        ASSERT_TRUE(SetModuleResources(own.res, nullptr));
    }

    user::WindowSystem m_windows{std::make_unique<display::HeadlessScreen>()};
};

TEST_F(FuzzReplay, EveryKeptInputPassesItsTargetsCheck) {
    const auto inputs = keptInputs();
    ASSERT_TRUE(inputs.contains("rc_frontend_fuzz")) << "the seed corpora are missing";
    std::size_t replayed = 0;
    for (const auto& [target, files] : inputs) {
        const auto check = checks().find(target);
#ifndef TAMSERY_REPLAY_X11
        if (target == "x11_events_fuzz")
            continue;  // a build without the X11 backend
#endif
        ASSERT_NE(check, checks().end()) << "no replay check for fuzz target " << target;
        for (const fs::path& file : files) {
            const std::vector<std::uint8_t> bytes = readBytes(file);
            EXPECT_EQ(check->second(bytes), "") << file.string();
            ++replayed;
        }
    }
    EXPECT_GT(replayed, inputs.size());
}

// The fuzz target's situation: one window system for millions of inputs and
// no message loop. A shown dialog, once destroyed, must leave nothing for the
// next input to pay for, such as its handle among the windows to paint.
TEST_F(FuzzReplay, ShownDialogsDestroyedWithoutAMessageLoopLeaveNothingToPaint) {
    resfmt::DialogTemplate dialog;
    dialog.style = WS_POPUP | WS_VISIBLE | WS_CAPTION;
    dialog.cx = 120;
    dialog.cy = 60;
    dialog.caption = "Shown";
    const std::vector<std::byte> bytes = resfmt::writeDialogTemplate(dialog);
    const fuzz::Bytes input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(fuzz::checkDialogCreate(input), "");
    EXPECT_TRUE(user::paintState().pending.empty())
        << user::paintState().pending.size() << " destroyed windows still to paint";
}

}  // namespace
