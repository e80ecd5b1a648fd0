// The output file layer of the compiler: symbolic links followed, inputs
// refused by device and inode, regular files replaced atomically through
// mkstemp, devices and FIFOs written in place.
#include "tools/rc/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/io/regular_file.h"

namespace rc {

namespace {

// Symbolic links followed before the kernel gives up with ELOOP.
constexpr int maxLinks = 40;

std::string folderOf(const std::string& path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

// What `path` finally names once every symbolic link on it is followed, even
// when the last link's target does not exist yet. std::nullopt on a loop.
std::optional<std::string> followLinks(std::string path) {
    for (int i = 0; i < maxLinks; ++i) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (length < 0)
            return path;
        const std::string link(target.data(), static_cast<std::size_t>(length));
        path =
            link.starts_with('/') ? link : (std::filesystem::path(folderOf(path)) / link).string();
    }
    errno = ELOOP;
    return std::nullopt;
}

mode_t creationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes a complete new file beside `target` and renames it over `target`.
// `existing` is the file being replaced, if any: its mode (and, where
// allowed, its owner) carries over.
std::string replaceAtomically(const std::string& target, std::span<const std::byte> bytes,
                              const struct stat* existing) {
    const std::optional<std::string> error =
        existing ? io::replaceFile(target, bytes, existing->st_mode & 07777,
                                   io::FileOwner{existing->st_uid, existing->st_gid})
                 : io::replaceFile(target, bytes, creationMode());
    return error.value_or(std::string());
}

std::string writeInPlace(const std::string& target, std::span<const std::byte> bytes) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    bool ok = io::writeAll(fd, bytes);
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return ok ? std::string() : std::strerror(error);
}

}  // namespace

std::string writeOutputFile(const std::string& path, std::span<const std::byte> bytes,
                            std::span<const InputFile> inputs) {
    const auto failure = [&path](const std::string& reason) {
        return "cannot write '" + path + "': " + reason;
    };
    const std::optional<std::string> target = followLinks(path);
    if (!target)
        return failure(std::strerror(errno));
    struct stat status {};
    if (::stat(target->c_str(), &status) != 0) {
        if (errno != ENOENT)
            return failure(std::strerror(errno));
        const std::string error = replaceAtomically(*target, bytes, nullptr);
        return error.empty() ? error : failure(error);
    }
    const io::FileIdentity identity{status.st_dev, status.st_ino};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].identity == identity)
            return failure(i == 0 ? "it is the script being compiled"
                                  : "it is '" + inputs[i].path + "', which the script includes");
    }
    if (S_ISDIR(status.st_mode))
        return failure(std::strerror(EISDIR));
    if (!S_ISREG(status.st_mode)) {
        const std::string error = writeInPlace(*target, bytes);
        return error.empty() ? error : failure(error);
    }
    // Replacing goes through the folder, which the user may be allowed to
    // write even where the file itself is read-only: refuse that here.
    if (::access(target->c_str(), W_OK) != 0)
        return failure(std::strerror(errno));
    const std::string error = replaceAtomically(*target, bytes, &status);
    return error.empty() ? error : failure(error);
}

}  // namespace rc
