// The preprocessor: reads a script and its includes, keeps the macro table and
// the conditional groups, and emits the expanded tokens.
#include "tools/rc/preprocessor.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "tools/rc/expression.h"

namespace rc {

namespace {

// Bounds that keep hostile input from recursing or expanding without end.
constexpr int maxIncludeDepth = 32;
constexpr std::size_t maxOutputTokens = 1'000'000;
constexpr std::size_t maxMacroExpansions = 200'000;
constexpr std::size_t maxExpansionDepth = 256;

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    return std::move(contents).str();
}

bool isHeaderFile(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".h" || ext == ".hh" || ext == ".hpp" || ext == ".c";
}

}  // namespace

Preprocessor::Preprocessor(std::vector<std::filesystem::path> includeDirs)
    : m_includeDirs(std::move(includeDirs)) {}

std::vector<Token> Preprocessor::run(const std::string& fileName, std::string_view text) {
    m_output.clear();
    m_expansions = 0;
    processFile(fileName, text, 0);
    Token end;
    end.kind = TokenKind::End;
    end.location = m_endOfScript;
    m_output.push_back(end);
    return std::move(m_output);
}

void Preprocessor::processFile(const std::filesystem::path& path, std::string_view text,
                               int depth) {
    const Content saved = m_content;
    m_content = depth > 0 && isHeaderFile(path) ? Content::DirectivesOnly : Content::Everything;
    Lexer lexer(std::make_shared<std::string>(path.string()), text);
    std::vector<Conditional> conditionals;
    std::vector<std::string> expanding;
    for (;;) {
        const bool active = conditionals.empty() || conditionals.back().active;
        const bool wanted = active && m_content == Content::Everything;
        const Token token = lexer.next(wanted ? LexMode::Active : LexMode::Skipping);
        if (token.kind == TokenKind::End) {
            if (depth == 0) {
                m_endOfScript = token.location;
            }
            break;
        }
        if (token.startsLine && token.isPunctuator("#")) {
            directive(lexer, token, conditionals, path, depth);
        } else if (wanted) {
            expand(token, m_output, expanding, token.location);
        }
    }
    if (!conditionals.empty()) {
        throw CompileError(conditionals.back().where,
                           "unterminated #" + conditionals.back().directive + " (missing #endif)");
    }
    m_content = saved;
}

std::vector<Token> Preprocessor::restOfLine(Lexer& lexer) {
    std::vector<Token> tokens;
    while (!lexer.atLineEnd()) {
        tokens.push_back(lexer.next(LexMode::Active));
    }
    return tokens;
}

void Preprocessor::directive(Lexer& lexer, const Token& hash,
                             std::vector<Conditional>& conditionals,
                             const std::filesystem::path& path, int depth) {
    const auto skipLine = [&lexer] {
        while (!lexer.atLineEnd()) {
            lexer.next(LexMode::Skipping);
        }
    };
    if (lexer.atLineEnd()) {
        return;  // a lone '#' is a null directive
    }
    const bool active = conditionals.empty() || conditionals.back().active;
    const Token keyword = lexer.next(active ? LexMode::Active : LexMode::Skipping);
    const std::string& name = keyword.text;
    if (keyword.kind != TokenKind::Identifier) {
        if (active) {
            throw CompileError(keyword.location, "expected a directive name after '#'");
        }
        skipLine();
        return;
    }

    if (name == "ifdef" || name == "ifndef" || name == "if") {
        Conditional group{hash.location, name, active};
        if (active) {
            std::vector<Token> operand = restOfLine(lexer);
            bool taken = false;
            if (name == "if") {
                taken = evaluateCondition(keyword, std::move(operand));
            } else {
                if (operand.size() != 1 || operand[0].kind != TokenKind::Identifier) {
                    throw CompileError(keyword.location, "#" + name + " expects one name");
                }
                taken = m_macros.contains(operand[0].text) == (name == "ifdef");
            }
            group.active = group.branchTaken = taken;
        } else {
            skipLine();
            group.active = false;
        }
        conditionals.push_back(group);
        return;
    }
    if (name == "elif" || name == "else" || name == "endif") {
        if (conditionals.empty()) {
            throw CompileError(hash.location, "#" + name + " without #if");
        }
        Conditional& group = conditionals.back();
        if (name == "endif") {
            skipLine();
            conditionals.pop_back();
            return;
        }
        if (group.elseSeen) {
            throw CompileError(hash.location, "#" + name + " after #else");
        }
        if (name == "else") {
            skipLine();
            group.elseSeen = true;
            group.active = group.enclosingActive && !group.branchTaken;
            group.branchTaken = true;
            return;
        }
        if (!group.enclosingActive || group.branchTaken) {
            skipLine();
            group.active = false;
            return;
        }
        group.active = group.branchTaken = evaluateCondition(keyword, restOfLine(lexer));
        return;
    }
    if (!active) {
        skipLine();
        return;
    }

    if (name == "define" || name == "undef") {
        const Token macro = lexer.atLineEnd() ? Token{} : lexer.next(LexMode::Active);
        if (macro.kind != TokenKind::Identifier) {
            throw CompileError(keyword.location, "#" + name + " expects a name");
        }
        std::vector<Token> body = restOfLine(lexer);
        if (name == "undef") {
            m_macros.erase(macro.text);
            return;
        }
        if (!body.empty() && body[0].isPunctuator("(") && !body[0].spaceBefore) {
            throw CompileError(macro.location,
                               "function-like macro '" + macro.text + "' is not supported");
        }
        m_macros[macro.text] = Macro{std::move(body)};
    } else if (name == "include") {
        includeFile(lexer, hash, path, depth);
    } else if (name == "pragma") {
        skipLine();
    } else if (name == "error") {
        std::string message = "#error";
        for (const Token& token : restOfLine(lexer)) {
            message += " " + token.text;
        }
        throw CompileError(hash.location, message);
    } else {
        throw CompileError(keyword.location, "unknown directive '#" + name + "'");
    }
}

