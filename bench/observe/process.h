// The observed program as a process: starting it, reading its memory from
// /proc, and waiting for its exit with a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace observe {

// Figures of /proc/PID/smaps_rollup, in bytes.
struct MemoryUse {
    int64_t rss = 0;
    int64_t pss = 0;
    int64_t privateBytes = 0;  // Private_Clean + Private_Dirty
};

// Parses the text of smaps_rollup; nullopt when a figure is missing or malformed.
std::optional<MemoryUse> parseSmapsRollup(std::string_view text);

class ChildProcess {
  public:
    // Starts argv[0] (searched in PATH) with the child's standard output sent
    // to our standard error, so it cannot mix with the figures. Throws
    // std::runtime_error when the program cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    std::optional<MemoryUse> memory() const;
    // Waits until the process has exited or the deadline passes. Returns the
    // exit status, or 128 + the signal number when a signal ended it.
    std::optional<int> waitExit(std::chrono::steady_clock::time_point deadline);
    // Looks without waiting: the exit status if the process has ended.
    std::optional<int> exitStatus();

  private:
    pid_t m_pid = -1;
    int m_pidfd = -1;
    std::optional<int> m_status;
};

}  // namespace observe
