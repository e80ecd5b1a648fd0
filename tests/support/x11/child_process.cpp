// Child processes through posix_spawn, waited for on a pidfd.
#include "tests/support/x11/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

// Starts a program with a chosen DISPLAY and output target, then follows it until its status is
// known. The constructor builds the environment and argument arrays, spawns, and opens a pidfd;
// exitStatus() reaps the child and stores the result in m_status, which running(), kill() and the
// waits consult. run() wraps this for a command whose output is wanted as text, using a temporary
// file as the log.
extern char** environ;

namespace x11test {

namespace {

// With a display given, the inherited DISPLAY entry is dropped first, so the child never sees two;
// an empty one adds nothing back and leaves it unset.
std::vector<std::string> environmentWith(const std::optional<std::string>& display) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry)
        if (!display || std::strncmp(*entry, "DISPLAY=", 8) != 0)
            result.emplace_back(*entry);
    if (display && !display->empty())
        result.push_back("DISPLAY=" + *display);
    return result;
}

// The pointers borrow from `strings`, which must stay alive and unchanged until the spawn call
// returns. The closing null ends the array for posix_spawnp.
std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const std::string& text : strings)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Follows the shell's convention: exit code 3 gives 3, while death by SIGKILL (9) gives 137.
int statusOf(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    if (argv.empty()) {
        m_startError = EINVAL;
        // Setting a status makes running() false, so the destructor neither signals nor waits for
        // pid -1.
        m_status = 127;
        return;
    }
    std::vector<std::string> environment = environmentWith(options.display);
    std::vector<char*> args = pointersTo(argv);
    std::vector<char*> env = pointersTo(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.log) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.log->c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        // File actions run in the order added: standard output must already be the log when
        // standard error is made a copy of it.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    m_detached = options.detached;
    if (options.detached) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means the child's own pid becomes the group id, which is why kill() can address
        // the group as -m_pid.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    m_startError = posix_spawnp(&m_pid, args[0], &actions, &attributes, args.data(), env.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (m_startError != 0) {
        m_pid = -1;
        m_status = 127;
        return;
    }
    // Where the call fails, m_pidfd is -1 and waitUntil() falls back to its millisecond loop.
    m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& display,
                           const std::string& logPath)
    : ChildProcess(argv, Options{display, logPath.empty() ? "/dev/null" : logPath, true}) {}

ChildProcess::~ChildProcess() {
    if (running()) {
        // Still running: whoever started it gave up on it. Ask, then insist.
        kill(SIGTERM);
        if (!wait(std::chrono::milliseconds(3000))) {
            kill(SIGKILL);
            wait(std::chrono::milliseconds(3000));
        }
    }
    if (m_pidfd >= 0)
        close(m_pidfd);
}

std::optional<int> ChildProcess::exitStatus() {
    if (!m_status) {
        int status = 0;
        // WNOHANG returns 0 while the child runs. Once reaped, the pid may be reused, so the
        // stored status keeps later calls away from waitpid.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = statusOf(status);
    }
    return m_status;
}

std::optional<int> ChildProcess::waitUntil(Clock::time_point deadline) {
    // The status is looked at before the deadline, so a limit of zero still reports a child that
    // has already ended.
    while (!exitStatus()) {
        const int wait = msUntil(deadline);
        if (wait == 0)
            return std::nullopt;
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

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    return waitUntil(Clock::now() + limit);
}

void ChildProcess::kill(int signal) {
    // A detached child leads a process group of its own: what it started
    // itself (a session bus and the program it runs) goes with it.
    if (running())
        ::kill(m_detached ? -m_pid : m_pid, signal);
}

int run(const std::vector<std::string>& argv, const std::string& display, std::string* output,
        std::chrono::milliseconds limit) {
    char path[] = "/tmp/tamsery-run-XXXXXX";
    int file = mkstemp(path);
    if (file >= 0)
        close(file);
    int status = -1;
    {
        // The inner block destroys the process before the file is read, so a command that overran
        // its limit is signalled and waited for first.
        ChildProcess process(argv, display, path);
        status = process.wait(limit).value_or(-1);
    }
    if (output) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        *output = text.str();
    }
    unlink(path);
    return status;
}

}  // namespace x11test
