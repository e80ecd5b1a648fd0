// Where the fuzz checks that need files make them: the memory file system
// when there is one, since each input writes and removes a folder of files.
#pragma once

#include <filesystem>

namespace fuzz {

inline std::filesystem::path scratchRoot() {
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error))
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

}  // namespace fuzz
