// The tokenizer of resource scripts and the headers they include.
#include "tools/rc/lexer.h"

#include <cctype>
#include <utility>

#include "platform/base/utf16.h"

namespace rc {

namespace {

// Cuts script text into tokens on demand: next() skips space and comments, notes whether the token
// starts a line or follows space, and picks a rule by its first characters, leaving numbers and
// strings to lexNumber and lexString. advance() moves the shared position and counts lines and
// columns with it. atLineEnd() and headerName() read from that position between calls of next()
// and stop at a newline, so that next() still sees it. In Skipping mode malformed numbers, strings
// and stray characters pass without an error, while an unterminated comment fails in either mode.
bool isIdentifierStart(char c) {
    // The cast matters: isalpha is undefined for negative char values, which UTF-8 bytes can be.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool isIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // Larger than any base used here, so one comparison with the base rejects it.
    return 99;
}

bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::string hex4(char32_t unit) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "\\x";
    for (int shift = 12; shift >= 0; shift -= 4) {
        text += digits[(unit >> shift) & 0xF];
    }
    return text;
}

// LF for CR LF and for a lone CR, so that the rest of the lexer knows one line
// end only.
std::string withUnixLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            // Only a CR with no LF after it is replaced; in CR LF the CR is dropped and the LF is
            // copied on the next round.
            out += '\n';
        }
    }
    return out;
}

// next() tries these before the single characters, or '<<' would come out as two '<' tokens.
constexpr std::string_view twoCharPunctuators[] = {"||", "&&", "==", "!=", "<=", ">=", "<<", ">>"};
constexpr std::string_view oneCharPunctuators = ",|&+-~!()<>{}=*/%^#?:;.[]";

}  // namespace

Lexer::Lexer(std::shared_ptr<const std::string> fileName, std::string_view text)
    : m_fileName(std::move(fileName)), m_text(text) {
    if (m_text.find('\r') != std::string_view::npos) {
        m_normalized = withUnixLineEnds(m_text);
        m_text = m_normalized;
    }
    if (m_text.starts_with("\xEF\xBB\xBF")) {
        // Steps over the UTF-8 byte order mark without advance(), so the first character after it
        // still has column 1.
        m_pos = 3;
    }
}

char Lexer::peek(std::size_t ahead) const {
    // The result is NUL past the end, so callers that must tell a NUL byte in the text from the
    // end compare m_pos as well.
    return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0';
}

void Lexer::advance(std::size_t count) {
    for (std::size_t i = 0; i < count && m_pos < m_text.size(); ++i) {
        if (m_text[m_pos++] == '\n') {
            ++m_line;
            m_column = 1;
        } else {
            ++m_column;
        }
    }
}

SourceLocation Lexer::location() const {
    return SourceLocation{m_fileName, m_line, m_column};
}

void Lexer::fail(const SourceLocation& where, const std::string& message) const {
    throw CompileError(where, message);
}

void Lexer::skipSpace(Newlines newlines) {
    while (m_pos < m_text.size()) {
        const char c = peek();
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            advance();
        } else if (c == '\n') {
            if (newlines == Newlines::Stop) {
                break;
            }
            // Only a newline found here marks the next token as first on its line. Newlines inside
            // a block comment or after a backslash do not, so a token after them still belongs to
            // the line before.
            m_newlineSeen = true;
            advance();
        } else if (c == '\\' && (peek(1) == '\n' || (peek(1) == '\r' && peek(2) == '\n'))) {
            advance(peek(1) == '\n' ? 2 : 3);
        } else if (c == '/' && peek(1) == '/') {
            while (m_pos < m_text.size() && peek() != '\n') {
                advance();
            }
        } else if (c == '/' && peek(1) == '*') {
            const SourceLocation start = location();
            advance(2);
            while (m_pos < m_text.size() && !(peek() == '*' && peek(1) == '/')) {
                advance();
            }
            if (m_pos >= m_text.size()) {
                fail(start, "unterminated comment");
            }
            advance(2);
        } else {
            break;
        }
        m_spaceSkipped = true;
    }
}

bool Lexer::atLineEnd() {
    skipSpace(Newlines::Stop);
    return m_pos >= m_text.size() || peek() == '\n';
}

// Returns nothing, having moved over space and comments only, when no complete name follows on the
// line, so the caller can still read the same text as tokens.
std::optional<std::string> Lexer::headerName() {
    skipSpace(Newlines::Stop);
    const char open = peek();
    if (open != '"' && open != '<') {
        return std::nullopt;
    }
    const char close = open == '"' ? '"' : '>';
    std::size_t end = m_pos + 1;
    while (end < m_text.size() && m_text[end] != close && m_text[end] != '\n') {
        ++end;
    }
    if (end >= m_text.size() || m_text[end] != close) {
        return std::nullopt;
    }
    std::string name(m_text.substr(m_pos + 1, end - m_pos - 1));
    advance(end + 1 - m_pos);
    return name;
}

