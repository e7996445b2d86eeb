// Signals and job control on the built binary in a pseudo-terminal: the signals that end it put
// the terminal back (unless ignored on entry), a lost terminal ends it, a stop and a continue
// bring the window back as it was, in a real job-control shell too, and a signal at any moment of
// the window's opening and closing leaves the terminal as it was found.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/screenshot.h"
#include "tests/support/testsupport.h"
#include "tests/support/tracer.h"

namespace {

using ptyterm::Key;
using ptyterm::PtyTerm;

// The user's screen before jx runs: text in several attributes, the cursor after the command.
constexpr const char* UserScreen =
    "$ ls\r\n"
    "\x1b[1mbold\x1b[0m \x1b[7mreverse\x1b[0m plain\r\n"
    "\r\n"
    "$ jx lib";

// The modes of a terminal nobody has used yet, as the harness makes them.
struct termios FreshModes() {
    struct termios modes {};
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
        tcgetattr(slave, &modes);
        modes.c_iflag |= IUTF8;
        close(master);
        close(slave);
    }
    return modes;
}

::testing::AssertionResult SameModes(const struct termios& want, int tty) {
    struct termios got {};
    if (tcgetattr(tty, &got) != 0) {
        return ::testing::AssertionFailure() << "tcgetattr: " << strerror(errno);
    }
    if (got.c_iflag != want.c_iflag || got.c_oflag != want.c_oflag || got.c_cflag != want.c_cflag ||
        got.c_lflag != want.c_lflag || memcmp(got.c_cc, want.c_cc, sizeof got.c_cc) != 0) {
        return ::testing::AssertionFailure()
               << std::hex << "modes are iflag " << got.c_iflag << " lflag " << got.c_lflag
               << ", were iflag " << want.c_iflag << " lflag " << want.c_lflag;
    }
    return ::testing::AssertionSuccess();
}

