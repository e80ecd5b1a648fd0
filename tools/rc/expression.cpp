// The integer-expression evaluator shared by #if and resource statements.
#include "tools/rc/expression.h"

#include <string>

namespace rc {

namespace {

// Deep enough for any real script, shallow enough that a hostile one cannot
// exhaust the stack. Every way of recursing counts: unary operators,
// parentheses and the branches of ?:.
constexpr int maxDepth = 256;

std::string describe(const Token& token) {
    switch (token.kind) {
        case TokenKind::End:
            return "end of input";
        case TokenKind::String:
            return "a string";
        default:
            return "'" + token.text + "'";
    }
}

}  // namespace

// Each unary operator costs one level and each pair of parentheses two, one in parse() and one in
// parseUnary(). Starting from parse(), 127 nested pairs around a number reach level 256 and still
// pass; one more pair throws.
ExpressionParser::Nesting::Nesting(ExpressionParser& parser) : m_parser(parser) {
    if (++m_parser.m_depth > maxDepth) {
        // The destructor does not run for a constructor that throws, so the count is taken back by
        // hand.
        --m_parser.m_depth;
        throw CompileError(m_parser.peek().location, "expression nested too deeply");
    }
}

const Token& ExpressionParser::peek() const {
    // The token list always ends with an End token, which is never consumed.
    return m_tokens[m_pos];
}

const Token& ExpressionParser::take() {
    const Token& token = m_tokens[m_pos];
    if (token.kind != TokenKind::End) {
        ++m_pos;
    }
    return token;
}

bool ExpressionParser::accept(std::string_view punctuator) {
    if (peek().isPunctuator(punctuator)) {
        take();
        return true;
    }
    return false;
}

// Every binary level below first calls the next tighter one and then loops over its own operators,
// which gives both precedence and left-to-right grouping: 10 - 4 - 3 is (10 - 4) - 3 = 3, and 1 |
// 2 == 2 is 1 | (2 == 2) = 1. m_pos refers to the caller's variable, so that ends up on the first
// token not used.
std::int64_t ExpressionParser::parse() {
    const Nesting level(*this);
    return parseConditional();
}

// Both branches are evaluated, because evaluating is also what moves past their tokens; the
// condition then picks one value. Each goes through parse(), which counts the nesting and groups
// to the right: 0 ? 1 : 0 ? 2 : 3 is 3.
std::int64_t ExpressionParser::parseConditional() {
    const std::int64_t condition = parseLogicalOr();
    if (!accept("?")) {
        return condition;
    }
    const std::int64_t whenTrue = parse();
    if (!accept(":")) {
        throw CompileError(peek().location, "expected ':' in conditional expression");
    }
    const std::int64_t whenFalse = parse();
    return condition ? whenTrue : whenFalse;
}

std::int64_t ExpressionParser::parseLogicalOr() {
    std::int64_t value = parseLogicalAnd();
    while (accept("||")) {
        // Parsed even when the left side already decides the result, since its tokens must be
        // consumed.
        const std::int64_t rhs = parseLogicalAnd();
        value = (value || rhs) ? 1 : 0;
    }
    return value;
}

std::int64_t ExpressionParser::parseLogicalAnd() {
    std::int64_t value = parseBitwiseOr();
    while (accept("&&")) {
        const std::int64_t rhs = parseBitwiseOr();
        value = (value && rhs) ? 1 : 0;
    }
    return value;
}

std::int64_t ExpressionParser::parseBitwiseOr() {
    std::int64_t value = parseBitwiseXor();
    while (accept("|")) {
        value |= parseBitwiseXor();
    }
    return value;
}

std::int64_t ExpressionParser::parseBitwiseXor() {
    std::int64_t value = parseBitwiseAnd();
    while (accept("^")) {
        value ^= parseBitwiseAnd();
    }
    return value;
}

std::int64_t ExpressionParser::parseBitwiseAnd() {
    std::int64_t value = parseEquality();
    while (accept("&")) {
        value &= parseEquality();
    }
    return value;
}

// A comparison yields 1 or 0, which becomes the left side of the next: 3 == 3 == 1 compares 1 with
// 1 and gives 1.
std::int64_t ExpressionParser::parseEquality() {
    std::int64_t value = parseRelational();
    for (;;) {
        if (accept("==")) {
            value = value == parseRelational();
        } else if (accept("!=")) {
            value = value != parseRelational();
        } else {
            return value;
        }
    }
}

std::int64_t ExpressionParser::parseRelational() {
    std::int64_t value = parseShift();
    for (;;) {
        if (accept("<")) {
            value = value < parseShift();
        } else if (accept(">")) {
            value = value > parseShift();
        } else if (accept("<=")) {
            value = value <= parseShift();
        } else if (accept(">=")) {
            value = value >= parseShift();
        } else {
            return value;
        }
    }
}

// Shifts work on the low 32 bits as unsigned, so -1 >> 28 gives 15 and 1 << 31 gives 2147483648,
// not a negative number.
std::int64_t ExpressionParser::parseShift() {
    std::int64_t value = parseAdditive();
    for (;;) {
        const bool left = peek().isPunctuator("<<");
        if (!left && !peek().isPunctuator(">>")) {
            return value;
        }
        const SourceLocation where = take().location;
        const std::int64_t count = parseAdditive();
        // Shifting a 32-bit value by 32 or more, or by a negative count, is undefined in C++.
        if (count < 0 || count > 31) {
            throw CompileError(where, "shift count out of range");
        }
        const auto bits = static_cast<std::uint32_t>(value);
        value = left ? static_cast<std::uint32_t>(bits << count) : (bits >> count);
    }
}

// 0x7FFFFFFF + 1 wraps to -2147483648. A value with no + or - after it passes through unchanged,
// so 0xFFFFFFFF alone stays 4294967295.
std::int64_t ExpressionParser::parseAdditive() {
    std::int64_t value = parseMultiplicative();
    for (;;) {
        if (accept("+")) {
            value += parseMultiplicative();
        } else if (accept("-")) {
            value -= parseMultiplicative();
        } else {
            return value;
        }
        // Keep the value within 32 bits so long chains cannot overflow.
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
}

std::int64_t ExpressionParser::parseMultiplicative() {
    std::int64_t value = parseUnary();
    for (;;) {
        const Token& op = peek();
        if (!op.isPunctuator("*") && !op.isPunctuator("/") && !op.isPunctuator("%")) {
            return value;
        }
        const std::string spelling = op.text;
        const SourceLocation where = take().location;
        const std::int64_t rhs = parseUnary();
        if (spelling == "*") {
            // Multiplies as unsigned because the full product of two 32-bit values can overflow
            // signed 64 bits; 0x10000 * 0x10000 becomes 0.
            value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) *
                                              static_cast<std::uint32_t>(rhs));
        } else if (rhs == 0) {
            throw CompileError(where, "division by zero");
        } else {
            // Done in 64 bits, where -2147483648 / -1 fits. It truncates toward zero, so -7 / 2 is
            // -3 and -7 % 2 is -1.
            value = spelling == "/" ? value / rhs : value % rhs;
        }
    }
}

