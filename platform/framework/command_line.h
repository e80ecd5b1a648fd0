// The launcher's command line as the framework's entry sequence reads it:
// the show command, the X display, --help and --version.
#pragma once

#include <string>

#include "platform/user/messages.h"

// What the command line asks for.
struct AfxCommandLine {
    enum class Action { Run, Help, Version, Fail } action = Action::Run;
    int nCmdShow = SW_SHOWDEFAULT;
    std::string displayName;  // --display; empty: the environment's
    std::string message;      // the text to print (Help, Version) or the complaint (Fail)
};

// Reads `--show=normal|minimized|maximized`, `--display NAME` (or
// `--display=NAME`), `--help` and `--version` with the C library's long-option
// parser, which also takes any unambiguous abbreviation of an option's name.
// The first --help, --version or bad argument decides the action; any
// argument that is not an option is a bad one.
AfxCommandLine AfxParseCommandLine(int argc, const char* const* argv);
