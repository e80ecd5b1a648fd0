// Process start, memory figures and bounded exit waits for the observer.
#include "bench/observe/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace observe {

namespace {

// "Name:   1234 kB" -> bytes, for the one field asked for.
std::optional<int64_t> fieldBytes(std::string_view text, std::string_view name) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() <= name.size() || line.substr(0, name.size()) != name ||
            line[name.size()] != ':') {
            continue;
        }
        line.remove_prefix(name.size() + 1);
        while (!line.empty() && line.front() == ' ') {
            line.remove_prefix(1);
        }
        int64_t kib = 0;
        auto [next, error] = std::from_chars(line.data(), line.data() + line.size(), kib);
        if (error != std::errc() || std::string_view(next, line.data() + line.size()) != " kB") {
            return std::nullopt;
        }
        return kib * 1024;
    }
    return std::nullopt;
}

int msUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count() + 1, 0, 60'000));
}

}  // namespace

std::optional<MemoryUse> parseSmapsRollup(std::string_view text) {
    const auto rss = fieldBytes(text, "Rss");
    const auto pss = fieldBytes(text, "Pss");
    const auto clean = fieldBytes(text, "Private_Clean");
    const auto dirty = fieldBytes(text, "Private_Dirty");
    if (!rss || !pss || !clean || !dirty) {
        return std::nullopt;
    }
    return MemoryUse{*rss, *pss, *clean + *dirty};
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        throw std::runtime_error("no command given");
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    const int error = posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start '" + argv[0] + "': " + std::strerror(error));
    }
    m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
}

ChildProcess::~ChildProcess() {
    if (!m_status) {
        // Still running: the observer gave up on it. Ask, then insist.
        kill(m_pid, SIGTERM);
        if (!waitExit(std::chrono::steady_clock::now() + std::chrono::seconds(2))) {
            kill(m_pid, SIGKILL);
            waitExit(std::chrono::steady_clock::now() + std::chrono::seconds(2));
        }
    }
    if (m_pidfd >= 0) {
        close(m_pidfd);
    }
}

std::optional<MemoryUse> ChildProcess::memory() const {
    std::ifstream file("/proc/" + std::to_string(m_pid) + "/smaps_rollup");
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parseSmapsRollup(text.str());
}

std::optional<int> ChildProcess::exitStatus() {
    if (!m_status) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    return m_status;
}

std::optional<int> ChildProcess::waitExit(std::chrono::steady_clock::time_point deadline) {
    while (!exitStatus()) {
        const int wait = msUntil(deadline);
        if (wait == 0) {
            return std::nullopt;
        }
        if (m_pidfd >= 0) {
            pollfd readable{m_pidfd, POLLIN, 0};
            poll(&readable, 1, wait);
        } else {
            // Without pidfd (old kernels), look again every millisecond.
            usleep(1000);
        }
    }
    return m_status;
}

}  // namespace observe
