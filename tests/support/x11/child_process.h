// A child process for the X11 tests, the observer and the fault clients: started
// with its own environment and output, waited for with a bound, and killed and
// reaped on destruction if it is still running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/x11/x_client.h"

namespace x11test {

class ChildProcess {
  public:
    struct Options {
        // DISPLAY in the child's environment: ours when not given, unset when
        // empty.
        std::optional<std::string> display;
        // A file that takes the child's standard output and error (appended).
        // Without one, its output goes to our standard error, so it cannot mix
        // with what we print, and its errors to ours.
        std::optional<std::string> log;
        // In a process group of its own, reading /dev/null: a terminal's
        // signals and input stay away from it.
        bool detached = false;
    };

    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    // A program of a private X session: DISPLAY set to `display` (unset when
    // empty), output to `logPath` (empty: discarded), detached.
    ChildProcess(const std::vector<std::string>& argv, const std::string& display,
                 const std::string& logPath = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // False when the program could not be started at all (its status is then
    // 127, as a shell reports it); startError() says why, as errno.
    bool started() const { return m_pid > 0; }
    int startError() const { return m_startError; }
    bool running() const { return !m_status; }

    // The exit status (or 128 + the signal that ended it), once the process
    // has ended; nothing when it is still running after the limit.
    std::optional<int> wait(std::chrono::milliseconds limit);
    std::optional<int> waitUntil(Clock::time_point deadline);
    // Looks without waiting.
    std::optional<int> exitStatus();
    void kill(int signal);

  private:
    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_startError = 0;
    bool m_detached = false;
    std::optional<int> m_status;
};

// Runs a command to its end (bounded) and returns its exit status; -1 when it
// did not end in time. `output` gets its stdout and stderr together.
int run(const std::vector<std::string>& argv, const std::string& display,
        std::string* output = nullptr,
        std::chrono::milliseconds limit = std::chrono::milliseconds(waitLimit));

}  // namespace x11test
