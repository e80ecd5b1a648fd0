// The launcher's command line, parsed with getopt_long.
#include "platform/framework/command_line.h"

#include <getopt.h>

#include <string_view>

namespace {

constexpr const char* usageText =
    "Usage: tamsery [--show=normal|minimized|maximized] [--display NAME]\n"
    "  --show=COMMAND   how the launcher asks the main window to be shown first\n"
    "                   (normal, minimized or maximized; default: the default show)\n"
    "  --display NAME   the X display to use (default: $DISPLAY)\n"
    "  --version        show the program's name and version and exit\n"
    "  --help           show this help and exit\n";

constexpr const char* tryHelp = "\nTry 'tamsery --help' for more information.\n";

enum Option : int { optionShow = 1, optionDisplay, optionHelp, optionVersion };

constexpr option longOptions[] = {
    {"show", required_argument, nullptr, optionShow},
    {"display", required_argument, nullptr, optionDisplay},
    {"help", no_argument, nullptr, optionHelp},
    {"version", no_argument, nullptr, optionVersion},
    {nullptr, 0, nullptr, 0},
};

AfxCommandLine failed(AfxCommandLine result, const std::string& complaint) {
    result.action = AfxCommandLine::Action::Fail;
    result.message = "tamsery: " + complaint + tryHelp;
    return result;
}

}  // namespace

AfxCommandLine AfxParseCommandLine(int argc, const char* const* argv) {
    AfxCommandLine result;
    // "+": stop at the first argument that is not an option rather than
    // reorder them, so argv is only read; ":": a missing value is told apart
    // from an unknown option. getopt's own messages are off: ours name the
    // program and the argument as given.
    opterr = 0;
    optind = 0;  // glibc: start afresh, for a parse after an earlier one
    auto* args = const_cast<char* const*>(argv);
    int index = -1;
    for (int option; (option = getopt_long(argc, args, "+:", longOptions, &index)) != -1;
         index = -1) {
        const std::string_view given = argv[optind - 1] != nullptr ? argv[optind - 1] : "";
        switch (option) {
            case optionShow: {
                const std::string_view value = optarg;
                if (value == "normal") {
                    result.nCmdShow = SW_SHOWNORMAL;
                } else if (value == "minimized") {
                    result.nCmdShow = SW_SHOWMINIMIZED;
                } else if (value == "maximized") {
                    result.nCmdShow = SW_SHOWMAXIMIZED;
                } else {
                    return failed(result, "bad value '" + std::string(value) +
                                              "' for --show (normal, minimized or maximized)");
                }
                break;
            }
            case optionDisplay:
                if (*optarg == '\0') {
                    return failed(result, "--display needs a display name");
                }
                result.displayName = optarg;
                break;
            case optionHelp:
                result.action = AfxCommandLine::Action::Help;
                result.message = usageText;
                return result;
            case optionVersion:
                result.action = AfxCommandLine::Action::Version;
                result.message = "tamsery " TAMSERY_VERSION "\n";
                return result;
            case ':':
                return failed(result, "option '" + std::string(given) + "' needs a value");
            default:
                // An unknown option or a value given to one that takes none.
                if (optopt != 0 && given.size() > 1 && given[1] != '-') {
                    return failed(result, "unknown argument '-" +
                                              std::string(1, static_cast<char>(optopt)) + "'");
                }
                return failed(result, "unknown argument '" + std::string(given) + "'");
        }
    }
    if (optind < argc) {
        const std::string_view extra = argv[optind] != nullptr ? argv[optind] : "";
        return failed(result, "unknown argument '" + std::string(extra) + "'");
    }
    return result;
}
