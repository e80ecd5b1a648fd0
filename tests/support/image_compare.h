// Snapshot tests: compare a rendered surface with a reference PNG kept in the
// repository (tests/reference/NAME.png). Frames and bevels must match exactly;
// inside the given text rectangles anti-aliasing may differ a little. On a
// mismatch the actual, expected and difference images are written to
// test-output/ in the build tree and the first bad pixel is named. Setting
// TAMSERY_UPDATE_REFERENCES=1 writes the actual image as the new reference.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"

// How far text may drift: a pixel inside a text rectangle passes when no
// channel differs by more than `channelDifference`; beyond that, up to
// `badPixelFraction` of the text rectangles' area may still differ.
struct TextTolerance {
    int channelDifference = 64;
    double badPixelFraction = 0.02;
};

struct ReferenceFolders {
    std::string references;  // where NAME.png is looked up
    std::string output;      // where mismatches are written
};

// The comparison itself, with the folders given; `name` is a file stem made
// of letters, digits, '-', '_' and '.'.
::testing::AssertionResult compareWithReference(const gfx::Surface& actual,
                                                const ReferenceFolders& folders,
                                                const std::string& name,
                                                const std::vector<gfx::Rect>& textRects = {},
                                                TextTolerance tolerance = {});

#if defined(TAMSERY_SOURCE_DIR) && defined(TAMSERY_BINARY_DIR)
// EXPECT_TRUE(matchesReference(surface, "edges", {textRect}));
inline ::testing::AssertionResult matchesReference(const gfx::Surface& actual,
                                                   const std::string& name,
                                                   const std::vector<gfx::Rect>& textRects = {},
                                                   TextTolerance tolerance = {}) {
    return compareWithReference(
        actual, {TAMSERY_SOURCE_DIR "/tests/reference", TAMSERY_BINARY_DIR "/test-output"}, name,
        textRects, tolerance);
}
#endif