bool Raw(int tty) {
    struct termios modes {};
    return tcgetattr(tty, &modes) == 0 && (modes.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

// The terminal `pid` has as standard input, opened here so that its modes can still be read
// once the program has ended.
int TerminalOf(pid_t pid) {
    return open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// A test's own copy of jx and a list with three candidates for "lib".
struct Window {
    TempDir dir;
    std::string jx = InstallJx(dir);
    std::vector<std::string> paths = {dir / "a/lib", dir / "b/lib", dir / "c/lib"};
    Window() { WriteList(dir, paths); }
    ptyterm::Options Lookup(const std::vector<std::string>& before = {}) const {
        ptyterm::Options options = LookupOptions(jx, "lib");
        options.argv.insert(options.argv.begin(), before.begin(), before.end());
        return options;
    }
};

// Waits for the end: the status, and what was handed over on standard output.
void ExpectEnd(PtyTerm& term, int code, const std::string& out) {
    auto status = term.waitForExit();
    EXPECT_TRUE(status.exitedWith(code)) << status;
    EXPECT_EQ(term.capturedStdout(), out);
}

// ---- the signals that end the program -----------------------------------------------------------

enum class Entry { Default, Blocked, Ignored };

// How `env` starts jx with `signal` as the parent left it.
std::vector<std::string> Inherited(Entry entry, int signal) {
    std::string name = sigabbrev_np(signal);
    switch (entry) {
        case Entry::Default: return {};
        case Entry::Blocked: return {"env", "--block-signal=" + name};
        case Entry::Ignored: return {"env", "--ignore-signal=" + name};
    }
    return {};
}

const char* Describe(Entry entry) {
    return entry == Entry::Default ? "default" : entry == Entry::Blocked ? "blocked" : "ignored";
}

// Each signal that ends the program, delivered with the window open: the user's screen comes
// back exactly, with the cursor and the terminal's modes, and jx ends by the signal. One that was
// blocked on entry ends the program all the same; one that was ignored on entry stays ignored and
// the window goes on.
TEST(Signals, EndingSignalsPutTheTerminalBackUnlessIgnoredOnEntry) {
    const struct termios fresh = FreshModes();
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                       SIGPROF, SIGXCPU}) {
        for (Entry entry : {Entry::Default, Entry::Blocked, Entry::Ignored}) {
            SCOPED_TRACE(std::string(sigabbrev_np(signal)) + " " + Describe(entry));
            Window window;
            PtyTerm term(80, 24);
            term.feed(UserScreen);
            Snapshot user = Take(term);
            ASSERT_TRUE(term.start(window.Lookup(Inherited(entry, signal))));
            ASSERT_TRUE(term.waitForKeyWait());
            Descriptor tty{TerminalOf(term.pid())};
            ASSERT_GE(tty.fd, 0);
            ASSERT_TRUE(term.sendSignal(signal));
            if (entry == Entry::Ignored) {
                ASSERT_TRUE(Press(term, Key::Down)) << "the window ended or stopped";
                ASSERT_TRUE(term.sendKey(Key::Enter));
                ExpectEnd(term, 0, window.paths[1] + "\n");
            } else {
                auto status = term.waitForExit();
                EXPECT_TRUE(status.killedBy(signal)) << status;
                EXPECT_EQ(term.capturedStdout(), "");
            }
            EXPECT_FALSE(term.altScreen());
            EXPECT_TRUE(term.cursorVisible());
            EXPECT_TRUE(SameScreen(user, term));
            EXPECT_TRUE(SameModes(fresh, tty.fd));
        }
    }
}

// The terminal hangs up (its window closed) while the window waits for a key: jx ends at once,
// whether the hang-up signal is caught, blocked or ignored, and never spins.
TEST(Signals, ALostTerminalEndsTheProgram) {
    for (Entry entry : {Entry::Default, Entry::Blocked, Entry::Ignored}) {
        SCOPED_TRACE(Describe(entry));
        Window window;
        PtyTerm term(80, 24);
        ASSERT_TRUE(term.start(window.Lookup(Inherited(entry, SIGHUP))));
        ASSERT_TRUE(term.waitForKeyWait());
        Descriptor tty{TerminalOf(term.pid())};
        ASSERT_GE(tty.fd, 0);
        // What closing the terminal's window does to the terminal, from this side.
        if (ioctl(tty.fd, TIOCVHANGUP) != 0) {
            GTEST_SKIP() << "hanging up a terminal needs privilege";
        }
        // The hang-up signal comes with the hang-up: one caught ends jx by itself; one ignored
        // leaves jx to find the terminal gone, and it ends with 255.
        auto status = term.waitForExit(std::chrono::seconds(5));
        if (entry == Entry::Ignored) {
            EXPECT_TRUE(status.exitedWith(255)) << status;
        } else {
            EXPECT_TRUE(status.killedBy(SIGHUP)) << status;
        }
    }
}

// A one-candidate lookup under ptrace, with its hand-off file: `signal` is sent at counted stop
// `at` (-1: at none), counting from the return of its first setting of the signal mask (before
// it, a signal ends any program at once). The status, what it handed over, and where it held the
// ending signals for the hand-off.
struct TracedLookup {
    bool traced = false;
    TraceEnd end;
    long callAtSignal = -1;
    int holdStop = -1;
    std::string handedOver;
};

TracedLookup TraceLookup(const std::string& jx, const std::string& handOff, int at, int signal) {
    TracedLookup run;
    WriteFile(handOff, "");
    pid_t pid = StartTraced({jx, "quark"}, "/", {{"JX_CHDIR_FILE", handOff}});
    if (pid < 0) return run;
    run.traced = true;
    run.end = FollowSystemCalls(
        pid, [](const TraceStop& stop) { return !stop.entry && stop.call == SYS_rt_sigprocmask; },
        [&](const TraceStop& stop, int number) {
            if (run.holdStop < 0 && number > 0 && stop.entry && stop.call == SYS_rt_sigprocmask) {
                run.holdStop = number;
            }
            if (number == at) {
                run.callAtSignal = stop.call;
                SignalOwnProcess(pid, signal);
            }
            return TraceStep::Go;
        });
    run.handedOver = ReadFile(handOff);
    return run;
}

// A one-candidate lookup has nothing to put back, so a signal that ends the program ends it at
// once, by the signal, and nothing is handed over; only the hand-off itself is held, so that a
// signal sent from its start on lets the jump be handed over whole, with status 0. The hand-off
// file never holds a part of the path.
TEST(Signals, ALookupOfOneCandidateEndsAtOnceUntilItHandsOver) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    WriteList(dir, {dir / "a/lib", dir / "b/quarkbridge"});
    std::string handOff = dir / "handoff";
    // The hand-off file holds the directory and a NUL.
    std::string jump = dir / "b/quarkbridge" + std::string(1, '\0');
    TracedLookup whole = TraceLookup(jx, handOff, -1, 0);
    if (!whole.traced) GTEST_SKIP() << "tracing is not permitted here";
    ASSERT_TRUE(whole.end.exited && whole.end.status == 0) << whole.end.status;
    ASSERT_EQ(whole.handedOver, jump);
    ASSERT_GT(whole.end.stops, 10);
    ASSERT_GT(whole.holdStop, 5) << "the hand-off is not held";
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        for (int at = 0; at < whole.end.stops; ++at) {
            TracedLookup run = TraceLookup(jx, handOff, at, signal);
            std::string where = std::string(sigabbrev_np(signal)) + " at stop " +
                                std::to_string(at) + " (call " + std::to_string(run.callAtSignal) +
                                ", the hold at " + std::to_string(whole.holdStop) + ")";
            ASSERT_TRUE(run.traced) << where;
            if (at >= whole.holdStop) {
                EXPECT_TRUE(run.end.exited && run.end.status == 0)
                    << where << ": status " << run.end.status << ", signal " << run.end.signal;
                EXPECT_EQ(run.handedOver, jump) << where;
            } else {
                EXPECT_EQ(run.end.signal, signal) << where << ": status " << run.end.status;
                EXPECT_EQ(run.handedOver, "") << where;
            }
        }
    }
}

