// Icons as RGBA PNG files, for installation beside the desktop entry.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gfx/app_icon.h"

namespace gfx {

// Returns false on failure, with the path and reason in error unless that is null. The image is
// square, icon.size pixels a side, and is written one row at a time through a single reused
// buffer.
bool writeIconPng(const std::string& path, const Icon& icon, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = path + ": " + why;
        return false;
    };
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return fail(std::strerror(errno));

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null info covers failure of either create call; the destroy function accepts a png that is
    // itself null.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return fail("out of memory");
    }
    // The buffer is built before setjmp, so a jump back from libpng skips no constructor or
    // destructor and the return frees it.
    std::vector<png_byte> row(static_cast<std::size_t>(icon.size) * 4);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail("cannot write PNG");
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, icon.size, icon.size, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < icon.size; ++y) {
        for (int x = 0; x < icon.size; ++x) {
            const std::uint32_t p = icon.pixel(x, y);
            png_byte* out = &row[static_cast<std::size_t>(x) * 4];
            // The pixel holds alpha in its top byte, then red, green and blue, while PNG wants
            // alpha last: 0x80FF4020 is written as FF 40 20 80.
            out[0] = static_cast<png_byte>(p >> 16);
            out[1] = static_cast<png_byte>(p >> 8);
            out[2] = static_cast<png_byte>(p);
            out[3] = static_cast<png_byte>(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace gfx