void Preprocessor::includeFile(Lexer& lexer, const Token& hash, const std::filesystem::path& path,
                               int depth) {
    const std::optional<std::string> header = lexer.headerName();
    if (!header || header->empty()) {
        throw CompileError(hash.location, "#include expects \"file\" or <file>");
    }
    if (!lexer.atLineEnd()) {
        throw CompileError(lexer.location(), "unexpected text after #include");
    }
    if (depth + 1 > maxIncludeDepth) {
        throw CompileError(hash.location, "#include nested too deeply");
    }
    std::vector<std::filesystem::path> candidates;
    const std::filesystem::path relative(*header);
    if (relative.is_absolute()) {
        candidates.push_back(relative);
    } else {
        candidates.push_back(path.parent_path() / relative);
        for (const std::filesystem::path& dir : m_includeDirs) {
            candidates.push_back(dir / relative);
        }
    }
    for (const std::filesystem::path& candidate : candidates) {
        if (std::optional<std::string> contents = readFile(candidate)) {
            processFile(candidate.lexically_normal(), *contents, depth + 1);
            return;
        }
    }
    throw CompileError(hash.location, "cannot open include file '" + *header + "'");
}

bool Preprocessor::evaluateCondition(const Token& keyword, std::vector<Token> tokens) {
    std::vector<Token> expanded;
    std::vector<std::string> expanding;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].isIdentifier("defined")) {
            expand(tokens[i], expanded, expanding, tokens[i].location);
            continue;
        }
        const bool parenthesised = i + 1 < tokens.size() && tokens[i + 1].isPunctuator("(");
        const std::size_t nameIndex = i + (parenthesised ? 2 : 1);
        if (nameIndex >= tokens.size() || tokens[nameIndex].kind != TokenKind::Identifier ||
            (parenthesised &&
             (nameIndex + 1 >= tokens.size() || !tokens[nameIndex + 1].isPunctuator(")")))) {
            throw CompileError(tokens[i].location, "'defined' expects a name");
        }
        Token result = tokens[i];
        result.kind = TokenKind::Number;
        result.value = m_macros.contains(tokens[nameIndex].text) ? 1 : 0;
        result.text = std::to_string(result.value);
        expanded.push_back(result);
        i = nameIndex + (parenthesised ? 1 : 0);
    }
    if (expanded.empty()) {
        throw CompileError(keyword.location, "#" + keyword.text + " with no expression");
    }
    Token end;
    end.location = expanded.back().location;
    expanded.push_back(end);
    std::size_t position = 0;
    ExpressionParser parser(expanded, position, UnknownNames::AreZero);
    const std::int64_t value = parser.parse();
    if (expanded[position].kind != TokenKind::End) {
        throw CompileError(expanded[position].location,
                           "unexpected '" + expanded[position].text + "' in #" + keyword.text);
    }
    return value != 0;
}

void Preprocessor::expand(const Token& token, std::vector<Token>& out,
                          std::vector<std::string>& active, const SourceLocation& useSite) {
    if (token.kind == TokenKind::Identifier) {
        const auto macro = m_macros.find(token.text);
        if (macro != m_macros.end() &&
            std::find(active.begin(), active.end(), token.text) == active.end()) {
            if (active.size() >= maxExpansionDepth) {
                throw CompileError(useSite, "macro expansion nested too deeply");
            }
            // Macros that expand to nothing can still multiply the work.
            if (++m_expansions > maxMacroExpansions) {
                throw CompileError(useSite, "macro expansion too large");
            }
            active.push_back(token.text);
            for (const Token& bodyToken : macro->second.body) {
                expand(bodyToken, out, active, useSite);
            }
            active.pop_back();
            return;
        }
    }
    if (out.size() >= maxOutputTokens) {
        throw CompileError(useSite, "macro expansion too large");
    }
    out.push_back(token);
    out.back().location = useSite;
}

}  // namespace rc