// Waits until the child stops: its stop is reported to its parent, this test.
bool Stopped(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
}

#ifdef JX_STALLFS

// The tests' own file system mounted in a test directory, its daemon started here so that the
// test may stop it: a mount that does not answer.
struct StalledMount {
    TempDir dir;
    std::string mount = dir / "mnt";
    pid_t daemon = -1;

    // False where no FUSE file system can be mounted here (no /dev/fuse, no privilege).
    bool Mount() {
        MakeDirs(mount);
        struct stat outside {};
        if (stat(dir.path().c_str(), &outside) != 0) return false;
        daemon = fork();
        if (daemon == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execl(JX_STALLFS, JX_STALLFS, mount.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (daemon < 0) return false;
        for (int tries = 0; tries < 1000; ++tries) {
            struct stat inside {};
            if (stat(mount.c_str(), &inside) == 0 && inside.st_dev != outside.st_dev) return true;
            if (waitpid(daemon, nullptr, WNOHANG) == daemon) {
                daemon = -1;
                return false;
            }
            usleep(10000);
        }
        return false;
    }
    ~StalledMount() {
        if (daemon <= 0) return;
        // Unmounted first, the daemon finds its device gone and ends even if no signal reaches it.
        SignalOwnProcess(daemon, SIGCONT);
        umount2(mount.c_str(), MNT_DETACH);
        SignalOwnProcess(daemon, SIGTERM);
        waitpid(daemon, nullptr, 0);
    }
};

// The process `pid` waits inside a system call that takes a path (a change of directory, a stat)
// and sleeps there: it waits for the file system.
bool WaitsForTheFileSystem(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    char state = stat[close + 2];
    if (state != 'S' && state != 'D') return false;
    long call = -1;
    if (sscanf(ReadFile("/proc/" + std::to_string(pid) + "/syscall").c_str(), "%ld", &call) != 1) {
        return false;
    }
    for (long pathCall :
         {long{SYS_chdir}, long{SYS_newfstatat}, long{SYS_statx}, long{SYS_stat}, long{SYS_lstat},
          long{SYS_openat}, long{SYS_getdents64}, long{SYS_getcwd}}) {
        if (call == pathCall) return true;
    }
    return false;
}

// A jump whose change of directory (to its one candidate) or whose stat of $PWD (for the parent)
// waits on a mount that does not answer still ends at once when it is told to, by the signal, as
// `sh -c 'cd MNT/dir'` does there; so does a refresh whose scan waits there.
TEST(Signals, AJumpThatWaitsOnAMountThatDoesNotAnswerEnds) {
    struct Case {
        const char* what;
        const char* name;  // what jx is given
        bool inside;       // started in the mount's directory, as the parent's jump is
    };
    for (Case c : {Case{"the one candidate", "dir", false}, Case{"the parent", "..", true},
                   Case{"a refresh", "/r", true}}) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(c.what) + " with " + sigabbrev_np(signal));
            StalledMount fs;
            if (!fs.Mount()) GTEST_SKIP() << "no FUSE file system can be mounted here";
            std::string jx = InstallJx(fs.dir);
            std::string target = fs.mount + "/dir";
            WriteFile(fs.dir / "bin/jx.dat", ListBytes({target}));
            int ready[2], go[2];
            ASSERT_EQ(pipe(ready), 0);
            ASSERT_EQ(pipe(go), 0);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // Entered while the daemon still answers; the jump starts once it no longer does.
                if (c.inside && chdir(target.c_str()) != 0) _exit(126);
                setenv("PWD", target.c_str(), 1);
                close(go[1]);
                char byte = 'r';
                if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(125);
                ::signal(signal, SIG_DFL);
                sigset_t none;
                sigemptyset(&none);
                sigprocmask(SIG_SETMASK, &none, nullptr);
                execl(jx.c_str(), jx.c_str(), c.name, static_cast<char*>(nullptr));
                _exit(127);
            }
            close(go[0]);
            close(ready[1]);
            char byte;
            ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the jump could not be started";
            close(ready[0]);
            ASSERT_TRUE(SignalOwnProcess(fs.daemon, SIGSTOP));
            // Only a daemon that has stopped leaves the jump's request unread; one read before it
            // stopped would hold the jump past any signal until the daemon answers.
            ASSERT_TRUE(Stopped(fs.daemon)) << "the daemon did not stop";
            ASSERT_EQ(write(go[1], "g", 1), 1);
            close(go[1]);
            bool waits = false;
            for (int tries = 0; tries < 1000 && !waits; ++tries) {
                waits = WaitsForTheFileSystem(pid);
                if (!waits) usleep(5000);
            }
            EXPECT_TRUE(waits) << "jx never waited on the mount";
            ASSERT_TRUE(SignalOwnProcess(pid, signal));
            int status = 0;
            bool ended = false;
            for (int tries = 0; tries < 500 && !ended; ++tries) {
                ended = waitpid(pid, &status, WNOHANG) == pid;
                if (!ended) usleep(10000);
            }
            EXPECT_TRUE(ended) << "jx still waits, 5 s after the signal";
            if (!ended) {
                SignalOwnProcess(pid, SIGKILL);
                SignalOwnProcess(fs.daemon, SIGCONT);
                waitpid(pid, &status, 0);
            }
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << std::hex << status;
        }
    }
}

