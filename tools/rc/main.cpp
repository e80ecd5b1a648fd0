// build/tamsery-rc: compiles a resource script into a .res file.
#include <iostream>
#include <string>
#include <vector>

#include "tools/rc/compiler.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return rc::runCompiler(args, std::cout, std::cerr);
}