// Calls itself for each prefix operator, so the one nearest the operand applies first: -!0 is -1.
// Results stay 64-bit and signed: ~0 is -1, not 4294967295.
std::int64_t ExpressionParser::parseUnary() {
    const Nesting level(*this);
    std::int64_t value = 0;
    if (accept("-")) {
        value = -parseUnary();
    } else if (accept("+")) {
        value = parseUnary();
    } else if (accept("~")) {
        value = ~parseUnary();
    } else if (accept("!")) {
        value = parseUnary() == 0 ? 1 : 0;
    } else {
        value = parsePrimary();
    }
    return value;
}

std::int64_t ExpressionParser::parsePrimary() {
    const Token& token = peek();
    if (token.kind == TokenKind::Number) {
        take();
        return token.value;
    }
    if (token.isPunctuator("(")) {
        // Kept so that the error, placed at the token found instead of ')', can also name the line
        // of the '('.
        const SourceLocation open = take().location;
        const std::int64_t value = parse();
        if (!accept(")")) {
            throw CompileError(peek().location,
                               "expected ')' to close '(' at line " + std::to_string(open.line));
        }
        return value;
    }
    if (token.kind == TokenKind::Identifier) {
        if (m_names == UnknownNames::AreZero) {
            take();
            return 0;
        }
        throw CompileError(token.location, "undefined name '" + token.text + "'");
    }
    throw CompileError(token.location, "expected a number, found " + describe(token));
}

}  // namespace rc