Token Lexer::next(LexMode mode) {
    for (;;) {
        Token token;
        skipSpace(Newlines::Skip);
        token.spaceBefore = m_spaceSkipped;
        token.startsLine = m_newlineSeen;
        m_spaceSkipped = false;
        token.location = location();
        if (m_pos >= m_text.size()) {
            token.kind = TokenKind::End;
            return token;
        }
        // Cleared only once there is something to read, so End keeps startsLine when a newline
        // came before it, even if it is asked for again.
        m_newlineSeen = false;
        const char c = peek();
        // Must come before the identifier test, which would take the L as a name.
        if (c == 'L' && peek(1) == '"') {
            advance();
            return lexString(std::move(token), mode, Width::Wide);
        }
        if (isIdentifierStart(c)) {
            const std::size_t start = m_pos;
            while (isIdentifierChar(peek())) {
                advance();
            }
            token.kind = TokenKind::Identifier;
            token.text = std::string(m_text.substr(start, m_pos - start));
            return token;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            return lexNumber(std::move(token), mode);
        }
        if (c == '"') {
            return lexString(std::move(token), mode, Width::Narrow);
        }
        token.kind = TokenKind::Punctuator;
        for (std::string_view two : twoCharPunctuators) {
            if (c == two[0] && peek(1) == two[1]) {
                token.text = std::string(two);
                advance(2);
                return token;
            }
        }
        if (c != '\0' && oneCharPunctuators.find(c) != std::string_view::npos) {
            token.text = std::string(1, c);
            advance();
            return token;
        }
        if (mode == LexMode::Skipping) {
            // Text in a skipped group may hold anything (apostrophes in prose);
            // only the next directive matters, so drop the rest of the line.
            while (m_pos < m_text.size() && peek() != '\n') {
                advance();
            }
            // The newline is still unread, so the next round sets startsLine again: after a line
            // with don't in it, a # on the next line counts as first on its line.
            continue;
        }
        if (c == '\'') {
            fail(token.location, "character literals are not supported");
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            fail(token.location, std::string("unexpected character '") + c + "'");
        }
        fail(token.location, "unexpected character (byte " + std::to_string(byte) + ")");
    }
}

Token Lexer::lexNumber(Token token, LexMode mode) {
    const std::size_t start = m_pos;
    // Takes letters as well, so 12ab is one bad number rather than a number followed by a name.
    while (isIdentifierChar(peek())) {
        advance();
    }
    token.kind = TokenKind::Number;
    token.text = std::string(m_text.substr(start, m_pos - start));
    std::string_view digits = token.text;
    while (!digits.empty() && (digits.back() == 'L' || digits.back() == 'l' ||
                               digits.back() == 'U' || digits.back() == 'u')) {
        digits.remove_suffix(1);
    }
    // 0x10 is 16, 017 is 15, and a single 0 stays decimal. A bare 0x has no digits left and is
    // invalid.
    int base = 10;
    if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    } else if (digits.size() > 1 && digits[0] == '0') {
        base = 8;
        digits.remove_prefix(1);
    }
    bool valid = !digits.empty();
    std::int64_t value = 0;
    for (char d : digits) {
        const int v = digitValue(d);
        if (v >= base) {
            valid = false;
            break;
        }
        value = value * base + v;
        // Tested after each digit, so value is at most 0xFFFFFFFF before the next one and the
        // multiplication cannot overflow 64 bits.
        if (value > 0xFFFFFFFFLL) {
            if (mode == LexMode::Active) {
                fail(token.location, "number '" + token.text + "' does not fit in 32 bits");
            }
            valid = false;
            break;
        }
    }
    if (!valid && mode == LexMode::Active) {
        fail(token.location, "bad number '" + token.text + "'");
    }
    token.value = valid ? value : 0;
    return token;
}

