// The hand-off on the built binary: what jx writes into the file the shell function names in
// JX_CHDIR_FILE (the directory, or its mark while it has the terminal), the files it refuses, and
// the directory printed for a script when its output fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/shells.h"
#include "tests/support/testsupport.h"

extern char** environ;

namespace {

const std::string RefusedPrefix = "jx: cannot hand the new directory to the shell through ";

// What JX_CHDIR_FILE names, made by `make` in the test's directory before jx runs.
struct Target {
    const char* name;
    const char* variable;  // JX_CHDIR_FILE, relative to the test's directory where not absolute
    std::function<void(const TempDir&)> make;
    const char* reason;  // "" when the directory is handed over
};

const Target Targets[] = {
    {"RegularFile", "@DIR@/handoff", [](const TempDir& dir) { WriteFile(dir / "handoff", ""); },
     ""},
    // Resolved where jx started, not in the directory it changed to.
    {"RelativeName", "handoff", [](const TempDir& dir) { WriteFile(dir / "handoff", ""); }, ""},
    {"FifoWithoutReader", "@DIR@/fifo",
     [](const TempDir& dir) { mkfifo((dir / "fifo").c_str(), 0600); }, "Not a regular file"},
    {"Device", "/dev/null", [](const TempDir&) {}, "Not a regular file"},
    {"Directory", "@DIR@/sub", [](const TempDir& dir) { MakeDirs(dir / "sub"); }, "Is a directory"},
    {"Missing", "@DIR@/gone", [](const TempDir&) {}, "No such file or directory"},
    {"Link", "@DIR@/link",
     [](const TempDir& dir) {
         WriteFile(dir / "handoff", "");
         (void)!symlink((dir / "handoff").c_str(), (dir / "link").c_str());
     },
     "Too many levels of symbolic links"},
};

void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }

class HandOffFile : public testing::TestWithParam<Target> {};

// jx changes to the one candidate and hands it over, or refuses the file with a message and
// status 1 at once: a FIFO is neither waited on nor written.
TEST_P(HandOffFile, TakesOnlyARegularFile) {
    const Target& target = GetParam();
    TempDir dir;
    std::string jx = InstallJx(dir);
    WriteList(dir, {dir / "t/lib"});
    target.make(dir);
    std::string variable = target.variable;
    if (variable.rfind("@DIR@", 0) == 0) variable = dir.path() + variable.substr(5);
    RunResult run = ::Run(
        {jx, "lib"},
        {.directory = dir.path(), .env = {{"JX_CHDIR_FILE", variable}}, .timeoutSeconds = 10});
    EXPECT_EQ(run.out, "");
    if (target.reason[0] == '\0') {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(ReadFile(dir / "handoff"), dir / "t/lib" + std::string(1, '\0'));
        return;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, RefusedPrefix + variable + ": " + target.reason + "\n");
    if (Exists(dir / "handoff")) {
        EXPECT_EQ(ReadFile(dir / "handoff"), "") << "written through the link";
    }
}

// A FIFO that someone reads is refused all the same, and the reader gets nothing.
TEST(HandOffFifo, WithAReaderIsRefusedAndGetsNothing) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    WriteList(dir, {dir / "t/lib"});
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    int reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    RunResult run =
        ::Run({jx, "lib"}, {.env = {{"JX_CHDIR_FILE", dir / "fifo"}}, .timeoutSeconds = 10});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, RefusedPrefix + dir / "fifo" + ": Not a regular file\n");
    char byte;
    EXPECT_LE(read(reader, &byte, 1), 0);
    close(reader);
}

INSTANTIATE_TEST_SUITE_P(Targets, HandOffFile, testing::ValuesIn(Targets),
                         [](const testing::TestParamInfo<Target>& info) {
                             return info.param.name;
                         });

// While the window is open the file holds the mark, a lone NUL; how jx ends decides what is
// left: nothing when it gave the terminal back, the directory after a pick, the mark when it was
// killed outright.
struct Ending {
    const char* name;
    std::function<void(ptyterm::PtyTerm&)> end;
    bool picks;
    bool marked;
};

