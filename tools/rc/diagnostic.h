// Source positions and the error that stops a compilation.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace rc {

// A position in a script or an included file; lines and columns count from 1.
struct SourceLocation {
    std::shared_ptr<const std::string> file;
    int line = 1;
    int column = 1;
};

// Thrown by the front end at the first malformed construct; the compiler
// turns it into a `file:line:column: error: message` diagnostic.
class CompileError : public std::runtime_error {
  public:
    CompileError(SourceLocation location, const std::string& message)
        : std::runtime_error(message), m_location(std::move(location)) {}
    const SourceLocation& location() const { return m_location; }

  private:
    SourceLocation m_location;
};

}  // namespace rc