// A wide string's UTF-16 code unit, joined with the low surrogate escape that
// must follow a high one.
void Lexer::appendWideUnit(std::string& out, char32_t unit, const SourceLocation& where) {
    std::u16string units(1, static_cast<char16_t>(unit));
    if (isHighSurrogate(unit)) {
        char32_t low = 0;
        int count = 0;
        // Looks ahead without consuming until the low half has proved valid; only a hex escape of
        // up to four digits will do. L"\xD83D\xDE00" yields D83D and DE00, which together are
        // U+1F600.
        if (peek() == '\\' && (peek(1) == 'x' || peek(1) == 'X')) {
            for (count = 0; count < 4 && digitValue(peek(2 + count)) < 16; ++count) {
                low = low * 16 + static_cast<char32_t>(digitValue(peek(2 + count)));
            }
        }
        if (count == 0 || !isLowSurrogate(low)) {
            fail(where,
                 hex4(unit) + " is a high surrogate without a low surrogate escape after it");
        }
        advance(2 + static_cast<std::size_t>(count));
        units += static_cast<char16_t>(low);
    } else if (isLowSurrogate(unit)) {
        fail(where, hex4(unit) + " is a low surrogate without a high surrogate before it");
    }
    // units is now one plain unit or a full pair, so it is valid UTF-16 and has a UTF-8 form.
    out += *base::utf16ToUtf8(units);
}

// Returns true only when a numeric escape put a raw byte into a narrow string; lexString uses this
// to choose its UTF-8 message. Numeric escapes advance over their digits and return early, while
// the one-letter ones leave the switch for the shared advance at the end.
bool Lexer::appendEscape(std::string& out, const SourceLocation& start, Width width) {
    const SourceLocation where = location();
    advance();  // the backslash
    const char c = peek();
    switch (c) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'a':
            out += '\a';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'v':
            out += '\v';
            break;
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case '\'':
            out += '\'';
            break;
        case 'x':
        case 'X': {
            advance();
            // The limit decides where the escape ends: narrow "\x41B" is A followed by B, wide
            // L"\x41B" is the single unit 0x041B.
            const int maxDigits = width == Width::Wide ? 4 : 2;
            char32_t value = 0;
            int count = 0;
            while (count < maxDigits && digitValue(peek()) < 16) {
                value = value * 16 + static_cast<char32_t>(digitValue(peek()));
                advance();
                ++count;
            }
            if (count == 0) {
                fail(where, "\\x escape without hexadecimal digits");
            }
            if (width == Width::Wide) {
                appendWideUnit(out, value, where);
                return false;
            }
            out += static_cast<char>(value);
            return true;
        }
        default:
            if (c >= '0' && c <= '7') {
                char32_t value = 0;
                // At most three octal digits: \101 is 65, the letter A. Three digits can reach
                // 511, hence the one-byte check for narrow strings.
                for (int count = 0; count < 3 && peek() >= '0' && peek() <= '7'; ++count) {
                    value = value * 8 + static_cast<char32_t>(peek() - '0');
                    advance();
                }
                if (width == Width::Wide) {
                    appendWideUnit(out, value, where);
                    return false;
                }
                if (value > 0xFF) {
                    fail(where, "octal escape larger than one byte in a narrow string");
                }
                out += static_cast<char>(value);
                return true;
            }
            if (c == '\n' || c == '\0') {
                // Placed at the opening quote rather than at the backslash, as for a string that
                // simply runs into the line end.
                fail(start, "unterminated string");
            }
            fail(where, std::string("unknown escape sequence '\\") + c + "'");
    }
    advance();
    return false;
}

Token Lexer::lexString(Token token, LexMode mode, Width width) {
    token.kind = TokenKind::String;
    advance();  // the opening quote
    std::string text;
    bool rawBytes = false;
    for (;;) {
        const char c = peek();
        if (m_pos >= m_text.size() || c == '\n') {
            if (mode == LexMode::Skipping) {
                // Leaves the newline unread so that a directive on the next line is still found.
                break;
            }
            fail(token.location, "unterminated string");
        }
        if (c == '"') {
            advance();
            // A doubled quote stands for one quote: "a""b" is a"b.
            if (peek() != '"') {
                break;
            }
            text += '"';
            advance();
        } else if (c == '\\' && mode == LexMode::Active) {
            // The call comes first, since || would otherwise skip it once rawBytes is true.
            rawBytes = appendEscape(text, token.location, width) || rawBytes;
        } else {
            text += c;
            advance();
        }
    }
    // Checked on the whole string, because several escapes may build one character: "\xE2\x98\xBA"
    // is U+263A.
    if (mode == LexMode::Active && !base::utf8ToUtf16(text)) {
        fail(token.location,
             rawBytes ? "string is not valid UTF-8 (a numeric escape in a narrow string is one "
                        "byte of UTF-8, the script's code page; use L\"\\x263A\" for a character)"
                      : "string is not valid UTF-8");
    }
    // Resource strings are null-terminated, so a NUL inside would cut them.
    if (mode == LexMode::Active && text.find('\0') != std::string::npos) {
        fail(token.location, "string contains a NUL character");
    }
    token.text = std::move(text);
    return token;
}

}  // namespace rc
