// The functions of `jx --init` in the real shells: the shell's own directory after a jump to
// names that shells like to mangle, the status the shell sees, the temporary file gone, cd
// wrapped, jx interrupted or killed in the middle, and tab completion.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/shells.h"
#include "tests/support/testsupport.h"

namespace {

using namespace std::chrono_literals;
using namespace shells;

class ShellHandOff : public testing::TestWithParam<ShellSpec>, public ShellFixture {
  protected:
    void SetUp() override {
        program = FindProgram(GetParam().name);
        if (program.empty()) GTEST_SKIP() << GetParam().name << " is not installed";
    }

    RunResult RunScript(const std::string& text,
                        const std::map<std::string, std::string>& extra = {}) {
        std::vector<std::string> argv = GetParam().script;
        argv[0] = program;
        argv.push_back(WriteScript(text));
        std::map<std::string, std::string> env = Env();
        for (const auto& [name, value] : extra) env[name] = value;
        return ::Run(argv, {.directory = dir / "start", .env = env, .unsetEnv = Unset()});
    }

    // Starts the script in a terminal of its own.
    testing::AssertionResult StartInTerminal(ptyterm::PtyTerm& term, const std::string& text,
                                             bool keyWaits) {
        std::vector<std::string> argv = GetParam().script;
        argv[0] = program;
        argv.push_back(WriteScript(text));
        std::vector<std::pair<std::string, std::string>> env;
        for (const auto& entry : Env()) env.push_back(entry);
        if (keyWaits) env.push_back({"JX_TEST_KEYWAIT", "1"});  // set after Unset() is applied
        ptyterm::Result started =
            term.start({.argv = argv, .env = env, .unsetEnv = Unset(), .cwd = dir / "start"});
        if (!started) return testing::AssertionFailure() << started.message;
        return testing::AssertionSuccess();
    }

    void ExpectTemporaryDirectoryEmpty() {
        EXPECT_EQ(Entries(dir / "tmp"), std::vector<std::string>{}) << "left behind in $TMPDIR";
    }

    std::string program;
};

// Names that word splitting, globbing, evaluation, echo or a trailing-newline strip would turn
// into something else; look-alikes that such a mistake would land in exist beside them.
struct AwkwardName {
    std::string name, pattern;
};
const AwkwardName AwkwardNames[] = {
    {"sp ace", "sp"},          {"nl\ninside", "nl"}, {"trailnl\n", "trailn"},
    {"trailblank ", "trailb"}, {"-lead", "-l"},      {"$(touch pwned)", "$("},
    {"`touch pwned`", "`"},    {"star*", "star"},    {"back\\slash", "back"},
    {"bad\xff\xfe", "bad?"},   {"-P", "-p"},         {"quo'te", "quo"},
    {"dq\"x", "dq"},           {"bang!x", "bang"},
};
const char* const LookAlikes[] = {"trailnl", "trailblank", "bad", "sp", "star", "nl"};

TEST_P(ShellHandOff, ReachesEveryAwkwardNameExactly) {
    const ShellSpec& shell = GetParam();
    std::vector<std::string> paths;
    for (const auto& awkward : AwkwardNames) paths.push_back(dir / ("t/" + awkward.name));
    List(paths);
    for (const char* lookAlike : LookAlikes) MakeDirs(dir / ("t/" + std::string(lookAlike)));
    std::string script = ScriptLoad(shell);
    for (const auto& awkward : AwkwardNames) script += Jump(shell.syntax, {awkward.pattern});

    RunResult run = RunScript(script);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), std::size(AwkwardNames)) << run.err;
    std::string where = dir / "start";
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string& path = paths[i];
        if (!shell.holdsAnyByte && path.find('\xff') != std::string::npos) {
            // Refused rather than cut down to the look-alike "bad".
            EXPECT_EQ(records[i].status, 1);
            EXPECT_EQ(records[i].pwd, where);
            EXPECT_NE(run.err.find("jx: this shell cannot hold the name of the directory found"),
                      std::string::npos)
                << run.err;
            continue;
        }
        EXPECT_EQ(records[i].status, 0) << AwkwardNames[i].pattern;
        EXPECT_EQ(records[i].pwd, path) << AwkwardNames[i].pattern;
        EXPECT_EQ(records[i].physical, path) << AwkwardNames[i].pattern;
        where = path;
    }
    if (shell.holdsAnyByte) {
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(Pwned(), std::vector<std::string>{}) << "a name was evaluated";
    ExpectTemporaryDirectoryEmpty();
}

