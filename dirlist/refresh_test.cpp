#include "dirlist/refresh.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dirlist/listfile.h"
#include "tests/support/faults.h"
#include "tests/support/testsupport.h"

namespace {

using Lines = std::vector<std::string>;

bool BecomeNobody() { return setgid(65534) == 0 && setuid(65534) == 0; }

// Runs `body` in a child process, which may change its root or its user; gives its exit status.
int InChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Refresh : public testing::Test {
  protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved = cwd;
        UseList(list);
    }
    void TearDown() override { ASSERT_EQ(chdir(saved.c_str()), 0); }
    void UseList(const std::string& path) {
        StorePath(ListFileName, path.c_str(), static_cast<int>(path.size()));
    }
    void EnterDir(const std::string& path) { ASSERT_EQ(chdir(path.c_str()), 0) << path; }
    std::string RefreshIn(const std::string& path) {
        EnterDir(path);
        RefreshDirList();
        EXPECT_TRUE(ReplacementsBeside(list).empty());
        return ReadFile(list);
    }
    std::string saved;
    TempDir dir;
    std::string list = dir / "jx.dat";
    const std::string d = dir.path();
};

TEST_F(Refresh, TheFirstRefreshMakesTheList) {
    MakeDirs(d + "/p/q/r");
    EXPECT_FALSE(Exists(list));
    EXPECT_EQ(RefreshIn(d + "/p"), ListBytes({d + "/p/q/r", d + "/p/q", d + "/p"}));
}

// The kept entries are written last to first, so each refresh turns them round.
TEST_F(Refresh, ASecondSubtreeKeepsTheFirst) {
    MakeDirs(d + "/one/a");
    MakeDirs(d + "/two/b");
    EXPECT_EQ(RefreshIn(d + "/one"), ListBytes({d + "/one/a", d + "/one"}));
    EXPECT_EQ(RefreshIn(d + "/two"),
              ListBytes({d + "/one", d + "/one/a", d + "/two/b", d + "/two"}));
}

TEST_F(Refresh, TheSameDirectoryTwiceGivesTheSameLines) {
    for (const char* relative : {"/w/a/x", "/w/b", "/w/c/y/z", "/other"}) MakeDirs(d + relative);
    WriteFile(list, ListBytes({d + "/other", "/kept/one", "/kept/two"}));
    Lines first = ListLines(RefreshIn(d + "/w"));
    Lines second = ListLines(RefreshIn(d + "/w"));
    EXPECT_EQ(std::multiset<std::string>(first.begin(), first.end()),
              std::multiset<std::string>(second.begin(), second.end()));
    ASSERT_EQ(first.size(), 3u + 7u);
    // The scan's part is the same, line for line.
    EXPECT_EQ(Lines(first.begin() + 3, first.end()), Lines(second.begin() + 3, second.end()));
    EXPECT_EQ(first.back(), d + "/w");
}

TEST_F(Refresh, ADirectoryWithoutSubdirectoriesListsItselfAlone) {
    MakeDirs(d + "/leaf");
    WriteFile(d + "/leaf/file", "");
    WriteFile(list, ListBytes({d + "/leaf/gone", d + "/leaf"}));
    EXPECT_EQ(RefreshIn(d + "/leaf"), ListBytes({d + "/leaf"}));
}

TEST_F(Refresh, AFullListIsKeptWholeBesideTheScan) {
    MakeDirs(d + "/s/t");
    Lines kept;
    for (int i = 1; i <= 255; ++i) kept.push_back("/elsewhere/" + std::to_string(i));
    WriteFile(list, ListBytes(kept));
    Lines expected(kept.rbegin(), kept.rend());
    expected.push_back(d + "/s/t");
    expected.push_back(d + "/s");
    EXPECT_EQ(ListLines(RefreshIn(d + "/s")), expected);
}

// Only the first 255 lines are ever read; the refresh writes what it read.
TEST_F(Refresh, LinesPastThe255thAreDropped) {
    MakeDirs(d + "/s");
    Lines lines;
    for (int i = 1; i <= 300; ++i) lines.push_back("/elsewhere/" + std::to_string(i));
    WriteFile(list, ListBytes(lines));
    Lines expected(lines.rend() - 255, lines.rend());
    expected.push_back(d + "/s");
    EXPECT_EQ(ListLines(RefreshIn(d + "/s")), expected);
}

TEST_F(Refresh, ASiblingSharingTheFirstBytesIsKept) {
    MakeDirs(d + "/src/new");
    WriteFile(list, ListBytes({d + "/src/old", d + "/srcx", d + "/sr", d + "/srcx/src", d + "/src",
                               d + "/SRC/a"}));
    EXPECT_EQ(RefreshIn(d + "/src"), ListBytes({d + "/SRC/a", d + "/srcx/src", d + "/sr",
                                                d + "/srcx", d + "/src/new", d + "/src"}));
}

