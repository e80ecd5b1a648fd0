// The check behind rc_files_fuzz, shared with the replay test: the compiler run
// as the tool on a folder of small files that the input describes (the script,
// headers including one another, FIFOs, symbolic links, an output named
// anywhere among them). Whatever happens, no file is lost or altered but the
// output, and that only on success, with exactly the compiled bytes.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch.h"
#include "tools/rc/compiler.h"

namespace fuzz {

// The folder tree an input describes. Lines starting with one of these
// directives shape it; every other line belongs to the file being written:
//   #file NAME          starts a file (the first one is the script; lines
//                       before any #file make "main.rc")
//   #fifo NAME          a FIFO
//   #link NAME TARGET   a symbolic link to TARGET (a name in the tree)
//   #output NAME        the -o operand (default out.res)
// Names are relative, of at most three parts; "inc/" is searched by -I.
struct FileTree {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> fifos;
    std::vector<std::pair<std::string, std::string>> links;
    std::string output = "out.res";
};

// A name kept inside the tree: letters, digits, '.', '_', '-', at most three
// non-empty parts, no "." or ".." part; empty when nothing of it is left.
inline std::string treeName(std::string_view raw) {
    std::string name;
    std::string part;
    int parts = 0;
    const auto endPart = [&] {
        if (!part.empty() && part != "." && part != ".." && parts < 3) {
            name += (name.empty() ? "" : "/") + part;
            ++parts;
        }
        part.clear();
    };
    for (char c : raw.substr(0, 64)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (plain)
            part += c;
        else if (c == '/')
            endPart();
    }
    endPart();
    return name;
}

inline FileTree parseFileTree(std::string_view input) {
    constexpr std::size_t maxEntries = 64;
    FileTree tree;
    std::string* current = nullptr;
    std::size_t entries = 0;
    std::istringstream lines{std::string(input)};
    std::string line;
    while (std::getline(lines, line)) {
        const auto operand = [&](std::string_view directive) -> std::optional<std::string> {
            if (!line.starts_with(directive))
                return std::nullopt;
            return line.substr(directive.size());
        };
        if (auto name = operand("#file "); name && entries < maxEntries) {
            ++entries;
            tree.files.emplace_back(treeName(*name), "");
            current = &tree.files.back().second;
        } else if (auto fifo = operand("#fifo "); fifo && entries < maxEntries) {
            ++entries;
            tree.fifos.push_back(treeName(*fifo));
        } else if (auto link = operand("#link "); link && entries < maxEntries) {
            ++entries;
            const std::size_t space = link->find(' ');
            if (space != std::string::npos)
                tree.links.emplace_back(treeName(link->substr(0, space)),
                                        treeName(link->substr(space + 1)));
        } else if (auto output = operand("#output ")) {
            if (!treeName(*output).empty())
                tree.output = treeName(*output);
        } else {
            if (!current) {
                tree.files.emplace_back("main.rc", "");
                current = &tree.files.back().second;
            }
            *current += line;
            *current += '\n';
        }
    }
    if (tree.files.empty())
        tree.files.emplace_back("main.rc", "");
    return tree;
}

// What a folder holds: each entry's type, and each regular file's bytes.
struct FolderState {
    std::map<std::string, std::filesystem::file_type> types;
    std::map<std::string, std::string> contents;
    bool operator==(const FolderState&) const = default;
};

// The first entry that differs between two states, for the report.
inline std::string firstDifference(const FolderState& a, const FolderState& b) {
    for (const auto* names : {&a.types, &b.types}) {
        for (const auto& [name, type] : *names) {
            if (a.types.contains(name) != b.types.contains(name) ||
                a.types.at(name) != b.types.at(name) ||
                a.contents.contains(name) != b.contents.contains(name) ||
                (a.contents.contains(name) && a.contents.at(name) != b.contents.at(name)))
                return name;
        }
    }
    return {};
}

inline FolderState folderState(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    FolderState state;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().lexically_relative(root).string();
        state.types[name] = it->symlink_status().type();
        if (it->symlink_status().type() == fs::file_type::regular) {
            std::ifstream in(it->path(), std::ios::binary);
            state.contents[name].assign(std::istreambuf_iterator<char>(in), {});
        }
    }
    return state;
}

// One run of the tool on the tree of an input: its status and standard error
// (the scratch folder written as "ROOT"), and what went wrong, if anything.
struct RcFilesRun {
    int status = 0;
    std::string error;
    std::string problem;
};

