// The preprocessor: reads a script and its includes, keeps the macro table and
// the conditional groups, and emits the expanded tokens.
#include "tools/rc/preprocessor.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

#include "tools/rc/expression.h"

namespace rc {

namespace {

// Bounds on recursion, which only the stack would otherwise limit.
constexpr int maxIncludeDepth = 32;
// An expansion is refused once this many bodies are open around it: the uses at depths 0 to 255 go
// through and one at depth 256 throws, so 256 nested replacements are the most allowed.
constexpr std::size_t maxExpansionDepth = 256;

// The extension is compared in lower case, so "RESOURCE.H" counts as a header, while ".rc" or no
// extension does not. The lambda takes an unsigned char because std::tolower is undefined for
// negative values.
bool isHeaderFile(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".h" || ext == ".hh" || ext == ".hpp" || ext == ".c";
}

}  // namespace

Preprocessor::Preprocessor(std::vector<std::filesystem::path> includeDirs,
                           PreprocessorLimits limits)
    : m_includeDirs(std::move(includeDirs)), m_limits(limits) {}

// Macros, counters and the file list are cleared at the start rather than the end, so an instance
// can be used again even after a run that threw, and inputFiles() stays readable until the next
// run.
std::vector<Token> Preprocessor::run(const std::string& fileName, std::string_view text,
                                     std::optional<io::FileIdentity> identity) {
    m_output.clear();
    m_macros.clear();
    m_inputBytes = 0;
    m_inclusions = 0;
    m_expansionWork = 0;
    m_expansionBytes = 0;
    m_inputFiles.clear();
    if (identity) {
        noteInputFile(fileName, *identity);
    }
    // The script draws on the same byte budget as its includes. No token exists yet, so the
    // location carries only the file name.
    countInput(text.size(), SourceLocation{std::make_shared<std::string>(fileName), 0, 0});
    processFile(fileName, text, 0);
    Token end;
    end.kind = TokenKind::End;
    // processFile sets m_endOfScript at depth 0 only, so this is the end of the script and not of
    // the last header read.
    end.location = m_endOfScript;
    m_output.push_back(end);
    return std::move(m_output);
}

void Preprocessor::inputTooLarge(const SourceLocation& where) const {
    throw CompileError(where, "the script and the files it includes come to more than " +
                                  std::to_string(m_limits.inputBytes) + " bytes");
}

// Keeps m_inputBytes at or below the limit, which the subtractions here and in includeFile rely on
// so as not to wrap. With a limit of 100 and 70 bytes counted, 30 more pass and 31 throw;
// comparing against the remainder also avoids overflow in a sum.
void Preprocessor::countInput(std::size_t bytes, const SourceLocation& where) {
    if (bytes > m_limits.inputBytes - m_inputBytes) {
        inputTooLarge(where);
    }
    m_inputBytes += bytes;
}

// Files are matched by identity and not by path, so one reached under two spellings is listed
// once, under the path that came first.
void Preprocessor::noteInputFile(const std::string& path, const io::FileIdentity& identity) {
    const bool known =
        std::any_of(m_inputFiles.begin(), m_inputFiles.end(),
                    [&](const InputFile& file) { return file.identity == identity; });
    if (!known) {
        m_inputFiles.push_back({path, identity});
    }
}

// Reads one file to its end and calls itself through directive() and includeFile() for nested
// ones. The macro table and output are shared by all of them, but the conditional groups are
// local, so a group must be closed in the file that opened it.
void Preprocessor::processFile(const std::filesystem::path& path, std::string_view text,
                               int depth) {
    const Content saved = m_content;
    // The mode depends on the file's own extension and depth, not on its includer: the script is
    // emitted in full whatever its name, and so is an .rc file included from a header. Setting it
    // on entry also replaces a value left behind by a run that threw.
    m_content = depth > 0 && isHeaderFile(path) ? Content::DirectivesOnly : Content::Everything;
    Lexer lexer(std::make_shared<std::string>(path.string()), text);
    std::vector<Conditional> conditionals;
    for (;;) {
        // Worked out again for each token, because directive() may have opened, switched or closed
        // a group.
        const bool active = conditionals.empty() || conditionals.back().active;
        const bool wanted = active && m_content == Content::Everything;
        const Token token = lexer.next(wanted ? LexMode::Active : LexMode::Skipping);
        if (token.kind == TokenKind::End) {
            if (depth == 0) {
                m_endOfScript = token.location;
            }
            break;
        }
        // Directives are followed even in skipped text, since nested #if and #endif lines must
        // still be paired there. A '#' in the middle of a line is an ordinary token.
        if (token.startsLine && token.isPunctuator("#")) {
            directive(lexer, token, conditionals, path, depth);
        } else if (wanted) {
            expand(token, m_output, 0, token.location);
        }
    }
    // The innermost open group is the one reported, at the '#' that opened it.
    if (!conditionals.empty()) {
        throw CompileError(conditionals.back().where,
                           "unterminated #" + conditionals.back().directive + " (missing #endif)");
    }
    m_content = saved;
}

// Returns the tokens unexpanded, and an empty list if the line has ended. Callers decide about
// expansion: #define stores them raw, while evaluateCondition must see the operand of 'defined'
// before any replacement.
std::vector<Token> Preprocessor::restOfLine(Lexer& lexer) {
    std::vector<Token> tokens;
    while (!lexer.atLineEnd()) {
        tokens.push_back(lexer.next(LexMode::Active));
    }
    return tokens;
}

// Handles the line after a '#'. The conditional directives come before the test of `active`, as
// they must be tracked inside skipped groups too; those after it take effect only in text that is
// read.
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
    // In skipped text anything may follow a '#', so only active text reports it.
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
                // The comparison serves both forms: for a defined name #ifdef gives true == true
                // and #ifndef true == false; for an undefined one #ifndef gives false == false, so
                // its branch is taken.
                taken = m_macros.contains(operand[0].text) == (name == "ifdef");
            }
            group.active = group.branchTaken = taken;
        } else {
            // The condition is not evaluated here, so an error in it goes unreported. branchTaken
            // stays false, but enclosingActive is false too and keeps later #elif and #else
            // branches closed.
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
            // This must be computed before branchTaken is set below, or no #else branch would ever
            // be read.
            group.active = group.enclosingActive && !group.branchTaken;
            group.branchTaken = true;
            return;
        }
        // After a taken branch the expression is skipped unevaluated: with #if 1 followed by #elif
        // 1, only the first branch is read.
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
        // The line end is tested first so that a bare #define does not take its name from the next
        // line.
        const Token macro = lexer.atLineEnd() ? Token{} : lexer.next(LexMode::Active);
        if (macro.kind != TokenKind::Identifier) {
            throw CompileError(keyword.location, "#" + name + " expects a name");
        }
        std::vector<Token> body = restOfLine(lexer);
        if (name == "undef") {
            // Undefining an unknown name does nothing, and further tokens on the line are ignored.
            m_macros.erase(macro.text);
            return;
        }
        // Only a parenthesis touching the name marks a function-like macro: "#define A(x)" is
        // refused, while "#define A (1)" defines A with the three-token body "(1)".
        if (!body.empty() && body[0].isPunctuator("(") && !body[0].spaceBefore) {
            throw CompileError(macro.location,
                               "function-like macro '" + macro.text + "' is not supported");
        }
        // A later definition silently replaces an earlier one. The body is kept unexpanded, so its
        // names are looked up at each use: after "#define A B" and then "#define B 2", A gives 2.
        m_macros[macro.text] = Macro{std::move(body)};
    } else if (name == "include") {
        includeFile(lexer, hash, path, depth);
    } else if (name == "pragma") {
        skipLine();
    } else if (name == "error") {
        // Tokens are joined by single spaces, so the spacing of the original line is not kept.
        std::string message = "#error";
        for (const Token& token : restOfLine(lexer)) {
            message += " " + token.text;
        }
        throw CompileError(hash.location, message);
    } else {
        throw CompileError(keyword.location, "unknown directive '#" + name + "'");
    }
}

