// The lookup end to end through the shell functions, in a terminal: the shell's own directory
// after `jx NAME`, the exit status it sees, and the window driven with real keys.
#include <sys/stat.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/shells.h"
#include "tests/support/testsupport.h"

namespace {

using namespace shells;

// A status of -1 means that no result was read; it matches neither the 0 nor the 1 that the tests
// expect.
struct Outcome {
    int status = -1;
    std::string directory;
};

class ShellLookup : public ShellFixture, public testing::TestWithParam<ShellSpec> {
  public:
    void SetUp() override {
        program = FindProgram(GetParam().name);
        if (program.empty()) GTEST_SKIP() << GetParam().name << " is not installed";
    }

    // Starts a script of the shell in the terminal: it loads the function and runs `jx ARGUMENT`
    // in the start directory, and records the status and the shell's directory.
    void Start(const std::string& argument) {
        const ShellSpec& shell = GetParam();
        std::vector<std::string> argv = shell.script;
        argv[0] = program;
        argv.push_back(WriteScript(ScriptLoad(shell) + Jump(shell.syntax, {argument})));
        std::map<std::string, std::string> own = Env();
        std::vector<std::pair<std::string, std::string>> env(own.begin(), own.end());
        env.push_back({"JX_TEST_KEYWAIT", "1"});  // set after Unset() is applied
        ASSERT_TRUE(term.start({.argv = argv, .env = env, .unsetEnv = Unset(), .cwd = StartDir()}));
    }

    Outcome Finish() {
        auto status = term.waitForExit();
        EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << term.dump();
        std::vector<Record> records = Records();
        Outcome outcome;
        if (records.size() != 1) {
            ADD_FAILURE() << "no result from the shell:\n" << term.dump();
            return outcome;
        }
        outcome.status = records[0].status;
        outcome.directory = records[0].pwd;
        // The function leaves nothing behind in the temporary directory.
        EXPECT_EQ(Entries(dir / "tmp"), std::vector<std::string>{});
        return outcome;
    }

    std::string StartDir() const { return dir / "start"; }

    std::string program;
    // Public because ExpectFailure(), a free function, reads it. As a member of the derived class
    // it is destroyed before the fixture's dir.
    ptyterm::PtyTerm term{80, 25};
};

TEST_P(ShellLookup, OneCandidateChangesTheShellsDirectoryAndDrawsNothing) {
    std::string target = dir / "src/turboc/lib";
    List({target, dir / "src/library"});
    ASSERT_NO_FATAL_FAILURE(Start("lib"));
    Outcome outcome = Finish();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.directory, target);
    EXPECT_EQ(term.output(), "") << "the terminal was written to";
}

TEST_P(ShellLookup, ANameEndingInABlankIsReachedExactly) {
    List({dir / "x/dir ", dir / "x/dir"});
    ASSERT_NO_FATAL_FAILURE(Start("dir "));
    Outcome outcome = Finish();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.directory, dir / "x/dir ");
}

// Failures: the message on the terminal, status 1 in the shell, the directory left alone.
void ExpectFailure(ShellLookup& test, const std::string& argument, const char* message) {
    ASSERT_NO_FATAL_FAILURE(test.Start(argument));
    Outcome outcome = test.Finish();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.directory, test.StartDir());
    EXPECT_TRUE(test.term.contains(message)) << test.term.dump();
    EXPECT_FALSE(test.term.altScreen());
}

// List() is not called here; the message must be the same as for a name that matches nothing.
TEST_P(ShellLookup, NoListFile) { ExpectFailure(*this, "lib", NoSuchDirectory); }

TEST_P(ShellLookup, NoCandidate) {
    List({dir / "a/src", dir / "b/doc"});
    ExpectFailure(*this, "lib", NoSuchDirectory);
}

