#include "dirlist/treescan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dirlist/listfile.h"
#include "dirlist/refresh.h"
#include "tests/support/testsupport.h"

namespace {

using Lines = std::vector<std::string>;

Lines ScannedEntries() {
    Lines entries;
    for (int i = 1; i <= ScanDirs.count; ++i) {
        entries.emplace_back(EntryText(ScanDirs, i), static_cast<size_t>(EntryLength(ScanDirs, i)));
    }
    return entries;
}

int Scan(const std::string& start) {
    PathString path;
    StorePath(path, start.c_str(), static_cast<int>(start.size()));
    static SkipList none{};
    return ScanTree(path, none, ScanDirs);
}

Lines ScanFrom(const std::string& start) {
    Scan(start);
    return ScannedEntries();
}

// The subdirectories of `directory` in the order the file system lists them.
Lines ListedSubdirectories(const std::string& directory) {
    Lines names;
    DIR* stream = opendir(directory.c_str());
    if (stream == nullptr) return names;
    while (dirent* entry = readdir(stream)) {
        if (entry->d_name[0] == '.') continue;
        struct stat status {};
        std::string path = directory + "/" + entry->d_name;
        if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) names.push_back(path);
    }
    closedir(stream);
    return names;
}

// Level by level in listing order, as far as `limit` entries: the order a scan must give on a
// plain tree.
Lines BreadthFirst(const std::string& start, size_t limit = 255) {
    Lines order = {start};
    for (size_t i = 0; i < order.size() && order.size() < limit; ++i) {
        for (const auto& child : ListedSubdirectories(order[i])) {
            if (order.size() == limit) break;
            order.push_back(child);
        }
    }
    return order;
}

void MakeTree(const std::string& root, const Lines& relatives) {
    for (const auto& relative : relatives) MakeDirs(root + "/" + relative);
}

// Runs `body` in a child process and gives what it wrote to the pipe it is handed, one entry per
// NUL-terminated record, and whether it ended with status 0. The child may change what the test
// process must not: its user, its root, its mounts.
struct ChildResult {
    bool ok = false;
    int status = -1;
    Lines records;
    std::string err;
};

ChildResult InChild(const std::function<int(int)>& body) {
    ChildResult result;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        close(err[0]);
        dup2(err[1], STDERR_FILENO);
        _exit(body(out[1]));
    }
    close(out[1]);
    close(err[1]);
    std::string bytes;
    char buffer[65536];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<size_t>(got));
    }
    for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;) {
        result.err.append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.ok = result.status == 0;
    for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
         start = end + 1) {
        result.records.push_back(bytes.substr(start, end - start));
    }
    return result;
}

void SendEntries(int fd) {
    for (const auto& entry : ScannedEntries()) {
        (void)!write(fd, entry.data(), entry.size());
        (void)!write(fd, "", 1);
    }
}

bool BecomeNobody() { return setgid(65534) == 0 && setuid(65534) == 0; }

TEST(TreeScan, IsBreadthFirstInListingOrder) {
    TempDir dir;
    std::string start = dir / "C";
    MakeTree(start,
             {"TURBOC/FILES", "TURBOC/INCLUDE/SYS", "TURBOC/LIB", "DOS", "GAMES/CHESS/SAVES"});
    WriteFile(start + "/AUTOEXEC.BAT", "");
    WriteFile(start + "/TURBOC/TC.EXE", "");
    Lines scanned = ScanFrom(start);
    EXPECT_EQ(scanned, BreadthFirst(start));
    // The order the file system gives is checked above; here that it is everything, once.
    std::set<std::string> expected;
    for (const char* relative :
         {"", "/TURBOC", "/TURBOC/FILES", "/TURBOC/INCLUDE", "/TURBOC/INCLUDE/SYS", "/TURBOC/LIB",
          "/DOS", "/GAMES", "/GAMES/CHESS", "/GAMES/CHESS/SAVES"}) {
        expected.insert(start + relative);
    }
    EXPECT_EQ(std::set<std::string>(scanned.begin(), scanned.end()), expected);
    ASSERT_EQ(scanned.size(), expected.size());
    EXPECT_EQ(scanned[0], start);
    EXPECT_EQ(scanned.back(), start + "/GAMES/CHESS/SAVES");
}

TEST(TreeScan, AStartWithoutSubdirectoriesGivesItselfAlone) {
    TempDir dir;
    WriteFile(dir / "file", "");
    EXPECT_EQ(ScanFrom(dir.path()), Lines{dir.path()});
}

