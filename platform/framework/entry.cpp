// The framework's entry sequence, shared by the executable's main and tests.
#include "platform/framework/entry.h"

#include <cstdio>

#include "platform/framework/diagnostics.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/framework_state.h"
#include "platform/framework/memory.h"
#include "platform/framework/wnd.h"
#include "platform/user/messages.h"
#include "platform/user/window.h"

void AfxInitApplication(CWinApp& app, const char* argv0, int nCmdShow) {
    app.m_pMainWnd = nullptr;
    app.m_msgCur = MSG{};
    app.m_nCmdShow = nCmdShow;
    app.setExecutablePath(argv0);
    AfxSetTraceSettings(AfxLoadTraceSettings());
}

int AfxRunApplication(CWinApp& app) {
    BOOL initialised = FALSE;
    try {
        initialised = app.InitInstance();
    } catch (CException* exception) {
        std::fprintf(stderr, "tamsery: cannot start: %s\n", exception->errorMessage().c_str());
        exception->Delete();
        if (app.m_pMainWnd != nullptr) {
            app.m_pMainWnd->DestroyWindow();
        }
        return 1;
    }
    if (!initialised) {
        if (app.m_pMainWnd != nullptr) {
            app.m_pMainWnd->DestroyWindow();
        }
        return app.ExitInstance();
    }
    // Run would wait for a window that is not there.
    if (app.m_pMainWnd == nullptr || !::IsWindow(app.m_pMainWnd->m_hWnd)) {
        std::fputs("tamsery: cannot start: the main window could not be created\n", stderr);
        return 1;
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
        // Made before the window system and gone after it: closing the last
        // windows detaches their objects from it.
        AfxFrameworkState framework;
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
