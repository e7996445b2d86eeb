// A refresh that fails, is killed or races another one leaves a list that is whole: the old one
// or the new one, never a mixture and never a stray replacement file.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/support/faults.h"
#include "tests/support/testsupport.h"
#include "tests/support/tracer.h"

namespace {

using Lines = std::vector<std::string>;

// A private copy of the binary, so that its list file lies in the test's own directory, and a
// tree to refresh.
struct Install {
    TempDir dir;
    std::string jx = dir / "bin/jx";
    std::string list = dir / "bin/jx.dat";
    std::string tree = dir / "tree";

    Install() {
        InstallJx(dir);
        for (const char* relative : {"/a/b/c", "/a/d", "/e"}) MakeDirs(tree + relative);
    }
    RunResult Refresh(const std::string& directory) const {
        return ::Run({jx, "/r"}, {.directory = directory});
    }
};

// An old list of 255 long entries outside the tree: about 250 kB, so that it takes several reads
// and writes.
std::string LargeList() {
    Lines lines;
    for (int i = 0; i < 255; ++i) {
        lines.push_back("/elsewhere/" + std::to_string(i) + "/" + std::string(1000, 'p'));
    }
    return ListBytes(lines);
}

// The list commands that rewrite the list as a refresh does: one forgets a line of the large list.
const char* const ForgetOne = "/elsewhere/7";

// A write that passes the file-size limit fails with EFBIG, at whatever point the limit falls: on
// the first write, at a buffer's edge, or in the middle of one; for a refresh and for a list
// command that changes the list.
TEST(RefreshFaults, AWriteThatFailsMidwayLeavesTheOldList) {
    Install install;
    const std::string old = LargeList();
    ASSERT_GT(old.size(), 200000u);
    for (const Lines& command : {Lines{"/r"}, Lines{"--forget", ForgetOne}}) {
        for (long limit : {0L, 1000L, 65536L, 100000L, 200000L}) {
            SCOPED_TRACE(command[0] + " with a limit of " + std::to_string(limit));
            WriteFile(install.list, old);
            ASSERT_EQ(chmod(install.list.c_str(), 0640), 0);
            Lines argv = {"prlimit", "--fsize=" + std::to_string(limit), install.jx};
            argv.insert(argv.end(), command.begin(), command.end());
            RunResult run = ::Run(argv, {.directory = install.tree});
            if (run.status == 127) GTEST_SKIP() << "prlimit is not installed";
            EXPECT_EQ(run.status, 101) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "Runtime error 101 at 0000:0000.\njx: cannot write " + install.list +
                                   ": File too large\n");
            EXPECT_TRUE(ReadFile(install.list) == old);
            struct stat status {};
            ASSERT_EQ(stat(install.list.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0640u);
            EXPECT_TRUE(ReplacementsBeside(install.list).empty());
        }
    }
}

// --- Refreshes that warn or refuse
// -----------------------------------------------------------------

// A refresh that writes more lines than a lookup reads says so in one line and still succeeds; the
// file is written in its usual order.
TEST(RefreshFaults, AListPastWhatALookupReadsIsReported) {
    Install install;
    for (int kept : {252, 253, 255}) {
        Lines old;
        for (int i = 0; i < kept; ++i) old.push_back("/elsewhere/" + std::to_string(i));
        WriteFile(install.list, ListBytes(old));
        RunResult run = install.Refresh(install.tree + "/a");  // a, a/b, a/b/c, a/d
        EXPECT_EQ(run.status, 0) << kept << ": " << run.err;
        EXPECT_EQ(run.out, "");
        int lines = kept + 4, past = lines - 255;
        std::string lie = past == 1 ? ": one of the directories this refresh scanned lies past "
                                      "them, where no lookup finds it"
                                    : ": " + std::to_string(past) +
                                          " of the directories this refresh scanned lie past "
                                          "them, where no lookup finds them";
        std::string warning =
            past <= 0 ? ""
                      : "jx: the list now has " + std::to_string(lines) +
                            " lines and a lookup reads only the first 255" + lie +
                            "; to make room, forget what you no longer need "
                            "with jx --forget DIR or jx --clean, or delete its lines from " +
                            install.list +
                            ", then refresh here again, or refresh further down, in a smaller "
                            "tree\n";
        EXPECT_EQ(run.err, warning) << kept;
        Lines written = ListLines(ReadFile(install.list));
        ASSERT_EQ(written.size(), static_cast<size_t>(lines)) << kept;
        EXPECT_EQ(Lines(written.begin(), written.begin() + kept), Lines(old.rbegin(), old.rend()))
            << kept;
        EXPECT_EQ(written.back(), install.tree + "/a") << kept;
    }
    // The advice works: with room made, the same refresh brings the scan within reach.
    ASSERT_EQ(::Run({install.jx, "--forget", "/elsewhere"}).status, 0);
    RunResult again = install.Refresh(install.tree + "/a");
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(ListLines(ReadFile(install.list)).size(), 4u);
}

// A start the user may enter but not list would leave its old subtree pruned with nothing in its
// place: the refresh stops with the reason and the list stays as it was. As root every directory
// can be listed, so the refresh runs as nobody in a tree that nobody owns.
TEST(RefreshFaults, AStartThatCannotBeListedLeavesTheList) {
    Install install;
    std::string closed = install.tree + "/a";
    const std::string old = ListBytes({closed + "/b", closed + "/b/c", "/elsewhere/kept", closed});
    WriteFile(install.list, old);
    std::vector<std::string> argv = {install.jx, "/r"};
    if (geteuid() == 0) {
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        for (const char* relative : {"", "/a", "/a/b", "/a/b/c", "/a/d"}) {
            ASSERT_EQ(chown((install.tree + relative).c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(chown((install.dir / "bin").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(closed.c_str(), 0311), 0);
    RunResult run = ::Run(argv, {.directory = closed});
    chmod(closed.c_str(), 0755);
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Runtime error 005 at 0000:0000.\njx: cannot list " + closed +
                           ": Permission denied\n");
    EXPECT_EQ(ReadFile(install.list), old);
    EXPECT_TRUE(ReplacementsBeside(install.list).empty());
}

// The run-time stop's line goes where the user reads it: on the terminal when standard output is
// one, else on standard error, so that `d=$(jx NAME /r)` does not take it for a directory.
TEST(RefreshFaults, TheRuntimeErrorLineStaysOutOfCapturedOutput) {
    Install install;
    MakeDirs(install.list);  // a list that is a directory cannot be read
    ptyterm::PtyTerm term(80, 5);
    ASSERT_TRUE(term.start(
        {.argv = {install.jx, "/r"}, .cwd = install.tree, .stderrTo = ptyterm::Sink::pipe()}));
    EXPECT_TRUE(term.waitForExit().exitedWith(5));
    EXPECT_EQ(term.rowText(1), "Runtime error 005 at 0000:0000.");
    EXPECT_EQ(term.capturedStderr(), "jx: cannot open " + install.list + ": Not a regular file\n");
    RunResult captured = ::Run({"sh", "-c", "d=$(\"$0\" e /r); printf '[%s]' \"$d\"", install.jx},
                               {.directory = install.tree});
    EXPECT_EQ(captured.out, "[]");
    EXPECT_EQ(captured.err, "Runtime error 005 at 0000:0000.\njx: cannot open " + install.list +
                                ": Not a regular file\n");
}

// --- Interruptions at every system call ----------------------------------------------------------

// The refresh of `install.tree` from the large old list, which it rewrites in several writes.
ListChange RefreshOf(const Install& install) {
    return {{install.jx, "/r"}, install.tree, install.list, LargeList()};
}

// What the stopped runs of one change left: each the old list or the new one, whole, and both
// seen, or the stops did not reach into the rewrite.
struct Outcomes {
    int oldSeen = 0, freshSeen = 0;
    void Count(const StoppedChange& run) {
        EXPECT_TRUE(run.isOld || run.isFresh)
            << "stopped at stop " << run.at << " in system call " << run.traced.callAtStop
            << ": the list has " << run.left.size() << " bytes";
        oldSeen += run.isOld;
        freshSeen += run.isFresh;
    }
    void ExpectBoth() const {
        EXPECT_GT(oldSeen, 0);
        EXPECT_GT(freshSeen, 0);
    }
};

// The whole refresh went through, and wrote a new list: the old entries and the six of the tree.
void ExpectWhole(const ListChange& refresh, const WholeChange& whole) {
    ASSERT_TRUE(whole.traced.exited && whole.traced.status == 0)
        << whole.traced.status << " " << whole.traced.signal;
    EXPECT_NE(whole.fresh, refresh.old);
    EXPECT_EQ(ListLines(whole.fresh).size(), 255u + 6u);
    EXPECT_GT(whole.traced.stops, 20);
}

TEST(RefreshFaults, AKilledRefreshLeavesTheOldListOrTheNewOneWhole) {
    Install install;
    ListChange refresh = RefreshOf(install);
    Outcomes outcomes;
    WholeChange whole =
        StopAtEveryCall(refresh, SIGKILL, [&](const StoppedChange& run, const WholeChange& all) {
            EXPECT_EQ(run.traced.signal, SIGKILL) << "stop " << run.at;
            outcomes.Count(run);
            // A replacement a kill left behind stays, as no later run removes a file it did not
            // make, and the next refresh goes through regardless, leaving none of its own.
            std::vector<std::string> left = ReplacementsBeside(install.list);
            if (!left.empty()) {
                RunResult next = install.Refresh(install.tree);
                EXPECT_EQ(next.status, 0) << "after stop " << run.at << ": " << next.err;
                EXPECT_EQ(ReadFile(install.list), all.fresh) << "after stop " << run.at;
                EXPECT_EQ(ReplacementsBeside(install.list), left) << "after stop " << run.at;
            }
        });
    if (!whole.traced.started) GTEST_SKIP() << "tracing is not permitted here";
    ExpectWhole(refresh, whole);
    outcomes.ExpectBoth();
}

// A list command rewrites the list as a refresh does: killed at any moment, it leaves the old list
// or the new one, whole.
TEST(RefreshFaults, AKilledForgetLeavesTheOldListOrTheNewOneWhole) {
    Install install;
    ListChange forget = {
        {install.jx, "--forget", ForgetOne}, install.tree, install.list, LargeList()};
    Outcomes outcomes;
    WholeChange whole =
        StopAtEveryCall(forget, SIGKILL, [&](const StoppedChange& run, const WholeChange&) {
            EXPECT_EQ(run.traced.signal, SIGKILL) << "stop " << run.at;
            outcomes.Count(run);
        });
    if (!whole.traced.started) GTEST_SKIP() << "tracing is not permitted here";
    ASSERT_TRUE(whole.traced.exited && whole.traced.status == 0) << whole.traced.status;
    Lines expected = ListLines(forget.old);
    expected.erase(expected.begin() + 7);
    EXPECT_EQ(ListLines(whole.fresh), expected);
    EXPECT_GT(whole.traced.stops, 20);
    outcomes.ExpectBoth();
}

TEST(RefreshFaults, SigtermEndsByTheSignalAndLeavesNoReplacement) {
    Install install;
    ListChange refresh = RefreshOf(install);
    Outcomes outcomes;
    WholeChange whole =
        StopAtEveryCall(refresh, SIGTERM, [&](const StoppedChange& run, const WholeChange&) {
            const Traced& stopped = run.traced;
            // A signal sent as the program enters its final exit comes too late to matter.
            if (stopped.callAtStop != SYS_exit_group) {
                EXPECT_EQ(stopped.signal, SIGTERM)
                    << "stop " << run.at << " in system call " << stopped.callAtStop << ": status "
                    << stopped.status << ", signal " << stopped.signal;
            }
            EXPECT_TRUE(ReplacementsBeside(install.list).empty())
                << "stop " << run.at << " in system call " << stopped.callAtStop;
            outcomes.Count(run);
        });
    if (!whole.traced.started) GTEST_SKIP() << "tracing is not permitted here";
    ExpectWhole(refresh, whole);
    outcomes.ExpectBoth();
}

// --- The replacement's own name ------------------------------------------------------------------

// The user's own files named as the list and ".new" survive a refresh: beside a plain list, and
// beside the file that a list which is a link names.
TEST(RefreshFaults, AUsersOwnNewFileBesideTheListSurvives) {
    struct Case {
        const char* what;
        bool linked;  // the list is a link to notes/list
    };
    for (Case c : {Case{"a plain list", false}, Case{"a list that is a link", true}}) {
        SCOPED_TRACE(c.what);
        Install install;
        MakeDirs(install.dir / "notes");
        std::string file = c.linked ? install.dir / "notes/list" : install.list;
        if (c.linked) {
            ASSERT_EQ(symlink("../notes/list", install.list.c_str()), 0);
        }
        WriteFile(file, ListBytes({"/elsewhere/kept"}));
        WriteFile(file + ".new", "draft\n");
        RunResult run = install.Refresh(install.tree);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ListLines(ReadFile(file)).size(), 7u);
        EXPECT_EQ(ReadFile(file + ".new"), "draft\n");
        EXPECT_TRUE(ReplacementsBeside(file).empty());
    }
}

// The path the tracee `pid` passes at `address`, read from its memory.
std::string PathInTracee(pid_t pid, unsigned long long address) {
    int memory = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (memory < 0) return "";
    char path[4096] = {};
    ssize_t got = pread(memory, path, sizeof path - 1, static_cast<off_t>(address));
    close(memory);
    return got > 0 ? std::string(path) : "";
}

// A link planted at the replacement's name between the refresh's choice of that name and its
// creation (as another user could in a directory they may write) is neither written through nor
// taken over: the refresh stops with a refusal, the link's target and the list are as they were,
// and the link, not the refresh's own, stays.
TEST(RefreshFaults, ALinkPlantedAtTheReplacementsNameStopsTheRefresh) {
    Install install;
    const std::string old = ListBytes({"/elsewhere/kept"});
    WriteFile(install.list, old);
    std::string victim = install.dir / "victim";
    WriteFile(victim, "the victim's file\n");
    pid_t pid = StartTraced({install.jx, "/r"}, install.tree);
    if (pid < 0) GTEST_SKIP() << "tracing is not permitted here";
    std::string planted;
    TraceEnd end = FollowSystemCalls(
        pid, [](const TraceStop&) { return true; },
        [&](const TraceStop& stop, int) {
            if (planted.empty() && stop.entry && stop.call == SYS_openat) {
                std::string path = PathInTracee(pid, stop.args[1]);
                if (path.rfind(install.list + ".new-", 0) == 0) {
                    planted = path;
                    EXPECT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
                }
            }
            return TraceStep::Go;
        });
    ASSERT_FALSE(planted.empty()) << "the refresh made no replacement";
    EXPECT_TRUE(end.exited && end.status == 5) << end.status << " " << end.signal;
    EXPECT_EQ(ReadFile(victim), "the victim's file\n");
    EXPECT_EQ(ReadFile(install.list), old);
    struct stat status {};
    EXPECT_TRUE(lstat(planted.c_str(), &status) == 0 && S_ISLNK(status.st_mode));
    EXPECT_EQ(ReplacementsBeside(install.list), std::vector<std::string>{planted});
}

// The new list reaches the disk before it replaces the old one, and the replacement reaches the
// disk with its directory: the refresh writes the new file, flushes it, renames it over the list
// and then flushes the list's directory, in that order (followed through its system calls).
TEST(RefreshFaults, TheNewListIsFlushedBeforeTheRenameAndTheDirectoryAfter) {
    Install install;
    WriteFile(install.list, LargeList());
    pid_t pid = StartTraced({install.jx, "/r"}, install.tree);
    if (pid < 0) GTEST_SKIP() << "tracing is not permitted here";
    std::string directory = install.dir / "bin";
    long long replacement = -1, directoryFd = -1;
    int step = 0;
    int lastWrite = -1, fileFlush = -1, rename = -1, directoryFlush = -1;
    TraceEnd end = FollowSystemCalls(
        pid, [](const TraceStop&) { return true; },
        [&](const TraceStop& stop, int) {
            if (stop.entry) return TraceStep::Go;
            ++step;
            long long fd = static_cast<long long>(stop.args[0]);
            if (stop.call == SYS_openat && stop.result >= 0) {
                std::string path = PathInTracee(pid, stop.args[1]);
                if (path.rfind(install.list + ".new-", 0) == 0) replacement = stop.result;
                if (path == directory && rename >= 0) directoryFd = stop.result;
            }
            if (stop.call == SYS_write && replacement >= 0 && fd == replacement) lastWrite = step;
            if (stop.call == SYS_fsync && replacement >= 0 && fd == replacement) fileFlush = step;
            if (stop.call == SYS_close && fd == replacement) replacement = -2;
            if ((stop.call == SYS_rename || stop.call == SYS_renameat ||
                 stop.call == SYS_renameat2) &&
                stop.result == 0) {
                rename = step;
            }
            if (stop.call == SYS_fsync && directoryFd >= 0 && fd == directoryFd) {
                directoryFlush = step;
            }
            return TraceStep::Go;
        });
    ASSERT_TRUE(end.exited && end.status == 0) << end.status;
    EXPECT_GT(lastWrite, 0) << "no write into the replacement";
    EXPECT_GT(fileFlush, lastWrite) << "the new list is not flushed after its last write";
    EXPECT_GT(rename, fileFlush) << "the rename comes before the new list's flush";
    EXPECT_GT(directoryFlush, rename) << "the directory is not flushed after the rename";
}

// --- Refreshes at the same time ------------------------------------------------------------------

// Refreshes of different subtrees, released together, each merge into the list the one before
// wrote: with the lock every subtree ends up in the final list.
TEST(RefreshFaults, ConcurrentRefreshesAllReachTheList) {
    Install install;
    constexpr int Subtrees = 8;
    std::set<std::string> expected;
    for (int i = 0; i < Subtrees; ++i) {
        std::string sub = install.tree + "/sub" + std::to_string(i);
        for (const char* relative : {"/x/y", "/z"}) MakeDirs(sub + relative);
        for (const char* relative : {"", "/x", "/x/y", "/z"}) expected.insert(sub + relative);
    }
    for (int round = 0; round < 5; ++round) {
        WriteFile(install.list, ListBytes({"/kept/one", "/kept/two"}));
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < Subtrees; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                close(gate[1]);
                char byte;
                (void)!read(gate[0], &byte, 1);  // returns once the gate closes
                int null = open("/dev/null", O_RDWR);
                dup2(null, 1);
                if (chdir((install.tree + "/sub" + std::to_string(i)).c_str()) != 0) _exit(126);
                execl(install.jx.c_str(), install.jx.c_str(), "/r", static_cast<char*>(nullptr));
                _exit(127);
            }
            children.push_back(pid);
        }
        close(gate[0]);
        close(gate[1]);
        for (pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        Lines lines = ListLines(ReadFile(install.list));
        std::multiset<std::string> got(lines.begin(), lines.end());
        std::multiset<std::string> want(expected.begin(), expected.end());
        want.insert("/kept/one");
        want.insert("/kept/two");
        EXPECT_EQ(got, want) << "round " << round;
        EXPECT_TRUE(ReplacementsBeside(install.list).empty());
    }
}

// Whether process `pid` waits for an flock on the file with inode `inode`, as the kernel's table of
// locks shows its waiters ("N: -> FLOCK ADVISORY WRITE PID MAJOR:MINOR:INODE 0 EOF").
bool WaitsForLock(pid_t pid, ino_t inode) {
    std::istringstream locks(ReadFile("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, arrow, kind, advisory, mode, owner, file;
        fields >> number >> arrow >> kind >> advisory >> mode >> owner >> file;
        if (arrow == "->" && kind == "FLOCK" && owner == std::to_string(pid) &&
            file.substr(file.rfind(':') + 1) == std::to_string(inode)) {
            return true;
        }
    }
    return false;
}

// Two lists that are links to one file are rewritten in that file's directory, so the lock is
// taken there: a refresh through either link waits while that directory is locked.
TEST(RefreshFaults, ListsThatAreLinksToOneFileShareTheLock) {
    TempDir dir;
    MakeDirs(dir / "shared");
    MakeDirs(dir / "tree/x");
    std::string one = InstallJx(dir / "one"), two = InstallJx(dir / "two", "go");
    ASSERT_EQ(symlink((dir / "shared/list.dat").c_str(), (dir / "one/jx.dat").c_str()), 0);
    ASSERT_EQ(symlink("../shared/list.dat", (dir / "two/go.dat").c_str()), 0);
    struct stat shared {};
    ASSERT_EQ(stat((dir / "shared").c_str(), &shared), 0);
    for (const std::string& jx : {one, two}) {
        unlink((dir / "shared/list.dat").c_str());
        int lock = open((dir / "shared").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            if (chdir((dir / "tree").c_str()) != 0) _exit(126);
            execl(jx.c_str(), jx.c_str(), "/r", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Polled until the kernel shows the refresh waiting, or the refresh ends without waiting.
        bool waiting = false, ended = false;
        int status = 0;
        for (time_t deadline = time(nullptr) + 10;
             !waiting && !ended && time(nullptr) < deadline;) {
            waiting = WaitsForLock(pid, shared.st_ino);
            ended = !waiting && waitpid(pid, &status, WNOHANG) == pid;
            if (!waiting && !ended) sched_yield();
        }
        EXPECT_TRUE(waiting) << jx
                             << (ended ? " finished while the target's directory was locked"
                                       : " did not wait");
        close(lock);
        if (!ended) waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << jx;
        EXPECT_EQ(ReadFile(dir / "shared/list.dat"), ListBytes({dir / "tree/x", dir / "tree"}))
            << jx;
    }
}

}  // namespace