// jx's status is the function's; a failed lookup or option leaves the directory alone; a
// relative change ("..") comes through too. What the list commands print reaches the function's
// standard output.
TEST_P(ShellHandOff, StatusComesThroughAndFailuresStayPut) {
    const ShellSpec& shell = GetParam();
    std::string target = dir / "t/lib";
    List({target, dir / "t/doc"});
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string pwd;
    } cases[] = {
        {{"zzz"}, 1, dir / "start"},   {{"--bogus"}, 2, dir / "start"}, {{"lib"}, 0, target},
        {{"zzz"}, 1, target},          {{".."}, 0, dir / "t"},          {{"--list"}, 0, dir / "t"},
        {{"--version"}, 0, dir / "t"},
    };
    std::string script = ScriptLoad(shell);
    for (const auto& c : cases) script += Jump(shell.syntax, c.arguments);
    RunResult run = RunScript(script);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), std::size(cases)) << run.err;
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].status, cases[i].status)
            << cases[i].arguments[0] << " (case " << i << ")";
        EXPECT_EQ(records[i].pwd, cases[i].pwd) << cases[i].arguments[0] << " (case " << i << ")";
    }
    EXPECT_NE(run.err.find("Error, no such directory.  Check again or run with /r directive."),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("jx: unknown option --bogus"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find(target + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Jaxtrel "), std::string::npos) << run.out;
    ExpectTemporaryDirectoryEmpty();
}

// The user's cd (a function, an alias) is never what the function calls, and CDPATH never
// redirects the change.
TEST_P(ShellHandOff, WorksWithCdWrappedAndCdpathSet) {
    const ShellSpec& shell = GetParam();
    std::string target = dir / "t/lib";
    List({target});
    MakeDirs(dir / "decoy/t/lib");
    MakeDirs(dir / "decoy/lib");
    std::string cdpath = shell.cdpath;
    if (size_t at = cdpath.find("@DECOY@"); at != std::string::npos) {
        cdpath.replace(at, 7, dir / "decoy");
    }
    std::string script = std::string(shell.wrapCd) + cdpath + ScriptLoad(shell) +
                         Jump(shell.syntax, {"lib"}) + Jump(shell.syntax, {".."});
    RunResult run = RunScript(script, {{"CDPATH", dir / "decoy"}});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 2u) << run.out << run.err;
    EXPECT_EQ(records[0].status, 0);
    EXPECT_EQ(records[0].pwd, target) << run.out << run.err;
    EXPECT_EQ(records[0].physical, target);
    EXPECT_EQ(records[1].status, 0);
    EXPECT_EQ(records[1].pwd, dir / "t");
    EXPECT_EQ(run.out.find("BROKEN"), std::string::npos) << run.out;
    ExpectTemporaryDirectoryEmpty();
}

// A relative TMPDIR names the temporary file from where the function started: the function
// hands jx an absolute name, so the jump works and the file goes though the shell has moved.
TEST_P(ShellHandOff, RelativeTmpdirStillWorks) {
    const ShellSpec& shell = GetParam();
    std::string target = dir / "t/lib";
    List({target});
    MakeDirs(dir / "start/tmp");
    RunResult run = RunScript(ScriptLoad(shell) + Jump(shell.syntax, {"lib"}), {{"TMPDIR", "tmp"}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 1u) << run.out << run.err;
    EXPECT_EQ(records[0].status, 0);
    EXPECT_EQ(records[0].pwd, target);
    EXPECT_EQ(Entries(dir / "start/tmp"), std::vector<std::string>{}) << "left behind in tmp";
}

// SIGINT while jx waits for the list's lock (the test holds it): jx ends by the signal, so the
// shell does what it does after any command a SIGINT ended (it ends the script, or it carries on
// with the death as the status), the shell stays where it was, the list is untouched and nothing
// is left behind. Without the interrupt, `jx lib x` would refresh and then change to start/lib.
TEST_P(ShellHandOff, InterruptedJxEndsByTheSignalAndTheShellStays) {
    const ShellSpec& shell = GetParam();
    MakeDirs(dir / "start/lib");
    List({dir / "t/doc"});
    std::string list = ReadFile(dir / "bin/jx.dat");
    int lock = open((dir / "bin").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    ptyterm::PtyTerm term(80, 24);
    ASSERT_TRUE(StartInTerminal(term, ScriptLoad(shell) + Jump(shell.syntax, {"lib", "x"}), false));
    pid_t jx = -1;
    ASSERT_TRUE(PollUntil(term, [&] { return (jx = FindJx(term.pid())) > 0 && WaitsForLock(jx); }))
        << "jx never waited for the lock\n"
        << term.dump();
    ASSERT_TRUE(SignalOwnProcess(jx, SIGINT));
    auto status = term.waitForExit();
    close(lock);
    std::vector<Record> records = Records();
    if (status.exitedWith(0)) {
        ASSERT_EQ(records.size(), 1u) << term.dump();
        EXPECT_EQ(records[0].status, shell.signalBase + SIGINT);
        EXPECT_EQ(records[0].pwd, dir / "start");
    } else {
        EXPECT_EQ(records.size(), 0u) << status << "\n" << term.dump();
    }
    EXPECT_EQ(ReadFile(dir / "bin/jx.dat"), list);
    ExpectTemporaryDirectoryEmpty();
}

// The window is open (alternate screen, hidden cursor, raw mode) when jx is killed outright: the
// function leaves the alternate screen, shows the cursor and puts the user's own modes back (an
// interrupt key of their choice among them), and what the shell prints next appears on the main
// screen.
TEST_P(ShellHandOff, SigkillInTheWindowPutsTheTerminalBack) {
    const ShellSpec& shell = GetParam();
    List({dir / "t/lib1", dir / "t/lib2"});
    ptyterm::PtyTerm term(80, 24);
    // A mode of the user's own, which `stty sane` would not give back.
    std::string script = ScriptLoad(shell) + Command(shell.syntax, "stty intr '^T'") +
                         Command(shell.syntax, "echo before-jx") + Jump(shell.syntax, {"lib"}) +
                         Command(shell.syntax, "stty -a > " + dir / "stty") +
                         Command(shell.syntax, "echo after-jx");
    ASSERT_TRUE(StartInTerminal(term, script, true));
    ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
    ASSERT_TRUE(term.altScreen());
    ASSERT_FALSE(term.cursorVisible());
    pid_t jx = FindJx(term.pid());
    ASSERT_GT(jx, 0);
    ASSERT_TRUE(TerminalRaw(jx)) << "the window should have the terminal in raw mode";
    ASSERT_TRUE(SignalOwnProcess(jx, SIGKILL));
    auto status = term.waitForExit();
    EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << term.dump();

    EXPECT_FALSE(term.altScreen()) << term.dump();
    EXPECT_TRUE(term.cursorVisible()) << term.dump();
    EXPECT_TRUE(term.contains("before-jx")) << term.dump();
    EXPECT_TRUE(term.contains("after-jx")) << term.dump();
    ExpectCookedModes(dir / "stty");
    EXPECT_NE(ReadFile(dir / "stty").find("intr = ^T;"), std::string::npos)
        << ReadFile(dir / "stty");
    std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 1u) << term.dump();
    EXPECT_EQ(records[0].status, shell.signalBase + SIGKILL);
    EXPECT_EQ(records[0].pwd, dir / "start");
    ExpectTemporaryDirectoryEmpty();
}

// Killed outside its window, jx left the terminal as it found it, and the function sends
// nothing: leaving an alternate screen that is not there would move the cursor.
TEST_P(ShellHandOff, SigkillOutsideTheWindowLeavesTheScreenAlone) {
    const ShellSpec& shell = GetParam();
    List({dir / "t/doc"});
    int lock = open((dir / "bin").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    ptyterm::PtyTerm term(80, 24);
    ASSERT_TRUE(StartInTerminal(term, ScriptLoad(shell) + Jump(shell.syntax, {"/r"}), false));
    pid_t jx = -1;
    ASSERT_TRUE(PollUntil(term, [&] { return (jx = FindJx(term.pid())) > 0 && WaitsForLock(jx); }))
        << "jx never waited for the lock\n"
        << term.dump();
    size_t mark = term.mark();
    ASSERT_TRUE(SignalOwnProcess(jx, SIGKILL));
    auto status = term.waitForExit();
    close(lock);
    EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << term.dump();
    EXPECT_EQ(term.outputSince(mark).find("\x1b[?1049l"), std::string::npos) << term.dump();
    std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 1u) << term.dump();
    EXPECT_EQ(records[0].status, shell.signalBase + SIGKILL);
    ExpectTemporaryDirectoryEmpty();
}

// What a traced run started between the two marks a script runs (`/bin/true jx-count-start` and
// `-end`): the programs each process ran, and how many processes there were (threads aside).
struct Started {
    std::vector<std::string> programs;
    int processes = 0;
};

Started StartedBetweenMarks(const std::string& trace) {
    Started started;
    std::istringstream lines(trace);
    bool counting = false;
    std::set<std::string> children;
    std::map<std::string, std::string> pendingPath;
    std::string startMark;
    for (std::string line; std::getline(lines, line);) {
        std::string pid = line.substr(0, line.find(' '));
        if (line.find("jx-count-start") != std::string::npos) {
            counting = true;
            startMark = pid;
            continue;
        }
        if (line.find("jx-count-end") != std::string::npos) {
            // The end mark's own process.
            children.erase(pid);
            break;
        }
        // A call that another process's line interrupts is finished on a line of its own.
        size_t call = line.find("execve(\"");
        if (call != std::string::npos) {
            size_t start = call + 8;
            pendingPath[pid] = line.substr(start, line.find('"', start) - start);
        }
        if (!counting || pid == startMark) continue;
        bool finished = line.find("unfinished") == std::string::npos;
        if ((call != std::string::npos || line.find("execve resumed") != std::string::npos) &&
            finished) {
            std::string path = pendingPath[pid];
            if (line.size() >= 4 && line.compare(line.size() - 4, 4, " = 0") == 0) {
                started.programs.push_back(path.substr(path.rfind('/') + 1));
            }
        }
        if (line.find(" = -1") != std::string::npos) continue;
        bool spawns =
            line.find("clone") != std::string::npos || line.find("fork") != std::string::npos;
        size_t result = line.rfind(" = ");
        if (spawns && line.find("CLONE_THREAD") == std::string::npos &&
            result != std::string::npos && line.find("unfinished") == std::string::npos) {
            children.insert(line.substr(result + 3));
        }
    }
    children.erase(startMark);
    started.processes = static_cast<int>(children.size());
    return started;
}

// A jump through the function starts jx and nothing else, on every way it can go: one candidate,
// none, the parent, the root, a list command, and the window left with Enter (in a terminal). The
// record of each jump runs /bin/pwd, which is the test's own.
TEST_P(ShellHandOff, AJumpStartsOnlyJx) {
    const ShellSpec& shell = GetParam();
    std::string strace = FindProgram("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed";
    List({dir / "t/lib", dir / "u/doc1", dir / "u/doc2"});
    std::vector<std::vector<std::string>> jumps = {{"lib"}, {"zzz"},       {".."},
                                                   {"/"},   {"--version"}, {"doc"}};
    std::string script = ScriptLoad(shell) + Command(shell.syntax, "/bin/true jx-count-start");
    for (const auto& jump : jumps) script += Jump(shell.syntax, jump);
    script += Command(shell.syntax, "/bin/true jx-count-end");
    std::vector<std::string> argv = {
        strace, "-f",          "-qq", "-e",          "trace=execve,clone,clone3,fork,vfork",
        "-e",   "signal=none", "-o",  dir / "trace", program};
    argv.insert(argv.end(), shell.script.begin() + 1, shell.script.end());
    argv.push_back(WriteScript(script));
    std::vector<std::pair<std::string, std::string>> env;
    for (const auto& entry : Env()) env.push_back(entry);
    env.push_back({"JX_TEST_KEYWAIT", "1"});
    ptyterm::PtyTerm term(80, 24);
    ASSERT_TRUE(term.start({.argv = argv, .env = env, .unsetEnv = Unset(), .cwd = dir / "start"}));
    ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
    ASSERT_TRUE(term.sendKey(ptyterm::Key::Enter));
    auto status = term.waitForExit();
    ASSERT_TRUE(status.exited) << status << "\n" << term.dump();
    std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), jumps.size()) << term.dump();
    EXPECT_EQ(records.back().pwd, dir / "u/doc1");
    Started started = StartedBetweenMarks(ReadFile(dir / "trace"));
    // The record's printf is a program in mksh.
    std::vector<std::string> expected, programs;
    for (const std::string& program : started.programs) {
        if (program != "printf") programs.push_back(program);
    }
    for (size_t i = 0; i < jumps.size(); ++i) expected.insert(expected.end(), {"jx", "pwd"});
    int processes = started.processes - static_cast<int>(started.programs.size() - programs.size());
    started.programs = programs;
    started.processes = processes;
    if (shell.helpers == 0) {
        EXPECT_EQ(started.programs, expected);
        EXPECT_EQ(started.processes, static_cast<int>(expected.size()))
            << "a process that ran no program of its own (a subshell)";
    } else {
        EXPECT_LE(started.programs.size(), expected.size() + shell.helpers * jumps.size())
            << testing::PrintToString(started.programs);
    }
}

// The shells themselves do not mend a terminal left by a killed program: without the function
// the window stays on the screen, so the repair seen above is the function's.
TEST_P(ShellHandOff, WithoutTheFunctionAKilledWindowStays) {
    const ShellSpec& shell = GetParam();
    List({dir / "t/lib1", dir / "t/lib2"});
    ptyterm::PtyTerm term(80, 24);
    std::string command = shell.syntax == Syntax::Elvish ? "var e = ?(jx lib)" : "jx lib";
    ASSERT_TRUE(StartInTerminal(
        term, Command(shell.syntax, command) + Command(shell.syntax, "echo after-jx"), true));
    ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
    pid_t jx = FindJx(term.pid());
    ASSERT_GT(jx, 0);
    ASSERT_TRUE(SignalOwnProcess(jx, SIGKILL));
    auto status = term.waitForExit();
    EXPECT_TRUE(status.exited) << status;
    EXPECT_TRUE(term.altScreen()) << term.dump();
    EXPECT_FALSE(term.cursorVisible()) << term.dump();
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellHandOff, testing::ValuesIn(Shells), ShellName);

// fish's cd keeps a history for `cd -` and prevd; a jump goes into it like any cd.
TEST(ShellHandOffFish, CdMinusComesBackFromAJump) {
    if (FindProgram("fish").empty()) GTEST_SKIP() << "fish is not installed";
    ShellFixture fixture;
    std::string target = fixture.dir / "t/lib";
    fixture.List({target});
    std::string script = ScriptLoad(NamedShell("fish")) + Jump(Syntax::Fish, {"lib"}) +
                         R"sh(cd -; printf '0\0%s\0%s\n\0' "$PWD" "$PWD" >>$JXT_OUT)sh"
                         "\n";
    RunResult run = ::Run(
        {"fish", "--no-config", fixture.WriteScript(script)},
        {.directory = fixture.dir / "start", .env = fixture.Env(), .unsetEnv = fixture.Unset()});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Record> records = fixture.Records();
    ASSERT_EQ(records.size(), 2u) << run.err;
    EXPECT_EQ(records[0].pwd, target) << run.out << run.err;
    EXPECT_EQ(records[1].pwd, fixture.dir / "start");
}

// After a jump, `cd -` goes back where the shell was and OLDPWD (tcsh's owd) names the jump's
// directory, as after any cd; zsh's chpwd and fish's PWD handlers run once for the jump.
TEST_P(ShellHandOff, CdMinusAndDirectoryHooksAfterAJump) {
    const ShellSpec& shell = GetParam();
    std::string target = dir / "t/lib";
    List({target});
    std::string hook = shell.dirHook, back = shell.cdBack;
    if (back.empty()) GTEST_SKIP() << shell.name << " has no cd -";
    RunResult run = RunScript(ScriptLoad(shell) + hook + Jump(shell.syntax, {"lib"}) + back);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 2u) << run.err;
    EXPECT_EQ(records[0].pwd, target);
    EXPECT_EQ(records[1].status, 0);
    EXPECT_EQ(records[1].pwd, dir / "start");
    EXPECT_EQ(records[1].physical, target) << "OLDPWD after cd -";
    if (!hook.empty()) {
        // The jump's and the cd -'s.
        EXPECT_EQ(ReadFile(dir / "out.hooks"), "hook\nhook\n");
    }
}

