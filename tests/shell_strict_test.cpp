// The shell functions under the shells' strict options (set -eu, pipefail, POSIX mode, fish's
// private mode), in scripts with and without a terminal: each loads silently, jumps exactly, and
// a failed jump fails like any command, with the temporary file gone.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/shells.h"
#include "tests/support/testsupport.h"

namespace {

using namespace shells;

// One script mode of one shell: its test name (the shell's, capitalised, and the mode's), the
// command line (the script's path follows) and the shell's entry.
struct Strict {
    std::string name;
    std::vector<std::string> argv;
    const ShellSpec* shell;
};

// Every strict mode of every shell that has one.
std::vector<Strict> Stricts() {
    std::vector<Strict> all;
    for (const ShellSpec& shell : Shells) {
        for (const StrictMode& mode : shell.strict) {
            std::string name = shell.name;
            name[0] = static_cast<char>(toupper(static_cast<unsigned char>(name[0])));
            all.push_back({name + mode.name, mode.argv, &shell});
        }
    }
    return all;
}

void PrintTo(const Strict& strict, std::ostream* os) { *os << strict.name; }

bool IsFish(const Strict& strict) { return strict.shell->syntax == Syntax::Fish; }

// Loads the function, jumps to the one candidate and records where the shell is, then fails a
// jump. Under set -e the failure ends the script with jx's status; fish, which has no such
// option, goes on and says what it got.
std::string Script(const Strict& strict) {
    if (IsFish(strict)) {
        return ScriptLoad(*strict.shell) +
               "echo loaded\njx lib\nprintf '%s' $PWD >$JXT_OUT\n"
               "jx zzz; or echo \"failed $status\"\n";
    }
    return ScriptLoad(*strict.shell) +
           "echo loaded\njx lib\nprintf '%s' \"$PWD\" >\"$JXT_OUT\"\njx zzz\necho "
           "after-the-failure\n";
}

int ExpectedStatus(const Strict& strict) { return IsFish(strict) ? 0 : 1; }

std::string ExpectedOutput(const Strict& strict) {
    return IsFish(strict) ? "loaded\nfailed 1\n" : "loaded\n";
}

class StrictShell : public ShellFixture, public testing::TestWithParam<Strict> {
  protected:
    void SetUp() override {
        program = FindProgram(GetParam().argv[0]);
        if (program.empty()) GTEST_SKIP() << GetParam().argv[0] << " is not installed";
        List({dir / "t/lib", dir / "u/doc"});
    }

    std::vector<std::string> Argv() {
        std::vector<std::string> argv = GetParam().argv;
        argv[0] = program;
        argv.push_back(WriteScript(Script(GetParam())));
        return argv;
    }

    void ExpectJumpedAndCleanedUp() {
        EXPECT_EQ(ReadFile(dir / "out"), dir / "t/lib");
        EXPECT_EQ(Entries(dir / "tmp"), std::vector<std::string>{}) << "left behind in $TMPDIR";
    }

    std::string program;
};

TEST_P(StrictShell, WithoutATerminal) {
    RunResult run = ::Run(Argv(), {.directory = dir / "start", .env = Env(), .unsetEnv = Unset()});
    EXPECT_EQ(run.status, ExpectedStatus(GetParam())) << run.err;
    EXPECT_EQ(run.out, ExpectedOutput(GetParam()));
    EXPECT_EQ(run.err, std::string("jx: ") + NoSuchDirectory + "\n");
    ExpectJumpedAndCleanedUp();
}

// The function saves the terminal's modes here, which is where set -e used to end it.
TEST_P(StrictShell, InATerminal) {
    std::vector<std::pair<std::string, std::string>> env;
    for (const auto& entry : Env()) env.push_back(entry);
    ptyterm::PtyTerm term(80, 24);
    ASSERT_TRUE(term.start({.argv = Argv(),
                            .env = env,
                            .unsetEnv = Unset(),
                            .cwd = dir / "start",
                            .stdoutTo = ptyterm::Sink::pipe(),
                            .stderrTo = ptyterm::Sink::pipe()}));
    ptyterm::ExitStatus status = term.waitForExit();
    EXPECT_TRUE(status.exitedWith(ExpectedStatus(GetParam()))) << status << "\n" << term.dump();
    EXPECT_EQ(term.capturedStdout(), ExpectedOutput(GetParam()));
    EXPECT_EQ(term.capturedStderr(), "");
    EXPECT_TRUE(term.contains(NoSuchDirectory)) << term.dump();
    ExpectJumpedAndCleanedUp();
}

std::string StrictName(const testing::TestParamInfo<Strict>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Shells, StrictShell, testing::ValuesIn(Stricts()), StrictName);

}  // namespace
