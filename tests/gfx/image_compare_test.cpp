// The snapshot comparison: exact outside text, tolerant inside, and a useful
// report with images on a mismatch.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gfx/painter.h"
#include "platform/gfx/png.h"
#include "tests/support/image_compare.h"

namespace {

namespace fs = std::filesystem;

// Checks compareWithReference by handing it a small drawn picture, changed in known ways, and
// looking at the result, its message and the images left in the output folder. Every test starts
// with the reference already written as picture.png in a folder of its own, so the comparison
// reads a real file. The tests change a copy of m_reference, and because the text rectangles are
// optional, the same copy can be judged with and without them. The update variable belongs to the
// whole process, so it is cleared before and after each test.
class ImageCompare : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id separates test programs running at the same time, and the test name
        // separates tests within one program.
        m_root = fs::temp_directory_path() /
                 ("tamsery-compare-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        m_folders = {(m_root / "reference").string(), (m_root / "output").string()};
        // Only the reference folder is made here, so a test that expects output images also needs
        // the comparison to create the output folder.
        fs::create_directories(m_folders.references);
        // A small picture with a frame and a "text" block.
        m_reference = gfx::Surface(12, 8, 0xC0C0C0);
        gfx::Painter painter(m_reference, {0, 0}, gfx::Region(m_reference.bounds()));
        painter.frameRect(m_reference.bounds(), 0x000000);
        painter.fillRect(m_text, 0x404040);
        ASSERT_TRUE(gfx::writePng(m_folders.references + "/picture.png", m_reference));
        // A value inherited from the shell could turn a comparison into an update, and mismatches
        // would then pass.
        unsetenv("TAMSERY_UPDATE_REFERENCES");
    }
    void TearDown() override {
        unsetenv("TAMSERY_UPDATE_REFERENCES");
        fs::remove_all(m_root);
    }
    bool outputExists(const std::string& file) const {
        return fs::exists(fs::path(m_folders.output) / file);
    }

    fs::path m_root;
    ReferenceFolders m_folders;
    gfx::Surface m_reference;
    const gfx::Rect m_text{3, 2, 9, 6};  // 24 pixels
};

TEST_F(ImageCompare, IdenticalImagesMatch) {
    EXPECT_TRUE(compareWithReference(m_reference, m_folders, "picture"));
    EXPECT_FALSE(outputExists("picture.actual.png"));
}

TEST_F(ImageCompare, AnyChangeOutsideTextFailsAndNamesTheFirstPixel) {
    gfx::Surface actual = m_reference;
    // Both pixels lie on the black bottom row of the frame. The one set last has the smaller x, so
    // the report has to follow position and not the order of the changes.
    actual.setPixel(7, 7, 0x010000);
    actual.setPixel(2, 7, 0x000001);
    const ::testing::AssertionResult result =
        compareWithReference(actual, m_folders, "picture", {m_text});
    ASSERT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("2 pixel(s)"), std::string::npos) << message;
    EXPECT_NE(message.find("(2, 7): actual #000001, expected #000000"), std::string::npos)
        << message;
    for (const char* file : {"picture.actual.png", "picture.expected.png", "picture.diff.png"})
        EXPECT_TRUE(outputExists(file)) << file;
    const auto difference = gfx::readPng(m_folders.output + "/picture.diff.png");
    ASSERT_TRUE(difference);
    EXPECT_EQ(difference->pixel(2, 7), 0xFF0000u);
    EXPECT_NE(difference->pixel(3, 7), 0xFF0000u);
}

TEST_F(ImageCompare, TextRectanglesTolerateSmallDifferences) {
    gfx::Surface actual = m_reference;
    for (int x = 3; x < 9; ++x)
        actual.setPixel(x, 3, 0x505050);  // within the channel budget
    EXPECT_TRUE(compareWithReference(actual, m_folders, "picture", {m_text}));
    EXPECT_FALSE(compareWithReference(actual, m_folders, "picture"));

    // Large changes pass only while few enough of them: 1 of 24 is within a 5% budget.
    actual = m_reference;
    // 0xFF differs from 0x40 by 191, far over the limit of 64, so only the share of such pixels
    // can save the image: 1 of 24 is 4.2%, 2 of 24 is 8.3%.
    actual.setPixel(4, 4, 0xFFFFFF);
    EXPECT_TRUE(compareWithReference(actual, m_folders, "picture", {m_text}, {64, 0.05}));
    actual.setPixel(5, 4, 0xFFFFFF);
    const ::testing::AssertionResult result =
        compareWithReference(actual, m_folders, "picture", {m_text}, {64, 0.05});
    ASSERT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("(4, 4): actual #FFFFFF, expected #404040"),
              std::string::npos)
        << result.message();
}

TEST_F(ImageCompare, SizeMismatchAndMissingReferenceFail) {
    const ::testing::AssertionResult wrongSize =
        compareWithReference(gfx::Surface(12, 9), m_folders, "picture");
    ASSERT_FALSE(wrongSize);
    EXPECT_NE(std::string(wrongSize.message()).find("12 x 9"), std::string::npos);

    const ::testing::AssertionResult missing =
        compareWithReference(m_reference, m_folders, "absent");
    ASSERT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("TAMSERY_UPDATE_REFERENCES=1"),
              std::string::npos);
    EXPECT_TRUE(outputExists("absent.actual.png"));

    EXPECT_FALSE(compareWithReference(m_reference, m_folders, "../escape"));
}

TEST_F(ImageCompare, UpdateSwitchWritesTheNewReference) {
    gfx::Surface changed(5, 5, 0x00FF00);
    setenv("TAMSERY_UPDATE_REFERENCES", "1", 1);
    EXPECT_TRUE(compareWithReference(changed, m_folders, "picture"));
    unsetenv("TAMSERY_UPDATE_REFERENCES");
    EXPECT_TRUE(compareWithReference(changed, m_folders, "picture"));
    // The old 12 x 8 picture must now fail against the 5 x 5 one, which shows that the file was
    // really replaced.
    EXPECT_FALSE(compareWithReference(m_reference, m_folders, "picture"));
}

}  // namespace