// A real interactive bash (job control, readline): Ctrl-C typed while jx waits for the lock. jx
// runs in the function's command substitution, in the shell's own process group, so the shell
// takes the Ctrl-C too and abandons the command line, as it does for any command: the prompt comes
// back with jx's status, the directory unchanged and the terminal's modes as they were.
TEST(ShellInterrupt, CtrlCInAnInteractiveBash) {
    if (FindProgram("bash").empty()) GTEST_SKIP() << "bash is not installed";
    ShellFixture fixture;
    MakeDirs(fixture.dir / "start/lib");
    fixture.List({fixture.dir / "t/doc"});
    WriteFile(fixture.dir / "home/rc", "PS1='ready> '\neval \"$(jx --init bash)\"\n");
    int lock = open((fixture.dir / "bin").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    std::vector<std::pair<std::string, std::string>> env;
    for (const auto& entry : fixture.Env()) env.push_back(entry);
    ptyterm::PtyTerm term(80, 24);
    ASSERT_TRUE(
        term.start({.argv = {"bash", "--noprofile", "--rcfile", fixture.dir / "home/rc", "-i"},
                    .env = env,
                    .unsetEnv = ShellFixture::Unset(),
                    .cwd = fixture.dir / "start"}));
    ASSERT_TRUE(term.waitForText("ready>")) << term.dump();
    ASSERT_TRUE(term.sendKeys("jx lib x\r"));
    pid_t jx = -1;
    ASSERT_TRUE(PollUntil(term, [&] { return (jx = FindJx(term.pid())) > 0 && WaitsForLock(jx); }))
        << term.dump();
    size_t mark = term.mark();
    ASSERT_TRUE(term.sendKeys("\x03"));
    ASSERT_TRUE(PollUntil(term, [&] {
        return FindJx(term.pid()) < 0 &&
               term.outputSince(mark).find("ready> ") != std::string::npos;
    })) << term.dump();
    // The next prompt starts a line of its own.
    EXPECT_EQ(term.rowText(term.cursor().row).rfind("ready>", 0), 0u) << term.dump();
    close(lock);
    ASSERT_TRUE(term.sendKeys("echo \"status=$? in $PWD\"; stty -a >\"$JXT_OUT\"; exit\r"));
    auto status = term.waitForExit();
    EXPECT_TRUE(status.exited) << status;
    // jx ends by the signal itself, after putting the terminal back.
    EXPECT_TRUE(term.contains("status=130 in " + fixture.dir / "start")) << term.dump();
    ExpectCookedModes(fixture.dir / "out");
    EXPECT_EQ(Entries(fixture.dir / "tmp"), std::vector<std::string>{});
}

// Every shell at its interactive prompt, with the function loaded from its start-up file as the
// README says (elvish hands the function to its line editor, xonsh runs it beside its own prompt,
// tcsh sources the file from its rc file): the window is driven with real keys and the pick
// becomes the shell's directory.
class ShellInteractive : public ShellFixture, public testing::TestWithParam<ShellSpec> {
  protected:
    void SetUp() override {
        if (FindProgram(GetParam().name).empty()) {
            GTEST_SKIP() << GetParam().name << " is not installed";
        }
        List({dir / "t/lib one", dir / "t/lib two!"});
    }

    // Starts the shell with the function loaded and types `jx lib`.
    void OpenWindow() {
        const ShellSpec& shell = GetParam();
        WriteFile(dir / ("home/" + std::string(shell.sessionRc)), StartUpFile(shell));
        std::vector<std::pair<std::string, std::string>> env = {
            {"JX_TEST_KEYWAIT", "1"}, {"ENV", dir / "home/rc"}, {"JXT_STTY", dir / "stty"}};
        for (const auto& entry : Env()) env.push_back(entry);
        ASSERT_TRUE(term.start({.argv = WithHome(shell.session),
                                .env = env,
                                .unsetEnv = Unset(),
                                .cwd = dir / "start"}));
        ASSERT_TRUE(term.waitForText("ready>")) << term.dump();
        ASSERT_TRUE(term.sendKeys(Kept(shell, "jx lib") + "\r"));
        ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
    }

    ptyterm::PtyTerm term{100, 30};
};

TEST_P(ShellInteractive, PickInTheWindowBecomesTheShellsDirectory) {
    const ShellSpec& shell = GetParam();
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_TRUE(term.contains("lib two!")) << term.dump();
    ASSERT_TRUE(term.sendKey(ptyterm::Key::Down));
    ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
    size_t mark = term.mark();
    ASSERT_TRUE(term.sendKey(ptyterm::Key::Enter));
    ASSERT_TRUE(PollUntil(term, [&] { return !term.altScreen() && FindJx(term.pid()) < 0; }))
        << term.dump();
    // jx gave the terminal back itself: the function adds no repair.
    EXPECT_EQ(term.outputSince(mark).find('\x18'), std::string::npos);
    // Typed ahead of the prompt: jx leaves the keys queued for the shell.
    ASSERT_TRUE(term.sendKeys(std::string(shell.record) + "\r"));
    ASSERT_TRUE(PollUntil(term, [&] { return Records().size() == 1; })) << term.dump();
    ASSERT_TRUE(term.sendKeys("exit\r"));
    auto status = term.waitForExit();
    EXPECT_TRUE(status.exited) << status << "\n" << term.dump();
    std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 1u) << term.dump();
    EXPECT_EQ(records[0].status, 0) << term.dump();
    EXPECT_EQ(records[0].pwd, dir / "t/lib two!") << term.dump();
    EXPECT_EQ(records[0].physical, dir / "t/lib two!") << term.dump();
    EXPECT_EQ(Entries(dir / "tmp"), std::vector<std::string>{});
}