#endif  // JX_STALLFS

// ---- stopping and continuing ----------------------------------------------------------------

// Stopped and continued from outside while the window is open, with a shell's doings in between
// (its own modes back, its messages on the screen): the window takes raw mode and the screen
// again and is drawn exactly as it was; the keys go on working and the user's screen comes back.
TEST(JobControl, StopAndContinueDrawTheWindowAgainAsItWas) {
    const struct termios fresh = FreshModes();
    Window window;
    PtyTerm term(80, 24);
    term.feed(UserScreen);
    Snapshot user = Take(term);
    ASSERT_TRUE(term.start(window.Lookup()));
    ASSERT_TRUE(term.waitForKeyWait());
    ASSERT_TRUE(Press(term, Key::Down));
    Snapshot shown = Take(term);
    Descriptor tty{TerminalOf(term.pid())};
    ASSERT_GE(tty.fd, 0);

    ASSERT_TRUE(term.sendSignal(SIGSTOP));
    ASSERT_TRUE(Stopped(term.pid()));
    ASSERT_EQ(tcsetattr(tty.fd, TCSANOW, &fresh), 0);
    // Meanwhile the shell wrote on the screen, and another program left the alternate screen.
    term.feed(
        "\x1b[0m\x1b[?25h\r\n[1]+  Stopped                 jx lib\r\n$ fg\r\njx lib\r\n\x1b[?1049l");
    ASSERT_TRUE(term.sendSignal(SIGCONT));

    ASSERT_TRUE(term.waitForKeyWait()) << "no redraw after the continue";
    EXPECT_TRUE(SameScreen(shown, term));
    EXPECT_TRUE(term.altScreen());
    EXPECT_FALSE(term.cursorVisible());
    EXPECT_TRUE(Raw(tty.fd));
    ASSERT_TRUE(Press(term, Key::Down));
    ASSERT_TRUE(term.sendKey(Key::Enter));
    ExpectEnd(term, 0, window.paths[2] + "\n");
    EXPECT_FALSE(term.altScreen());
    EXPECT_TRUE(SameScreen(user, term));
    EXPECT_TRUE(SameModes(fresh, tty.fd));
}