// Finds, reads and processes one included file before the rest of the including one. The line is
// checked to its end first, and depth and count are checked before a file is opened.
void Preprocessor::includeFile(Lexer& lexer, const Token& hash, const std::filesystem::path& path,
                               int depth) {
    const std::optional<std::string> header = lexer.headerName();
    if (!header || header->empty()) {
        throw CompileError(hash.location, "#include expects \"file\" or <file>");
    }
    if (!lexer.atLineEnd()) {
        throw CompileError(lexer.location(), "unexpected text after #include");
    }
    // `depth` belongs to the including file and is 0 for the script, so a file at depth 31 may
    // include another and one at depth 32 may not.
    if (depth + 1 > maxIncludeDepth) {
        throw CompileError(hash.location, "#include nested too deeply");
    }
    if (++m_inclusions > m_limits.inclusions) {
        throw CompileError(hash.location, "more than " + std::to_string(m_limits.inclusions) +
                                              " inclusions in one compilation");
    }
    std::vector<std::filesystem::path> candidates;
    const std::filesystem::path relative(*header);
    if (relative.is_absolute()) {
        candidates.push_back(relative);
    } else {
        // The including file's own directory is tried first, then the include directories in the
        // order given. Quoted and angle-bracket names are searched alike.
        candidates.push_back(path.parent_path() / relative);
        for (const std::filesystem::path& dir : m_includeDirs) {
            candidates.push_back(dir / relative);
        }
    }
    for (const std::filesystem::path& candidate : candidates) {
        // The first candidate that exists is the file, whatever it turns out
        // to be: a FIFO or an unreadable file there is an error, not a reason
        // to look further.
        io::ReadError error;
        // The reader gets only what remains of the budget, so an oversized file is refused by the
        // read itself instead of being loaded and then counted.
        const std::size_t budget = m_limits.inputBytes - m_inputBytes;
        std::optional<io::FileContents> contents =
            io::readRegularFile(candidate.string(), budget, &error);
        if (!contents && error.kind == io::ReadError::Kind::Missing) {
            continue;
        }
        if (!contents && error.kind == io::ReadError::Kind::TooLarge) {
            inputTooLarge(hash.location);
        }
        if (!contents) {
            throw CompileError(hash.location, "cannot read include file '" + candidate.string() +
                                                  "': " + error.reason);
        }
        countInput(contents->bytes.size(), hash.location);
        // Removes steps such as "sub/../", so that paths in diagnostics stay short. Relative
        // includes inside the file are resolved against this path's directory.
        const std::filesystem::path found = candidate.lexically_normal();
        noteInputFile(found.string(), contents->identity);
        // The nested call only views the bytes, so `contents` must stay alive until it returns.
        processFile(found, contents->bytes, depth + 1);
        return;
    }
    throw CompileError(hash.location, "cannot open include file '" + *header + "'");
}