const Ending Endings[] = {
    {"Esc", [](ptyterm::PtyTerm& term) { ASSERT_TRUE(term.sendKey(ptyterm::Key::Escape)); }, false,
     false},
    {"Enter", [](ptyterm::PtyTerm& term) { ASSERT_TRUE(term.sendKey(ptyterm::Key::Enter)); }, true,
     false},
    {"Sigterm", [](ptyterm::PtyTerm& term) { ASSERT_TRUE(term.sendSignal(SIGTERM)); }, false,
     false},
    {"Sigkill", [](ptyterm::PtyTerm& term) { ASSERT_TRUE(term.sendSignal(SIGKILL)); }, false, true},
};

void PrintTo(const Ending& ending, std::ostream* os) { *os << ending.name; }

class HandOffMark : public testing::TestWithParam<Ending> {};

TEST_P(HandOffMark, StandsWhileTheWindowHasTheTerminal) {
    const Ending& ending = GetParam();
    TempDir dir;
    std::string jx = InstallJx(dir);
    WriteList(dir, {dir / "a/lib", dir / "b/lib"});
    WriteFile(dir / "handoff", "");
    ptyterm::PtyTerm term(80, 24);
    ptyterm::Options options = LookupOptions(jx, "lib");
    options.env.push_back({"JX_CHDIR_FILE", dir / "handoff"});
    ASSERT_TRUE(term.start(options));
    ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
    EXPECT_EQ(ReadFile(dir / "handoff"), std::string(1, '\0'));
    ending.end(term);
    term.waitForExit();
    std::string expected = ending.picks ? dir / "a/lib" + std::string(1, '\0')
                                        : std::string(ending.marked ? 1 : 0, '\0');
    EXPECT_EQ(ReadFile(dir / "handoff"), expected);
}

INSTANTIATE_TEST_SUITE_P(Endings, HandOffMark, testing::ValuesIn(Endings),
                         [](const testing::TestParamInfo<Ending>& info) {
                             return info.param.name;
                         });

// The pipe the shell functions hand jx in JX_CHDIR_FD, read by sh's command substitution in a
// terminal as the functions read it: `sh` records the terminal's modes (stty -g) before jx runs and
// everything jx wrote to the pipe, each ended by a NUL.
struct PipeRun {
    TempDir dir;
    std::string jx = InstallJx(dir);
    ptyterm::PtyTerm term{80, 24};

    bool Start(const std::string& name) {
        std::string script =
            "m=$(stty -g); x=$(JX_CHDIR_FD=3 jx \"$1\" 3>&1 >&4 4>&-) 4>&1; s=$?; "
            "printf '%s\\0%s\\0%s\\0' \"$m\" \"$x\" \"$s\" >\"$2\"";
        return static_cast<bool>(
            term.start({.argv = {"/bin/sh", "-c", script, "sh", name, dir / "out"},
                        .env = {{"PATH", dir / "bin:/usr/bin:/bin"}, {"JX_TEST_KEYWAIT", "1"}},
                        .unsetEnv = {"JX_CHDIR_FILE"},
                        .cwd = dir.path()}));
    }

    // The modes, what the pipe got and jx's status, once sh is done.
    std::vector<std::string> Recorded() {
        term.waitForExit();
        std::string out = ReadFile(dir / "out");
        std::vector<std::string> fields;
        for (size_t start = 0, nul; (nul = out.find('\0', start)) != std::string::npos;
             start = nul + 1) {
            fields.push_back(out.substr(start, nul - start));
        }
        return fields;
    }
};