// jx killed outright with its window open: the terminal is given back (main screen, cursor,
// the modes the next command meets) and the temporary file goes.
TEST_P(ShellInteractive, SigkillInTheWindowGivesTheTerminalBack) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    pid_t jx = FindJx(term.pid());
    ASSERT_GT(jx, 0);
    size_t mark = term.mark();
    ASSERT_TRUE(SignalOwnProcess(jx, SIGKILL));
    ASSERT_TRUE(PollUntil(term, [&] { return !term.altScreen() && FindJx(term.pid()) < 0; }))
        << term.dump();
    EXPECT_TRUE(term.cursorVisible()) << term.dump();
    // The next command is typed at the next prompt, once the function's repair is over: typed
    // while the repair still runs, elvish can take the line without its Enter.
    ASSERT_TRUE(PollUntil(term, [&] {
        return term.outputSince(mark).find("ready>") != std::string::npos;
    })) << term.dump();
    ASSERT_TRUE(term.sendKeys(std::string(GetParam().stty) + "\r"));
    ASSERT_TRUE(PollUntil(term, [&] {
        return ReadFile(dir / "stty").find("speed") != std::string::npos;
    })) << term.dump();
    ExpectCookedModes(dir / "stty");
    EXPECT_EQ(Entries(dir / "tmp"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellInteractive, testing::ValuesIn(Shells), ShellName);

// --- Completion ------------------------------------------------------------------------------

// Known last names for completion, with the awkward ones among them.
class Completion : public ShellFixture, public testing::Test {
  protected:
    void SetUp() override {
        for (const char* shell : {"bash", "zsh", "fish"}) {
            if (FindProgram(shell).empty()) GTEST_SKIP() << shell << " is not installed";
        }
        List({dir / "a/sp ace", dir / "b/sp ace", dir / "a/Spool", dir / "a/$(touch pwned)",
              dir / "a/nl\ninside", dir / "a/doc", dir / "a/star*", dir / "a/it's",
              dir / "a/dq\"x`", dir / "a/library"});
    }

    RunResult RunShell(const std::vector<std::string>& argv, const std::string& script) {
        std::vector<std::string> command = argv;
        command.push_back(WriteScript(script));
        return ::Run(command, {.directory = dir / "start", .env = Env(), .unsetEnv = Unset()});
    }

    // Enter on the completed line `jx $(touch pwned)` goes there, and the shell says where it is.
    void EnterGoesToTheCompletedName(ptyterm::PtyTerm& term) {
        ASSERT_TRUE(term.sendKeys("\rprintf '%s\\0' \"$PWD\" >\"$JXT_OUT\"; exit\r"));
        auto status = term.waitForExit();
        EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << term.dump();
        EXPECT_EQ(ReadFile(dir / "out"), dir / "a/$(touch pwned)" + std::string(1, '\0'))
            << term.dump();
    }

  public:
    static std::vector<std::string> Split(const std::string& text, char separator) {
        std::vector<std::string> parts;
        for (size_t start = 0, end; (end = text.find(separator, start)) != std::string::npos;
             start = end + 1) {
            parts.push_back(text.substr(start, end - start));
        }
        return parts;
    }
};

struct Typed {
    std::string word;                  // as on the command line
    std::vector<std::string> offered;  // in list order
};

// What the completion function puts in COMPREPLY for the word typed so far: names quoted for
// the command line, or for the quote the word opens (readline closes it).
TEST_F(Completion, BashFunctionFillsCompreply) {
    const Typed cases[] = {
        {"sp", {"sp\\ ace", "Spool"}},
        {"SP", {"sp\\ ace", "Spool"}},
        {"sp\\ a", {"sp\\ ace"}},
        {"\\$\\(", {"\\$\\(touch\\ pwned\\)"}},
        {"$", {"\\$\\(touch\\ pwned\\)"}},
        {"st", {"star\\*"}},
        {"'sp", {"sp ace", "Spool"}},
        {"\"sp a", {"sp ace"}},
        {"'$", {"$(touch pwned)"}},
        {"\"$", {"\\$(touch pwned)"}},
        {"\"\\$", {"\\$(touch pwned)"}},
        {"\"st", {"star*"}},
        {"'it", {"it'\\''s"}},
        {"\"it", {"it's"}},
        {"\"dq", {"dq\\\"x\\`"}},
        {"'dq", {"dq\"x`"}},
        {"zz", {}},
        {"",
         {"sp\\ ace", "Spool", "\\$\\(touch\\ pwned\\)", "doc", "star\\*", "it\\'s", "dq\\\"x\\`",
          "library"}},
    };
    std::string script = "eval \"$(jx --init bash)\"\ncomplete -p jx >>\"$JXT_OUT\"\n";
    for (const auto& c : cases) {
        // readline hands the word over without the quote it opens with.
        bool quoted = !c.word.empty() && (c.word[0] == '\'' || c.word[0] == '"');
        std::string text = quoted ? c.word.substr(1) : c.word;
        script += "COMP_WORDS=(jx " + Quote(Syntax::Sh, c.word) +
                  "); COMP_CWORD=1\n_jx_complete jx " + Quote(Syntax::Sh, text) +
                  " jx\nprintf '%s\\0' \"${COMPREPLY[@]}\" >>\"$JXT_OUT\"\nprintf '\\n\\0' "
                  ">>\"$JXT_OUT\"\n";
    }
    // Only the first argument is a name to look up.
    script +=
        "COMP_WORDS=(jx lib sp); COMP_CWORD=2\n_jx_complete jx sp lib\nprintf 'second=%s\\n' "
        "\"${#COMPREPLY[@]}\" >>\"$JXT_OUT\"\n";
    RunResult run = RunShell({"bash", "--norc", "--noprofile"}, script);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string out = ReadFile(dir / "out");
    std::string registered = "complete -F _jx_complete jx\n";
    ASSERT_EQ(out.rfind(registered, 0), 0u) << out;
    std::vector<std::string> fields = Split(out.substr(registered.size()), '\0');
    size_t at = 0;
    for (const auto& c : cases) {
        std::vector<std::string> offered;
        while (at < fields.size() && fields[at] != "\n") {
            if (!fields[at].empty()) offered.push_back(fields[at]);
            ++at;
        }
        ++at;
        EXPECT_EQ(offered, c.offered) << "typed " << c.word;
    }
    EXPECT_NE(out.find("second=0\n"), std::string::npos) << "second argument completed";
    EXPECT_EQ(Pwned(), std::vector<std::string>{});
}

// zsh: registered with compdef where compinit was loaded first, quietly absent otherwise; the
// function itself run with a stand-in compadd that records what it is given.
TEST_F(Completion, ZshFunctionRegistersAndOffersNames) {
    std::string script = R"sh(autoload -Uz compinit && compinit -u -D
eval "$(jx --init zsh)"
print -r -- "registered=${_comps[jx]}" >>$JXT_OUT
compadd() { printf '%s\0' "$@" >>$JXT_OUT; printf '\n\0' >>$JXT_OUT }
CURRENT=2 PREFIX='sp\ a' _jx
CURRENT=2 PREFIX='SP' _jx
CURRENT=2 PREFIX='\$\(' _jx
CURRENT=3 PREFIX='sp' _jx || print -r -- "third=$?" >>$JXT_OUT
)sh";
    RunResult run = RunShell({"zsh", "-f"}, script);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string out = ReadFile(dir / "out");
    std::string registered = "registered=_jx\n";
    ASSERT_EQ(out.rfind(registered, 0), 0u) << out;
    std::vector<std::string> fields = Split(out.substr(registered.size()), '\0');
    std::vector<std::vector<std::string>> calls(1);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i] == "\n")
            calls.emplace_back();
        else
            calls.back().push_back(fields[i]);
    }
    ASSERT_GE(calls.size(), 4u) << out;
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-U", "--", "sp ace"}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"-U", "--", "sp ace", "Spool"}));
    EXPECT_EQ(calls[2], (std::vector<std::string>{"-U", "--", "$(touch pwned)"}));
    EXPECT_NE(out.find("third=1"), std::string::npos) << out;

    // Without compinit the function is defined, nothing is registered, and eval succeeds.
    RunResult bare = RunShell({"zsh", "-f"},
                              "eval \"$(jx --init zsh)\" && (( $+functions[_jx] )) && print ok\n");
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_EQ(bare.out, "ok\n");
    EXPECT_EQ(bare.err, "");
    EXPECT_EQ(Pwned(), std::vector<std::string>{});
}

