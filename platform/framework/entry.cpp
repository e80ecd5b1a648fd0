// The framework's entry sequence, shared by the executable's main and tests.
#include "platform/framework/entry.h"

#include <cstdio>
#include <string_view>

#include "platform/framework/diagnostics.h"
#include "platform/framework/memory.h"
#include "platform/framework/wnd.h"
#include "platform/user/messages.h"
#include "platform/user/window.h"

namespace {

constexpr const char* usageText =
    "Usage: tamsery [--show=normal|minimized|maximized]\n"
    "  --show=COMMAND  how the launcher asks the main window to be shown first\n"
    "                  (normal, minimized or maximized; default: the default show)\n"
    "  --help          show this help and exit\n";

}  // namespace

AfxCommandLine AfxParseCommandLine(int argc, const char* const* argv) {
    AfxCommandLine result;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
        if (argument == "--help") {
            result.action = AfxCommandLine::Action::Help;
            result.message = usageText;
            return result;
        }
        if (argument == "--show=normal") {
            result.nCmdShow = SW_SHOWNORMAL;
        } else if (argument == "--show=minimized") {
            result.nCmdShow = SW_SHOWMINIMIZED;
        } else if (argument == "--show=maximized") {
            result.nCmdShow = SW_SHOWMAXIMIZED;
        } else {
            result.action = AfxCommandLine::Action::Fail;
            result.message = "tamsery: unknown argument '" + std::string(argument) +
                             "'\nTry 'tamsery --help' for more information.\n";
            return result;
        }
    }
    return result;
}

void AfxInitApplication(CWinApp& app, const char* argv0, int nCmdShow) {
    AfxResetHandleMap();
    app.m_pMainWnd = nullptr;
    app.m_msgCur = MSG{};
    app.m_nCmdShow = nCmdShow;
    app.setExecutablePath(argv0);
    AfxSetTraceSettings(AfxLoadTraceSettings());
}

int AfxRunApplication(CWinApp& app) {
    if (!app.InitInstance()) {
        if (app.m_pMainWnd != nullptr) {
            app.m_pMainWnd->DestroyWindow();
        }
        return app.ExitInstance();
    }
    return app.Run();
}

int AfxWinMain(int argc, char** argv, const AfxWindowSystemOpener& open) {
    const AfxCommandLine commandLine = AfxParseCommandLine(argc, argv);
    switch (commandLine.action) {
        case AfxCommandLine::Action::Help:
            std::fputs(commandLine.message.c_str(), stdout);
            std::fflush(stdout);
            return 0;
        case AfxCommandLine::Action::Fail:
            std::fputs(commandLine.message.c_str(), stderr);
            return 2;
        case AfxCommandLine::Action::Run:
            break;
    }
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        std::fputs("tamsery: no application object\n", stderr);
        return 1;
    }
    int exitCode = 0;
    {
        std::string error;
        std::unique_ptr<user::WindowSystem> windowSystem = open(error);
        if (windowSystem == nullptr) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        AfxInitApplication(*app, argc > 0 ? argv[0] : nullptr, commandLine.nCmdShow);
        exitCode = AfxRunApplication(*app);
        // The window system goes first: closing its remaining windows
        // detaches their objects before the report.
    }
    AfxDumpMemoryLeaks();
    return exitCode;
}