// Without a window the pipe gets the status, then the directory and "/." (a name beyond ASCII
// after its count of characters, -1 where it is no UTF-8), or the status alone when nothing
// changed; the terminal gets none of it.
TEST(HandOffPipe, GetsTheDirectoryEndedByADot) {
    struct Case {
        const char* pattern;
        std::string leaf;    // under t/; "" for none
        int lessCharacters;  // than bytes, in the count; -1: no count
    } cases[] = {
        {"lib", "lib", -1},
        {"trail", "trail\n\n", -1},
        {"h\xc3\xa9", "h\xc3\xa9llo", 1},
        {"bad", "bad\xff", -2},
        {"zz", "", -1},
    };
    for (const Case& c : cases) {
        PipeRun run;
        WriteList(run.dir, {run.dir / "t/lib", run.dir / "t/trail\n\n", run.dir / "t/h\xc3\xa9llo",
                            run.dir / "t/bad\xff"});
        ASSERT_TRUE(run.Start(c.pattern));
        std::vector<std::string> fields = run.Recorded();
        ASSERT_EQ(fields.size(), 3u) << c.pattern << "\n" << run.term.dump();
        if (c.leaf.empty()) {
            EXPECT_EQ(fields[1], "=1;") << c.pattern;
            EXPECT_EQ(fields[2], "1") << c.pattern;
        } else {
            std::string path = run.dir / ("t/" + c.leaf);
            std::string count = c.lessCharacters == -1 ? ""
                                : c.lessCharacters == -2
                                    ? "~-1;"
                                    : "~" + std::to_string(path.size() - c.lessCharacters) + ";";
            EXPECT_EQ(fields[1], "=0;" + count + path + "/.") << c.pattern;
            EXPECT_EQ(fields[2], "0") << c.pattern;
        }
        EXPECT_EQ(run.term.output().find(run.dir / "t/"), std::string::npos) << run.term.dump();
    }
}

// A short directory's path is kept in a place of its own until the hand-off, a long one where
// any path fits: either comes whole, around where the one ends and the other begins.
TEST(HandOffPipe, GetsAShortOrALongDirectoryWhole) {
    for (size_t length : {254u, 255u, 256u, 257u, 1000u}) {
        PipeRun run;
        std::string path = run.dir / "t";
        while (path.size() + 1 + 201 < length) path += "/" + std::string(200, 'n');
        path += "/f" + std::string(length - path.size() - 2, 'n');
        ASSERT_EQ(path.size(), length);
        MakeDirs(path);
        WriteList(run.dir, {path});
        ASSERT_TRUE(run.Start("fn"));
        std::vector<std::string> fields = run.Recorded();
        ASSERT_EQ(fields.size(), 3u) << length << "\n" << run.term.dump();
        EXPECT_EQ(fields[1], "=0;" + path + "/.") << length;
        EXPECT_EQ(fields[2], "0") << length;
    }
}

// A descriptor that is neither a pipe, a socket nor a file, or none, is refused at once with
// status 1.
TEST(HandOffPipe, RefusesWhatIsNoPipe) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    WriteList(dir, {dir / "t/lib"});
    const std::pair<const char*, const char*> cases[] = {
        {"3", "Not a pipe"},  // a device
        {"9", "Bad file descriptor"},
        {"x3", "Bad file descriptor"},
        {"0", "Bad file descriptor"},  // standard input is never the hand-off
    };
    for (const auto& [value, reason] : cases) {
        RunResult run =
            ::Run({"/bin/sh", "-c", "JX_CHDIR_FD=$1 \"$2\" lib 3>/dev/null", "sh", value, jx},
                  {.directory = dir.path(), .unsetEnv = {"JX_CHDIR_FILE"}});
        EXPECT_EQ(run.status, 1) << value;
        EXPECT_EQ(run.err, RefusedPrefix + "descriptor " + value + ": " + reason + "\n") << value;
        EXPECT_EQ(run.out, "") << value;
    }
}

// For tcsh the records are tcsh commands on standard output, on one line: every byte of the name
// but a letter, a digit and _ . / - after a backslash, each newline as $__jx_nl:q. Standard
// output that is a device is refused as any descriptor that is no pipe.
TEST(HandOffPipe, TakesTcshsFormOnStandardOutput) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    std::string name = "t/a b\n$c\xff";
    WriteList(dir, {dir / name});
    RunResult run =
        ::Run({jx, "a"}, {.env = {{"JX_CHDIR_FD", "tcsh"}}, .unsetEnv = {"JX_CHDIR_FILE"}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "set __jx_s=0;set __jx_dir=(" + dir / "t/a\\ b$__jx_nl:q\\$c\\\xff" + ");");
    EXPECT_EQ(run.err, "");
    RunResult device = ::Run({"/bin/sh", "-c", "JX_CHDIR_FD=tcsh \"$1\" a >/dev/null", "sh", jx},
                             {.directory = dir.path(), .unsetEnv = {"JX_CHDIR_FILE"}});
    EXPECT_EQ(device.status, 1);
    EXPECT_EQ(device.err, RefusedPrefix + "descriptor tcsh: Not a pipe\n");
}

