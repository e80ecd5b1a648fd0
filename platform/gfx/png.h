// PNG files through libpng: snapshots of the screen and reference images.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "platform/gfx/surface.h"

namespace gfx {

// Writes an RGB PNG. Returns false (with `error` set) when the file cannot be
// written.
bool writePng(const std::string& path, const Surface& surface, std::string* error = nullptr);
// Reads a PNG of any colour type (grey, palette, RGB, with or without alpha,
// any bit depth) as opaque RGB: an alpha channel is dropped. std::nullopt (with
// `error` set) when the file is missing or not a valid PNG.
std::optional<Surface> readPng(const std::string& path, std::string* error = nullptr);
// The same from PNG bytes in memory (an embedded image, a fuzz input).
std::optional<Surface> decodePng(std::span<const std::byte> bytes, std::string* error = nullptr);

}  // namespace gfx
