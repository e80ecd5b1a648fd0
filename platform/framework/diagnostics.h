// The framework's debug diagnostics: TRACE, ASSERT and the trace switches read
// from AFX.INI, section [Diagnostics], keys TraceEnabled, TraceFlags and
// DebugOutput. The debug output (trace lines, assertion reports, the leak
// report at exit) goes "to the debugger": to standard error while a debugger
// is attached or when the user asks for it, and nowhere otherwise, so that a
// user's terminal stays quiet.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Trace categories, the bits of TraceFlags.
enum AfxTraceCategory : unsigned {
    traceMultiApp = 0x01,    // several application instances
    traceAppMsg = 0x02,      // messages taken by the main message pump
    traceWinMsg = 0x04,      // messages reaching framework windows
    traceCmdRouting = 0x08,  // WM_COMMAND routing through the message maps
    traceOle = 0x10,
    traceDatabase = 0x20,
    traceInternet = 0x40,
};

// Where the debug output goes.
enum class AfxDebugOutput {
    Debugger,       // standard error while a debugger is attached, else nowhere
    StandardError,  // asked for: DebugOutput=1 or AFX_DEBUG_OUTPUT=1
    Nowhere,        // asked for: DebugOutput=0 or AFX_DEBUG_OUTPUT=0
};

struct AfxTraceSettings {
    bool enabled = false;
    unsigned flags = 0;
    AfxDebugOutput output = AfxDebugOutput::Debugger;
    friend bool operator==(const AfxTraceSettings&, const AfxTraceSettings&) = default;
};

// Reads the trace switches from the text of an AFX.INI. Pure; anything
// malformed gives the default (tracing off, output to the debugger).
AfxTraceSettings AfxParseTraceSettings(std::string_view iniText);
// $XDG_CONFIG_HOME/AFX.INI, else $HOME/.config/AFX.INI; empty when neither is set.
std::string AfxTraceSettingsPath();
// Reads the file at AfxTraceSettingsPath(); a missing, unreadable or
// malformed file gives the default. AFX_DEBUG_OUTPUT=1 or =0 in the
// environment then decides the output over the file; other values are
// ignored.
AfxTraceSettings AfxLoadTraceSettings();

// Whether a debugger (any tracer: gdb, strace) is attached to this process
// now: a non-zero TracerPid in /proc/self/status.
bool AfxDebuggerAttached();
// Where debug output is written now: standard error, or null for nowhere.
std::FILE* AfxDebugOutputStream();

void AfxSetTraceSettings(const AfxTraceSettings& settings);
AfxTraceSettings AfxGetTraceSettings();
namespace afx_detail {
// The categories traced now: the flags while tracing is on, else none. Read
// inline, since the window procedure asks for every message.
inline unsigned tracedCategories = 0;
}  // namespace afx_detail
// Whether trace lines of `category` are written now.
inline bool AfxTraceCategoryEnabled(unsigned category) {
    return (afx_detail::tracedCategories & category) != 0;
}

// Writes one trace line (printf format, newline added) to the debug output
// when tracing is on; AfxTraceIf only when `category` is selected as well.
void AfxTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void AfxTraceIf(unsigned category, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reports a failed assertion on the debug output and goes on.
void AfxAssertFailedLine(const char* file, int line, const char* expression);

#define TRACE(...) AfxTrace(__VA_ARGS__)
#define ASSERT(f) ((f) ? static_cast<void>(0) : AfxAssertFailedLine(__FILE__, __LINE__, #f))
#define VERIFY(f) ASSERT(f)
