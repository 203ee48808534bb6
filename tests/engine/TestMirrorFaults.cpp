// The mirror under faults the OS produces: a full disk, files another user may not read, a run killed midway.
// POSIX only, and mostly root only (mounting, switching user); each test says why when it skips.
#include "TreeFixture.h"
#include "transfer/SyncEngine.h"

#ifndef _WIN32
#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#endif

using namespace vantor::transfer;
using namespace vantor::test;

#ifdef _WIN32
// Stands in for the whole suite on Windows, so that a run there reports it as skipped.
TEST(MirrorFaults, PosixOnly)
{
    GTEST_SKIP() << "the fault tests mount file systems and switch users: POSIX only";
}
#else

namespace {

// The effective user counts here, since it decides whether mount and chown are allowed.
bool isRoot()
{
    return ::geteuid() == 0;
}

// Keeps a path with spaces as one argument in the shell commands built below.
std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// Runs mirror_child (`arguments`: quoted) as nobody; its output, then what it wrote on stderr.
std::string runChildAsNobody(const std::string& arguments, const fs::path& errors)
{
    // The supplementary groups are dropped too, or the child could still reach files through a
    // group of root's. popen hands back stdout alone, so stderr goes to a file.
    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups " VANTOR_MIRROR_CHILD " " +
                                arguments + " 2>" + quoted(errors);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "popen failed";
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    // pclose waits for the child, so the error file is complete when it is read below. A failure
    // is added to the text and shows up in the message of the caller's assertion.
    if (::pclose(pipe) != 0)
        output += "(the child failed)\n";
    return output + readFile(errors);
}

// A 1 MiB file system that lives as long as the object. When the mount is refused, mounted stays
// false and the destructor leaves the folder alone; callers check it and skip.
struct TmpfsMount
{
    fs::path dir;
    bool mounted = false;
    explicit TmpfsMount(fs::path where) : dir(std::move(where))
    {
        // The mount point has to exist before mount is called.
        fs::create_directories(dir);
        mounted = std::system(("mount -t tmpfs -o size=1m tmpfs " + quoted(dir) + " 2>/dev/null").c_str()) == 0;
    }
    ~TmpfsMount()
    {
        if (mounted)
            std::system(("umount " + quoted(dir)).c_str());
    }
};

} // namespace

