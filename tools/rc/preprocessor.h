// The C-style preprocessor of resource scripts: includes, object-like macros
// and conditional groups, producing the token stream that the parser reads.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/io/regular_file.h"
#include "tools/rc/lexer.h"

namespace rc {

// A file a compilation read, as it was found.
struct InputFile {
    std::string path;
    io::FileIdentity identity;
};

// Bounds on the work of one compilation, whatever the script does: each one
// counts what its diagnostic names, and each is well above what real scripts
// need (a 3.3 MB script of 3,000 dialogs of 40 buttons reads a tenth of the
// bytes and gives a fifth of the tokens). Together they keep a run of the
// tool within a few seconds and about 1.3 GB.
struct PreprocessorLimits {
    // The script and every file it includes, as often as it is included.
    std::size_t inputBytes = 32u << 20;
    // #include lines followed, over the whole run (a depth limit alone lets
    // a few headers that include the next one twice multiply without end).
    std::size_t inclusions = 20'000;
    // Tokens after preprocessing: what the parser is given.
    std::size_t outputTokens = 8'000'000;
    // Macro uses plus the tokens their bodies give, summed over the whole
    // run, in statements and #if lines alike.
    std::size_t expansionWork = 4'000'000;
    // Bytes of text in the tokens that macros give, summed over the whole
    // run: a body of one long string, used many times, is copied each time.
    std::size_t expansionBytes = 32u << 20;
};

class Preprocessor {
  public:
    explicit Preprocessor(std::vector<std::filesystem::path> includeDirs,
                          PreprocessorLimits limits = {});

    // Preprocesses `text`, the contents of the script `fileName`, and returns
    // its macro-expanded tokens followed by one End token. Throws CompileError.
    // `identity` is the script's own when it was read from a file.
    std::vector<Token> run(const std::string& fileName, std::string_view text,
                           std::optional<io::FileIdentity> identity = std::nullopt);

    // Every file the last run read (the script first when it had an
    // identity), once each.
    const std::vector<InputFile>& inputFiles() const { return m_inputFiles; }

  private:
    struct Macro {
        std::vector<Token> body;
        // While its body is being expanded its name stands for itself, as
        // in C, so a macro naming itself does not recurse.
        bool expanding = false;
    };
    // One open #if / #ifdef / #ifndef group of the file being read.
    struct Conditional {
        SourceLocation where;
        std::string directive;
        bool enclosingActive = true;  // whether the group's surroundings are read
        bool branchTaken = false;     // some branch so far was taken
        bool active = true;           // the current branch is read
        bool elseSeen = false;
    };
    // Headers (.h, .c) contribute their directives only, so that C
    // declarations in a shared header do not reach the resource parser.
    enum class Content { Everything, DirectivesOnly };

    void processFile(const std::filesystem::path& path, std::string_view text, int depth);
    void directive(Lexer& lexer, const Token& hash, std::vector<Conditional>& conditionals,
                   const std::filesystem::path& path, int depth);
    std::vector<Token> restOfLine(Lexer& lexer);
    void includeFile(Lexer& lexer, const Token& keyword, const std::filesystem::path& path,
                     int depth);
    bool evaluateCondition(const Token& keyword, std::vector<Token> tokens);
    // Appends `token` to `out`, replacing macro names by their bodies;
    // `depth` is how many expansions are under way around it.
    void expand(const Token& token, std::vector<Token>& out, std::size_t depth,
                const SourceLocation& useSite);
    void countInput(std::size_t bytes, const SourceLocation& where);
    [[noreturn]] void inputTooLarge(const SourceLocation& where) const;
    void noteInputFile(const std::string& path, const io::FileIdentity& identity);

    std::vector<std::filesystem::path> m_includeDirs;
    PreprocessorLimits m_limits;
    std::unordered_map<std::string, Macro> m_macros;
    std::vector<Token> m_output;
    std::vector<Token> m_conditionTokens;  // the #if line being evaluated
    SourceLocation m_endOfScript;
    std::size_t m_inputBytes = 0;
    std::size_t m_inclusions = 0;
    std::size_t m_expansionWork = 0;
    std::size_t m_expansionBytes = 0;
    std::vector<InputFile> m_inputFiles;
    Content m_content = Content::Everything;
};

}  // namespace rc
