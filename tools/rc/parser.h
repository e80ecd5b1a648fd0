// The parser of preprocessed resource-script tokens.
#pragma once

#include <vector>

#include "tools/rc/lexer.h"
#include "tools/rc/script.h"

namespace rc {

// Parses the statements of a script (LANGUAGE, DIALOG resources and
// STRINGTABLE). The token list ends with an End token. Throws CompileError at
// the first error.
std::vector<Resource> parseScript(const std::vector<Token>& tokens);

}  // namespace rc
