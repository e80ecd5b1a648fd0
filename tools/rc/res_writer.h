// Serialises parsed resources: dialog bodies in the DLGTEMPLATE form and the
// whole standard 32-bit .res file.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/rc/script.h"

namespace rc {

std::vector<std::byte> writeDialogTemplate(const Dialog& dialog);

// The .res file: the leading empty entry, then one header and body per
// resource, each DWORD-aligned.
std::vector<std::byte> writeResFile(const std::vector<Resource>& resources);

}  // namespace rc