inline std::string withRoot(std::string text, const std::string& root) {
    for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at))
        text.replace(at, root.size(), "ROOT");
    return text;
}

inline std::string rcFilesProblem(const FileTree& tree, const std::filesystem::path& root,
                                  RcFilesRun& run) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    const fs::path script = root / tree.files.front().first;
    const fs::path output = root / tree.output;
    // Writing to a FIFO waits for a reader, as it should: no run for that.
    struct stat status {};
    if (::stat(output.c_str(), &status) == 0 && S_ISFIFO(status.st_mode))
        return {};
    const rc::CompileOptions options{{root / "inc"}};

    const FolderState before = folderState(root);
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string> args = {script.string(), "-I", (root / "inc").string(), "-o",
                                           output.string()};
    const int exitStatus = rc::runCompiler(args, out, err);
    const FolderState after = folderState(root);
    run.status = exitStatus;
    run.error = err.str();

    if (exitStatus != 0 && exitStatus != 1)
        return "exit status " + std::to_string(exitStatus) + ": " + err.str();
    if (exitStatus == 1 &&
        (err.str().find("error: ") == std::string::npos || !err.str().ends_with('\n')))
        return "a failure without an error line: '" + err.str() + "'";
    if (exitStatus == 1) {
        return after == before ? std::string()
                               : "a failed compilation changed " + firstDifference(before, after);
    }
    if (!err.str().empty())
        return "a successful compilation wrote to standard error: " + err.str();
    // The output is the only file that changed, and holds the compiled bytes:
    // the file its path names once every link is followed, dangling or not.
    fs::path written = output;
    for (int links = 0; links < 40 && fs::is_symlink(written); ++links) {
        const fs::path target = fs::read_symlink(written, ignored);
        written = target.is_absolute() ? target : written.parent_path() / target;
    }
    const std::string writtenName =
        fs::relative(fs::weakly_canonical(written, ignored), fs::weakly_canonical(root)).string();
    FolderState expected = before;
    const rc::CompileResult compiled = rc::compileFile(script, options);
    if (compiled.error)
        return "the tool succeeded where the compiler fails: " + compiled.error->format();
    expected.contents[writtenName].assign(reinterpret_cast<const char*>(compiled.res.data()),
                                          compiled.res.size());
    if (!expected.types.contains(writtenName))
        expected.types[writtenName] = fs::file_type::regular;
    if (after != expected)
        return "a successful compilation to " + writtenName + " left " +
               firstDifference(expected, after) + " other than expected";
    return {};
}

inline RcFilesRun runRcFiles(std::span<const std::uint8_t> data) {
    namespace fs = std::filesystem;
    const FileTree tree = parseFileTree({reinterpret_cast<const char*>(data.data()), data.size()});
    RcFilesRun run;
    std::string pattern = (scratchRoot() / "tamsery-rc-files-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return run;
    const fs::path root = pattern;
    struct Cleanup {
        fs::path path;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup{root};
    std::error_code ignored;
    const auto special = [&tree](const std::string& name) {
        return std::find(tree.fifos.begin(), tree.fifos.end(), name) != tree.fifos.end() ||
               std::any_of(tree.links.begin(), tree.links.end(),
                           [&](const auto& link) { return link.first == name; });
    };
    for (const auto& [name, contents] : tree.files) {
        // A name given to a FIFO or link too is that: the file names the
        // script or an include, the FIFO or link stands in its place.
        if (name.empty() || special(name))
            continue;
        fs::create_directories((root / name).parent_path(), ignored);
        std::ofstream(root / name, std::ios::binary) << contents;
    }
    for (const std::string& name : tree.fifos) {
        fs::create_directories((root / name).parent_path(), ignored);
        if (!name.empty())
            ::mkfifo((root / name).c_str(), 0600);
    }
    for (const auto& [name, target] : tree.links) {
        fs::create_directories((root / name).parent_path(), ignored);
        if (!name.empty() && !target.empty())
            fs::create_symlink(root / target, root / name, ignored);
    }
    run.problem = rcFilesProblem(tree, root, run);
    run.error = withRoot(run.error, root.string());
    return run;
}

inline std::string checkRcFiles(std::span<const std::uint8_t> data) {
    return runRcFiles(data).problem;
}

}  // namespace fuzz
