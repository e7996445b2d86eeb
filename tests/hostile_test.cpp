// Hostile trees and list files on the built binary: every one ends with a clear result (the
// program's message, or the run-time stop with a plain reason), never a crash, a hang, or a
// list the user did not ask to change.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/support/faults.h"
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
    // The first level past the limit is left out, and said so; nothing below it is reached.
    EXPECT_EQ(refresh.err.rfind("jx: left out 1 directory whose path is longer than the system "
                                "can change to, the first in " +
                                    tree + "/",
                                0),
              0u)
        << refresh.err;
    std::vector<std::string> lines = Lines(ReadFile(dir / "bin/jx.dat"));
    // Every stored path is whole: it fits the capacity and names a directory that exists.
    size_t deepest = 0;
    for (const auto& line : lines) {
        EXPECT_LE(line.size(), static_cast<size_t>(PATH_MAX - 1));
        struct stat status;
        EXPECT_EQ(stat(line.c_str(), &status), 0)
            << line.size() << " bytes: " << line.substr(0, 80);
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
        {"binary junk", std::string("\0\xff\x1b[2J\n\0\r\n", 9) + dir / "target\r\n", 0,
         dir / "target\n"},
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
        EXPECT_NE(lookup.err.find(NoSuchDirectory), std::string::npos)
            << c.what << ": " << lookup.err;
        RunResult refresh = ::Run({jx, "/r"}, {.directory = dir / "tree", .timeoutSeconds = 10});
        EXPECT_EQ(refresh.status, 5) << c.what << ": " << refresh.err;
        EXPECT_EQ(refresh.out, "") << c.what;
        EXPECT_EQ(refresh.err, "Runtime error 005 at 0000:0000.\njx: cannot open " +
                                   dir / "bin/jx.dat: Not a regular file\n")
            << c.what;
        struct stat status;
        ASSERT_EQ(lstat((dir / "bin/jx.dat").c_str(), &status), 0);
        EXPECT_FALSE(S_ISREG(status.st_mode)) << c.what;
        EXPECT_TRUE(ReplacementsBeside(dir / "bin/jx.dat").empty()) << c.what;
    }
}

// An entry holding a NUL byte names no directory, though the system would take the bytes before the
// NUL for one: it matches nothing, is never changed to, and a refresh keeps it as it was.
TEST(HostileLists, AnEntryHoldingANulIsNoPath) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    MakeDirs(dir / "real");
    MakeDirs(dir / "other/x");
    MakeDirs(dir / "tree");
    const std::string nul =
        dir / "real" + std::string("\0/real", 6);  // before the NUL: a directory
    WriteList(dir, {nul, dir / "other/x"}, false);
    RunResult named = ::Run({jx, "real"}, {.directory = dir.path()});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.out, "");
    EXPECT_NE(named.err.find(NoSuchDirectory), std::string::npos) << named.err;
    RunResult any = ::Run({jx, "?"}, {.directory = dir.path()});  // the one other entry alone
    EXPECT_EQ(any.status, 0) << any.err;
    EXPECT_EQ(any.out, dir / "other/x\n");
    RunResult completed = ::Run({jx, "--complete", "re"}, {.directory = dir.path()});
    EXPECT_EQ(completed.status, 0);
    EXPECT_EQ(completed.out, "");
    RunResult refresh = ::Run({jx, "/r"}, {.directory = dir / "real"});
    EXPECT_EQ(refresh.status, 0) << refresh.err;
    EXPECT_EQ(ReadFile(dir / "bin/jx.dat"), ListBytes({dir / "other/x", nul, dir / "real"}));
}