// Tab in a real interactive shell: what is typed, and the line Tab makes of it. In bash the word
// is read without its backslashes and readline quotes the name; in zsh the name is quoted on the
// line whether compinit runs before the function is loaded or after it. Enter on the last line
// goes to the completed name.
TEST_F(Completion, TabInTheRealShell) {
    const char* const zshCompinit = "autoload -Uz compinit && compinit -u -D\n";
    const char* const bashLoad = "eval \"$(jx --init bash)\"\n";
    const char* const zshLoad = "eval \"$(jx --init zsh)\"\n";
    struct Tab {
        std::string keys, line;
    };
    const std::vector<Tab> zshTabs = {{"jx sp\\ \t", "jx sp\\ ace"},
                                      {"\x15jx \\$\t", "jx \\$\\(touch\\ pwned\\)"}};
    struct Case {
        const char* what;
        std::vector<std::string> argv;  // @HOME@ for the home directory
        const char* rcFile;             // in the home directory
        std::string rc;
        std::vector<Tab> tabs;
        const char* absent;  // on the screen after no Tab (nullptr: nothing)
    } cases[] = {
        {"bash",
         {"bash", "--noprofile", "--rcfile", "@HOME@/rc", "-i"},
         "rc",
         bashLoad,
         {{"jx sp\\ \t", "jx sp\\ ace"},
          {"\x15jx 'sp a\t", "jx 'sp ace'"},
          // A name that is also a directory here gets no slash: readline is not told they are
          // files.
          {"\x15jx \"librar\t", "jx \"library\""},
          {"\x15jx $\t", "jx \\$\\(touch\\ pwned\\)"}},
         "library/"},
        {"zsh, compinit first",
         {"zsh", "-i"},
         ".zshrc",
         std::string(zshCompinit) + zshLoad,
         zshTabs,
         nullptr},
        {"zsh, compinit after the function",
         {"zsh", "-i"},
         ".zshrc",
         std::string(zshLoad) + zshCompinit,
         zshTabs,
         nullptr},
    };
    MakeDirs(dir / "start/library");
    std::map<std::string, std::string> own = Env();
    std::vector<std::pair<std::string, std::string>> env(own.begin(), own.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / ("home/" + std::string(c.rcFile)), "PS1='ready> '\n" + c.rc);
        WriteFile(dir / "out", "");
        ptyterm::PtyTerm term(100, 24);
        ASSERT_TRUE(term.start(
            {.argv = WithHome(c.argv), .env = env, .unsetEnv = Unset(), .cwd = dir / "start"}));
        ASSERT_TRUE(term.waitForText("ready>")) << term.dump();
        for (const Tab& tab : c.tabs) {
            ASSERT_TRUE(term.sendKeys(tab.keys));
            ASSERT_TRUE(term.waitForText(tab.line)) << tab.line << "\n" << term.dump();
            if (c.absent != nullptr) {
                EXPECT_FALSE(term.contains(c.absent)) << term.dump();
            }
        }
        ASSERT_NO_FATAL_FAILURE(EnterGoesToTheCompletedName(term));
    }
    EXPECT_EQ(Pwned(), std::vector<std::string>{});
}

