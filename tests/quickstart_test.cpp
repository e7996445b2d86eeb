// The quick start in every shell, as a new user meets it: scripts/install.sh into an empty home
// with the shell in SHELL and a PATH from before the bin directory existed, then a new
// interactive shell that refreshes and jumps. And what install.sh says and writes: the line once
// however often it runs, dash's ENV, the file tcsh really reads, zsh's completion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e.h"
#include "tests/shells.h"
#include "tests/support/testsupport.h"
#include "tests/usershells.h"

namespace {

using namespace shells;

class QuickStart : public InstalledShell {
  protected:
    // Whether the shell's own process is in `directory`, where a jump moves it; else the next
    // prompt tells that the jump is over and its record where it went.
    bool Moved(const std::string& directory) const {
        return !GetParam().jumpMovesTheProcess || CurrentDirectoryOf(term.pid()) == directory;
    }
};

TEST_P(QuickStart, InstallThenANewShellRefreshesAndJumps) {
    MakeDirs(dir / "tree/src/deepx");
    MakeDirs(dir / "tree/doc");
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_NO_FATAL_FAILURE(StartShell());
    std::string list = BinDir() + "/jx.dat";
    ASSERT_NO_FATAL_FAILURE(Enter(
        "jx /r", [&] { return FindJx(term.pid()) < 0 && ReadFile(list) != ""; }, "the refresh"));
    EXPECT_EQ(ListLines(ReadFile(list)),
              (std::vector<std::string>{dir / "tree/src/deepx", dir / "tree/doc", dir / "tree/src",
                                        dir / "tree"}))
        << term.dump();
    ASSERT_NO_FATAL_FAILURE(Enter(
        "jx deepx", [&] { return Moved(dir / "tree/src/deepx"); }, "the jump"));
    Record record = Recorded();
    EXPECT_EQ(record.pwd, dir / "tree/src/deepx");
    EXPECT_EQ(record.physical, dir / "tree/src/deepx");
    EXPECT_EQ(LeftInTmp(), std::vector<std::string>{});
}

// Every start-up file quotes the bin directory in its own language (PowerShell also closes a quote
// at the typographic ones).
TEST_P(QuickStart, ABinDirectoryThatNeedsQuotingIsFoundToo) {
    MakeDirs(dir / "tree/deepx");
    std::string prefix = dir / "it's a \"quoted\" \\ \u2018prefix\u2019";
    RunResult install = RunInstall({{"PREFIX", prefix}});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    WriteFile(RcFile(), ReadFile(RcFile()) + RecordSetUp(GetParam()) + GetParam().prompt);
    ASSERT_NO_FATAL_FAILURE(StartShell());
    ASSERT_NO_FATAL_FAILURE(Enter(
        "jx /r", [&] { return FindJx(term.pid()) < 0 && Exists(prefix + "/bin/jx.dat"); },
        "the refresh"));
    ASSERT_NO_FATAL_FAILURE(Enter(
        "jx deepx", [&] { return Moved(dir / "tree/deepx"); }, "the jump"));
    Record record = Recorded();
    EXPECT_EQ(record.pwd, dir / "tree/deepx");
    EXPECT_EQ(record.physical, dir / "tree/deepx");
}

// A second run finds its line and adds nothing, to the start-up file or to ~/.profile.
TEST_P(QuickStart, ASecondInstallAddsNothing) {
    RunResult first = RunInstall();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("enabled jx in " + RcFile() + "\n"), std::string::npos) << first.out;
    std::string rc = ReadFile(RcFile());
    std::string profile = ReadFile(Home() + "/.profile");
    RunResult second = RunInstall();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find(RcFile() + " already enables jx\n"), std::string::npos) << second.out;
    EXPECT_EQ(ReadFile(RcFile()), rc);
    EXPECT_EQ(ReadFile(Home() + "/.profile"), profile);
    EXPECT_EQ(Entries(BinDir()), std::vector<std::string>{"jx"});
}

INSTANTIATE_TEST_SUITE_P(Shells, QuickStart, testing::ValuesIn(Shells), ShellName);
INSTANTIATE_TEST_SUITE_P(Pwsh, QuickStart, testing::ValuesIn(PowerShells), ShellName);

// dash reads ~/.shrc only when ENV names it: install.sh has ~/.profile set ENV and says when
// that takes effect. The profile keeps an ENV the user set before it.
class DashInstall : public InstalledShell {};