// 7 + 49 directories fit, then the third level until the table is full.
TEST(TreeScan, StopsAt255EntriesShallowLevelsFirst) {
    TempDir dir;
    Lines relatives;
    for (int a = 0; a < 7; ++a) {
        for (int b = 0; b < 7; ++b) {
            for (int c = 0; c < 7; ++c) {
                relatives.push_back("a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" +
                                    std::to_string(c));
            }
        }
    }
    MakeTree(dir.path(), relatives);
    Lines scanned = ScanFrom(dir.path());
    ASSERT_EQ(scanned.size(), 255u);
    EXPECT_EQ(scanned, BreadthFirst(dir.path()));
    auto depth = [&](const std::string& path) {
        return std::count(path.begin() + static_cast<long>(dir.path().size()), path.end(), '/');
    };
    for (size_t i = 0; i < scanned.size(); ++i) {
        EXPECT_EQ(depth(scanned[i]), i == 0 ? 0 : i <= 7 ? 1 : i <= 56 ? 2 : 3) << scanned[i];
    }
}

// Each directory is opened from its parent's listing, which stays open until the last directory
// found in it has been opened: a chain far deeper than the table, and a hundred parents waiting at
// once, give the whole breadth-first scan, also where the program may hold only a few files open
// (the listings kept for later are then given up, and directories opened by their paths).
TEST(TreeScan, DeepChainsAndParentsWaitingInNumbersGiveTheWholeScan) {
    TempDir dir;
    std::string chain = dir / "chain";
    std::string deepest = chain;
    for (int i = 0; i < 300; ++i) deepest += "/level-" + std::to_string(1000 + i);
    MakeDirs(deepest);
    std::string waiting = dir / "waiting";
    Lines relatives;
    for (int i = 0; i < 100; ++i) relatives.push_back("p" + std::to_string(i) + "/c/g");
    MakeTree(waiting, relatives);
    for (const std::string& start : {chain, waiting}) {
        Lines expected = BreadthFirst(start);
        ASSERT_EQ(expected.size(), 255u);
        EXPECT_EQ(ScanFrom(start), expected) << start;
        ChildResult few = InChild([&](int out) {
            struct rlimit limit = {16, 16};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
            if (Scan(start) != 0) return 1;
            SendEntries(out);
            return 0;
        });
        EXPECT_TRUE(few.ok) << few.status << few.err;
        EXPECT_EQ(few.records, expected) << start << ", 16 files open at most";
    }
}

TEST(TreeScan, HiddenDirectoriesAreLeftOutWithAllBelowThem) {
    TempDir dir;
    MakeTree(dir.path(), {".git/objects", ".x", "shown/.cache/deep", "shown/inner", "..dots/a"});
    std::set<std::string> expected = {dir.path(), dir / "shown", dir / "shown/inner"};
    Lines scanned = ScanFrom(dir.path());
    EXPECT_EQ(std::set<std::string>(scanned.begin(), scanned.end()), expected);
    EXPECT_EQ(scanned.size(), expected.size());
}

TEST(TreeScan, LinksAreNeitherStoredNorFollowed) {
    TempDir dir;
    MakeTree(dir.path(), {"a/real", "elsewhere/target"});
    ASSERT_EQ(symlink("..", (dir / "a/up").c_str()), 0);
    ASSERT_EQ(symlink(dir.path().c_str(), (dir / "a/start").c_str()), 0);
    ASSERT_EQ(symlink("a", (dir / "toa").c_str()), 0);
    ASSERT_EQ(symlink((dir / "elsewhere/target").c_str(), (dir / "a/out").c_str()), 0);
    ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
    std::set<std::string> expected = {dir.path(), dir / "a", dir / "a/real", dir / "elsewhere",
                                      dir / "elsewhere/target"};
    Lines scanned = ScanFrom(dir.path());
    EXPECT_EQ(std::set<std::string>(scanned.begin(), scanned.end()), expected);
    EXPECT_EQ(scanned.size(), expected.size());
}

// A CR would end the line in the list file and a Ctrl-Z the whole file.
TEST(TreeScan, NamesTheListFileCannotHoldAreLeftOutWithAllBelowThem) {
    TempDir dir;
    MakeTree(dir.path(), {"cr\rname/below", "eof\x1aname/below", "\r", "ok/below"});
    std::set<std::string> expected = {dir.path(), dir / "ok", dir / "ok/below"};
    Lines scanned = ScanFrom(dir.path());
    EXPECT_EQ(std::set<std::string>(scanned.begin(), scanned.end()), expected);
    EXPECT_EQ(scanned.size(), expected.size());
    // Started there, every path of the scan would hold the byte, its start too.
    EXPECT_EQ(ScanFrom(dir / "cr\rname"), Lines{});
    EXPECT_EQ(ScanFrom(dir / "eof\x1aname/below"), Lines{});
}

