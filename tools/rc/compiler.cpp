// Ties the preprocessor, parser and writer together and drives the tool.
#include "tools/rc/compiler.h"

#include "platform/io/regular_file.h"
#include "tools/rc/diagnostic.h"
#include "tools/rc/output_file.h"
#include "tools/rc/parser.h"
#include "tools/rc/preprocessor.h"
#include "tools/rc/res_writer.h"

namespace rc {

namespace {

// Turns a script into .res bytes by running preprocessor, parser and writer in that order, and
// wraps this in a command line. runCompiler reads the options and calls compileFile, which loads
// the script and hands its bytes and file identity to compile; compileSource enters the same path
// with text and no identity. A CompileError thrown along the way becomes the one Diagnostic in the
// result, and the output file is written only when there is none.
constexpr std::string_view usage =
    "usage: tamsery-rc [-I DIR]... SCRIPT -o OUTPUT.res\n"
    "Compiles a resource script into a 32-bit .res file.\n"
    "  -I DIR     search DIR for #include files (after the including file's folder)\n"
    "  -o FILE    write the .res file to FILE\n"
    "  --help     show this help\n";

}  // namespace

std::string Diagnostic::format() const {
    std::string text = file;
    if (line > 0) {
        text += ":" + std::to_string(line) + ":" + std::to_string(column);
    }
    return text + ": error: " + message;
}

namespace {

CompileResult compile(std::string_view source, const std::string& fileName,
                      const CompileOptions& options, std::optional<io::FileIdentity> identity) {
    CompileResult result;
    // Lives outside the try block so that the files read up to an error can still be collected
    // afterwards.
    Preprocessor preprocessor(options.includeDirs, options.limits);
    try {
        const std::vector<Token> tokens = preprocessor.run(fileName, source, identity);
        // Assigned only after all stages finish, so res stays empty when one throws.
        result.res = writeResFile(parseScript(tokens));
    } catch (const CompileError& error) {
        const SourceLocation& where = error.location();
        // An error without a file of its own is reported against the script.
        result.error =
            Diagnostic{where.file ? *where.file : fileName, where.line, where.column, error.what()};
    }
    result.inputs = preprocessor.inputFiles();
    return result;
}

}  // namespace

CompileResult compileSource(std::string_view source, const std::string& fileName,
                            const CompileOptions& options) {
    return compile(source, fileName, options, std::nullopt);
}

CompileResult compileFile(const std::filesystem::path& script, const CompileOptions& options) {
    io::ReadError error;
    const std::optional<io::FileContents> contents =
        io::readRegularFile(script.string(), options.limits.inputBytes, &error);
    if (!contents) {
        CompileResult result;
        result.error = Diagnostic{script.string(), 0, 0, "cannot read the script: " + error.reason};
        return result;
    }
    return compile(contents->bytes, script.string(), options, contents->identity);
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
            // The next argument is taken as the value whatever it looks like, even if it starts
            // with '-'.
            const std::string& value = args[++i];
            if (arg == "-I") {
                options.includeDirs.emplace_back(value);
            } else if (output) {
                return usageError("more than one output file");
            } else {
                output = value;
            }
        } else if (arg.starts_with("-I") && arg.size() > 2) {
            // The joined form: '-Iinc' adds 'inc'. There is none for -o, so '-oa.res' is an
            // unknown option.
            options.includeDirs.emplace_back(arg.substr(2));
        } else if (arg.starts_with("-") && arg != "-") {
            return usageError("unknown option '" + arg + "'");
        } else if (script) {
            return usageError("more than one script");
        } else {
            // A lone '-' also lands here and is taken as a script name.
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
    if (result.error) {
        err << result.error->format() << "\n";
        return 1;
    }
    // An empty string means success. The inputs go along so that the output cannot replace a file
    // that was read.
    if (const std::string error = writeOutputFile(output->string(), result.res, result.inputs);
        !error.empty()) {
        err << "tamsery-rc: error: " << error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace rc