// Below a directory whose path holds a CR or a Ctrl-Z no path can be written as one line, the start
// included: such a refresh keeps the other entries and adds none.
TEST_F(Refresh, AStartThatTheListCannotHoldAddsNothing) {
    for (const char* name : {"/cr\rname", "/eof\x1aname"}) {
        MakeDirs(d + name + "/below");
        WriteFile(list, ListBytes({"/kept/one", "/kept/two"}));
        EXPECT_EQ(RefreshIn(d + name), ListBytes({"/kept/two", "/kept/one"})) << name;
        EXPECT_EQ(RefreshIn(d + name + "/below"), ListBytes({"/kept/one", "/kept/two"})) << name;
    }
}

TEST_F(Refresh, AMissingListDirectoryIsCreated) {
    MakeDirs(d + "/s");
    list = d + "/data/jx/jx.dat";
    UseList(list);
    EXPECT_EQ(RefreshIn(d + "/s"), ListBytes({d + "/s"}));
}

// A refresh whose list would come out as the file already is writes nothing: no replacement, the
// same file with its time stamps. A byte of difference anywhere, or the kept entries turned round,
// and the list is written anew.
TEST_F(Refresh, AListThatWouldComeOutTheSameIsNotWritten) {
    MakeDirs(d + "/w/a/x");
    MakeDirs(d + "/w/b");
    const std::string scan = RefreshIn(d + "/w");
    struct Case {
        const char* what;
        std::string bytes;
        bool written;
    } cases[] = {
        {"the scan alone", scan, false},
        {"one kept entry before it", ListBytes({"/kept"}) + scan, false},
        {"two kept entries, which a refresh turns round", ListBytes({"/kept/1", "/kept/2"}) + scan,
         true},
        {"a byte more at the end", scan + "x", true},
        {"the last line end missing", scan.substr(0, scan.size() - 2), true},
        {"a line missing", scan.substr(scan.find('\n') + 1), true},
        {"an LF alone after a line",
         scan.substr(0, scan.find('\r')) + "\n" + scan.substr(scan.find('\n') + 1), true},
        {"a Ctrl-Z after the last line", scan + "\x1a", true},
        {"an empty file", "", true},
    };
    for (const auto& c : cases) {
        WriteFile(list, c.bytes);
        const struct timespec old[2] = {{946684800, 0}, {946684800, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, list.c_str(), old, 0), 0);
        struct stat before {
        }, after{};
        ASSERT_EQ(stat(list.c_str(), &before), 0);
        std::string now = RefreshIn(d + "/w");
        ASSERT_EQ(stat(list.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino != before.st_ino, c.written) << c.what;
        EXPECT_EQ(after.st_mtim.tv_sec != old[1].tv_sec, c.written) << c.what;
        if (!c.written) {
            EXPECT_EQ(now, c.bytes) << c.what;
        }
    }
}

using RefreshDeathTest = Refresh;

// A current directory that cannot be read would prune every entry of the list.
TEST_F(RefreshDeathTest, ARemovedCurrentDirectoryStopsWithTheListUntouched) {
    MakeDirs(d + "/gone");
    const std::string old = ListBytes({d + "/gone", d + "/other"});
    WriteFile(list, old);
    EnterDir(d + "/gone");
    ASSERT_EQ(rmdir((d + "/gone").c_str()), 0);
    EXPECT_EXIT(
        RefreshDirList(), testing::ExitedWithCode(3),
        "^Runtime error 003 at 0000:0000\\.\njx: cannot read the current directory: No such file or directory\n$");
    EXPECT_EQ(ReadFile(list), old);
    EXPECT_TRUE(ReplacementsBeside(list).empty());
}

// A list that exists but cannot be read would be replaced by the scan alone. As root every file is
// readable, so this refresh runs as nobody.
TEST_F(RefreshDeathTest, AnUnreadableListStopsTheRefresh) {
    MakeDirs(d + "/s/t");
    const std::string old = ListBytes({d + "/elsewhere", d + "/s/gone"});
    WriteFile(list, old);
    ASSERT_EQ(chown(list.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(list.c_str(), 0), 0);
    ASSERT_EQ(chmod(d.c_str(), 0777),
              0);  // so that nothing but the list's own bits stands in the way
    EnterDir(d + "/s");
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && !BecomeNobody()) _exit(99);
            RefreshDirList();
        },
        testing::ExitedWithCode(5),
        "^Runtime error 005 at 0000:0000\\.\njx: cannot open .*/jx\\.dat: Permission denied\n$");
    ASSERT_EQ(chmod(list.c_str(), 0644), 0);
    EXPECT_EQ(ReadFile(list), old);
    EXPECT_TRUE(ReplacementsBeside(list).empty());
}

