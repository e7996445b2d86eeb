// The shell functions in interactive shells with job control, in a terminal: jx killed or stopped
// while its window is open, and what the function writes when jx ends normally (nothing).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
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

using namespace shells;

// The shells that wait for a jx stopped inside the function.
std::vector<ShellSpec> Sessions() {
    return ShellsWhere([](const ShellSpec& shell) { return shell.waitsForStoppedJx; });
}

// What /proc says of a process: its state letter, its process group and the terminal's
// foreground process group.
struct ProcessFacts {
    char state = '?';
    long group = -1;
    long foreground = -2;
};

ProcessFacts Facts(pid_t pid) {
    ProcessFacts facts;
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return facts;
    std::istringstream rest(stat.substr(close + 1));
    long parent, session, terminal;
    rest >> facts.state >> parent >> facts.group >> session >> terminal >> facts.foreground;
    return facts;
}

// Whether `signal` is still waiting to be taken by `pid`. The kernel stops a process in the same
// step as it takes the stop signal, so once the signal is no longer pending the process's state
// shows the stop, or what came after it.
bool Pending(pid_t pid, int signal) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
        unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        if (mask & (1ULL << (signal - 1))) return true;
    }
    return false;
}

// jx took its stop and runs again with the terminal: its window is back.
bool RunsInTheForeground(pid_t jx) {
    if (Pending(jx, SIGSTOP)) return false;
    ProcessFacts facts = Facts(jx);
    return facts.state != 'T' && facts.state != '?' && facts.group == facts.foreground;
}

class ShellSession : public ShellFixture, public testing::TestWithParam<ShellSpec> {
  protected:
    void SetUp() override {
        if (FindProgram(GetParam().name).empty()) {
            GTEST_SKIP() << GetParam().name << " is not installed";
        }
        List({dir / "t/lib1", dir / "t/lib2"});
    }

    // A jx left stopped must not outlive the test.
    void TearDown() override {
        if (jx > 0) SignalOwnProcess(jx, SIGKILL);
    }

    void Start() {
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
    }

    // Types a command line.
    void Type(const std::string& line) { ASSERT_TRUE(term.sendKeys(line + "\r")); }

    // Types `jx NAME`, then in the same command line the record of its status and the
    // directories, and the terminal's modes as the next command meets them.
    void TypeJump(const std::string& name) {
        const ShellSpec& shell = GetParam();
        unlink((dir / "stty").c_str());
        Type(Kept(shell, "jx " + name) + "; " + shell.record + "; " + shell.stty);
    }

    // Waits for jx to be gone, the command line's records and the prompt back: the record of the
    // `count`th jump.
    Record Recorded(size_t count = 1) {
        EXPECT_TRUE(PollUntil(term, [&] {
            return FindJx(term.pid()) < 0 && Records().size() == count &&
                   ReadFile(dir / "stty").find("speed") != std::string::npos;
        })) << term.dump();
        EXPECT_TRUE(term.waitFor(
            [&] {
                std::string row = term.rowText(term.cursor().row);
                return row.size() >= 6 && row.compare(row.size() - 6, 6, "ready>") == 0;
            },
            "the prompt"))
            << term.dump();
        std::vector<Record> records = Records();
        return records.size() == count ? records.back() : Record{};
    }

    // Opens the window with `jx lib` and finds jx.
    void OpenWindow() {
        TypeJump("lib");
        ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
        ASSERT_TRUE(term.altScreen());
        ASSERT_FALSE(term.cursorVisible());
        jx = FindJx(term.pid());
        ASSERT_GT(jx, 0);
        ASSERT_TRUE(TerminalRaw(jx));
    }

    // Stops jx; the shell waits for it, as jx runs in the function's command substitution (no
    // prompt comes while jx is stopped), and the user continues it from elsewhere.
    void StopJx() {
        size_t mark = term.mark();
        ASSERT_TRUE(SignalOwnProcess(jx, SIGSTOP));
        ASSERT_TRUE(PollUntil(term, [&] { return Facts(jx).state == 'T'; })) << term.dump();
        // Long enough for a shell that took the terminal back to draw its prompt.
        (void)term.waitFor([] { return false; }, "nothing", std::chrono::milliseconds(300));
        EXPECT_EQ(term.outputSince(mark).find("ready> "), std::string::npos)
            << "the shell went on while jx was stopped\n"
            << term.dump();
        ASSERT_TRUE(SignalOwnProcess(jx, SIGCONT));
    }

