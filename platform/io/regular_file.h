// Reading whole files that the user, another program or damage may have
// replaced by anything: a FIFO, a device, a directory, a huge file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace io {

// Which file a path named when it was read: the same device and inode is the
// same file, whatever path reached it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileContents {
    std::string bytes;
    FileIdentity identity;
};

struct ReadError {
    enum class Kind {
        Missing,     // no such file, or a path component is no folder
        NotRegular,  // a FIFO, a device, a folder, a socket
        TooLarge,
        Failed,  // permissions, I/O errors
    };
    Kind kind = Kind::Failed;
    // strerror's text, "is a FIFO, not a regular file" and the like, or "is
    // larger than N bytes".
    std::string reason;
};

// The whole of the regular file at `path`, at most `maxBytes` long. The file
// is opened without blocking and checked with fstat before anything is read,
// so a FIFO or a device in its place is refused at once instead of hanging
// the reader. On failure returns nothing and, when `error` is given, says why.
std::optional<FileContents> readRegularFile(const std::string& path, std::size_t maxBytes,
                                            ReadError* error = nullptr);

// The identity of what `path` names now (following symbolic links), if it
// exists.
std::optional<FileIdentity> identityOf(const std::string& path);

// "a FIFO", "a directory", ... for the file type bits of a stat mode.
const char* describeFileType(mode_t mode);

// Writes all of `bytes` to `fd`, however many writes that takes; false with
// errno set when one fails.
bool writeAll(int fd, std::span<const std::byte> bytes);

// Who a replaced file belongs to, carried over where the process may do so.
struct FileOwner {
    uid_t user = 0;
    gid_t group = 0;
};

// Whether a replaced file's contents reach the disk before it takes the old
// one's place. A cache, whose damaged file is only ignored, need not wait for
// the disk: after a system crash it may be empty or hold a part.
enum class Sync { ToDisk, None };

// Replaces (or creates) the file at `path` with `bytes`: they are written to
// a private temporary file that mkstemp makes in the same folder (so that no
// link planted under a predictable name is ever followed), given `mode` and,
// where allowed, `owner`, synced as `sync` says, and renamed over `path`.
// Readers see the old file or the new one, never a part. Returns nothing on
// success, else strerror's text.
std::optional<std::string> replaceFile(const std::string& path, std::span<const std::byte> bytes,
                                       mode_t mode, std::optional<FileOwner> owner = std::nullopt,
                                       Sync sync = Sync::ToDisk);

// Creates the folder `path` and any missing parents, each new one with
// `mode` (0700 for caches, as the XDG Base Directory standard asks).
// True when the folder exists afterwards.
bool createFolders(const std::string& path, mode_t mode);

}  // namespace io