// Any other byte may stand in a name; the list file carries it unchanged.
TEST(TreeScan, OddNamesAreStoredAndReadBackExactly) {
    TempDir dir;
    Lines names = {"new\nline", "trailing ", " leading",    "-dash",     "$(x)",
                   "`y`",       "\xff\xfe",  "caf\xc3\xa9", "tab\there", "\x1b[31m"};
    Lines relatives = names;
    MakeTree(dir.path(), relatives);
    Lines scanned = ScanFrom(dir.path());
    std::set<std::string> expected = {dir.path()};
    for (const auto& name : names) expected.insert(dir / name);
    EXPECT_EQ(std::set<std::string>(scanned.begin(), scanned.end()), expected);

    std::string list = dir / "jx.dat";
    StorePath(ListFileName, list.c_str(), static_cast<int>(list.size()));
    WriteDirList(KnownDirs, 0, ScanDirs, ScanDirs.count);
    ASSERT_EQ(LoadDirList(KnownDirs), 0);
    Lines read;
    for (int i = KnownDirs.count; i >= 1; --i) {
        read.emplace_back(EntryText(KnownDirs, i), static_cast<size_t>(EntryLength(KnownDirs, i)));
    }
    EXPECT_EQ(read, scanned);
}

// Makes `name` in the directory `parent` and gives a handle on it, without ever using a full path
// (which would pass the system's limit).
int MakeChild(int parent, const std::string& name) {
    if (mkdirat(parent, name.c_str(), 0755) != 0) {
        ADD_FAILURE() << "mkdirat " << name.size() << " bytes: " << strerror(errno);
        return -1;
    }
    return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Removes a tree too deep for nftw, one handle at a time.
void RemoveDeep(int parent, const char* name) {
    int handle = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle >= 0) {
        DIR* stream = fdopendir(handle);
        std::vector<std::string> children;
        while (dirent* entry = readdir(stream)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
                children.push_back(entry->d_name);
            }
        }
        for (const auto& child : children) {
            if (unlinkat(dirfd(stream), child.c_str(), 0) != 0) {
                RemoveDeep(dirfd(stream), child.c_str());
            }
        }
        closedir(stream);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

// A path longer than the capacity is skipped, not stored cut short: a cut path names another
// directory or none. A path of exactly the capacity is stored.
TEST(TreeScan, PathsPastTheCapacityAreSkipped) {
    TempDir dir;
    std::string start = dir / "deep";
    MakeDirs(start);
    int handle = open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    std::set<std::string> expected = {start};
    std::string path = start;
    const std::string level(200, 'L');
    while (path.size() + 1 + level.size() + 3 <= static_cast<size_t>(PathCapacity)) {
        int next = MakeChild(handle, level);
        close(handle);
        ASSERT_GE(handle = next, 0);
        path += "/" + level;
        expected.insert(path);
    }
    size_t fitting =
        static_cast<size_t>(PathCapacity) - path.size() - 1;  // a name this long just fits
    ASSERT_GE(fitting, 2u);
    ASSERT_LE(fitting + 1, 255u);
    std::string exact(fitting, 'e'), over(fitting + 1, 'o');
    int inExact = MakeChild(handle, exact);
    int inOver = MakeChild(handle, over);
    ASSERT_GE(inExact, 0);
    ASSERT_GE(inOver, 0);
    close(MakeChild(inOver, "x"));  // unreachable: below a skipped directory
    close(inExact);
    close(inOver);
    close(MakeChild(handle, "s"));
    close(handle);
    expected.insert(path + "/" + exact);
    expected.insert(path + "/s");

    Lines scanned = ScanFrom(start);
    EXPECT_EQ(std::set<std::string>(scanned.begin(), scanned.end()), expected);
    EXPECT_EQ(scanned.size(), expected.size());
    size_t longest = 0;
    for (const auto& entry : scanned) longest = std::max(longest, entry.size());
    EXPECT_EQ(longest, static_cast<size_t>(PathCapacity));
    // The one left out is counted, with the directory it was found in.
    PathString top;
    StorePath(top, start.c_str(), static_cast<int>(start.size()));
    static ScanLeftOut leftOut;
    static SkipList none{};
    ASSERT_EQ(ScanTree(top, none, ScanDirs, leftOut), 0);
    EXPECT_EQ(leftOut.tooLong, 1);
    EXPECT_EQ(leftOut.unaddressable, 0);
    EXPECT_EQ(std::string(leftOut.firstTooLongIn.text), path);
    RemoveDeep(AT_FDCWD, start.c_str());
}

// A directory the user may not read is stored by its parent but adds nothing, and the scan goes on
// without a word; a start that cannot be read gives the reason instead. As root every directory is
// readable, so the scan runs as nobody, in a tree that nobody owns.
TEST(TreeScan, AnUnreadableDirectoryAddsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
    TempDir dir;
    std::string start = dir / "home";
    MakeTree(start, {"closed/secret/deeper", "open/inner", "zz/later", "names/a/x", "names/b"});
    for (const char* relative :
         {"", "/closed", "/closed/secret", "/closed/secret/deeper", "/open", "/open/inner", "/zz",
          "/zz/later", "/names", "/names/a", "/names/a/x", "/names/b"}) {
        ASSERT_EQ(chown((start + relative).c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod((start + "/closed").c_str(), 0), 0);
    // Its names can be listed, but nothing in it can be reached.
    ASSERT_EQ(chmod((start + "/names").c_str(), 0444), 0);
    ChildResult child = InChild([&](int out) {
        if (!BecomeNobody()) return 99;
        if (Scan(start) != 0) return 98;
        SendEntries(out);
        if (chmod(start.c_str(), 0311) != 0) return 97;
        return Scan(start) == EACCES ? 0 : 96;
    });
    chmod(start.c_str(), 0755);
    chmod((start + "/names").c_str(), 0755);
    ASSERT_TRUE(child.ok) << child.status;
    std::set<std::string> expected = {
        start,         start + "/closed",   start + "/open", start + "/open/inner",
        start + "/zz", start + "/zz/later", start + "/names"};
    EXPECT_EQ(std::set<std::string>(child.records.begin(), child.records.end()), expected);
    EXPECT_EQ(child.records.size(), expected.size());
    EXPECT_EQ(child.err, "");
}

// Another file system is stored, so that it can be jumped to, but not entered. The mount is made
// in a mount namespace of a child's own, so that nothing outlives the test.
TEST(TreeScan, AnotherFileSystemIsStoredButNotEntered) {
    TempDir dir;
    std::string start = dir / "top";
    MakeTree(start, {"mnt", "plain/inner"});
    ChildResult child = InChild([&](int out) {
        if (unshare(CLONE_NEWNS) != 0) return 77;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
        if (mount("jxscan", (start + "/mnt").c_str(), "tmpfs", 0, "size=1m") != 0) return 77;
        if (mkdir((start + "/mnt/inside").c_str(), 0755) != 0) return 98;
        if (mkdir((start + "/mnt/inside/more").c_str(), 0755) != 0) return 98;
        ScanFrom(start);
        SendEntries(out);
        return 0;
    });
    if (child.status == 77) {
        GTEST_SKIP() << "no permission to mount a tmpfs in a namespace of its own";
    }
    ASSERT_TRUE(child.ok) << child.status;
    std::set<std::string> expected = {start, start + "/mnt", start + "/plain",
                                      start + "/plain/inner"};
    EXPECT_EQ(std::set<std::string>(child.records.begin(), child.records.end()), expected);
    EXPECT_EQ(child.records.size(), expected.size());
}

// The root is kept as the bare drive, so that its children are "/NAME". The child takes a
// temporary directory for its root.
TEST(TreeScan, AScanOfTheRootStartsWithTheBareDrive) {
    TempDir dir;
    MakeTree(dir.path(), {"bin", "home/ann"});
    ChildResult child = InChild([&](int out) {
        if (chroot(dir.path().c_str()) != 0 || chdir("/") != 0) return 77;
        ScanFrom("/");
        SendEntries(out);
        return 0;
    });
    if (child.status == 77) GTEST_SKIP() << "no permission to change the root";
    ASSERT_TRUE(child.ok) << child.status;
    ASSERT_EQ(child.records.size(), 4u);
    EXPECT_EQ(child.records[0], "");
    EXPECT_EQ(std::set<std::string>(child.records.begin() + 1, child.records.end()),
              (std::set<std::string>{"/bin", "/home", "/home/ann"}));
    EXPECT_EQ(child.records[3], "/home/ann");
}

}  // namespace
