// Integer expressions of #if lines and of resource statements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tools/rc/lexer.h"

namespace rc {

// In #if lines a name left after macro expansion counts as 0, as in C; in a
// resource statement it is an error.
enum class UnknownNames { AreZero, AreErrors };

// A recursive-descent evaluator with C precedence over a token range. It
// stops at the first token that cannot continue the expression, so a caller
// reads `129, 7, 50, 14` one operand at a time. Arithmetic is 64-bit; callers
// narrow the result to their field and check its range.
class ExpressionParser {
  public:
    ExpressionParser(std::span<const Token> tokens, std::size_t& position, UnknownNames names)
        : m_tokens(tokens), m_pos(position), m_names(names) {}

    std::int64_t parse();  // a whole expression (without the comma operator)
    // The operand of a `|`, for style lists whose `|` terms may be `NOT x`.
    std::int64_t parseBitwiseXor();
    std::int64_t parseUnary();

  private:
    // Counts one level of nesting for as long as it lives.
    class Nesting {
      public:
        explicit Nesting(ExpressionParser& parser);
        ~Nesting() { --m_parser.m_depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

      private:
        ExpressionParser& m_parser;
    };

    const Token& peek() const;
    const Token& take();
    bool accept(std::string_view punctuator);
    std::int64_t parseConditional();
    std::int64_t parseLogicalOr();
    std::int64_t parseLogicalAnd();
    std::int64_t parseBitwiseOr();
    std::int64_t parseBitwiseAnd();
    std::int64_t parseEquality();
    std::int64_t parseRelational();
    std::int64_t parseShift();
    std::int64_t parseAdditive();
    std::int64_t parseMultiplicative();
    std::int64_t parsePrimary();

    std::span<const Token> m_tokens;
    std::size_t& m_pos;
    UnknownNames m_names;
    int m_depth = 0;
};

}  // namespace rc