// Evaluates an #if or #elif line in two steps: 'defined' is resolved and the other tokens are
// macro-expanded into one list, which ExpressionParser then reads. Only a 'defined' written on the
// line itself is resolved here, not one that comes out of a macro body.
bool Preprocessor::evaluateCondition(const Token& keyword, std::vector<Token> tokens) {
    // Kept between lines: a long expansion on many #if lines would otherwise
    // allocate and fault in its storage again for each one.
    std::vector<Token>& expanded = m_conditionTokens;
    expanded.clear();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].isIdentifier("defined")) {
            expand(tokens[i], expanded, 0, tokens[i].location);
            continue;
        }
        const bool parenthesised = i + 1 < tokens.size() && tokens[i + 1].isPunctuator("(");
        // For "defined X" at i = 0 the name is at 1; for "defined (X)" it is at 2 and the closing
        // parenthesis at 3. At the end of this pass i is left on the last token used, 1 or 3, and
        // the loop steps past it.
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
    // Also reached when the line had tokens but they were macros with empty bodies. The call to
    // back() below depends on this check.
    if (expanded.empty()) {
        throw CompileError(keyword.location, "#" + keyword.text + " with no expression");
    }
    Token end;
    end.location = expanded.back().location;
    expanded.push_back(end);
    std::size_t position = 0;
    ExpressionParser parser(expanded, position, UnknownNames::AreZero);
    const std::int64_t value = parser.parse();
    // The parser advances `position` and stops where the expression ends, so anything but End
    // there is surplus: "#if 1 2" is refused at the 2.
    if (expanded[position].kind != TokenKind::End) {
        throw CompileError(expanded[position].location,
                           "unexpected '" + expanded[position].text + "' in #" + keyword.text);
    }
    return value != 0;
}

