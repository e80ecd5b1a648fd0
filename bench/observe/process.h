// The observed program's memory, read from /proc.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace observe {

// Figures of /proc/PID/smaps_rollup, in bytes.
struct MemoryUse {
    int64_t rss = 0;
    int64_t pss = 0;
    int64_t privateBytes = 0;  // Private_Clean + Private_Dirty
};

// Parses the text of smaps_rollup; nullopt when a figure is missing or malformed.
std::optional<MemoryUse> parseSmapsRollup(std::string_view text);

// The figures of a running process; nullopt once it is gone.
std::optional<MemoryUse> memoryOf(pid_t pid);

}  // namespace observe
