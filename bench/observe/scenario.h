// The measured session: the steps a user takes with the Tamsery window and
// its dialogs, each wait bounded, each figure printed as it is taken.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "bench/observe/x_session.h"

namespace observe {

struct ScenarioOptions {
    std::chrono::milliseconds stepTimeout{30'000};
    int modalRuns = 5;
    int cycles = 1000;
    int modeless = 1000;
    std::vector<int> modalAt{500};  // counts of open modeless dialogs
};

// Exit status of the observer: success, a step that failed (timed out, or
// the program died), or a program that ended with a status other than 0.
enum ScenarioResult : int { Measured = 0, StepIncomplete = 3, ProgramFailed = 4 };

// Starts command on the session's server and runs every step; returns a
// ScenarioResult. Throws std::runtime_error when the command cannot start.
int runScenario(XSession& session, const std::vector<std::string>& command,
                const ScenarioOptions& options);

}  // namespace observe