// The start of a command run as another user, without root's groups.
std::vector<std::string> AsUser(uid_t uid, std::vector<std::string> command) {
    std::vector<std::string> argv = {"setpriv", "--reuid=" + std::to_string(uid),
                                     "--regid=" + std::to_string(uid), "--clear-groups"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

// Someone who may write the folder a binary lies in can make its list a link to a file of a
// victim's choosing, or of theirs: the victim's refresh would rename a list over ~/.bashrc. A link
// is followed only when it and every directory on its way are the user's own or root's and no other
// user may write them (a sticky directory guards what its users own); otherwise the refresh stops
// and nothing changes. The victim is daemon, the other user nobody.
TEST(HostileLists, ALinkAnotherUserCouldHavePlacedIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    constexpr uid_t Victim = 1, Other = 65534;
    TempDir dir;
    auto makeDir = [&](const std::string& relative, uid_t owner, mode_t mode) {
        MakeDirs(dir / relative);
        ASSERT_EQ(chown((dir / relative).c_str(), owner, owner), 0);
        ASSERT_EQ(chmod((dir / relative).c_str(), mode), 0);
    };
    makeDir("victim", Victim, 0755);
    makeDir("victim/tree", Victim, 0755);
    makeDir("victim/lists", Victim, 0755);
    makeDir("shared", 0, 0777);   // a team's folder: anyone may write it
    makeDir("sticky", 0, 01777);  // as /tmp
    makeDir("team", 0, 0775);     // a group's folder, the group another user's
    ASSERT_EQ(chown((dir / "team").c_str(), 0, Other), 0);
    makeDir("own", Victim, 0755);
    makeDir("others", Other, 0755);
    for (const char* folder : {"shared", "sticky", "own"}) InstallJx(dir / folder);
    const std::string bashrc = dir / "victim/.bashrc", ownList = dir / "victim/lists/jx.dat";
    struct Case {
        const char* what;
        uid_t maker;         // who makes the list's link
        std::string link;    // the list's name, beside a binary
        std::string target;  // what the link holds
        std::string detail;  // "": followed
    } cases[] = {
        {"another user's link in a folder others may write", Other, dir / "shared/jx.dat", bashrc,
         "the link " + dir / "shared/jx.dat belongs to another user"},
        {"the victim's own link in a folder others may write", Victim, dir / "shared/jx.dat",
         ownList, "the directory " + dir / "shared can be written by other users"},
        {"another user's link in a sticky folder", Other, dir / "sticky/jx.dat", bashrc,
         "the link " + dir / "sticky/jx.dat belongs to another user"},
        {"the victim's own link through another user's link", Victim, dir / "own/jx.dat",
         dir / "others/hop", "the link " + dir / "others/hop belongs to another user"},
        {"the victim's own link into another user's folder", Victim, dir / "own/jx.dat",
         dir / "others/jx.dat", "the directory " + dir / "others belongs to another user"},
        {"the victim's own link to a folder others may write", Victim, dir / "own/jx.dat",
         dir / "shared/list.dat", "the directory " + dir / "shared can be written by other users"},
        {"the victim's own link to a folder another group may write", Victim, dir / "own/jx.dat",
         dir / "team/list.dat", "the directory " + dir / "team can be written by other users"},
        {"the victim's own link in a sticky folder", Victim, dir / "sticky/jx.dat", ownList, ""},
        {"the victim's own link in the victim's folder", Victim, dir / "own/jx.dat",
         "../victim/lists/jx.dat", ""},
    };
    for (const auto& c : cases) {
        WriteFile(bashrc, "original\n");
        WriteFile(bashrc + ".new", "the victim's own file\n");
        unlink(ownList.c_str());
        unlink((dir / "others/hop").c_str());
        ASSERT_EQ(::Run(AsUser(Other, {"ln", "-s", bashrc, dir / "others/hop"})).status, 0);
        unlink(c.link.c_str());
        ASSERT_EQ(::Run(AsUser(c.maker, {"ln", "-s", c.target, c.link})).status, 0) << c.what;
        std::string jx = c.link.substr(0, c.link.size() - 4);
        RunResult run = ::Run(AsUser(Victim, {jx, "/r"}), {.directory = dir / "victim/tree"});
        if (c.detail.empty()) {
            EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
            EXPECT_EQ(ReadFile(ownList), ListBytes({dir / "victim/tree"})) << c.what;
        } else {
            EXPECT_EQ(run.status, 5) << c.what;
            EXPECT_EQ(run.err,
                      "Runtime error 005 at 0000:0000.\njx: will not rewrite " + c.link +
                          " through a link that another user could have placed or changed: " +
                          c.detail + "; nothing was changed\n")
                << c.what;
        }
        EXPECT_EQ(ReadFile(bashrc), "original\n") << c.what;
        EXPECT_EQ(ReadFile(bashrc + ".new"), "the victim's own file\n") << c.what;
        struct stat status {};
        EXPECT_TRUE(lstat(c.link.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) << c.what;
        EXPECT_FALSE(!ReplacementsBeside(c.link).empty() || Exists(dir / "shared/list.dat") ||
                     Exists(dir / "team/list.dat") || !ReplacementsBeside(ownList).empty())
            << c.what;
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
    std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups", jx};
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

// Random bytes given to --add make one message a line, each full of substitutes for the bytes
// that cannot be shown: every message leaves in one write, however many substitutes it holds.
TEST(HostileInput, EachMessageLeavesInOneWrite) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    std::mt19937 random(17);
    std::string bytes(300000, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    std::string input = dir / "input", log = dir / "writes";
    WriteFile(input, bytes);
    // Standard input is the file: the messages come faster than a pipe of input would be read.
    RunResult run = ::Run({"sh", "-c", "exec \"$@\" <\"$0\"", input, "strace", "-o", log, "-e",
                           "trace=write", "-e", "signal=none", jx, "--add", "-"});
    if (run.status == 127 && !Exists(log)) GTEST_SKIP() << "strace is not installed";
    EXPECT_EQ(run.status, 1);
    long messages = std::count(run.err.begin(), run.err.end(), '\n');
    EXPECT_GT(messages, 500);
    std::istringstream calls(ReadFile(log));
    long writes = 0;
    for (std::string call; std::getline(calls, call);) writes += call.rfind("write(2,", 0) == 0;
    EXPECT_EQ(writes, messages);
}

// Signals while the window is open: the terminal is put back and jx ends by the signal.
TEST(Signals, InterruptedWindowPutsTheTerminalBack) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        std::string jx = InstallJx(dir);
        WriteList(dir, {dir / "a/lib", dir / "b/lib"});
        ptyterm::PtyTerm term(80, 25);
        term.feed("user's screen\r\n$ ");
        ASSERT_TRUE(term.start({.argv = {jx, "lib"},
                                .env = {{"JX_TEST_KEYWAIT", "1"}},
                                .stdoutTo = ptyterm::Sink::pipe()}));
        ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
        ASSERT_TRUE(term.altScreen());
        ASSERT_TRUE(term.sendSignal(signal));
        auto status = term.waitForExit();
        EXPECT_TRUE(status.killedBy(signal)) << signal << ": " << status;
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
    WriteList(dir, {dir / "a/lib", dir / "b/lib"});
    ptyterm::PtyTerm term(80, 25);
    ASSERT_TRUE(term.start({.argv = {jx, "lib"},
                            .env = {{"JX_TEST_KEYWAIT", "1"}},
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
