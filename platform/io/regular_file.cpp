// Whole-file reads that refuse anything but a regular file before reading.
#include "platform/io/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace io {

namespace {

// Closes the descriptor when the read is over, however it ends.
class Descriptor {
  public:
    // Takes ownership of the descriptor: nothing else may close it. The result of open can be
    // passed in unchecked, because a negative value is kept but not closed.
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same number twice, and the second close could hit a file opened in
    // between under that number.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

// Always returns nothing, so a caller can fill in the error and leave in a single return
// statement.
std::optional<FileContents> fail(ReadError* error, ReadError::Kind kind, std::string reason) {
    if (error)
        *error = ReadError{kind, std::move(reason)};
    return std::nullopt;
}

std::optional<FileContents> failWithErrno(ReadError* error) {
    // Has to run straight after the failing call, since errno is overwritten by later ones. The
    // caller's Descriptor closes its file only once this result has been built.
    const int number = errno;
    // ENOTDIR counts as missing too: in "a.txt/b", where a.txt is a file, nothing can exist at
    // that path.
    const ReadError::Kind kind =
        number == ENOENT || number == ENOTDIR ? ReadError::Kind::Missing : ReadError::Kind::Failed;
    return fail(error, kind, std::strerror(number));
}

std::optional<FileContents> failTooLarge(ReadError* error, std::size_t maxBytes) {
    return fail(error, ReadError::Kind::TooLarge,
                "is larger than " + std::to_string(maxBytes) + " bytes");
}

}  // namespace

const char* describeFileType(mode_t mode) {
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

std::optional<FileContents> readRegularFile(const std::string& path, std::size_t maxBytes,
                                            ReadError* error) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer, and a device's open may wait for the device.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return failWithErrno(error);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return failWithErrno(error);
    // The type is taken from the open descriptor, not from the path, so the file checked is the
    // file read even if the path is replaced meanwhile.
    if (!S_ISREG(status.st_mode))
        return fail(error, ReadError::Kind::NotRegular,
                    std::string("is ") + describeFileType(status.st_mode) + ", not a regular file");
    // An early refusal that saves reading a file already known to be too big; the checks on
    // `filled` below catch one that grows afterwards.
    if (status.st_size < 0 || static_cast<unsigned long long>(status.st_size) > maxBytes)
        return failTooLarge(error, maxBytes);
    FileContents contents;
    contents.identity = {status.st_dev, status.st_ino};
    // The size is a hint: the file may grow or shrink while it is read, and
    // the limit holds for what is actually read.
    contents.bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
    // The buffer has one byte more than the reported size, so an unchanged file meets its end in
    // the spare byte without growing the buffer. With a limit of 100 and a file of 100 bytes, the
    // buffer holds 101: one read may bring 100 and the next returns 0. If the file grew, byte 101
    // arrives and shows that the limit is passed.
    std::size_t filled = 0;
    for (;;) {
        if (filled == contents.bytes.size()) {
            if (filled > maxBytes)
                return failTooLarge(error, maxBytes);
            // Still at or below the limit here, so the new size exceeds `filled` and the next read
            // has room. A full buffer of 11 bytes grows to 4118, or to one past the limit if that
            // is less.
            contents.bytes.resize(std::min(maxBytes + 1, filled * 2 + 4096));
        }
        const ssize_t got =
            ::read(fd.get(), contents.bytes.data() + filled, contents.bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failWithErrno(error);
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > maxBytes)
        return failTooLarge(error, maxBytes);
    // Cuts off the unused tail; an empty file ends as an empty string, which is a success.
    contents.bytes.resize(filled);
    return contents;
}

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat status {};
    // Any failure of stat gives nothing, so an unreadable parent folder looks the same here as a
    // missing file.
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

bool writeAll(int fd, std::span<const std::byte> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so each round goes on from `done`. An interrupted
        // call has written nothing and is repeated.
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

std::optional<std::string> replaceFile(const std::string& path, std::span<const std::byte> bytes,
                                       mode_t mode, std::optional<FileOwner> owner, Sync sync) {
    const std::filesystem::path target(path);
    // The temporary file must share the target's folder because rename cannot cross file systems.
    // For "dir/a.txt" the pattern is "dir/.a.txt.XXXXXX", for a bare "a.txt" it is
    // "./.a.txt.XXXXXX".
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    std::string temporary = folder + "/." + target.filename().string() + ".XXXXXX";
    // mkstemp replaces the X's in place, so from here on `temporary` holds the real name that
    // rename and unlink need.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return std::strerror(errno);
    // Only root may give the file to another owner; anyone else becomes the
    // owner of the new file, as with any editor that saves by renaming.
    if (owner && ::fchown(fd, owner->user, owner->group) != 0)
        errno = 0;
    // The mode is set after the owner, as a change of owner can clear the set-user-ID and
    // set-group-ID bits. The chain stops at the first failure, leaving its errno for the next
    // line.
    bool ok =
        ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && (sync == Sync::None || ::fsync(fd) == 0);
    int error = errno;
    // A close can report a late write error, so it counts as a failure, but it doesn't displace an
    // earlier one.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // Comes last: until the rename, a failure leaves the file at `path` as it was.
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (ok)
        return std::nullopt;
    ::unlink(temporary.c_str());
    return std::strerror(error);
}

bool createFolders(const std::string& path, mode_t mode) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) == 0)
        return !path.empty() && S_ISDIR(status.st_mode);
    const std::filesystem::path folder(path);
    // Parents are made first. The recursion ends at a folder that exists, at a relative name
    // without a parent, or at the root, which is its own parent.
    if (folder.has_parent_path() && folder.parent_path() != folder &&
        !createFolders(folder.parent_path().string(), mode))
        return false;
    // EEXIST covers a folder made by someone else since the stat, and a trailing slash: the parent
    // of "a/b/" is "a/b", which the recursive call has just made.
    return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

}  // namespace io