TEST_P(DashInstall, TheProfileNamesTheStartUpFile) {
    RunResult install = RunInstall();
    ASSERT_EQ(install.status, 0) << install.err;
    EXPECT_NE(install.out.find("next login"), std::string::npos) << install.out;
    EXPECT_NE(ReadFile(RcFile()).find("jx --init posix"), std::string::npos);
    // What the login's profile sets, every shell started later in the session must see: the
    // value is read by a child of the shell that read the profile.
    std::string readEnv = ". \"$HOME/.profile\"; exec dash -c 'printf %s \"$ENV\"'";
    RunResult login = ::Run({"dash", "-c", readEnv}, {.env = UserEnv(), .unsetEnv = {"ENV"}});
    EXPECT_EQ(login.out, Home() + "/.shrc") << login.err;
    std::map<std::string, std::string> own = UserEnv();
    own["ENV"] = Home() + "/mine";
    login = ::Run({"dash", "-c", readEnv}, {.env = own});
    EXPECT_EQ(login.out, Home() + "/mine") << login.err;
}

// With ENV set already, the file it names gets the line, and the profile is left alone.
TEST_P(DashInstall, AnEnvAlreadySetGetsTheLine) {
    RunResult install = RunInstall({{"ENV", Home() + "/mine"}});
    ASSERT_EQ(install.status, 0) << install.err;
    EXPECT_NE(ReadFile(Home() + "/mine").find("jx --init posix"), std::string::npos) << install.out;
    EXPECT_FALSE(Exists(Home() + "/.profile"));
    EXPECT_FALSE(Exists(RcFile()));
}

INSTANTIATE_TEST_SUITE_P(Dash, DashInstall, testing::Values(NamedShell("dash")), ShellName);

// tcsh reads ~/.cshrc only when there is no ~/.tcshrc: a user's ~/.cshrc gets the line, and no
// ~/.tcshrc comes to hide it.
class TcshInstall : public InstalledShell {};

TEST_P(TcshInstall, AUsersCshrcGetsTheLine) {
    WriteFile(Home() + "/.cshrc", "setenv MINE yes\n");
    RunResult install = RunInstall();
    ASSERT_EQ(install.status, 0) << install.err;
    EXPECT_FALSE(Exists(RcFile())) << install.out;
    RunResult shell = ::Run({program, "-c", "printf '%s %s' $MINE $PATH:q; alias jx >/dev/null"},
                            {.env = UserEnv()});
    EXPECT_EQ(shell.status, 0) << shell.err;
    EXPECT_EQ(shell.out, "yes " + BinDir() + ":/usr/bin:/bin") << shell.err;
}

// With both files there, tcsh reads only ~/.tcshrc: the line goes there, and ~/.cshrc is left.
TEST_P(TcshInstall, ATcshrcBesideACshrcGetsTheLine) {
    WriteFile(RcFile(), "setenv MINE yes\n");
    WriteFile(Home() + "/.cshrc", "setenv OLD yes\n");
    RunResult install = RunInstall();
    ASSERT_EQ(install.status, 0) << install.err;
    EXPECT_EQ(ReadFile(Home() + "/.cshrc"), "setenv OLD yes\n") << install.out;
    RunResult shell = ::Run({program, "-c", "printf '%s %s' $MINE $PATH:q; alias jx >/dev/null"},
                            {.env = UserEnv()});
    EXPECT_EQ(shell.status, 0) << shell.err;
    EXPECT_EQ(shell.out, "yes " + BinDir() + ":/usr/bin:/bin") << shell.err;
}

INSTANTIATE_TEST_SUITE_P(Tcsh, TcshInstall, testing::Values(NamedShell("tcsh")), ShellName);

// zsh completes only once compinit has run: install.sh says so when the start-up files leave it
// out, and says nothing when they run it, before the line or after.
class ZshInstall : public InstalledShell {};

TEST_P(ZshInstall, SaysWhenCompinitIsMissing) {
    const char* notice = "add 'autoload -Uz compinit && compinit'";
    struct Case {
        const char* zshrc;
        bool told;
    } cases[] = {
        {"", true},
        {"PS1='> '\n# compinit\n", true},
        {"autoload -Uz compinit && compinit\n", false},
    };
    for (const Case& c : cases) {
        WriteFile(RcFile(), c.zshrc);
        RunResult install = RunInstall();
        ASSERT_EQ(install.status, 0) << install.err;
        EXPECT_EQ(install.out.find(notice) != std::string::npos, c.told)
            << c.zshrc << ": " << install.out;
    }
    // A run after the line is there asks again.
    WriteFile(RcFile(), ReadFile(RcFile()) + "autoload -Uz compinit && compinit\n");
    RunResult again = RunInstall();
    EXPECT_EQ(again.out.find(notice), std::string::npos) << again.out;
}

INSTANTIATE_TEST_SUITE_P(Zsh, ZshInstall, testing::Values(NamedShell("zsh")), ShellName);

}  // namespace
