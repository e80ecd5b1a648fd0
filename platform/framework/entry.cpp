// The framework's entry sequence, shared by the executable's main and tests.
#include "platform/framework/entry.h"

#include <cstdio>

#include "platform/framework/diagnostics.h"
#include "platform/framework/memory.h"
#include "platform/framework/wnd.h"
#include "platform/user/messages.h"
#include "platform/user/window.h"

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
        case AfxCommandLine::Action::Version:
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
        std::unique_ptr<user::WindowSystem> windowSystem = open(commandLine.displayName, error);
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
