// Reading and writing PNG files with libpng. libpng reports errors by
// longjmp; every libpng call sits inside the setjmp scope of its function and
// touches no C++ object with a destructor that the jump could skip.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/png.h"

namespace gfx {

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// Collects libpng's error text so the caller gets the reason, not just "failed".
struct ErrorSink {
    char message[256] = "invalid PNG data";
};

void onPngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Larger images are rejected before any allocation: a corrupt header must not
// make the reader allocate gigabytes. The pixel bound holds the largest image
// this program reads (a screenshot of a large screen at triple scale) with
// room to spare, and keeps the surface and an interlaced image's rows together
// under 200 MB.
constexpr png_uint_32 maximumDimension = 1u << 14;
constexpr std::uint64_t maximumPixels = std::uint64_t{1} << 24;

}  // namespace

bool writePng(const std::string& path, const Surface& surface, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = path + ": " + why;
        return false;
    };
    if (surface.width() <= 0 || surface.height() <= 0)
        return fail("cannot write an empty image");
    FilePtr file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return fail(std::strerror(errno));

    ErrorSink sink;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return fail("out of memory");
    }
    std::vector<png_byte> row(static_cast<std::size_t>(surface.width()) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail(sink.message);
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width()),
                 static_cast<png_uint_32>(surface.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < surface.height(); ++y) {
        const Color* in = surface.data() + static_cast<std::size_t>(y) * surface.stride();
        for (int x = 0; x < surface.width(); ++x) {
            png_byte* out = &row[static_cast<std::size_t>(x) * 3];
            out[0] = static_cast<png_byte>(in[x] >> 16);
            out[1] = static_cast<png_byte>(in[x] >> 8);
            out[2] = static_cast<png_byte>(in[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(file.get()) != 0)
        return fail(std::strerror(errno));
    return true;
}

namespace {

// The bytes libpng reads from; running out is an error like any other.
struct MemorySource {
    const png_byte* data;
    std::size_t size;
    std::size_t position = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (length > source->size - source->position)
        png_error(png, "unexpected end of data");
    std::memcpy(out, source->data + source->position, length);
    source->position += length;
}

}  // namespace

std::optional<Surface> decodePng(std::span<const std::byte> bytes, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Surface> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    constexpr std::size_t signatureSize = 8;
    MemorySource source{reinterpret_cast<const png_byte*>(bytes.data()), bytes.size()};
    if (bytes.size() < signatureSize || png_sig_cmp(source.data, 0, signatureSize) != 0)
        return fail("not a PNG file");

    ErrorSink sink;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return fail("out of memory");
    }
    // Declared before setjmp so a longjmp back here skips no constructor; the
    // error path releases them normally.
    Surface surface;
    std::vector<png_byte> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return fail(sink.message);
    }
    png_set_read_fn(png, &source, readFromMemory);
    png_set_user_limits(png, maximumDimension, maximumDimension);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (std::uint64_t{width} * height > maximumPixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        return fail("image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is larger than the " + std::to_string(maximumPixels) +
                    " pixels this reader takes");
    }

    // Normalise everything to 8-bit RGB or RGBA.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t channels = png_get_channels(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    surface.reset(static_cast<int>(width), static_cast<int>(height));
    // Interlaced images need the whole picture; others are read row by row.
    row.resize(rowBytes * (passes > 1 ? height : 1));
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_byte* pixels = row.data() + (passes > 1 ? rowBytes * y : 0);
            png_read_row(png, pixels, nullptr);
            if (pass + 1 < passes)
                continue;
            Color* out = surface.data() + static_cast<std::size_t>(y) * surface.stride();
            for (png_uint_32 x = 0; x < width; ++x) {
                const png_byte* p = pixels + x * channels;
                // An alpha channel, if any, is dropped: surfaces are opaque.
                out[x] = rgb(p[0], p[1], p[2]);
            }
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return surface;
}

std::optional<Surface> readPng(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const std::vector<char> contents{std::istreambuf_iterator<char>(in), {}};
    std::optional<Surface> image = decodePng(std::as_bytes(std::span(contents)), error);
    if (!image && error)
        *error = path + ": " + *error;
    return image;
}

}  // namespace gfx
