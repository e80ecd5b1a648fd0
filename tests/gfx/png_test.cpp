// PNG writing and reading, every colour type, and clean failures on bad files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/gfx/png.h"

namespace {

namespace fs = std::filesystem;

// Checks writePng and readPng with a round trip, with fixtures whose four pixels are known, and
// with files that must be refused. Fixtures come from the source tree through TAMSERY_SOURCE_DIR,
// which the build has to define, while the tests' own files go to the temporary folder under names
// that carry the process id. For bad files a failed read is not enough: the error text must also
// name the file and give a reason.
std::string fixture(const std::string& name) {
    return std::string(TAMSERY_SOURCE_DIR) + "/tests/gfx/fixtures/" + name;
}

std::string scratchFile(const std::string& name) {
    return (fs::temp_directory_path() /
            ("tamsery-png-test-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string and no error here, so callers notice it
    // only through their own checks on the content.
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a caller reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(Png, RoundTripKeepsEveryPixel) {
    gfx::Surface original(7, 5);
    // Red reaches 222 and green 244, which fit in a byte, but x * y * 19 reaches 456 and has to be
    // masked.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            original.setPixel(x, y, gfx::rgb(x * 37, y * 61, (x * y * 19) & 0xFF));
    const std::string path = scratchFile("round-trip.png");
    std::string error;
    ASSERT_TRUE(gfx::writePng(path, original, &error)) << error;
    const auto read = gfx::readPng(path, &error);
    // Removed before the checks, since a failing ASSERT leaves the test at once and would leave
    // the file behind.
    fs::remove(path);
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(read->size(), original.size());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(read->pixel(x, y), original.pixel(x, y)) << x << ", " << y;
}

// Each fixture is 2 x 2: red, green / blue, white (grey ones: black, 0x80 /
// 0xC0, white). Alpha, where present, is not applied.
TEST(Png, ReadsEveryColourType) {
    struct Case {
        const char* file;
        gfx::Color topLeft, topRight, bottomLeft, bottomRight;
    };
    // The expected values do not depend on how a file stores them: 16-bit samples, palette entries
    // and grey levels all come out as 8-bit RGB, with grey 0x80 as 0x808080.
    const Case cases[] = {
        {"rgb16.png", 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
        {"rgba.png", 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
        {"palette.png", 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
        {"grey.png", 0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF},
        {"grey-alpha.png", 0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF},
        {"interlaced.png", 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string error;
        const auto image = gfx::readPng(fixture(c.file), &error);
        ASSERT_TRUE(image) << error;
        ASSERT_EQ(image->size(), (gfx::Size{2, 2}));
        EXPECT_EQ(image->pixel(0, 0), c.topLeft);
        EXPECT_EQ(image->pixel(1, 0), c.topRight);
        EXPECT_EQ(image->pixel(0, 1), c.bottomLeft);
        EXPECT_EQ(image->pixel(1, 1), c.bottomRight);
    }
}

TEST(Png, BadFilesFailWithAReason) {
    const std::string good = readBytes(fixture("rgba.png"));
    // Keeps the loop below meaningful: with more than 60 bytes, the range from 45 to size - 12 is
    // not empty and the unsigned subtraction cannot wrap.
    ASSERT_GT(good.size(), 60u);
    std::string corrupt = good;
    for (std::size_t i = 45; i < corrupt.size() - 12; ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);  // the image data, not the header
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", "", "not a PNG"},
        {"text", "hello, this is not an image\n", "not a PNG"},
        {"signature only", good.substr(0, 8), ""},
        {"truncated", good.substr(0, good.size() / 2), ""},
        {"corrupt data", corrupt, ""},
        {"header claiming 100000 x 100000", readBytes(fixture("huge-header.png")), "IHDR"},
        // Within the side limit, but an interlaced RGBA image of that size would
        // need 2 GB before its data is even read.
        {"header claiming 8192 x 8192", readBytes(fixture("large-header.png")), "8192 x 8192"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratchFile("bad.png");
        writeBytes(path, c.bytes);
        std::string error;
        EXPECT_FALSE(gfx::readPng(path, &error));
        fs::remove(path);
        EXPECT_NE(error.find(path), std::string::npos) << error;
        // An empty reason is found in any string, so for those cases only the path and the length
        // check below say something about the message.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The 2 allows for a separator such as a colon and a space, so a message made of the path
        // and nothing more fails.
        EXPECT_GT(error.size(), path.size() + 2) << "no reason given: " << error;
    }
    std::string error;
    EXPECT_FALSE(gfx::readPng(scratchFile("missing.png"), &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(Png, WriteFailuresAreReported) {
    std::string error;
    EXPECT_FALSE(gfx::writePng("/nonexistent-folder/x.png", gfx::Surface(2, 2), &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(gfx::writePng(scratchFile("empty.png"), gfx::Surface(), &error));
    EXPECT_NE(error.find("empty"), std::string::npos) << error;
}

}  // namespace
