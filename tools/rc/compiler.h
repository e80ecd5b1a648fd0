// The resource compiler's entry points: script text or file in, .res bytes or
// one diagnostic out, and the command-line driver of build/tamsery-rc.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/rc/preprocessor.h"

namespace rc {

struct CompileOptions {
    std::vector<std::filesystem::path> includeDirs;  // searched by #include, in order
    PreprocessorLimits limits = {};                  // the tool's own unless changed
};

// The first error of a compilation. Line and column are 0 when the error has
// no position (the script itself cannot be read).
struct Diagnostic {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;

    // "file:line:column: error: message"
    std::string format() const;
};

struct CompileResult {
    std::vector<std::byte> res;  // the .res file; empty on error
    std::optional<Diagnostic> error;
    // The files read (compileFile: the script first), which the output may
    // not replace.
    std::vector<InputFile> inputs;
};

// Compiles `source` as if read from the file `fileName` (which places its
// relative #include lookups).
CompileResult compileSource(std::string_view source, const std::string& fileName,
                            const CompileOptions& options);
CompileResult compileFile(const std::filesystem::path& script, const CompileOptions& options);

// Runs the tool on its arguments (without the program name). Returns the exit
// status: 0 on success, 1 on a compilation or output error, 2 on a usage error.
// Writes the output file only when the compilation succeeds; when it fails,
// an existing output is left exactly as it was.
int runCompiler(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace rc