// fish's own completion engine asked with complete -C.
TEST_F(Completion, FishCompleteOffersNames) {
    const Typed cases[] = {
        {"jx sp", {"sp ace", "Spool"}},    {"jx SP", {"sp ace", "Spool"}},
        {"jx sp\\ a", {"sp ace"}},         {"jx 'sp a", {"sp ace"}},
        {"jx \\$\\(", {"$(touch pwned)"}}, {"jx zz", {}},
    };
    std::string script = "jx --init fish | source\n";
    for (const auto& c : cases) {
        script +=
            "complete -C " + Quote(Syntax::Fish, c.word) + " >>$JXT_OUT\nprintf '\\0' >>$JXT_OUT\n";
    }
    RunResult run = RunShell({"fish", "--no-config"}, script);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> answers = Split(ReadFile(dir / "out"), '\0');
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i) {
        std::multiset<std::string> offered;
        for (const auto& line : Split(answers[i], '\n')) offered.insert(line);
        EXPECT_EQ(offered,
                  std::multiset<std::string>(cases[i].offered.begin(), cases[i].offered.end()))
            << cases[i].word;
    }
    EXPECT_EQ(Pwned(), std::vector<std::string>{});
}

// The options `jx --help` lists, each of the form "  --name" (followed by a blank, or by a comma
// before another spelling of it).
std::vector<std::string> HelpOptions(const std::string& jx) {
    std::vector<std::string> options;
    std::istringstream help(::Run({jx, "--help"}).out);
    for (std::string line; std::getline(help, line);) {
        if (line.rfind("  --", 0) != 0) continue;
        options.push_back(line.substr(2, line.find_first_of(" ,", 2) - 2));
    }
    return options;
}

