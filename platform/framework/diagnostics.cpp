// Trace switches from AFX.INI, trace output and assertion reports.
#include "platform/framework/diagnostics.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/io/regular_file.h"

namespace {

// Decides whether and where trace and assertion lines are written. Settings are read from an INI
// file, adjusted by an environment variable and returned to the caller; they take effect only once
// handed to AfxSetTraceSettings, which fills this global copy and the category mask derived from
// it. Output calls choose their stream from this copy each time, and a null stream drops the line.
AfxTraceSettings g_settings;

// A file this large is not an AFX.INI.
constexpr std::size_t maxIniSize = 64 * 1024;

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    // The carriage return is trimmed only at the end, where a file with CRLF line ends leaves one
    // after the split at '\n'.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values other than EOF, so bytes above 127 must go
        // through unsigned char.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// A non-negative integer, decimal or 0x-prefixed hexadecimal, that fits 32 bits.
std::optional<unsigned> parseNumber(std::string_view text) {
    unsigned base = 10;
    // A bare "0x" is too short to count as a prefix; it is read as decimal and refused at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned long long value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        // Checking after every digit keeps the 64-bit value from wrapping: it is at most
        // 0xFFFFFFFF before the next step, which multiplies by 16 at most. "4294967295" is
        // accepted and "4294967296" refused.
        if (value > 0xFFFFFFFFull) {
            return std::nullopt;
        }
    }
    return static_cast<unsigned>(value);
}

// The 0 in the attribute says that the arguments come as a va_list, so the compiler checks only
// the format string itself.
__attribute__((format(printf, 1, 0))) void writeLine(const char* format, va_list args) {
    std::FILE* out = AfxDebugOutputStream();
    if (out == nullptr) {
        return;
    }
    std::vfprintf(out, format, args);
    std::fputc('\n', out);
    std::fflush(out);
}

}  // namespace

AfxTraceSettings AfxParseTraceSettings(std::string_view text) {
    // Returned for any malformed input, so that one bad line discards the settings already read
    // from the lines above it and leaves the defaults.
    const AfxTraceSettings off;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    if (text.find('\0') != std::string_view::npos) {
        return off;
    }
    AfxTraceSettings result;
    bool inDiagnostics = false;
    bool seenEnabled = false;
    bool seenFlags = false;
    bool seenOutput = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        // The last line may lack a newline: find then gives npos, substr takes the rest, and
        // removing the whole size ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // The size test refuses "[]", and also a lone "[", before the brackets are cut off
            // below.
            if (line.back() != ']' || line.size() < 3) {
                return off;
            }
            inDiagnostics =
                equalsIgnoringCase(trim(line.substr(1, line.size() - 2)), "Diagnostics");
            continue;
        }
        const std::size_t equals = line.find('=');
        // This comes before the section test, so a line without '=' or without a key spoils the
        // file even in a section that is otherwise ignored.
        if (equals == std::string_view::npos || trim(line.substr(0, equals)).empty()) {
            return off;
        }
        if (!inDiagnostics) {
            continue;
        }
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        // As with profile look-ups, the first occurrence of a key counts.
        if (equalsIgnoringCase(key, "TraceEnabled")) {
            const std::optional<unsigned> number = parseNumber(value);
            // A repeated key is still checked here: "TraceEnabled=1" followed by "TraceEnabled=x"
            // yields the defaults, although a valid second value would merely be ignored.
            if (!number) {
                return off;
            }
            if (!seenEnabled) {
                result.enabled = *number != 0;
                seenEnabled = true;
            }
        } else if (equalsIgnoringCase(key, "DebugOutput")) {
            const std::optional<unsigned> number = parseNumber(value);
            if (!number) {
                return off;
            }
            if (!seenOutput) {
                result.output =
                    *number != 0 ? AfxDebugOutput::StandardError : AfxDebugOutput::Nowhere;
                seenOutput = true;
            }
        } else if (equalsIgnoringCase(key, "TraceFlags")) {
            const std::optional<unsigned> number = parseNumber(value);
            if (!number) {
                return off;
            }
            if (!seenFlags) {
                result.flags = *number;
                seenFlags = true;
            }
        }
    }
    return result;
}