    void ExpectTemporaryDirectoryEmpty() {
        std::vector<std::string> left;
        for (const std::string& name : Entries(dir / "tmp")) {
            // fish keeps a directory of its own there.
            if (name.rfind("fish.", 0) != 0) left.push_back(name);
        }
        EXPECT_EQ(left, std::vector<std::string>{}) << "left behind in $TMPDIR";
    }

    ptyterm::PtyTerm term{80, 24};
    pid_t jx = -1;
};

// The interactive shells put their own modes back when a job dies, so the function cannot see
// from the modes that jx had the terminal: its mark says so.
TEST_P(ShellSession, SigkillWithTheWindowOpenGivesTheTerminalBack) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_TRUE(SignalOwnProcess(jx, SIGKILL));
    Record record = Recorded();
    jx = -1;
    EXPECT_FALSE(term.altScreen()) << term.dump();
    EXPECT_TRUE(term.cursorVisible()) << term.dump();
    ExpectCookedModes(dir / "stty");
    EXPECT_EQ(record.status, GetParam().signalBase + SIGKILL);
    EXPECT_EQ(record.pwd, dir / "start");
    ExpectTemporaryDirectoryEmpty();
}

// A jx that ends by itself leaves the terminal as it found it, and the function adds nothing:
// no repair after a window closed with Esc, nothing at all after a jump without a window.
TEST_P(ShellSession, NothingIsWrittenWhenJxEndsNormally) {
    List({dir / "t/lib1", dir / "t/lib2", dir / "u/doc"});
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    size_t mark = term.mark();
    ASSERT_TRUE(term.sendKey(ptyterm::Key::Escape));
    Record closed = Recorded();
    jx = -1;
    std::string afterEsc = term.outputSince(mark);
    EXPECT_EQ(afterEsc.find('\x18'), std::string::npos) << "the function repaired the terminal";
    size_t leave = afterEsc.find("\x1b[?1049l");
    EXPECT_NE(leave, std::string::npos);
    EXPECT_EQ(afterEsc.find("\x1b[?1049l", leave + 1), std::string::npos) << "left twice";
    EXPECT_EQ(closed.status, 0);
    EXPECT_EQ(closed.pwd, dir / "start");

    mark = term.mark();
    TypeJump("doc");
    Record jumped = Recorded(2);
    EXPECT_EQ(jumped.status, 0);
    EXPECT_EQ(jumped.pwd, dir / "u/doc");
    std::string afterJump = term.outputSince(mark);
    EXPECT_EQ(afterJump.find('\x18'), std::string::npos);
    EXPECT_EQ(afterJump.find("\x1b[?1049"), std::string::npos);
    EXPECT_EQ(afterJump.find("\x1b[?25"), std::string::npos);
    ExpectTemporaryDirectoryEmpty();
}

// SIGSTOP with the window open: the shell waits, no prompt comes, and once jx is continued its
// window is back in the foreground; the function is still there for jx's end, with its status.
TEST_P(ShellSession, SigstopWithTheWindowOpenBringsJxBack) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_NO_FATAL_FAILURE(StopJx());
    ASSERT_TRUE(PollUntil(term, [&] { return RunsInTheForeground(jx); })) << term.dump();
    ASSERT_TRUE(SignalOwnProcess(jx, SIGTERM));
    Record record = Recorded();
    jx = -1;
    EXPECT_FALSE(term.altScreen()) << term.dump();
    EXPECT_TRUE(term.cursorVisible()) << term.dump();
    // jx ends by the signal itself after putting the terminal back, and the shell reports that
    // death in its own numbering (zsh, which reports the stop's signal for the command
    // substitution, from jx's status record).
    int death = GetParam().signalBase + SIGTERM;
    EXPECT_EQ(record.status, death);
    EXPECT_EQ(record.pwd, dir / "start");
    ExpectTemporaryDirectoryEmpty();
}

// After the stop the window is used as before: Down and Enter change the shell's directory.
TEST_P(ShellSession, APickAfterAStopChangesTheShellsDirectory) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_NO_FATAL_FAILURE(StopJx());
    ASSERT_TRUE(PollUntil(term, [&] { return RunsInTheForeground(jx) && TerminalRaw(jx); }))
        << term.dump();
    ASSERT_TRUE(term.sendKeys("\x1b[B\r"));
    Record record = Recorded();
    jx = -1;
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.pwd, dir / "t/lib2");
    EXPECT_FALSE(term.altScreen()) << term.dump();
    ExpectTemporaryDirectoryEmpty();
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellSession, testing::ValuesIn(Sessions()), ShellName);

}  // namespace