// Every option of the help is offered after "--" by each shell's completion, and nothing else.
class OfferedOptions : public ShellFixture, public testing::TestWithParam<ShellSpec> {};

TEST_P(OfferedOptions, AreEveryOptionOfTheHelp) {
    const ShellSpec& shell = GetParam();
    std::string program = FindProgram(shell.name);
    if (program.empty()) GTEST_SKIP() << shell.name << " is not installed";
    std::vector<std::string> options = HelpOptions(dir / "bin/jx");
    ASSERT_GE(options.size(), 8u) << "the help lists too few options";
    // pwsh runs a script only by a name that ends in .ps1.
    std::string script = dir / (shell.syntax == Syntax::PowerShell ? "offered.ps1" : "offered");
    WriteFile(script, ScriptLoad(shell) + shell.offeredOptions);
    std::vector<std::string> argv = shell.script;
    argv[0] = program;
    argv.push_back(script);
    RunResult run = ::Run(argv, {.directory = dir / "start", .env = Env(), .unsetEnv = Unset()});
    EXPECT_EQ(run.status, 0) << run.err;
    std::multiset<std::string> offered;
    for (const auto& line : Completion::Split(ReadFile(dir / "out"), '\n')) offered.insert(line);
    EXPECT_EQ(offered, std::multiset<std::string>(options.begin(), options.end()));
}

