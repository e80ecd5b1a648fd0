// Writes the default application icon as PNG files for installation:
// tamsery-icongen OUTPUT_DIR SIZE... writes OUTPUT_DIR/SIZExSIZE/tamsery.png.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gfx/app_icon.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tamsery-icongen OUTPUT_DIR SIZE...\n");
        return 2;
    }
    const std::filesystem::path output = argv[1];
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 8 || size > 512) {
            std::fprintf(stderr, "tamsery-icongen: bad size '%s'\n", argv[i]);
            return 2;
        }
        const gfx::Icon icon = gfx::defaultApplicationIcon(size);
        const std::filesystem::path folder =
            output / (std::to_string(size) + "x" + std::to_string(size));
        std::filesystem::create_directories(folder);
        std::string error;
        if (!gfx::writeIconPng((folder / "tamsery.png").string(), icon, &error)) {
            std::fprintf(stderr, "tamsery-icongen: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