// Works depth first: each body token is expanded in turn and the results are appended in order. A
// name whose macro is already being expanded falls through and is emitted as it stands: with A
// defined as "B 1" and B as "A", using A gives "A 1".
void Preprocessor::expand(const Token& token, std::vector<Token>& out, std::size_t depth,
                          const SourceLocation& useSite) {
    if (token.kind == TokenKind::Identifier) {
        const auto found = m_macros.find(token.text);
        if (found != m_macros.end() && !found->second.expanding) {
            Macro& macro = found->second;
            if (depth >= maxExpansionDepth) {
                throw CompileError(useSite, "macro expansion nested too deeply");
            }
            // Each use counts, so that macros expanding to nothing cannot
            // multiply the work unseen, and so does each token a body gives.
            m_expansionWork += 1 + macro.body.size();
            // A use of a macro with three body tokens adds 4 and one with an empty body adds 1;
            // uses nested in a body add their own amounts.
            if (m_expansionWork > m_limits.expansionWork) {
                throw CompileError(useSite, "macro expansion too large: more than " +
                                                std::to_string(m_limits.expansionWork) +
                                                " macro uses and tokens from macros in all");
            }
            // Reset however the expansion ends: an error leaves the table
            // as it was.
            struct Expanding {
                Macro& macro;
                ~Expanding() { macro.expanding = false; }
            } mark{macro};
            macro.expanding = true;
            // Nothing in the recursion changes m_macros, so the reference to the macro and the
            // walk over its body stay valid.
            for (const Token& bodyToken : macro.body) {
                expand(bodyToken, out, depth + 1, useSite);
            }
            return;
        }
    }
    // The limit applies to the parser's tokens only, which the address comparison tells apart from
    // an #if line's list. The test comes before the append, so the list holds at most the limit,
    // plus the End token that run() adds.
    if (&out == &m_output && out.size() >= m_limits.outputTokens) {
        throw CompileError(useSite, "script too large: more than " +
                                        std::to_string(m_limits.outputTokens) +
                                        " tokens after preprocessing");
    }
    // A token from a macro body is a copy, its text included.
    if (depth > 0) {
        m_expansionBytes += token.text.size();
        if (m_expansionBytes > m_limits.expansionBytes) {
            throw CompileError(useSite, "macro expansion too large: more than " +
                                            std::to_string(m_limits.expansionBytes) +
                                            " bytes of text from macros in all");
        }
    }
    Token& added = out.emplace_back();
    added.kind = token.kind;
    added.text = token.text;
    added.value = token.value;
    added.startsLine = token.startsLine;
    added.spaceBefore = token.spaceBefore;
    // Tokens from a body take the location of the outermost use, so a later error points to the
    // line that used the macro and not to its #define.
    added.location = useSite;
}

}  // namespace rc
