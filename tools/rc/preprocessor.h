// The C-style preprocessor of resource scripts: includes, object-like macros
// and conditional groups, producing the token stream that the parser reads.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/rc/lexer.h"

namespace rc {

class Preprocessor {
  public:
    explicit Preprocessor(std::vector<std::filesystem::path> includeDirs);

    // Preprocesses `text`, the contents of the script `fileName`, and returns
    // its macro-expanded tokens followed by one End token. Throws CompileError.
    std::vector<Token> run(const std::string& fileName, std::string_view text);

  private:
    struct Macro {
        std::vector<Token> body;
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
    // Appends `token` to `out`, replacing macro names by their bodies.
    void expand(const Token& token, std::vector<Token>& out, std::vector<std::string>& active,
                const SourceLocation& useSite);

    std::vector<std::filesystem::path> m_includeDirs;
    std::unordered_map<std::string, Macro> m_macros;
    std::vector<Token> m_output;
    SourceLocation m_endOfScript;
    std::size_t m_expansions = 0;
    Content m_content = Content::Everything;
};

}  // namespace rc