// Standard output may be the hand-off itself, for a caller that captures nothing else.
TEST(HandOffPipe, MayBeStandardOutput) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    WriteList(dir, {dir / "t/lib"});
    RunResult run =
        ::Run({jx, "lib"}, {.env = {{"JX_CHDIR_FD", "1"}}, .unsetEnv = {"JX_CHDIR_FILE"}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "=0;" + dir / "t/lib" + "/.");
    EXPECT_EQ(run.err, "");
}

// While the window is open the pipe has the mark with the modes from before ("+MODES;", in the
// form stty -g takes), and the mark is cleared ("-;") whenever jx gives the terminal back itself;
// the status ("=N;") comes last but for the directory, 128 and the signal's number for a jx that
// ends by a signal after putting the terminal back. Killed outright, the mark stays last.
TEST_P(HandOffMark, OnAPipeCarriesTheModesAndIsClearedWhenGivenBack) {
    const Ending& ending = GetParam();
    PipeRun run;
    WriteList(run.dir, {run.dir / "a/lib", run.dir / "b/lib"});
    ASSERT_TRUE(run.Start("lib"));
    ASSERT_TRUE(run.term.waitForKeyWait()) << run.term.dump();
    if (std::string(ending.name) == "Sigterm" || std::string(ending.name) == "Sigkill") {
        pid_t jx = shells::FindJx(run.term.pid());
        ASSERT_GT(jx, 0);
        ASSERT_TRUE(SignalOwnProcess(jx, ending.marked ? SIGKILL : SIGTERM));
    } else {
        ending.end(run.term);
    }
    std::vector<std::string> fields = run.Recorded();
    ASSERT_EQ(fields.size(), 3u) << run.term.dump();
    std::string mark = "+" + fields[0] + ";";
    std::string name = ending.name;
    std::string expected = ending.marked       ? mark
                           : ending.picks      ? mark + "-;=0;" + run.dir / "a/lib" + "/."
                           : name == "Sigterm" ? mark + "-;=" + std::to_string(128 + SIGTERM) + ";"
                                               : mark + "-;=0;";
    EXPECT_EQ(fields[1], expected);
}

// Runs `jx lib` with `output` as its standard output (closed when -1) and its standard error in
// a file; gives the exit status.
int RunWithOutput(const std::string& jx, const TempDir& dir, int output, std::string& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output < 0) {
        posix_spawn_file_actions_addclose(&actions, 1);
    } else {
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    }
    std::string errFile = dir / "err";
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> words = {jx, "lib"};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (strncmp(*entry, "JX_CHDIR_FILE=", 14) != 0) env.push_back(*entry);
    }
    env.push_back(nullptr);
    pid_t pid;
    int spawned = posix_spawn(&pid, jx.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    err = ReadFile(errFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In script use (no function, output not a terminal) the directory goes to standard output; a
// write that fails says so on standard error and ends with the write error's code, as the
// standard tools fail; a reader that went away ends it quietly.
TEST(PrintedDirectory, AFailedWriteIsReported) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    WriteList(dir, {dir / "t/lib"});
    std::string err;

    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_EQ(RunWithOutput(jx, dir, full, err), 101);
    EXPECT_NE(err.find("jx: cannot write standard output: No space left on device\n"),
              std::string::npos)
        << err;
    close(full);

    EXPECT_EQ(RunWithOutput(jx, dir, -1, err), 101);
    EXPECT_NE(err.find("jx: cannot write standard output: Bad file descriptor\n"),
              std::string::npos)
        << err;

    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    close(pipeEnds[0]);
    EXPECT_EQ(RunWithOutput(jx, dir, pipeEnds[1], err), 101);
    EXPECT_EQ(err, "");
    close(pipeEnds[1]);

    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    EXPECT_EQ(RunWithOutput(jx, dir, ends[1], err), 0);
    close(ends[1]);
    char buffer[4096];
    ssize_t got = read(ends[0], buffer, sizeof buffer);
    close(ends[0]);
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0), dir / "t/lib\n");
    EXPECT_EQ(err, "");
}

}  // namespace
