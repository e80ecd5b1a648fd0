// Writing the compiler's output where the user asked, without ever losing what
// was there: an existing file is replaced only by a complete new one, and only
// when the user could write it.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "tools/rc/preprocessor.h"

namespace rc {

// Writes `bytes` to `path`. A symbolic link is followed to its target. A
// regular file (or a new one) is written to a private temporary file in the
// same folder and renamed over the target, keeping an existing file's mode; a
// device or a FIFO is written directly. Refuses a target that is one of
// `inputs` (the script or a file it included), a folder, or a file the user
// may not write. Returns an empty string on success, otherwise the reason,
// naming `path` as given.
std::string writeOutputFile(const std::string& path, std::span<const std::byte> bytes,
                            std::span<const InputFile> inputs);

}  // namespace rc
