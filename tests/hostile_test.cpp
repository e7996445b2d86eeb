// Hostile trees and list files on the built binary: every one ends with a clear result (the
// program's message, or the run-time stop with a plain reason), never a crash, a hang, or a
// list the user did not ask to change.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/ptyterm.h"
#include "tests/e2e.h"
#include "tests/support/testsupport.h"

namespace {

std::vector<std::string> Lines(const std::string& list) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a line without CR LF at the end of the list";
            break;
        }
        lines.push_back(list.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// A name holding each byte a name may hold: every directory is stored and reached exactly, except
// the two the list file cannot hold (CR ends a line, Ctrl-Z the file), which are left out.
TEST(HostileTrees, EveryByteANameMayHold) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    std::string tree = dir / "tree";
    MakeDirs(tree);
    std::set<std::string> expected = {tree};
    for (int byte = 1; byte <= 0xFF; ++byte) {
        if (byte == '/') continue;
        std::string name = std::string("d") + static_cast<char>(byte);
        ASSERT_EQ(mkdir((tree + "/" + name).c_str(), 0755), 0) << byte;
        if (byte != '\r' && byte != 0x1A) expected.insert(tree + "/" + name);
    }
    RunResult refresh = ::Run({jx, "/r"}, {.directory = tree});
    ASSERT_EQ(refresh.status, 0) << refresh.err;
    std::vector<std::string> lines = Lines(ReadFile(dir / "bin/jx.dat"));
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
    EXPECT_EQ(lines.size(), expected.size());
    // Names that differ only in letter case are found together; every other one alone.
    for (int byte = 1; byte <= 0xFF; ++byte) {
        bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
        if (byte == '/' || byte == '\r' || byte == 0x1A || letter) continue;
        std::string name = std::string("d") + static_cast<char>(byte);
        RunResult run = ::Run({jx, name}, {.directory = dir.path()});
        EXPECT_EQ(run.status, 0) << byte << ": " << run.err;
        EXPECT_EQ(run.out, tree + "/" + name + "\n") << byte;
    }
}

TEST(HostileTrees, LongNamesAndPathsOverTheCapacity) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    std::string tree = dir / "tree";
    MakeDirs(tree);
    // A chain of 250-byte names, built relative to each level since the whole path soon passes
    // the system's path limit.
    std::string longName(255, 'L');
    ASSERT_EQ(mkdir((tree + "/" + longName).c_str(), 0755), 0);
    int fd = open(tree.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < 20; ++level) {
        std::string name = std::string(250, "abcdefghijkmnopqrstu"[level]);  // no 'l': see below
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    close(fd);
    RunResult refresh = ::Run({jx, "/r"}, {.directory = tree});
    ASSERT_EQ(refresh.status, 0) << refresh.err;
    std::vector<std::string> lines = Lines(ReadFile(dir / "bin/jx.dat"));
    // Every stored path is whole: it fits the capacity and names a directory that exists.
    size_t deepest = 0;
    for (const auto& line : lines) {
        EXPECT_LE(line.size(), static_cast<size_t>(PATH_MAX - 1));
        struct stat status;
        EXPECT_EQ(stat(line.c_str(), &status), 0) << line.size() << " bytes: " << line.substr(0, 80);
        deepest = std::max(deepest, line.size());
    }
    EXPECT_GT(deepest, static_cast<size_t>(PATH_MAX - 1 - 251));  // the levels that fit are there
    EXPECT_NE(std::find(lines.begin(), lines.end(), tree + "/" + longName), lines.end());
    RunResult jump = ::Run({jx, "LLLL"}, {.directory = dir.path()});  // the one name of L
    EXPECT_EQ(jump.status, 0);
    EXPECT_EQ(jump.out, tree + "/" + longName + "\n");
}

TEST(HostileTrees, DeeperThanTheTableHolds) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    std::string path = dir / "tree";
    MakeDirs(path);
    for (int level = 0; level < 300; ++level) {
        path += "/d";
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    }
    RunResult refresh = ::Run({jx, "/r"}, {.directory = dir / "tree"});
    ASSERT_EQ(refresh.status, 0) << refresh.err;
    EXPECT_EQ(Lines(ReadFile(dir / "bin/jx.dat")).size(), 255u);
}

// Lists nobody would write by hand: read quickly, their limits kept, no crash.
TEST(HostileLists, HugeListsAreReadOnlyAsFarAsNeeded) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    MakeDirs(dir / "target");
    struct Case {
        const char* what;
        std::string list;
        int status;
        std::string out;
    };
    std::string million;
    million.reserve(12'000'000);
    million += dir / "target\r\n";
    for (int i = 0; i < 1'000'000; ++i) million += "/nowhere/x" + std::to_string(i) + "\r\n";
    std::string unbroken(5 * 1024 * 1024, 'x');
    const Case cases[] = {
        {"a million lines", million, 0, dir / "target\n"},
        {"5 MiB without a line end", unbroken, 1, ""},
        {"binary junk", std::string("\0\xff\x1b[2J\n\0\r\n", 9) + dir / "target\r\n", 0, dir / "target\n"},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "bin/jx.dat", c.list);
        RunResult run = ::Run({jx, "target"}, {.directory = dir.path(), .timeoutSeconds = 10});
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.signal, 0) << c.what;
    }
}