std::string AfxTraceSettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config != '\0') {
        return std::string(config) + "/AFX.INI";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return std::string(home) + "/.config/AFX.INI";
    }
    return {};
}

namespace {

AfxTraceSettings loadIniFile() {
    const std::string path = AfxTraceSettingsPath();
    // The path is empty when neither XDG_CONFIG_HOME nor HOME has a value; the defaults then
    // apply, as they do for a file that cannot be read.
    if (path.empty()) {
        return {};
    }
    // A FIFO or a device named AFX.INI is refused before any read, so it
    // cannot hold up the start.
    const std::optional<io::FileContents> file = io::readRegularFile(path, maxIniSize);
    if (!file) {
        return {};
    }
    return AfxParseTraceSettings(file->bytes);
}

}  // namespace

AfxTraceSettings AfxLoadTraceSettings() {
    AfxTraceSettings settings = loadIniFile();
    const char* output = std::getenv("AFX_DEBUG_OUTPUT");
    // Only exactly "1" or "0" overrides the file's choice of output; any other value, the empty
    // one included, leaves it alone. The enabled switch and the flags are not affected.
    if (output != nullptr && std::string_view(output) == "1") {
        settings.output = AfxDebugOutput::StandardError;
    } else if (output != nullptr && std::string_view(output) == "0") {
        settings.output = AfxDebugOutput::Nowhere;
    }
    return settings;
}

bool AfxDebuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        constexpr std::string_view key = "TracerPid:";
        if (line.compare(0, key.size(), key) == 0) {
            const std::optional<unsigned> pid =
                parseNumber(trim(std::string_view(line).substr(key.size())));
            // The kernel reports 0 here when no process is tracing this one. A value that does not
            // parse also counts as no debugger.
            return pid && *pid != 0;
        }
    }
    return false;
}

std::FILE* AfxDebugOutputStream() {
    switch (g_settings.output) {
        case AfxDebugOutput::StandardError:
            return stderr;
        case AfxDebugOutput::Nowhere:
            return nullptr;
        case AfxDebugOutput::Debugger:
            break;
    }
    // Looked up on every call rather than once, so a debugger attached or detached while the
    // program runs changes where the next line goes.
    return AfxDebuggerAttached() ? stderr : nullptr;
}

void AfxSetTraceSettings(const AfxTraceSettings& settings) {
    g_settings = settings;
    // Must be updated together with the settings. Folding the enabled switch into the mask gives 0
    // when tracing is off, so a test of the mask alone covers both.
    afx_detail::tracedCategories = settings.enabled ? settings.flags : 0;
}

AfxTraceSettings AfxGetTraceSettings() {
    return g_settings;
}

void AfxTrace(const char* format, ...) {
    // Lines without a category depend on the enabled switch alone, whatever the flags are.
    if (!g_settings.enabled) {
        return;
    }
    va_list args;
    va_start(args, format);
    writeLine(format, args);
    va_end(args);
}

void AfxTraceIf(unsigned category, const char* format, ...) {
    if (!AfxTraceCategoryEnabled(category)) {
        return;
    }
    va_list args;
    va_start(args, format);
    writeLine(format, args);
    va_end(args);
}

void AfxAssertFailedLine(const char* file, int line, const char* expression) {
    // The enabled switch is not consulted, so a failed assertion is reported even with tracing
    // off, provided there is an output stream.
    std::FILE* out = AfxDebugOutputStream();
    if (out == nullptr) {
        return;
    }
    std::fprintf(out, "tamsery: assertion failed: %s (%s:%d)\n", expression, file, line);
    std::fflush(out);
}
