// The framework's entry sequence: the launcher's command line, the window
// system, InitInstance, the message loop and the exit step, then the report
// of framework objects still allocated.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/framework/win_app.h"
#include "platform/user/window_system.h"

// What the command line asks for.
struct AfxCommandLine {
    enum class Action { Run, Help, Fail } action = Action::Run;
    int nCmdShow = SW_SHOWDEFAULT;
    std::string message;  // the usage text (Help) or the complaint (Fail)
};

// Reads the launcher's `--show=normal|minimized|maximized` and `--help`.
AfxCommandLine AfxParseCommandLine(int argc, const char* const* argv);

// Starts a fresh run of `app` on the current window system: its main window
// cleared, the handle map emptied, its names set from `argv0`, the show
// command stored and the trace switches read.
void AfxInitApplication(CWinApp& app, const char* argv0, int nCmdShow);
// InitInstance, then Run, on the current window system; returns the exit
// code. When InitInstance fails the main window is destroyed and the code is
// ExitInstance's.
int AfxRunApplication(CWinApp& app);

using AfxWindowSystemOpener =
    std::function<std::unique_ptr<user::WindowSystem>(std::string& error)>;

// The whole process: command line, window system (through `open`), the run
// of the registered application object, the leak report. Returns the process
// exit status: the exit step's code, 0 for --help, 1 without a display or an
// application object, 2 for a bad argument.
int AfxWinMain(int argc, char** argv, const AfxWindowSystemOpener& open);