// A list file that is not a readable regular file: a lookup finds nothing in it; a refresh
// stops with a plain reason and leaves it as it was.
TEST(HostileLists, ListFileThatIsNoRegularFile) {
    struct Case {
        const char* what;
        void (*make)(const std::string& list);
    };
    const Case cases[] = {
        {"a directory", [](const std::string& list) { MakeDirs(list); }},
        {"a FIFO", [](const std::string& list) { mkfifo(list.c_str(), 0644); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string jx = InstallJx(dir);
        MakeDirs(dir / "tree/sub");
        c.make(dir / "bin/jx.dat");
        RunResult lookup = ::Run({jx, "sub"}, {.directory = dir.path(), .timeoutSeconds = 10});
        EXPECT_EQ(lookup.status, 1) << c.what;
        EXPECT_NE(lookup.err.find(NoSuchDirectory), std::string::npos) << c.what << ": " << lookup.err;
        RunResult refresh = ::Run({jx, "/r"}, {.directory = dir / "tree", .timeoutSeconds = 10});
        EXPECT_EQ(refresh.status, 5) << c.what << ": " << refresh.err;
        EXPECT_EQ(refresh.out, "Runtime error 005 at 0000:0000.\n") << c.what;
        EXPECT_NE(refresh.err.find("jx: cannot open " + dir / "bin/jx.dat"), std::string::npos)
            << c.what << ": " << refresh.err;
        struct stat status;
        ASSERT_EQ(lstat((dir / "bin/jx.dat").c_str(), &status), 0);
        EXPECT_FALSE(S_ISREG(status.st_mode)) << c.what;
        EXPECT_FALSE(Exists(dir / "bin/jx.dat.new")) << c.what;
    }
}

// Root reads every file, so the unreadable list is tried as an unprivileged user.
TEST(HostileLists, UnreadableListFile) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    MakeDirs(dir / "tree/sub");
    std::string list = dir / "bin/jx.dat";
    std::string old = dir / "tree/sub\r\n/elsewhere/kept\r\n";
    WriteFile(list, old);
    chmod(list.c_str(), 0);
    std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", jx};
    chown((dir / "bin").c_str(), 65534, 65534);
    chown((dir / "tree").c_str(), 65534, 65534);
    std::vector<std::string> lookup = asNobody;
    lookup.push_back("sub");
    std::vector<std::string> refresh = asNobody;
    refresh.push_back("/r");
    if (geteuid() != 0) {
        lookup.erase(lookup.begin(), lookup.begin() + 4);
        refresh.erase(refresh.begin(), refresh.begin() + 4);
    }
    RunResult found = ::Run(lookup, {.directory = dir / "tree"});
    EXPECT_EQ(found.status, 1) << found.err;
    RunResult refreshed = ::Run(refresh, {.directory = dir / "tree"});
    EXPECT_EQ(refreshed.status, 5) << refreshed.err;
    EXPECT_NE(refreshed.err.find("Permission denied"), std::string::npos) << refreshed.err;
    chmod(list.c_str(), 0644);
    EXPECT_EQ(ReadFile(list), old);
}

// Signals while the window is open: the terminal is put back and the status is 255.
TEST(Signals, InterruptedWindowPutsTheTerminalBack) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        std::string jx = InstallJx(dir);
        MakeList(dir, {dir / "a/lib", dir / "b/lib"});
        ptyterm::PtyTerm term(80, 25);
        term.feed("user's screen\r\n$ ");
        ASSERT_TRUE(term.start({.argv = {jx, "lib"}, .env = {{"JX_TEST_KEYWAIT", "1"}},
                                .stdoutTo = ptyterm::Sink::pipe()}));
        ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
        ASSERT_TRUE(term.altScreen());
        ASSERT_TRUE(term.sendSignal(signal));
        auto status = term.waitForExit();
        EXPECT_TRUE(status.exitedWith(255)) << signal << ": " << status;
        EXPECT_FALSE(term.altScreen()) << signal;
        EXPECT_TRUE(term.cursorVisible()) << signal;
        EXPECT_EQ(term.rowText(1), "user's screen") << signal;
        EXPECT_EQ(term.capturedStdout(), "") << signal;
    }
}

// Ctrl-Z, like every key the window does not use, is ignored.
TEST(Signals, SuspendKeyIsIgnoredInTheWindow) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    MakeList(dir, {dir / "a/lib", dir / "b/lib"});
    ptyterm::PtyTerm term(80, 25);
    ASSERT_TRUE(term.start({.argv = {jx, "lib"}, .env = {{"JX_TEST_KEYWAIT", "1"}},
                            .stdoutTo = ptyterm::Sink::pipe()}));
    ASSERT_TRUE(term.waitForKeyWait());
    ASSERT_TRUE(term.sendKeys("\x1a"));
    ASSERT_TRUE(term.waitForKeyWait()) << "Ctrl-Z suspended or ended the window\n" << term.dump();
    EXPECT_TRUE(term.altScreen());
    ASSERT_TRUE(term.sendKeys("\r"));
    auto status = term.waitForExit();
    EXPECT_TRUE(status.exitedWith(0)) << status;
    EXPECT_EQ(term.capturedStdout(), dir / "a/lib\n");
}

}  // namespace
