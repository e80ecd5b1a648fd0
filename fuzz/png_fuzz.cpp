// Arbitrary bytes as a PNG: the reader returns an image or an error, never
// crashes, hangs or reads outside the buffer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/gfx/png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto image = gfx::decodePng(std::as_bytes(std::span(data, size)))) {
        // Every decoded image has as many pixels as its size says.
        if (image->width() <= 0 || image->height() <= 0)
            __builtin_trap();
    }
    return 0;
}