TEST_P(ShellLookup, TheOneCandidateIsGone) {
    List({dir / "a/lib"});
    // List() created the directory; removing it leaves an entry in the list that can't be entered.
    rmdir((dir / "a/lib").c_str());
    ExpectFailure(*this, "lib", NoSuchDirectory);
}

TEST_P(ShellLookup, TwentyThreeCandidates) {
    std::vector<std::string> paths;
    // Makes lib0 to lib22, one candidate more than the 22 that still open the window below.
    for (int i = 0; i < 23; ++i) paths.push_back(dir / ("many/lib" + std::to_string(i)));
    List(paths);
    ExpectFailure(*this, "lib", TooManyMatches);
}

TEST_P(ShellLookup, TwentyThreeWithOneExactNameChangeAtOnce) {
    std::vector<std::string> paths;
    for (int i = 0; i < 23; ++i) paths.push_back(dir / ("many/lib" + std::to_string(i)));
    paths.push_back(dir / "deep/lib");
    List(paths);
    ASSERT_NO_FATAL_FAILURE(Start("lib"));
    Outcome outcome = Finish();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.directory, dir / "deep/lib");
    EXPECT_EQ(term.output(), "");
}

TEST_P(ShellLookup, AChoiceInTheWindowChangesTheShellsDirectory) {
    std::vector<std::string> paths;
    for (int i = 0; i < 22; ++i) paths.push_back(dir / ("many/lib" + std::to_string(i)));
    List(paths);
    ASSERT_NO_FATAL_FAILURE(Start("lib"));
    ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
    EXPECT_TRUE(term.altScreen());
    ASSERT_TRUE(term.sendKey(ptyterm::Key::Up));  // wraps to the last row
    ASSERT_TRUE(term.waitForKeyWait());
    ASSERT_TRUE(term.sendKey(ptyterm::Key::Up));
    ASSERT_TRUE(term.waitForKeyWait());
    ASSERT_TRUE(term.sendKey(ptyterm::Key::Enter));
    Outcome outcome = Finish();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.directory, paths[20]);
    EXPECT_FALSE(term.altScreen());
    EXPECT_TRUE(term.cursorVisible());
}

TEST_P(ShellLookup, EscInTheWindowLeavesTheDirectory) {
    List({dir / "a/lib", dir / "b/lib"});
    ASSERT_NO_FATAL_FAILURE(Start("lib"));
    ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
    ASSERT_TRUE(term.sendKey(ptyterm::Key::Escape));
    Outcome outcome = Finish();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.directory, StartDir());
    EXPECT_FALSE(term.altScreen());
}

// Keys typed after the one that closes the window are the shell's: they stay in the terminal's
// queue, as typed, for what the shell runs next (here a dd that reads them byte by byte).
TEST_P(ShellLookup, KeysAfterTheClosingKeyStayForTheShell) {
    const ShellSpec& shell = GetParam();
    List({dir / "a/lib", dir / "b/lib"});
    std::vector<std::string> argv = shell.script;
    argv[0] = program;
    argv.push_back(WriteScript(ScriptLoad(shell) + Jump(shell.syntax, {"lib"}) +
                               Command(shell.syntax, "stty -icanon min 1") +
                               Command(shell.syntax, "dd bs=1 count=9 status=none of=" +
                                                         Quote(shell.syntax, dir / "typed"))));
    std::map<std::string, std::string> own = Env();
    std::vector<std::pair<std::string, std::string>> env(own.begin(), own.end());
    env.push_back({"JX_TEST_KEYWAIT", "1"});
    ASSERT_TRUE(term.start({.argv = argv, .env = env, .unsetEnv = Unset(), .cwd = StartDir()}));
    ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
    ASSERT_TRUE(term.sendKeys("\x1b[B\rls -l\r\x1b[A"));
    Outcome outcome = Finish();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.directory, dir / "b/lib");
    EXPECT_EQ(ReadFile(dir / "typed"), "ls -l\r\x1b[A") << term.dump();
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellLookup, testing::ValuesIn(Shells), ShellName);

}  // namespace
