// The child processes every X11 test and the observer start: exit statuses as
// a shell reports them, the display handed on, bounded waits, and no child
// left behind.
#include "tests/support/x11/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

namespace {

using namespace x11test;

TEST(ChildProcessTest, RunReportsStatusAndOutputWithTheDisplayHandedOn) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string display;
        int status;
        std::string output;
    };
    const Case cases[] = {
        {"exit status and DISPLAY",
         {"sh", "-c", "echo \"[$DISPLAY]\"; exit 3"},
         ":42",
         3,
         "[:42]\n"},
        {"DISPLAY unset", {"sh", "-c", "echo \"[${DISPLAY-unset}]\""}, "", 0, "[unset]\n"},
        {"stderr with stdout", {"sh", "-c", "echo out; echo err >&2"}, "", 0, "out\nerr\n"},
        {"killed by a signal", {"sh", "-c", "kill -KILL $$"}, "", 128 + SIGKILL, ""},
        {"no such program", {"/nonexistent/tamsery-test"}, "", 127, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        EXPECT_EQ(run(c.argv, c.display, &output), c.status);
        EXPECT_EQ(output, c.output);
    }
}

TEST(ChildProcessTest, WaitsAreBoundedAndARunningChildIsEndedWithItsObject) {
    pid_t pid = 0;
    {
        ChildProcess sleeper({"sleep", "60"}, "");
        ASSERT_TRUE(sleeper.started());
        pid = sleeper.pid();
        EXPECT_FALSE(sleeper.wait(std::chrono::milliseconds(20)));
        EXPECT_FALSE(sleeper.exitStatus());
        EXPECT_TRUE(sleeper.running());
    }
    // Reaped by the destructor: the pid no longer names a process of ours.
    EXPECT_EQ(::kill(pid, 0), -1);

    ChildProcess missing({"/nonexistent/tamsery-test"}, ChildProcess::Options{});
    EXPECT_FALSE(missing.started());
    EXPECT_NE(missing.startError(), 0);
    EXPECT_EQ(missing.exitStatus(), 127);
}

}  // namespace