TEST_F(RefreshDeathTest, AListThatIsNoRegularFileIsLeftAlone) {
    MakeDirs(d + "/s");
    EnterDir(d + "/s");
    MakeDirs(list);
    EXPECT_EXIT(
        RefreshDirList(), testing::ExitedWithCode(5),
        "^Runtime error 005 at 0000:0000\\.\njx: cannot open .*/jx\\.dat: Not a regular file\n$");
    ASSERT_EQ(rmdir(list.c_str()), 0);
    ASSERT_EQ(mkfifo(list.c_str(), 0644), 0);
    EXPECT_EXIT(
        RefreshDirList(), testing::ExitedWithCode(5),
        "^Runtime error 005 at 0000:0000\\.\njx: cannot open .*/jx\\.dat: Not a regular file\n$");
    struct stat status {};
    ASSERT_EQ(lstat(list.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_TRUE(ReplacementsBeside(list).empty());
}

// A list whose link leads nowhere usable is reported by the step that meets it, as a plain file in
// its place would be, and nothing is written.
TEST_F(RefreshDeathTest, AListLinkThatLeadsNowhereIsReportedWhereItIsMet) {
    MakeDirs(d + "/s");
    EnterDir(d + "/s");
    struct Case {
        const char* target;
        int code;
        const char* message;
    } cases[] = {
        {"jx.dat", 3,
         "^Runtime error 003 at 0000:0000\\.\njx: cannot open .*/jx\\.dat: Too many levels of symbolic links\n$"},
        {"missing/list.dat", 2,
         "^Runtime error 002 at 0000:0000\\.\njx: cannot write .*/jx\\.dat: No such file or directory\n$"},
    };
    for (const auto& c : cases) {
        unlink(list.c_str());
        ASSERT_EQ(symlink(c.target, list.c_str()), 0);
        EXPECT_EXIT(RefreshDirList(), testing::ExitedWithCode(c.code), c.message) << c.target;
        EXPECT_FALSE(Exists(d + "/missing")) << c.target;
        EXPECT_TRUE(ReplacementsBeside(list).empty()) << c.target;
    }
}

// In the root the scan starts with the bare drive, which is not written, and every entry below the
// root is dropped. The child takes the temporary directory for its root.
TEST_F(Refresh, ARefreshOfTheRootReplacesEverythingBelowIt) {
    struct Case {
        Lines dirs, old;
        std::string bytes;
    } cases[] = {
        {{"/A/B"},
         {"/A/gone", "/", "/Z", ""},
         "\r\n/A/B\r\n/A\r\n"},  // an empty entry is below nothing
        {{}, {"/gone"}, ""},     // a root without subdirectories and nothing to keep
    };
    for (const auto& c : cases) {
        TempDir root;
        for (const auto& relative : c.dirs) MakeDirs(root.path() + relative);
        WriteFile(root / "jx.dat", ListBytes(c.old));
        int status = InChild([&] {
            if (chroot(root.path().c_str()) != 0 || chdir("/") != 0) return 77;
            UseList("/jx.dat");
            RefreshDirList();
            return 0;
        });
        if (status == 77) GTEST_SKIP() << "no permission to change the root";
        ASSERT_EQ(status, 0);
        EXPECT_EQ(ReadFile(root / "jx.dat"), c.bytes) << testing::PrintToString(c.dirs);
    }
}

// --- The prune on its own ------------------------------------------------------------------------

TEST(Prune, DropsTheCurrentDirectoryAndWhatLiesBelowIt) {
    struct Case {
        const char* current;
        Lines entries, kept;
    } cases[] = {
        {"/home/ann/src",
         {"/home/ann/src", "/home/ann/srcx", "/home/ann/src/a", "/home/ann", "/home/ann/src/",
          "/home/ann/sr", "", "/home/ann/src/a/b/c", "/x/home/ann/src"},
         {"/home/ann/srcx", "/home/ann", "/home/ann/sr", "", "/x/home/ann/src"}},
        // Another case is another directory, unless the system's names ignore case.
        {"/home/ann/src",
         {"/HOME/ANN/SRC/b", "/Home/Ann/Src", "/Home/Ann/Srcx"},
         PathsIgnoreCase ? Lines{"/Home/Ann/Srcx"}
                         : Lines{"/HOME/ANN/SRC/b", "/Home/Ann/Src", "/Home/Ann/Srcx"}},
        {"/", {"/", "/a", "", "/b/c"}, {""}},
        {"/a", {"/b", "/a", "/ab", "/a/b"}, {"/b", "/ab"}},
        // An entry holding a NUL names no path, so it lies below no directory and is kept.
        {"/a",
         {std::string("/a/b\0c", 6), std::string("/a\0", 3), "/a/c"},
         {std::string("/a/b\0c", 6), std::string("/a\0", 3)}},
        {"/a", {}, {}},
    };
    for (const auto& c : cases) {
        PathString top;
        StorePath(top, c.current, static_cast<int>(strlen(c.current)));
        ClearTable(KnownDirs);
        for (const auto& entry : c.entries) {
            AddEntry(KnownDirs, entry.data(), static_cast<int>(entry.size()));
        }
        ClearTable(ScanDirs);
        StartList(WholeList, KnownDirs, ScanDirs);
        PruneSubtree(WholeList, top);
        Lines kept;
        for (int i = 1; i <= KnownDirs.count; ++i) {
            kept.emplace_back(EntryText(KnownDirs, i),
                              static_cast<size_t>(EntryLength(KnownDirs, i)));
        }
        EXPECT_EQ(kept, c.kept) << c.current;
    }
}

}  // namespace
