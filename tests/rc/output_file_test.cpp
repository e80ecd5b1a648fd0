// The compiler's files: what it refuses to read, and how it writes its output
// without ever destroying the script, an include, a device or an earlier
// output, whatever path the user names.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/rc/rc_test_support.h"

namespace {

namespace fs = std::filesystem;
using rc_test::readBytes;
using rc_test::runTool;
using rc_test::ScratchDir;
using rc_test::ToolRun;

// The script compiles only by reading a second file, ids.h, so both a script and an included file
// are on hand to be named as the output. badScript opens a block that no END closes, which makes
// its compile fail after the file has been read.
constexpr const char* goodScript = "#include \"ids.h\"\nID DIALOG 0, 0, 9, 9 BEGIN END\n";
constexpr const char* badScript = "1 DIALOG 0, 0, 9, 9 BEGIN\n";

// Passing the length keeps any zero bytes in the text. A file that cannot be opened reads as empty
// through readBytes, so a missing file shows up as a mismatch with the expected text and not as an
// error of its own.
std::string contentsOf(const fs::path& path) {
    const std::vector<std::byte> bytes = readBytes(path);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Uses lstat, so a symbolic link is reported as a link and not as its target; the S_ISLNK checks
// below depend on this. The result holds the file type as well as the permission bits. If the call
// fails, the test is marked as failed and the zeroed mode is returned.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

// Counts the direct entries only, with each link as an entry of its own. Comparing the count with
// the files a test made itself reveals a temporary file left by the tool.
std::size_t entriesIn(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The script, its header and the paths by which an output could reach them.
struct Project {
    // Must stay the first member: members are initialised in the order of declaration, and the
    // three below write their files through it.
    ScratchDir dir;
    fs::path script = dir.write("s.rc", goodScript);
    fs::path header = dir.write("ids.h", "#define ID 7\n");
    fs::path bad = dir.write("bad.rc", badScript);
};

// The script and the header are each reached by more than one path, so comparing the path's text
// with the script's name would not be enough to protect them.
TEST(ResourceCompilerOutput, NeverReplacesTheScriptOrAnIncludedFile) {
    Project project;
    const fs::path linkToScript = project.dir.path() / "link.res";
    fs::create_symlink(project.script, linkToScript);
    // A hard link is a second name for the same file, with no link to resolve. Only the identity
    // of the file itself, not its path, shows that this is the header.
    const fs::path hardLinkToHeader = project.dir.path() / "hard.res";
    fs::create_hard_link(project.header, hardLinkToHeader);
    const struct {
        fs::path output;
        std::string reason;
    } cases[] = {
        {project.script, "it is the script being compiled"},
        {project.dir.path() / "." / "s.rc", "it is the script being compiled"},
        {linkToScript, "it is the script being compiled"},
        {project.header, "it is '" + project.header.string() + "', which the script includes"},
        {hardLinkToHeader, "it is '" + project.header.string() + "', which the script includes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const ToolRun run = runTool({project.script.string(), "-o", c.output.string()});
        EXPECT_EQ(run.status, 1);
        // The message quotes the output as the user spelled it, while the reason names the header
        // by the path it was included from. For hard.res the two differ.
        EXPECT_EQ(run.err, "tamsery-rc: error: cannot write '" + c.output.string() +
                               "': " + c.reason + "\n");
        EXPECT_EQ(contentsOf(project.script), goodScript);
        EXPECT_EQ(contentsOf(project.header), "#define ID 7\n");
    }
    // The five are s.rc, ids.h, bad.rc, link.res and hard.res.
    EXPECT_EQ(entriesIn(project.dir.path()), 5u) << "a temporary file was left behind";
}

// A compile that fails must not touch its output at all. The FIFO tests this hardest: it has no
// reader, so a plain blocking open for writing would hang before the error could be reported.
TEST(ResourceCompilerOutput, AFailedCompileLeavesEveryKindOfOutputAlone) {
    Project project;
    const fs::path earlier = project.dir.write("earlier.res", "earlier bytes");
    fs::permissions(earlier, fs::perms(0640));
    const fs::path folder = project.dir.path() / "folder.res";
    fs::create_directory(folder);
    const fs::path fifo = project.dir.path() / "fifo.res";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<fs::path> outputs = {earlier, folder, fifo};
    // A device node of its own (as root), standing for /dev/null.
    const fs::path device = project.dir.path() / "null.res";
    // Creating a device node normally needs root, so a failure here drops the case without failing
    // the test.
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        outputs.push_back(device);
    for (const fs::path& output : outputs) {
        SCOPED_TRACE(output);
        const mode_t before = modeOf(output);
        const ToolRun run = runTool({project.bad.string(), "-o", output.string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("unterminated block"), std::string::npos) << run.err;
        // Compares the whole mode, type bits included, so a FIFO or device replaced by a regular
        // file is noticed even if the permissions match.
        EXPECT_EQ(modeOf(output), before);
    }
    EXPECT_EQ(contentsOf(earlier), "earlier bytes");
    EXPECT_TRUE(fs::is_empty(folder));

    // The good script gets past compilation, so this time the error comes from the output step,
    // where the folder itself is the obstacle.
    const ToolRun intoFolder = runTool({project.script.string(), "-o", folder.string()});
    EXPECT_EQ(intoFolder.err,
              "tamsery-rc: error: cannot write '" + folder.string() + "': Is a directory\n");
    // Three project files plus one entry for each output: 6 in all, or 7 when the device node
    // could be made.
    EXPECT_EQ(entriesIn(project.dir.path()), 3u + outputs.size());
}

TEST(ResourceCompilerOutput, ReplacesRegularFilesWholeKeepingTheirModeThroughLinks) {
    Project project;
    const std::vector<std::byte> expected = rc::compileFile(project.script, {}).res;
    ASSERT_FALSE(expected.empty());
    const fs::path existing = project.dir.write("existing.res", "old");
    fs::permissions(existing, fs::perms(0640));
    const fs::path linked = project.dir.write("target.res", "old");
    const fs::path link = project.dir.path() / "link.res";
    // The target is relative, so it has to be resolved against the folder of the link and not the
    // current folder of the process.
    fs::create_symlink("target.res", link);
    const fs::path dangling = project.dir.path() / "dangling.res";
    // The target does not exist yet. Writing through the link has to create created.res and leave
    // the link in place.
    fs::create_symlink("created.res", dangling);

    for (const fs::path& output : {existing, link, dangling}) {
        SCOPED_TRACE(output);
        const ToolRun run = runTool({project.script.string(), "-o", output.string()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readBytes(output), expected);
    }
    // The mask strips the file type and leaves the permission bits with the set-ID and sticky
    // bits. The file was given 0640 before the run, so the new contents must not bring a mode of
    // their own.
    EXPECT_EQ(modeOf(existing) & 07777, 0640u);
    // Renaming a new file over the link's own name would have turned the link into a regular file
    // and left target.res with its old bytes.
    EXPECT_TRUE(S_ISLNK(modeOf(link)));
    EXPECT_EQ(readBytes(linked), expected);
    EXPECT_TRUE(S_ISLNK(modeOf(dangling)));
    EXPECT_EQ(readBytes(project.dir.path() / "created.res"), expected);

    // A new file gets the mode the umask allows, not mkstemp's 0600.
    const mode_t mask = ::umask(022);
    const fs::path fresh = project.dir.path() / "fresh.res";
    // runTool works inside this process, so the umask set above applies to the tool too. It is put
    // back straight afterwards because it is shared by the whole process and would affect later
    // tests.
    EXPECT_EQ(runTool({project.script.string(), "-o", fresh.string()}).status, 0);
    ::umask(mask);
    // 0666 with the bits of umask 022 removed is 0644.
    EXPECT_EQ(modeOf(fresh) & 07777, 0644u);
}

TEST(ResourceCompilerOutput, APlantedTemporaryNameIsNotFollowed) {
    Project project;
    const fs::path victim = project.dir.write("victim", "precious");
    const fs::path output = project.dir.path() / "out.res";
    // These are names that could be predicted for a temporary file beside the output. The process
    // ID fits because the tool runs in this process. Opening one of them without refusing links
    // would write into victim.
    for (const std::string& suffix :
         {".tmp" + std::to_string(::getpid()), std::string(".tmp"), std::string("~")}) {
        fs::create_symlink(victim, output.string() + suffix);
    }
    EXPECT_EQ(runTool({project.script.string(), "-o", output.string()}).status, 0);
    EXPECT_EQ(contentsOf(victim), "precious");
    EXPECT_FALSE(fs::is_empty(output));
}

TEST(ResourceCompilerOutput, ANonRegularOutputIsWrittenInPlace) {
    Project project;
    const fs::path fifo = project.dir.path() / "fifo.res";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader waiting on the FIFO, as a pipeline would have.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // Opening for reading with O_NONBLOCK succeeds at once without a writer. The reader has to
    // exist before the tool runs, since a blocking open for writing would otherwise wait for one
    // forever in this single thread.
    ASSERT_GE(reader, 0);
    const ToolRun run = runTool({project.script.string(), "-o", fifo.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::byte> expected = rc::compileFile(project.script, {}).res;
    // The spare 16 bytes let surplus output show as a read longer than expected. Nothing is read
    // until the tool has returned, so the whole output must fit in the FIFO's buffer.
    std::vector<std::byte> received(expected.size() + 16);
    EXPECT_EQ(::read(reader, received.data(), received.size()),
              static_cast<ssize_t>(expected.size()));
    received.resize(expected.size());
    EXPECT_EQ(received, expected);
    ::close(reader);
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
}

// The user cannot write the file, though the folder would let a rename
// replace it: refused, and the file stays as it was. Root may write
// anything, so as root the run drops to an unprivileged user first.
TEST(ResourceCompilerOutput, AFileTheUserCannotWriteIsRefused) {
    ScratchDir dir;
    // mkdtemp makes the folder for its owner only. Opening it to everyone lets the unprivileged
    // user reach the script and create or rename files here, so only the mode of the output can be
    // what refuses the write.
    fs::permissions(dir.path(), fs::perms(0777));
    const fs::path script = dir.write("s.rc", "1 DIALOG 0, 0, 9, 9 BEGIN END\n");
    const fs::path output = dir.write("readonly.res", "kept");
    fs::permissions(output, fs::perms(0444));
    const auto attempt = [&] { return runTool({script.string(), "-o", output.string()}); };
    if (::geteuid() != 0) {
        const ToolRun run = attempt();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "tamsery-rc: error: cannot write '" + output.string() + "': Permission denied\n");
    } else {
        // The file goes to the user the child becomes. Even its owner may not write to it, because
        // mode 0444 grants nobody write permission.
        ASSERT_EQ(::chown(output.c_str(), 65534, 65534), 0);
        // Giving up root cannot be undone within a process, so it happens in a child and the
        // remaining tests keep their rights.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child has to leave through _exit. Returning from the test would run the ScratchDir
        // destructor, removing the folder under the parent, and then go on with the later tests a
        // second time.
        if (child == 0) {
            // The group goes first, since a process that has given up its root user ID may no
            // longer change its group. If either call fails, the status -1 below makes the child
            // exit with 1, so a run that kept its rights never passes.
            const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
            const ToolRun run = dropped ? attempt() : ToolRun{-1, "", ""};
            ::_exit(run.status == 1 && run.err.find("Permission denied") != std::string::npos ? 0
                                                                                              : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit code means something only if the child exited by itself, so a child killed by a
        // signal fails here too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the unprivileged run was not refused with 'Permission denied'";
    }
    EXPECT_EQ(contentsOf(output), "kept");
    EXPECT_EQ(modeOf(output) & 07777, 0444u);
}

// A FIFO without a writer would block a plain open for reading, so the type has to be found out
// without waiting. The rule covers included files as well as the script, and the include error is
// placed at the #include in the includer, here 1:1.
TEST(ResourceCompilerInput, OnlyRegularFilesAreRead) {
    ScratchDir dir;
    const fs::path fifo = dir.path() / "fifo.rc";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path headerFifo = dir.path() / "fifo.h";
    ASSERT_EQ(::mkfifo(headerFifo.c_str(), 0600), 0);
    const fs::path includer = dir.write("includer.rc", "#include \"fifo.h\"\n");
    const struct {
        fs::path script;
        std::string message;
    } cases[] = {
        {fifo, fifo.string() + ": error: cannot read the script: is a FIFO, not a regular file"},
        {dir.path(), dir.path().string() +
                         ": error: cannot read the script: is a directory, not a regular file"},
        {includer, includer.string() + ":1:1: error: cannot read include file '" +
                       headerFifo.string() + "': is a FIFO, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const ToolRun run = runTool({c.script.string(), "-o", (dir.path() / "x.res").string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message + "\n");
    }
    // Every case names the same output, so one check at the end shows that no refused input
    // produced a file.
    EXPECT_FALSE(fs::exists(dir.path() / "x.res"));
}

}  // namespace
