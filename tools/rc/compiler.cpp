// Ties the preprocessor, parser and writer together and drives the tool.
#include "tools/rc/compiler.h"

#include <unistd.h>
#include <fstream>
#include <sstream>
#include <system_error>

#include "tools/rc/diagnostic.h"
#include "tools/rc/parser.h"
#include "tools/rc/preprocessor.h"
#include "tools/rc/res_writer.h"

namespace rc {

namespace {

constexpr std::string_view usage =
    "usage: tamsery-rc [-I DIR]... SCRIPT -o OUTPUT.res\n"
    "Compiles a resource script into a 32-bit .res file.\n"
    "  -I DIR     search DIR for #include files (after the including file's folder)\n"
    "  -o FILE    write the .res file to FILE\n"
    "  --help     show this help\n";

// Writes through a temporary file in the same folder, renamed into place, so
// that a failed write never leaves a partial output.
bool writeAtomically(const std::filesystem::path& path, std::span<const std::byte> bytes,
                     std::string& error) {
    std::filesystem::path temporary = path;
    temporary += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            out.close();
        }
        if (!out) {
            error = "cannot write '" + temporary.string() + "'";
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code renameError;
    std::filesystem::rename(temporary, path, renameError);
    if (renameError) {
        error = "cannot write '" + path.string() + "': " + renameError.message();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
}

}  // namespace

std::string Diagnostic::format() const {
    std::string text = file;
    if (line > 0) {
        text += ":" + std::to_string(line) + ":" + std::to_string(column);
    }
    return text + ": error: " + message;
}

CompileResult compileSource(std::string_view source, const std::string& fileName,
                            const CompileOptions& options) {
    CompileResult result;
    try {
        Preprocessor preprocessor(options.includeDirs);
        const std::vector<Token> tokens = preprocessor.run(fileName, source);
        result.res = writeResFile(parseScript(tokens));
    } catch (const CompileError& error) {
        const SourceLocation& where = error.location();
        result.error =
            Diagnostic{where.file ? *where.file : fileName, where.line, where.column, error.what()};
    }
    return result;
}

CompileResult compileFile(const std::filesystem::path& script, const CompileOptions& options) {
    std::error_code error;
    std::ifstream in(script, std::ios::binary);
    if (!in || !std::filesystem::is_regular_file(script, error)) {
        CompileResult result;
        result.error = Diagnostic{script.string(), 0, 0, "cannot open the script"};
        return result;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    return compileSource(contents.str(), script.string(), options);
}

int runCompiler(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    CompileOptions options;
    std::optional<std::filesystem::path> script;
    std::optional<std::filesystem::path> output;
    const auto usageError = [&err](const std::string& message) {
        err << "tamsery-rc: error: " << message << "\n" << usage;
        return 2;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            out << usage;
            return 0;
        }
        if (arg == "-I" || arg == "-o") {
            if (i + 1 == args.size()) {
                return usageError("option " + arg + " needs an argument");
            }
            const std::string& value = args[++i];
            if (arg == "-I") {
                options.includeDirs.emplace_back(value);
            } else if (output) {
                return usageError("more than one output file");
            } else {
                output = value;
            }
        } else if (arg.starts_with("-I") && arg.size() > 2) {
            options.includeDirs.emplace_back(arg.substr(2));
        } else if (arg.starts_with("-") && arg != "-") {
            return usageError("unknown option '" + arg + "'");
        } else if (script) {
            return usageError("more than one script");
        } else {
            script = arg;
        }
    }
    if (!script) {
        return usageError("no script given");
    }
    if (!output) {
        return usageError("no output file given (-o OUTPUT.res)");
    }
    const CompileResult result = compileFile(*script, options);
    std::string writeError;
    if (result.error || !writeAtomically(*output, result.res, writeError)) {
        if (result.error) {
            err << result.error->format() << "\n";
        } else {
            err << "tamsery-rc: error: " << writeError << "\n";
        }
        std::error_code ignored;
        std::filesystem::remove(*output, ignored);
        return 1;
    }
    return 0;
}

}  // namespace rc
