// Reference-image comparison for snapshot tests.
#include "tests/support/image_compare.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/gfx/png.h"

namespace {

// Compares a rendered surface with a stored PNG, strictly outside the given text rectangles and
// with a tolerance inside them. compareWithReference first checks the name, then either rewrites
// the reference on request or loads it, requires equal sizes and classifies the pixels one by one.
// Differences outside text fail outright, while those inside are counted against a budget that
// grows with the text area. A failed comparison leaves images in the output folder and names the
// first bad pixel.
std::string hexColor(gfx::Color c) {
    // Room for the #, six digits and the terminating null; the mask below keeps the number within
    // six digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", c & 0xFFFFFFu);
    return text;
}

// The result is the largest of the three differences, not their sum: 0x102030 against 0x152230
// differs by 5, 2 and 0 and gives 5.
int channelDifference(gfx::Color a, gfx::Color b) {
    int largest = 0;
    for (int shift : {16, 8, 0}) {
        const int difference =
            static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        largest = std::max(largest, std::abs(difference));
    }
    return largest;
}

// The name becomes part of several file paths, so separators and a leading dot are refused: "../x"
// fails, "main-window.v2" passes.
bool isPlainName(std::string_view name) {
    return !name.empty() && name.front() != '.' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
           });
}

// Only the exact value "1" counts; unset, empty or "true" leaves the references alone.
bool updateRequested() {
    const char* value = std::getenv("TAMSERY_UPDATE_REFERENCES");
    return value && std::string_view(value) == "1";
}

// Pixel classes of the difference image.
constexpr gfx::Color failedPixel = 0xFF0000;
constexpr gfx::Color toleratedPixel = 0xFFFF00;

// An unchanged pixel, faded so that differences stand out.
gfx::Color faded(gfx::Color c) {
    // The average of the channels is squeezed into 160 to 255: black becomes 160, a grey of 128
    // becomes 207 and white stays 255. The result has no hue, so it cannot be mistaken for the red
    // and yellow marks.
    const unsigned grey = (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3;
    const unsigned light = 160 + grey * 95 / 255;
    return gfx::rgb(light, light, light);
}

}  // namespace

::testing::AssertionResult compareWithReference(const gfx::Surface& actual,
                                                const ReferenceFolders& folders,
                                                const std::string& name,
                                                const std::vector<gfx::Rect>& textRects,
                                                TextTolerance tolerance) {
    if (!isPlainName(name))
        return ::testing::AssertionFailure() << "bad reference name '" << name << "'";
    namespace fs = std::filesystem;
    const std::string referencePath = (fs::path(folders.references) / (name + ".png")).string();
    std::string error;

    // Update mode returns before any comparison, so a test run with it passes whatever was drawn,
    // provided the file can be written.
    if (updateRequested()) {
        // A folder that could not be created shows up as a failed write just below, with that
        // error's text.
        std::error_code ignored;
        fs::create_directories(folders.references, ignored);
        if (!gfx::writePng(referencePath, actual, &error))
            return ::testing::AssertionFailure() << "cannot update reference: " << error;
        return ::testing::AssertionSuccess() << "updated " << referencePath;
    }

    std::error_code ignored;
    fs::create_directories(folders.output, ignored);
    const std::string actualPath = (fs::path(folders.output) / (name + ".actual.png")).string();
    const std::string expectedPath = (fs::path(folders.output) / (name + ".expected.png")).string();
    const std::string differencePath = (fs::path(folders.output) / (name + ".diff.png")).string();
    // Written on every failure so the image can be inspected or promoted.
    const auto writeActual = [&] {
        // A failed write becomes part of the returned text, so it does not hide the comparison
        // failure being reported.
        std::string writeError;
        if (!gfx::writePng(actualPath, actual, &writeError))
            return "could not write the actual image: " + writeError;
        return "actual image: " + actualPath;
    };

    // A missing or unreadable reference is a failure, never a silent pass.
    const std::optional<gfx::Surface> expected = gfx::readPng(referencePath, &error);
    if (!expected)
        return ::testing::AssertionFailure()
               << "no usable reference image (" << error
               << "); run with TAMSERY_UPDATE_REFERENCES=1 to create it; " << writeActual();
    // The pixel loop uses the actual image's dimensions to read both surfaces, so unequal sizes
    // must stop here. No difference image is made in this case.
    if (expected->size() != actual.size()) {
        gfx::writePng(expectedPath, *expected);
        return ::testing::AssertionFailure()
               << name << ": size " << actual.width() << " x " << actual.height()
               << " differs from the reference's " << expected->width() << " x "
               << expected->height() << "; " << writeActual() << ", expected: " << expectedPath;
    }

    gfx::Region text;
    // Clipped to the image, so text reaching past its edge does not enlarge the budget.
    for (const gfx::Rect& r : textRects)
        text.unite(r.intersected(actual.bounds()));
    long long textArea = 0;
    for (const gfx::Rect& r : text.rects())
        textArea += static_cast<long long>(r.width()) * r.height();
    // The cast rounds down: 250 text pixels at a fraction of 0.01 allow 2 bad ones. Without text
    // rectangles the budget is 0.
    const long long textBudget =
        static_cast<long long>(static_cast<double>(textArea) * tolerance.badPixelFraction);

    gfx::Surface difference(actual.width(), actual.height());
    std::optional<gfx::Point> firstExact;  // first mismatch outside text
    std::optional<gfx::Point> firstText;   // first out-of-tolerance pixel inside text
    long long exactFailures = 0;
    long long textFailures = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const gfx::Color a = actual.pixel(x, y);
            const gfx::Color e = expected->pixel(x, y);
            if (a == e) {
                difference.setPixel(x, y, faded(e));
                continue;
            }
            // Only pixels that differ are looked up in the region, since equal ones pass wherever
            // they are.
            const bool inText = text.contains({x, y});
            if (!inText) {
                ++exactFailures;
                if (!firstExact)
                    firstExact = gfx::Point{x, y};
                difference.setPixel(x, y, failedPixel);
            } else if (channelDifference(a, e) > tolerance.channelDifference) {
                ++textFailures;
                if (!firstText)
                    firstText = gfx::Point{x, y};
                difference.setPixel(x, y, failedPixel);
            } else {
                difference.setPixel(x, y, toleratedPixel);
            }
        }
    }
    // One mismatch outside text is enough to fail, whatever remains of the text budget. Success
    // writes no images.
    if (exactFailures == 0 && textFailures <= textBudget)
        return ::testing::AssertionSuccess();

    // Given a budget of zero or more, getting here means at least one failure was counted, so one
    // of the two points is set. A mismatch outside text takes precedence, even if a text pixel
    // failed higher up.
    const gfx::Point bad = firstExact ? *firstExact : *firstText;
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    result << name << ": ";
    if (exactFailures > 0)
        result << exactFailures << " pixel(s) differ outside text";
    if (textFailures > textBudget)
        result << (exactFailures > 0 ? ", " : "") << textFailures
               << " text pixel(s) beyond tolerance (budget " << textBudget << ")";
    result << "; first at (" << bad.x << ", " << bad.y << "): actual "
           << hexColor(actual.pixel(bad.x, bad.y)) << ", expected "
           << hexColor(expected->pixel(bad.x, bad.y)) << "; " << writeActual();
    // The difference image is tried only once the expected one is written, so error describes the
    // first write that failed.
    if (gfx::writePng(expectedPath, *expected, &error) &&
        gfx::writePng(differencePath, difference, &error))
        result << ", expected: " << expectedPath << ", difference: " << differencePath;
    else
        result << "; " << error;
    return result;
}