// An interactive bash with job control around jx, which hands its directory over through
// JX_CHDIR_FILE; bash reports job changes at once (-b).
struct Bash {
    Window window;
    std::string handOff = window.dir / "handoff";
    PtyTerm term{80, 24};

    bool Start() {
        WriteFile(handOff, "");
        return static_cast<bool>(
                   term.start({.argv = {"bash", "--norc", "--noprofile", "-b", "-i"},
                               .env = {{"PS1", "$ "},
                                       {"PATH", window.dir / "bin:" + std::string(getenv("PATH"))},
                                       {"JX_TEST_KEYWAIT", "1"},
                                       {"JX_CHDIR_FILE", handOff},
                                       {"HISTFILE", "/dev/null"}}})) &&
               static_cast<bool>(term.waitForText("$"));
    }
    // jx, the shell's child.
    pid_t Jx() const {
        std::string children = ReadFile("/proc/" + std::to_string(term.pid()) + "/task/" +
                                        std::to_string(term.pid()) + "/children");
        return children.empty() ? -1 : static_cast<pid_t>(std::stol(children));
    }
    // Enter in the window, then the status that bash saw.
    ::testing::AssertionResult Choose() {
        if (auto r = term.sendKeys("\recho status-$?\r"); !r) {
            return ::testing::AssertionFailure() << r;
        }
        if (auto r = term.waitForText("status-0"); !r) return ::testing::AssertionFailure() << r;
        return ::testing::AssertionSuccess();
    }
};

// The window of `jx lib` over an empty screen, for comparison.
Snapshot WindowAlone(const Window& window) {
    PtyTerm term(80, 24);
    EXPECT_TRUE(term.start(window.Lookup()));
    EXPECT_TRUE(term.waitForKeyWait());
    return Take(term);
}

// Stopped from outside in bash: bash takes the terminal back and reports the stop; `fg` gives
// the window back as it was, and Enter still hands the directory over.
TEST(JobControl, BashStopThenFgBringsTheWindowBack) {
    Bash bash;
    ASSERT_TRUE(bash.Start());
    ASSERT_TRUE(bash.term.sendKeys("jx lib\r"));
    ASSERT_TRUE(bash.term.waitForKeyWait());
    ASSERT_TRUE(Press(bash.term, Key::Down));
    Snapshot shown = Take(bash.term);
    pid_t jx = bash.Jx();
    ASSERT_GT(jx, 0);
    ASSERT_TRUE(SignalOwnProcess(jx, SIGSTOP));
    ASSERT_TRUE(bash.term.waitForText("Stopped"));
    ASSERT_TRUE(bash.term.sendKeys("fg\r"));
    ASSERT_TRUE(bash.term.waitForKeyWait()) << "no redraw after fg";
    EXPECT_TRUE(SameScreen(shown, bash.term));
    ASSERT_TRUE(bash.Choose());
    EXPECT_EQ(ReadFile(bash.handOff), bash.window.paths[1] + std::string(1, '\0'));
    EXPECT_FALSE(bash.term.altScreen());
    EXPECT_TRUE(bash.term.cursorVisible());
}

