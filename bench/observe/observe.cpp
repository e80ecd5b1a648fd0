// tamsery-observe: starts a program on an X server and measures, from
// outside and with a monotonic clock, what a user feels of it: start-up to
// the first painted frame, click to dialog painted, the cost of many modeless
// dialogs, and close to exit; plus its memory in the process and in the
// server. Figures go to standard output as "name=value" lines.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "bench/observe/process.h"
#include "bench/observe/scenario.h"
#include "bench/observe/x_session.h"

namespace {

// The caller picks the stream: --help writes to standard output and returns 0, while a bad command
// line writes to standard error and returns 2, which keeps the text out of the figures.
void usage(FILE* out) {
    std::fputs(
        "usage: tamsery-observe [options] -- COMMAND [ARGUMENTS...]\n"
        "  --display NAME     X display (default $DISPLAY)\n"
        "  --timeout SECONDS  deadline of every single wait (default 30)\n"
        "  --modal-runs K     modal dialogs opened and ended per measurement (default 5)\n"
        "  --cycles C         modeless dialogs opened and ended one at a time (default 1000)\n"
        "  --modeless N       modeless dialogs opened and left open (default 1000)\n"
        "  --modal-at M[,M2]  also time the modal dialog with M (and M2, ...) of them open\n"
        "                     (default 500)\n"
        "  --window-manager   a window manager runs or is starting: wait until it handles\n"
        "                     windows, and follow each window in the manager's frame\n"
        "  --any-damage       count any damage after a map as paint, the server's fill of\n"
        "                     the window background included, and redirect nothing\n",
        out);
}

// Accepts a whole decimal number from 0 to 1,000,000 and leaves value untouched on failure. Empty
// text fails because strtol consumes nothing, "12x" because end stops at the x, and a number too
// large for long because strtol clamps it to a limit outside the range.
bool parseCount(const char* text, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 0 || parsed > 1'000'000) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// A comma-separated list of counts.
bool parseCounts(const char* text, std::vector<int>& values) {
    // A repeated option replaces the earlier list, or the default, instead of adding to it. After
    // a failure the counts read before the bad one remain.
    values.clear();
    std::string list = text;
    // For "500,1000" the pieces start at 0 and 4, then start becomes 9, past the size of 8, and
    // the loop ends. The <= lets an empty text or a trailing comma yield one last empty piece,
    // which parseCount rejects.
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        int value = 0;
        if (!parseCount(list.substr(start, comma - start).c_str(), value)) {
            return false;
        }
        values.push_back(value);
        start = comma + 1;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    observe::ScenarioOptions options;
    std::string display;
    observe::PaintRule paintRule = observe::PaintRule::AfterExpose;
    auto windowManager = observe::XSession::WindowManager::Detect;
    std::vector<std::string> command;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            // Everything after "--" belongs to the measured program, even words that look like
            // options of this one.
            command.assign(argv + i + 1, argv + argc);
            break;
        }
        if (arg == "--help") {
            usage(stdout);
            return 0;
        }
        if (arg == "--any-damage") {
            paintRule = observe::PaintRule::AnyDamage;
            continue;
        }
        if (arg == "--window-manager") {
            windowManager = observe::XSession::WindowManager::Starting;
            continue;
        }
        // The options below take a value. One that stands last on the line has none, matches no
        // branch and is reported as bad, so argv[++i] stays within the arguments.
        const bool hasValue = i + 1 < argc;
        bool good = hasValue;
        if (arg == "--display" && hasValue) {
            display = argv[++i];
        } else if (arg == "--timeout" && hasValue) {
            int seconds = 0;
            // Zero is refused here and for --modal-runs, but allowed for --cycles and --modeless.
            good = parseCount(argv[++i], seconds) && seconds > 0;
            options.stepTimeout = std::chrono::seconds(seconds);
        } else if (arg == "--modal-runs" && hasValue) {
            good = parseCount(argv[++i], options.modalRuns) && options.modalRuns > 0;
        } else if (arg == "--cycles" && hasValue) {
            good = parseCount(argv[++i], options.cycles);
        } else if (arg == "--modeless" && hasValue) {
            good = parseCount(argv[++i], options.modeless);
        } else if (arg == "--modal-at" && hasValue) {
            good = parseCounts(argv[++i], options.modalAt);
        } else {
            good = false;
        }
        if (!good) {
            // arg was copied before i moved on to the value, so "--cycles abc" is reported as
            // '--cycles'.
            std::fprintf(stderr, "tamsery-observe: bad or unknown option '%s'\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    // Reached with no command when "--" is absent or nothing follows it.
    if (command.empty()) {
        usage(stderr);
        return 2;
    }
    if (!display.empty()) {
        setenv("DISPLAY", display.c_str(), 1);  // for the program, too
    }
    // An exception from connecting or from the scenario ends here as status 1; otherwise the
    // scenario's own result becomes the exit status.
    try {
        observe::XSession session(display, paintRule, windowManager);
        return observe::runScenario(session, command, options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tamsery-observe: %s\n", error.what());
        return 1;
    }
}
