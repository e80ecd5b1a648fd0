// Serialises parsed resources as a standard 32-bit .res file.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/rc/script.h"

namespace rc {

// The .res file: the leading empty entry, then one header and body per
// resource, each DWORD-aligned.
std::vector<std::byte> writeResFile(const std::vector<Resource>& resources);

}  // namespace rc