// The window is modal: a suspend signal from outside does nothing, as Ctrl-Z inside it does. (In
// a job-control shell: a process group without one is orphaned, and the kernel drops the signal.)
TEST(JobControl, SuspendSignalIsIgnoredWhileTheWindowIsOpen) {
    Bash bash;
    ASSERT_TRUE(bash.Start());
    ASSERT_TRUE(bash.term.sendKeys("jx lib\r"));
    ASSERT_TRUE(bash.term.waitForKeyWait());
    pid_t jx = bash.Jx();
    ASSERT_GT(jx, 0);
    ASSERT_TRUE(SignalOwnProcess(jx, SIGTSTP));
    ASSERT_TRUE(Press(bash.term, Key::Down)) << "the window stopped";
    ASSERT_TRUE(bash.Choose());
    EXPECT_EQ(ReadFile(bash.handOff), bash.window.paths[1] + std::string(1, '\0'));
}

// In the window Ctrl-S is a key like any other, not the terminal's flow control: with flow
// control left on it would hold the window's output, and the window would hang in its next draw.
TEST(Keys, CtrlSDoesNotHoldTheWindow) {
    Window window;
    PtyTerm term(80, 24);
    ASSERT_TRUE(term.start(window.Lookup()));
    ASSERT_TRUE(term.waitForKeyWait());
    ASSERT_TRUE(term.sendKeys("\x13"));
    ASSERT_TRUE(Press(term, Key::Down)) << "the window is held";
    ASSERT_TRUE(term.sendKey(Key::Enter));
    ExpectEnd(term, 0, window.paths[1] + "\n");
}

// Started in the background, jx stops when it takes the terminal's modes; `fg` opens the window
// as in the foreground.
TEST(JobControl, BashBackgroundThenFgOpensTheWindow) {
    Bash bash;
    Snapshot alone = WindowAlone(bash.window);
    ASSERT_TRUE(bash.Start());
    ASSERT_TRUE(bash.term.sendKeys("jx lib &\r"));
    ASSERT_TRUE(bash.term.waitForText("Stopped"));
    ASSERT_TRUE(bash.term.sendKeys("fg\r"));
    ASSERT_TRUE(bash.term.waitForKeyWait());
    EXPECT_TRUE(SameScreen(alone, bash.term));
    ASSERT_TRUE(bash.Choose());
    EXPECT_EQ(ReadFile(bash.handOff), bash.window.paths[0] + std::string(1, '\0'));
}

// The tests below follow the key wait through its poll calls; where the system has none (the
// C library uses ppoll), they are left out.
#ifdef SYS_poll

// ---- a signal at every moment -----------------------------------------------------------------

// A run of `jx lib` under ptrace, its stops counted from its first use of the terminal (the size
// query): Enter is typed when the window first waits for a key, and `signal` sent at stop `at`.
struct TracedRun {
    bool traced = false;
    int keyWaitStop = -1;  // where the window first waits for a key
    int changeStop = -1;   // where it changes directory
    int holdStop = -1;     // where it holds the ending signals for the hand-off
    int exitStop = -1;     // where the program begins to exit
    long callAtSignal = -1;
    ptyterm::ExitStatus status;
};

// A shell holds jx back until it is traced, so that no system call of its run goes unseen.
// `look` sees every counted stop while the program stands still.
TracedRun TraceWindow(const Window& window, PtyTerm& term, int at, int signal,
                      const std::function<void(const TraceStop&)>& look = {}) {
    TracedRun run;
    if (!term.start(window.Lookup({"/bin/sh", "-c", "read line; exec \"$@\"", "sh"}))) return run;
    if (!SeizeAndStop(term.pid())) return run;
    run.traced = true;
    EXPECT_TRUE(term.sendKeys("\n"));
    pid_t pid = term.pid();
    FollowSystemCalls(
        pid,
        [](const TraceStop& stop) {
            return stop.entry && stop.call == SYS_ioctl && stop.args[1] == TIOCGWINSZ;
        },
        [&](const TraceStop& stop, int number) {
            if (look) look(stop);
            if (run.keyWaitStop < 0 && stop.entry && stop.call == SYS_poll &&
                static_cast<int>(stop.args[2]) == -1) {
                run.keyWaitStop = number;
                EXPECT_TRUE(term.sendKey(Key::Enter));
            }
            if (run.changeStop < 0 && stop.entry && stop.call == SYS_chdir) run.changeStop = number;
            if (run.changeStop >= 0 && run.holdStop < 0 && stop.entry &&
                stop.call == SYS_rt_sigprocmask) {
                run.holdStop = number;
            }
            if (stop.entry && stop.call == SYS_exit_group) {
                run.exitStop = number;
                return TraceStep::Detach;
            }
            if (number != at) return TraceStep::Go;
            run.callAtSignal = stop.call;
            SignalOwnProcess(pid, signal);
            return TraceStep::Detach;
        });
    run.status = term.waitForExit();
    return run;
}

