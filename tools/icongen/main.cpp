// Writes the default application icon for installation:
// tamsery-icongen OUTPUT_DIR SIZE... writes OUTPUT_DIR/SIZExSIZE/tamsery.png
// for each size, and OUTPUT_DIR/scalable/tamsery.svg, the same drawing on the
// grid of the largest size.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gfx/app_icon.h"

namespace {

// Checks every size argument before it writes anything, then makes one folder and PNG per size and
// last the SVG, so a bad size leaves no partial output. A failure while writing stops the run with
// status 1 and keeps the files already made; usage errors give 2. The size list drives both
// halves: the loop draws each entry, and its maximum picks the grid of the SVG that writeText
// stores.
bool writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a write that fails only at that point still shows in the test
    // below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "tamsery-icongen: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tamsery-icongen OUTPUT_DIR SIZE...\n");
        return 2;
    }
    const std::filesystem::path output = argv[1];
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        // Rejects text without digits, trailing text such as '16px', and values out of range;
        // strtol clamps an overflowing number to the limits of long, so the range test catches
        // that too.
        if (end == argv[i] || *end != '\0' || size < 8 || size > 512) {
            std::fprintf(stderr, "tamsery-icongen: bad size '%s' (8 to 512)\n", argv[i]);
            return 2;
        }
        sizes.push_back(static_cast<int>(size));
    }
    std::error_code error;
    for (int size : sizes) {
        const std::filesystem::path folder =
            output / (std::to_string(size) + "x" + std::to_string(size));
        std::filesystem::create_directories(folder, error);
        std::string message;
        if (error || !gfx::writeIconPng((folder / "tamsery.png").string(),
                                        gfx::defaultApplicationIcon(size), &message)) {
            std::fprintf(
                stderr, "tamsery-icongen: %s\n",
                error ? (folder.string() + ": " + error.message()).c_str() : message.c_str());
            return 1;
        }
    }
    const std::filesystem::path scalable = output / "scalable";
    std::filesystem::create_directories(scalable, error);
    if (error) {
        std::fprintf(stderr, "tamsery-icongen: %s: %s\n", scalable.c_str(),
                     error.message().c_str());
        return 1;
    }
    // The argument count check guarantees at least one size, so the iterator can be dereferenced.
    const int largest = *std::max_element(sizes.begin(), sizes.end());
    return writeText(scalable / "tamsery.svg", gfx::defaultApplicationIconSvg(largest)) ? 0 : 1;
}