TEST(MirrorFaults, FullDiskLeavesTheOldTarget)
{
    if (!isRoot())
        GTEST_SKIP() << "mounting a 1 MiB tmpfs needs root";
    TempDir dir;
    // Declared after the TempDir and therefore destroyed before it: the file system is unmounted
    // by the time the folder around it is removed.
    TmpfsMount mount(dir / "small");
    if (!mount.mounted)
        GTEST_SKIP() << "mount -t tmpfs was refused here";
    const fs::path src = dir / "src", dst = mount.dir / "dst";
    // The new file has 3,145,728 bytes and the whole disk 1,048,576, so the copy must run out of
    // space. The old target of 200,000 bytes fits and leaves room for a copy to begin.
    writeFile(src / "big.bin", std::string(3u << 20, 'n'));
    const std::string old(200000, 'o');
    writeFile(dst / "big.bin", old, kBaseTimeNs - 10'000'000'000);

    SyncEngine engine;
    engine.SrcRoot = src;
    engine.DstRoot = dst;
    engine.FolderSync();
    // An item that fails still counts as processed, but not as updated.
    EXPECT_EQ(engine.FailedItems, 1);
    EXPECT_EQ(engine.UpdatedFiles, 0);
    EXPECT_EQ(engine.ProcessedFiles, 1);
    ASSERT_EQ(engine.failures().size(), 1u);
    EXPECT_EQ(engine.failures()[0].action, "copy");
    EXPECT_EQ(readFile(dst / "big.bin"), old);
    EXPECT_FALSE(hasTempFile(dst));
}

TEST(MirrorFaults, UnreadableSourceKeepsItsTarget)
{
    if (!isRoot() || std::system("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "needs root and setpriv to run the mirror as nobody";
    TempDir dir;
    // This gives mode 0755: nobody can pass through the temporary folder to reach both trees, but
    // cannot write in it.
    fs::permissions(dir.path(), fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    const fs::path src = dir / "src", dst = dir / "dst";
    writeFile(src / "ok.txt", "readable");
    writeFile(src / "secret.txt", "new secret, longer");
    // Root would read the file in spite of this mode, which is why the mirror runs as nobody in a
    // child process.
    fs::permissions(src / "secret.txt", fs::perms::none);
    writeFile(src / "closed/x.txt", "x");
    fs::permissions(src / "closed", fs::perms::owner_all); // nobody may neither list nor search it
    writeFile(dst / "secret.txt", "old secret");
    writeFile(dst / "closed/x.txt", "old x");
    // The target belongs to nobody, so the failures can come only from the source's rights and not
    // from a target that cannot be written.
    ASSERT_EQ(std::system(("chown -R 65534:65534 " + quoted(dst)).c_str()), 0);

    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups " VANTOR_MIRROR_CHILD " " +
                                quoted(src) + " " + quoted(dst) + " 2>" + quoted(dir / "failures.txt");
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    ASSERT_EQ(::pclose(pipe), 0) << output;
    output += readFile(dir / "failures.txt");
    long long processed = -1, updated = -1, deleted = -1, failed = -1;
    // The counters start at -1, so one that was not read cannot pass for a real zero.
    ASSERT_EQ(std::sscanf(output.c_str(), "%lld %lld %lld %lld", &processed, &updated, &deleted, &failed), 4) << output;
    // secret.txt cannot be copied and closed/ cannot be listed: nothing in its target is then looked at or deleted.
    EXPECT_EQ(failed, 2) << output;
    EXPECT_EQ(deleted, 0) << output;
    // The one update is ok.txt.
    EXPECT_EQ(updated, 1) << output;
    // These are ok.txt and secret.txt. The file in closed is not counted, because the listing that
    // would have found it failed.
    EXPECT_EQ(processed, 2) << output;
    EXPECT_EQ(readFile(dst / "secret.txt"), "old secret");
    EXPECT_EQ(readFile(dst / "closed/x.txt"), "old x");
    EXPECT_EQ(readFile(dst / "ok.txt"), "readable");
    EXPECT_FALSE(hasTempFile(dst));
}

TEST(MirrorFaults, KilledRunLeavesTheOldTargetAndTheNextRunCompletes)
{
    TempDir dir;
    const fs::path src = dir / "src", dst = dir / "dst";
    // At 512 MiB the copy usually takes long enough to be caught halfway.
    writeFile(src / "huge.bin", std::string(512u << 20, 'h'));
    const std::string old = "old huge";
    writeFile(dst / "huge.bin", old, kBaseTimeNs - 10'000'000'000);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not return into the test code: if execl fails, _exit ends it without running
    // the parent's cleanup or flushing its buffers a second time.
    if (child == 0) {
        ::execl(VANTOR_MIRROR_CHILD, VANTOR_MIRROR_CHILD, src.c_str(), dst.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Kill the child as soon as its temporary file has grown.
    bool seenTemp = false;
    // Polls at least 1 ms apart, up to 2000 times, so for two seconds or more. A size above zero
    // shows that data is already being written, not merely that the file was created.
    for (int i = 0; i < 2000 && !seenTemp; ++i) {
        for (const auto& entry : fs::directory_iterator(dst))
            if (entry.path().filename().string().find(".vantor-tmp-") != std::string::npos && entry.file_size() > 0)
                seenTemp = true;
        if (!seenTemp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Checked only after waitpid, so that a skipped test leaves no child behind that still writes
    // into the temporary folder.
    if (!seenTemp)
        GTEST_SKIP() << "the copy finished before it could be interrupted";
    // Confirms that the signal ended the child and that it had not already finished by itself.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readFile(dst / "huge.bin"), old);

    SyncEngine engine;
    engine.SrcRoot = src;
    engine.DstRoot = dst;
    engine.FolderSync();
    for (const auto& failure : engine.failures())
        ADD_FAILURE() << failure.action << " " << failure.path << ": " << failure.reason;
    EXPECT_EQ(engine.DeletedItems, 0); // the leftover temporary file is not a user's file
    EXPECT_EQ(engine.UpdatedFiles, 1);
    // The killed run could not clean up after itself, since SIGKILL cannot be caught, so this run
    // has to remove the leftover.
    EXPECT_FALSE(hasTempFile(dst));
    EXPECT_EQ(FileSizeOf(dst / "huge.bin"), 512ll << 20);
    EXPECT_EQ(FileTimeOf(dst / "huge.bin"), fileTime(kBaseTimeNs));
}
// A folder whose deletion fails (a mount point inside it cannot go) gets back the rights that were widened to empty
// it.
TEST(MirrorFaults, FailedDeletionPutsTheRightsBack)
{
    if (!isRoot())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir dir;
    // Creating the mount point also creates the folder locked around it.
    TmpfsMount mount(dir / "locked/busy");
    if (!mount.mounted)
        GTEST_SKIP() << "mount -t tmpfs was refused here";
    writeFile(dir / "locked/file.txt", "x");
    const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read;
    // Set last, after the contents exist. The mode is 0540, without a write bit, so emptying the
    // folder as an ordinary user would first need wider rights.
    fs::permissions(dir / "locked", readOnly);
    std::error_code error;
    // A mounted file system keeps its mount point from being removed, even by root, so locked
    // cannot go either. Whether file.txt survives is left open.
    EXPECT_FALSE(DeleteFolder(dir / "locked", error));
    EXPECT_TRUE(error);
    EXPECT_EQ(fs::status(dir / "locked").permissions(), readOnly);
    EXPECT_TRUE(fs::is_directory(dir / "locked/busy"));
}
// Folder permission bits and last-write times are carried over as cp -a and rsync -a carry them: a private draft
// folder stays private in every copy. A copy that its source's mode left read-only still receives files (and loses
// stale ones) on later runs, also for a user other than root, and gets its mode back.
TEST(MirrorFaults, FolderModesAndTimesAreCarried)
{
    // Root passes over permission bits, so a later run as root would not show that a read-only
    // copy can still be changed.
    const bool asNobody = isRoot() && std::system("command -v setpriv >/dev/null") == 0;
    if (isRoot() && !asNobody)
        std::printf("no setpriv: the later runs go as root, whom a read-only folder does not stop\n");
    struct Folder
    {
        const char* rel;
        mode_t mode;
    };
    // The empty name is the root of the tree. The mode 0555 of shared/ro denies writing even to
    // its owner, which is the case the second run has to cope with.
    const Folder folders[] = {{"", 0750}, {"private", 0700}, {"shared", 0755}, {"shared/ro", 0555}};
    // Call this after the contents are in place, because adding or removing an entry changes the
    // time of its folder. Each folder gets a time of its own: the root sec + 1000, private sec +
    // 2000, up to sec + 4000 for shared/ro. The nanoseconds show whether fractions of a second are
    // carried.
    const auto setFolders = [&](const fs::path& src, std::int64_t sec) {
        for (const auto& folder : folders) {
            ASSERT_EQ(::chmod((src / folder.rel).c_str(), folder.mode), 0);
            setWriteTime(src / folder.rel, {sec += 1000, 123456789});
        }
    };
    const auto expectSameFolders = [&](const fs::path& src, const fs::path& dst) {
        for (const auto& folder : folders) {
            SCOPED_TRACE(folder.rel);
            struct stat st;
            ASSERT_EQ(::lstat((dst / folder.rel).c_str(), &st), 0);
            // The mask removes the file type and keeps the permission bits with setuid, setgid and
            // sticky.
            EXPECT_EQ(st.st_mode & 07777, folder.mode);
            EXPECT_EQ(writeTime(dst / folder.rel), writeTime(src / folder.rel));
        }
    };
    // The first run calls run in this process; the second may hand name to the child instead, so
    // the two must mean the same operation.
    struct Operation
    {
        const char* name; // also mirror_child's argument
        std::function<void(SyncEngine&, const fs::path&, const fs::path&)> run;
    };
    const Operation operations[] = {
        {"mirror",
         [](SyncEngine& engine, const fs::path& src, const fs::path& dst) {
             engine.SrcRoot = src;
             engine.DstRoot = dst;
             engine.FolderSync();
         }},
        {"copy", [](SyncEngine& engine, const fs::path& src, const fs::path& dst) { engine.CopyTree(src, dst, false); }},
        {"overwrite",
         [](SyncEngine& engine, const fs::path& src, const fs::path& dst) { engine.CopyTree(src, dst, true); }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        TempDir dir;
        const fs::path src = dir / "src", dst = dir / "dst";
        writeFile(src / "private/a.txt", "a");
        writeFile(src / "shared/ro/b.txt", "b");
        writeFile(src / "shared/ro/old.txt", "old");
        setFolders(src, secondsAt(2020));
        SyncEngine engine;
        operation.run(engine, src, dst);
        for (const auto& failure : engine.failures())
            ADD_FAILURE() << failure.action << " " << failure.path << ": " << failure.reason;
        expectSameFolders(src, dst);

        // Opened for the change, since an owner other than root could not add or remove files
        // under 0555. The setFolders call below closes it again.
        ASSERT_EQ(::chmod((src / "shared/ro").c_str(), 0755), 0);
        writeFile(src / "shared/ro/new.txt", "new");
        fs::remove(src / "shared/ro/old.txt");
        // The new times differ from those of the first run, so folders that are already in the
        // target must be given their times again.
        setFolders(src, secondsAt(2021));
        if (asNobody) {
            // The target must belong to nobody because only an owner (or root) may change a
            // folder's mode, and the source because private, at 0700, is closed to others.
            ASSERT_EQ(std::system(("chown -R 65534:65534 " + quoted(src) + " " + quoted(dst)).c_str()), 0);
            const std::string output = runChildAsNobody(
                quoted(src) + " " + quoted(dst) + " " + operation.name, dir / "failures.txt");
            long long processed = -1, updated = -1, deleted = -1, failed = -1;
            ASSERT_EQ(std::sscanf(output.c_str(), "%lld %lld %lld %lld", &processed, &updated, &deleted, &failed), 4)
                << output;
            EXPECT_EQ(failed, 0) << output;
        } else {
            // Clears the counters and failures of the first run, so that the loop below reports
            // only those of the second.
            engine.reset();
            operation.run(engine, src, dst);
            for (const auto& failure : engine.failures())
                ADD_FAILURE() << failure.action << " " << failure.path << ": " << failure.reason;
        }
        EXPECT_EQ(readFile(dst / "shared/ro/new.txt"), "new");
        // Only the mirror deletes what the source no longer has; both tree copies leave the stale
        // file.
        EXPECT_EQ(fs::exists(dst / "shared/ro/old.txt"), std::string(operation.name) != "mirror");
        expectSameFolders(src, dst);
    }
}

// A real FAT and exFAT drive (a loop mount): the copies' times are rounded there, and a second mirror, forward or
// back, copies nothing. Needs root, mkfs.vfat / mkfs.exfat and a kernel that mounts them.
TEST(MirrorFaults, SecondMirrorOntoFatCopiesNothing)
{
    if (!isRoot())
        GTEST_SKIP() << "loop mounts need root";
    // Counts the file systems that could be tested. One is enough for a result, and the test is
    // skipped only when neither could be mounted.
    int mounted = 0;
    for (const char* type : {"vfat", "exfat"}) {
        SCOPED_TRACE(type);
        TempDir dir;
        const fs::path image = dir / "drive.img", drive = dir / "drive";
        fs::create_directories(drive);
        const std::string mkfs = std::string(type) == "vfat" ? "mkfs.vfat" : "mkfs.exfat";
        // The image is a sparse file of 64 MiB. The commands are chained, so the first that fails
        // ends the attempt and this type is passed over.
        if (std::system(("truncate -s 64M " + quoted(image) + " && " + mkfs + " " + quoted(image) +
                         " >/dev/null 2>&1 && mount -o loop " + quoted(image) + " " + quoted(drive) + " 2>/dev/null")
                            .c_str()) != 0) {
            std::printf("the %s image could not be made or mounted here\n", type);
            continue;
        }
        ++mounted;
        const fs::path src = dir / "src", dst = drive / "backup";
        // The times lie 123,456,789 ns apart, finer than the two-second steps of FAT and the 10 ms
        // steps of exFAT. The drive therefore has to round them, and the copies' times differ
        // slightly from the source's.
        for (int i = 0; i < 5; ++i)
            writeFile(src / "sub" / ("f" + std::to_string(i)), "data", kBaseTimeNs + i * 123'456'789);
        SyncEngine engine;
        // The first run fills the drive, the second repeats it and the third goes back. The
        // counters are reset before each run, so the check after the loop sees the third run
        // alone.
        for (const auto& [from, to] : {std::pair{src, dst}, std::pair{src, dst}, std::pair{dst, src}}) {
            engine.reset();
            engine.SrcRoot = from;
            engine.DstRoot = to;
            engine.FolderSync();
            for (const auto& failure : engine.failures())
                ADD_FAILURE() << failure.action << " " << failure.path << ": " << failure.reason;
        }
        EXPECT_EQ(engine.UpdatedFiles, 0); // the reverse mirror: nothing to bring back
        // Goes forward once more, with a count of its own: neither the rounded times nor the
        // reverse run may make a file look changed.
        engine.reset();
        engine.SrcRoot = src;
        engine.DstRoot = dst;
        engine.FolderSync();
        EXPECT_EQ(engine.UpdatedFiles, 0);
        // Unmounted before the TempDir goes out of scope, since its folder cannot be removed while
        // the drive is mounted in it.
        std::system(("umount " + quoted(drive)).c_str());
    }
    if (mounted == 0)
        GTEST_SKIP() << "no FAT or exFAT loop mount here (mkfs.vfat / mkfs.exfat, loop devices, kernel modules)";
}
#endif