// Before the change of directory the window has given the terminal back: the main screen, the
// cursor and the modes are the user's, so that a change that hangs leaves Ctrl-C working.
TEST(SignalRaces, TheTerminalIsGivenBackBeforeTheChangeOfDirectory) {
    const struct termios fresh = FreshModes();
    Window window;
    PtyTerm term(80, 24);
    int tty = -1;
    bool changed = false;
    TracedRun run = TraceWindow(window, term, -1, 0, [&](const TraceStop& stop) {
        if (tty < 0) tty = TerminalOf(term.pid());
        if (!stop.entry || stop.call != SYS_chdir) return;
        changed = true;
        EXPECT_TRUE(term.waitFor([&] { return !term.altScreen() && term.cursorVisible(); },
                                 "the main screen and the cursor", std::chrono::seconds(2)));
        EXPECT_TRUE(SameModes(fresh, tty));
    });
    if (!run.traced) GTEST_SKIP() << "tracing is not permitted here";
    EXPECT_TRUE(changed);
    EXPECT_TRUE(run.status.exitedWith(0)) << run.status;
    EXPECT_EQ(term.capturedStdout(), window.paths[0] + "\n");
    if (tty >= 0) close(tty);
}

// Whether `pid` ignores `signal` ("SigIgn") or catches it ("SigCgt"), as /proc shows it.
bool Handles(pid_t pid, const char* how, int signal) {
    std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find(how);
    if (at == std::string::npos) return false;
    unsigned long long set = strtoull(status.c_str() + at + strlen(how) + 1, nullptr, 16);
    return (set >> (signal - 1)) & 1;
}
bool Ignores(pid_t pid, int signal) { return Handles(pid, "SigIgn:", signal); }

// The suspend signal is ignored, and the ending signals caught, only while the window has the
// terminal: by the change of directory each has its handling from before again, so that a change
// that hangs on a file system that does not answer can be suspended and ends at once on Ctrl-C
// (the kernel wakes such a wait only for a signal that kills).
TEST(SignalRaces, TheSignalsHaveTheirHandlingBackBeforeTheChangeOfDirectory) {
    Window window;
    PtyTerm term(80, 24);
    int seen = 0;
    TracedRun run = TraceWindow(window, term, -1, 0, [&](const TraceStop& stop) {
        if (!stop.entry) return;
        if (stop.call == SYS_poll && static_cast<int>(stop.args[2]) == -1 && seen == 0) {
            EXPECT_TRUE(Ignores(term.pid(), SIGTSTP)) << "in the key wait";
            for (int ending : {SIGINT, SIGTERM, SIGHUP}) {
                EXPECT_TRUE(Handles(term.pid(), "SigCgt:", ending)) << ending << " in the key wait";
            }
            seen = 1;
        }
        if (stop.call == SYS_chdir) {
            EXPECT_FALSE(Ignores(term.pid(), SIGTSTP)) << "at the change of directory";
            for (int ending : {SIGINT, SIGTERM, SIGHUP}) {
                EXPECT_FALSE(Handles(term.pid(), "SigCgt:", ending))
                    << ending << " at the change of directory";
            }
            seen = 2;
        }
    });
    if (!run.traced) GTEST_SKIP() << "tracing is not permitted here";
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(run.status.exitedWith(0)) << run.status;
}

