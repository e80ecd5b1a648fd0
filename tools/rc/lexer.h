// Splits resource-script and header text into tokens for the preprocessor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/rc/diagnostic.h"

namespace rc {

enum class TokenKind { Identifier, Number, String, Punctuator, End };

struct Token {
    TokenKind kind = TokenKind::End;
    // Identifier name, punctuator spelling, or a string's decoded UTF-8 text.
    std::string text;
    std::int64_t value = 0;  // of a Number
    // First token on its line (directives start only there), and whether white
    // space came before it (tells `#define F(x)` from `#define F (x)`).
    bool startsLine = false;
    bool spaceBefore = false;
    SourceLocation location;

    bool is(TokenKind k, std::string_view t) const { return kind == k && text == t; }
    bool isPunctuator(std::string_view t) const { return is(TokenKind::Punctuator, t); }
    bool isIdentifier(std::string_view t) const { return is(TokenKind::Identifier, t); }
};

// In skipped conditional groups text need not be valid: the lexer then only
// looks for the next directive and reports nothing but unterminated comments.
enum class LexMode { Active, Skipping };

// The lexer of one file. Lines end at LF, CR LF or a lone CR. Backslash-newline
// joins lines; comments of both kinds count as white space. Strings follow the
// resource-script rules: escapes as in C, and "" inside a string stands for one
// quote. In a narrow string "\x" takes at most two hexadecimal digits and an
// escape gives one byte of the script's code page (UTF-8, as the script is
// read); in an L"" string "\x" takes up to four, one UTF-16 code unit, and
// surrogates must come in pairs.
class Lexer {
  public:
    Lexer(std::shared_ptr<const std::string> fileName, std::string_view text);

    Token next(LexMode mode);
    // True when no further token stands on the current line.
    bool atLineEnd();
    // Reads the `"file"` or `<file>` operand of #include; std::nullopt if the
    // line holds neither.
    std::optional<std::string> headerName();
    // Where the next token would start (or the end of the file).
    SourceLocation location() const;

  private:
    char peek(std::size_t ahead = 0) const;
    void advance(std::size_t count = 1);
    // Skips blanks, comments and line splices; with Stop it leaves a newline
    // unread.
    enum class Newlines { Skip, Stop };
    void skipSpace(Newlines newlines);
    Token lexNumber(Token token, LexMode mode);
    enum class Width { Narrow, Wide };
    Token lexString(Token token, LexMode mode, Width width);
    // Returns whether the escape gave raw bytes (a narrow numeric escape).
    bool appendEscape(std::string& out, const SourceLocation& start, Width width);
    void appendWideUnit(std::string& out, char32_t unit, const SourceLocation& where);
    [[noreturn]] void fail(const SourceLocation& where, const std::string& message) const;

    std::shared_ptr<const std::string> m_fileName;
    std::string m_normalized;  // the text with every line end made LF, when it had CRs
    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_line = 1;
    int m_column = 1;
    bool m_newlineSeen = true;
    bool m_spaceSkipped = false;
};

}  // namespace rc