std::vector<ShellSpec> Completing() {
    std::vector<ShellSpec> all;
    for (const ShellSpec& shell : Shells) {
        if (shell.offeredOptions != nullptr) all.push_back(shell);
    }
    for (const ShellSpec& shell : PowerShells) {
        if (shell.offeredOptions != nullptr) all.push_back(shell);
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Shells, OfferedOptions, testing::ValuesIn(Completing()), ShellName);

// After --add (any argument) and --forget (its one argument) the completions offer directories,
// and nothing after a second --forget argument: zsh's through _files -/, bash's through compopt's
// dirnames, both stood in for here to record that they were asked.
TEST_F(Completion, DirectoriesAfterAddAndForget) {
    struct Case {
        std::vector<std::string> words;  // the line up to the word being completed
        bool directories;
    } cases[] = {
        {{"jx", "--forget"}, true},       {{"jx", "--add"}, true},    {{"jx", "--add", "a"}, true},
        {{"jx", "--forget", "a"}, false}, {{"jx", "--clean"}, false}, {{"jx", "--list"}, false},
    };
    for (const char* shell : {"zsh", "bash"}) {
        bool zsh = std::string(shell) == "zsh";
        std::string script =
            zsh ? "eval \"$(jx --init zsh)\"\n_files() { print -r -- \"dirs $*\" >>$JXT_OUT }\n"
                  "compadd() { : }\n"
                : "eval \"$(jx --init bash)\"\ncompopt() { printf 'dirs %s\\n' \"$*\" "
                  ">>\"$JXT_OUT\"; }\n";
        for (const Case& c : cases) {
            std::string words;
            for (const auto& word : c.words) words += Quote(Syntax::Sh, word) + " ";
            std::string count = std::to_string(c.words.size() + (zsh ? 1 : 0));
            script += zsh ? "words=(" + words + "''); CURRENT=" + count + " PREFIX='' _jx\n"
                          : "COMP_WORDS=(" + words + "''); COMP_CWORD=" + count +
                                "\n_jx_complete jx '' " + Quote(Syntax::Sh, c.words.back()) + "\n";
            script += zsh ? "print -r -- next >>$JXT_OUT\n" : "echo next >>\"$JXT_OUT\"\n";
        }
        WriteFile(dir / "out", "");
        RunResult run = RunShell(zsh ? std::vector<std::string>{"zsh", "-f"}
                                     : std::vector<std::string>{"bash", "--norc", "--noprofile"},
                                 script);
        EXPECT_EQ(run.status, 0) << shell << ": " << run.err;
        std::vector<std::string> answers = Split(ReadFile(dir / "out"), '\n');
        std::vector<bool> asked;
        for (size_t i = 0; i < answers.size(); ++i) {
            if (answers[i] != "next") continue;
            asked.push_back(i > 0 && answers[i - 1].rfind("dirs ", 0) == 0);
        }
        ASSERT_EQ(asked.size(), std::size(cases)) << shell << ":\n" << ReadFile(dir / "out");
        for (size_t i = 0; i < asked.size(); ++i) {
            EXPECT_EQ(asked[i], cases[i].directories)
                << shell << ": jx " << cases[i].words.back() << " (case " << i << ")";
        }
    }
}

// fish makes completions of its own from man pages (fish_update_completions) and loads them when a
// command is first completed; the ones of jx's man page read "R PREFIX". jx's own descriptions
// are the ones shown, each option once. fish runs with its own configuration (not the user's, which
// is empty here), as that sets the path completions are loaded from.
TEST_F(Completion, FishShowsJxsOwnDescriptions) {
    MakeDirs(dir / "data/fish/generated_completions");
    WriteFile(dir / "data/fish/generated_completions/jx.fish",
              "complete -c jx -l init -d 'Print the shell function for R SHELL '\n"
              "complete -c jx -l complete -d 'Print the distinct known last names that begin "
              "with R PREFIX , one per line'\n"
              "complete -c jx -l list -s 0 -d 'Print the entries a lookup reads'\n");
    RunResult run = RunShell({"fish"}, "jx --init fish | source\ncomplete -C 'jx --' >$JXT_OUT\n");
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::vector<std::string>> shown;
    for (const auto& line : Split(ReadFile(dir / "out"), '\n')) {
        size_t tab = line.find('\t');
        shown[line.substr(0, tab)].push_back(tab == std::string::npos ? "" : line.substr(tab + 1));
    }
    EXPECT_EQ(shown["--init"], std::vector<std::string>{"print the shell function"});
    EXPECT_EQ(shown["--complete"], std::vector<std::string>{"print known names, for completion"});
    EXPECT_EQ(shown["--list"], std::vector<std::string>{"print the known directories"});
    EXPECT_EQ(shown.count("-0"), 0u) << "the man page's -0 offered as an option";
}

// --- The option ------------------------------------------------------------------------------

TEST(ShellInitOption, UnknownOrMissingShellListsTheKnownOnes) {
    ShellFixture fixture;
    const std::string message =
        "jx: --init needs one of these shells: bash, zsh, fish, posix, tcsh, elvish, xonsh, "
        "powershell\n";
    for (const std::vector<std::string>& argv : {std::vector<std::string>{"--init"},
                                                 {"--init", "csh"},
                                                 {"--init", ""},
                                                 {"--init", "Bash"}}) {
        std::vector<std::string> command = {fixture.dir / "bin/jx"};
        command.insert(command.end(), argv.begin(), argv.end());
        RunResult run = ::Run(command);
        EXPECT_EQ(run.status, 2) << command.back();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, message);
    }
    for (const char* shell :
         {"bash", "zsh", "fish", "posix", "tcsh", "elvish", "xonsh", "powershell", "pwsh"}) {
        RunResult run = ::Run({fixture.dir / "bin/jx", "--init", shell});
        EXPECT_EQ(run.status, 0) << shell;
        EXPECT_NE(run.out.find("jx"), std::string::npos) << shell;
        EXPECT_EQ(run.err, "") << shell;
    }
}

// shellcheck, where it is installed, finds nothing in the bash function, nor in the POSIX one in
// any of the dialects it knows.
TEST(ShellInitOption, ShellcheckFindsNothing) {
    std::string shellcheck = FindProgram("shellcheck");
    if (shellcheck.empty()) GTEST_SKIP() << "shellcheck is not installed";
    ShellFixture fixture;
    const std::pair<const char*, const char*> checks[] = {
        {"bash", "bash"}, {"posix", "sh"}, {"posix", "dash"}, {"posix", "ksh"}};
    for (const auto& [init, dialect] : checks) {
        RunResult text = ::Run({fixture.dir / "bin/jx", "--init", init});
        RunResult check = ::Run({shellcheck, "-s", dialect, "-"}, {.input = text.out});
        EXPECT_EQ(check.status, 0) << init << " as " << dialect << ":\n" << check.out;
    }
}

}  // namespace
