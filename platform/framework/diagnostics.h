// The framework's debug diagnostics: TRACE, ASSERT and the trace switches read
// from AFX.INI, section [Diagnostics], keys TraceEnabled and TraceFlags.
#pragma once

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

struct AfxTraceSettings {
    bool enabled = false;
    unsigned flags = 0;
    friend bool operator==(const AfxTraceSettings&, const AfxTraceSettings&) = default;
};

// Reads the trace switches from the text of an AFX.INI. Pure; anything
// malformed gives the default (tracing off).
AfxTraceSettings AfxParseTraceSettings(std::string_view iniText);
// $XDG_CONFIG_HOME/AFX.INI, else $HOME/.config/AFX.INI; empty when neither is set.
std::string AfxTraceSettingsPath();
// Reads the file at AfxTraceSettingsPath(); a missing, unreadable or
// malformed file gives tracing off.
AfxTraceSettings AfxLoadTraceSettings();

void AfxSetTraceSettings(const AfxTraceSettings& settings);
AfxTraceSettings AfxGetTraceSettings();
// Whether trace lines of `category` are written now.
bool AfxTraceCategoryEnabled(unsigned category);

// Writes one trace line (printf format, newline added) to standard error when
// tracing is on; AfxTraceIf only when `category` is selected as well.
void AfxTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void AfxTraceIf(unsigned category, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reports a failed assertion on standard error (and the trace) and goes on.
void AfxAssertFailedLine(const char* file, int line, const char* expression);

#define TRACE(...) AfxTrace(__VA_ARGS__)
#define ASSERT(f) ((f) ? static_cast<void>(0) : AfxAssertFailedLine(__FILE__, __LINE__, #f))
#define VERIFY(f) ASSERT(f)
