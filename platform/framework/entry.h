// The framework's entry sequence: the launcher's command line, the window
// system, InitInstance, the message loop and the exit step, then the report
// of framework objects still allocated.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/framework/command_line.h"
#include "platform/framework/win_app.h"
#include "platform/user/window_system.h"

// Starts a fresh run of `app` on the current window system and framework
// state: its main window cleared, its names set from `argv0`, the show
// command stored and the trace switches read.
void AfxInitApplication(CWinApp& app, const char* argv0, int nCmdShow);
// InitInstance, then Run, on the current window system; returns the exit
// code. When InitInstance fails the main window is destroyed and the code is
// ExitInstance's. When InitInstance throws a framework exception, or returns
// with no main window to run, one line on standard error says so and the
// code is 1.
int AfxRunApplication(CWinApp& app);

// Opens the window system on the display `displayName` names (empty: the
// environment's), or says why it cannot in `error`.
using AfxWindowSystemOpener = std::function<std::unique_ptr<user::WindowSystem>(
    const std::string& displayName, std::string& error)>;

// The whole process: command line, the framework state, the window system
// (through `open`), the run of the registered application object, the leak
// report. Returns the process exit status: the exit step's code, 0 for
// --help and --version, 1 without a display or an application object or
// when the application cannot start, 2 for a bad argument.
int AfxWinMain(int argc, char** argv, const AfxWindowSystemOpener& open);