// SIGTERM at every system-call stop from the terminal's first use to the exit, through the
// window's opening, its key wait and its closing: the terminal always ends as it was found,
// screen, cursor and modes. jx ends by the signal with nothing handed over, until the ending
// signals are held for the hand-off: from then on the hand-off is made whole and the status is 0.
TEST(SignalRaces, ASignalAtAnyMomentOfTheWindowLeavesTheTerminalAsItWas) {
    const struct termios fresh = FreshModes();
    Window window;
    PtyTerm whole(80, 24);
    whole.feed(UserScreen);
    TracedRun complete = TraceWindow(window, whole, -1, 0);
    if (!complete.traced) GTEST_SKIP() << "tracing is not permitted here";
    ASSERT_TRUE(complete.status.exitedWith(0)) << complete.status;
    ASSERT_GT(complete.keyWaitStop, 0);
    ASSERT_GT(complete.changeStop, complete.keyWaitStop);
    ASSERT_GT(complete.holdStop, complete.changeStop);
    ASSERT_GT(complete.exitStop, complete.holdStop);
    Snapshot user = Take(whole);
    for (int at = 0; at < complete.exitStop; ++at) {
        PtyTerm term(80, 24);
        term.feed(UserScreen);
        int tty = -1;
        TracedRun run = TraceWindow(window, term, at, SIGTERM, [&](const TraceStop&) {
            if (tty < 0) tty = TerminalOf(term.pid());
        });
        std::string where = "stop " + std::to_string(at) + " of " +
                            std::to_string(complete.exitStop) + " (the key wait at " +
                            std::to_string(complete.keyWaitStop) + "), system call " +
                            std::to_string(run.callAtSignal);
        bool held = at >= complete.holdStop;
        EXPECT_TRUE(held ? run.status.exitedWith(0) : run.status.killedBy(SIGTERM))
            << where << ": " << run.status;
        EXPECT_FALSE(term.altScreen()) << where;
        EXPECT_TRUE(term.cursorVisible()) << where;
        EXPECT_TRUE(SameScreen(user, term)) << where;
        EXPECT_TRUE(SameModes(fresh, tty)) << where;
        EXPECT_EQ(term.capturedStdout(), held ? window.paths[0] + "\n" : "") << where;
        if (tty >= 0) close(tty);
    }
}

// ---- the wait after a lone Esc --------------------------------------------------------------

// The wait after ESC, seen in the system call that makes it; with a long one, the rest of a cursor
// key that comes later still makes the key.
TEST(Keys, EscDelayFollowsTheSetting) {
    struct Case {
        const char* setting;  // nullptr: unset
        int wait;
    };
    for (Case c : {Case{nullptr, 40}, Case{"100", 100}, Case{"0", 0}, Case{"60000", 60000},
                   Case{"", 40}, Case{"abc", 40}, Case{"-5", 40}, Case{"99999999999", 40}}) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        Window window;
        PtyTerm term(80, 24);
        ptyterm::Options options = window.Lookup();
        if (c.setting) {
            options.env.push_back({"ESCDELAY", c.setting});
        } else {
            options.unsetEnv.push_back("ESCDELAY");
        }
        ASSERT_TRUE(term.start(options));
        ASSERT_TRUE(term.waitForKeyWait());
        if (!SeizeAndStop(term.pid())) GTEST_SKIP() << "tracing is not permitted here";
        ASSERT_TRUE(term.sendKeys("\x1b"));
        int wait = -2;
        TraceEnd end = FollowSystemCalls(
            term.pid(), [](const TraceStop&) { return true; },
            [&](const TraceStop& stop, int) {
                // The key wait watches the terminal and the wake-up pipe; the one after ESC ends.
                if (!stop.entry || stop.call != SYS_poll || stop.args[1] != 2) return TraceStep::Go;
                if (static_cast<int>(stop.args[2]) == -1) return TraceStep::Go;
                wait = static_cast<int>(stop.args[2]);
                return TraceStep::Detach;
            });
        ASSERT_TRUE(end.detached);
        EXPECT_EQ(wait, c.wait);
        if (c.wait >= 60000) {
            ASSERT_TRUE(term.sendKeys("[B"));
            ASSERT_TRUE(term.waitForKeyWait());
            ASSERT_TRUE(term.sendKeys("\r"));
            ExpectEnd(term, 0, window.paths[1] + "\n");
        } else {
            ExpectEnd(term, 0, "");
        }
    }
}

#endif  // SYS_poll

}  // namespace
