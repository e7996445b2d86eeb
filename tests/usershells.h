// A user's own shell, as a new user meets it: scripts/install.sh run into an empty home with
// the shell in SHELL and a PATH without the bin directory it installs into, then a new
// interactive shell in a terminal that reads the start-up file install.sh wrote.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/shells.h"
#include "tests/support/testsupport.h"

namespace shells {

// What a process's current directory is.
inline std::string CurrentDirectoryOf(pid_t pid) {
    char target[PATH_MAX];
    ssize_t length =
        readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), target, sizeof target - 1);
    return length < 0 ? "" : std::string(target, static_cast<size_t>(length));
}

// An empty home, the tree the user works in, and jx installed by install.sh for the shell.
class InstalledShell : public ShellFixture, public testing::TestWithParam<ShellSpec> {
  protected:
    void SetUp() override {
        program = FindProgram(GetParam().name);
        if (program.empty()) GTEST_SKIP() << GetParam().name << " is not installed";
        MakeDirs(dir / "tree");
    }

    std::string Home() const { return dir / "home"; }
    std::string BinDir() const { return Home() + "/.local/bin"; }
    std::string RcFile() const { return Home() + "/" + GetParam().rcFile; }

    // What a user's environment holds: a PATH from before the bin directory was made, the shell
    // in SHELL, and nothing of the test's own start-up settings; pwsh is told not to look for
    // updates or send telemetry, which would only slow its start.
    std::map<std::string, std::string> UserEnv() const {
        return {{"PATH", "/usr/bin:/bin"},
                {"HOME", Home()},
                {"SHELL", program},
                {"LANG", "C.UTF-8"},
                {"TMPDIR", dir / "tmp"},
                {"JXT_OUT", dir / "out"},
                {"JXT_STTY", dir / "stty"},
                {"POWERSHELL_TELEMETRY_OPTOUT", "1"},
                {"POWERSHELL_UPDATECHECK", "Off"},
                {"DOTNET_CLI_TELEMETRY_OPTOUT", "1"},
                {"DOTNET_NOLOGO", "1"}};
    }

    // install.sh with the binary under test, in the user's environment and `extra`.
    RunResult RunInstall(const std::map<std::string, std::string>& extra = {}) const {
        std::map<std::string, std::string> env = UserEnv();
        env["JX_PREBUILT"] = JxBinary();
        for (const auto& [name, value] : extra) env[name] = value;
        return ::Run({"sh", std::string(JX_SOURCE_DIR) + "/scripts/install.sh"},
                     {.directory = Home(),
                      .env = env,
                      .unsetEnv = {"JX_SHELL", "PREFIX", "ENV", "BASH_ENV", "ZDOTDIR",
                                   "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                   "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "CDPATH", "XONSHRC",
                                   "PROMPT_COMMAND", "JX_CHDIR_FILE", "JX_TEST_KEYWAIT"}});
    }

    // install.sh into the empty home, then the prompt the tests wait for.
    void Install() {
        RunResult install = RunInstall();
        ASSERT_EQ(install.status, 0) << install.out << install.err;
        ASSERT_TRUE(Exists(RcFile())) << install.out << install.err;
        WriteFile(RcFile(), ReadFile(RcFile()) + RecordSetUp(GetParam()) + GetParam().prompt);
    }

    // A new interactive shell in the tree, from a clean environment as a terminal gives it.
    void StartShell(bool keyWaits = false) {
        std::vector<std::pair<std::string, std::string>> env;
        for (const auto& entry : UserEnv()) env.push_back(entry);
        if (keyWaits) env.push_back({"JX_TEST_KEYWAIT", "1"});
        std::vector<std::string> argv = GetParam().user;
        argv[0] = program;
        ASSERT_TRUE(term.start({.argv = argv, .env = env, .cleanEnv = true, .cwd = dir / "tree"}));
        // pwsh takes seconds to start on a busy machine.
        ASSERT_NO_FATAL_FAILURE(WaitForPrompt("the first prompt", ptyterm::Timeout(30'000)));
    }

    // Waits for a prompt with nothing typed after it, on another line than the last one: a line
    // editor that draws the line again as it takes it draws the command beside the prompt, and
    // the screen may not show a command's echo yet when the command has had its effect. After
    // a Ctrl-C some shells start the prompt on the line of the terminal's "^C".
    void WaitForPrompt(const char* what, ptyterm::Timeout timeout = ptyterm::kDefaultTimeout) {
        ASSERT_TRUE(term.waitFor(
            [&] {
                std::string row = term.rowText(term.cursor().row);
                return term.cursor().row != promptRow && row.size() >= 6 &&
                       row.compare(row.size() - 6, 6, "ready>") == 0;
            },
            what, timeout))
            << term.dump();
        promptRow = term.cursor().row;
    }

    // Types `line`, waits until `done` holds and the next prompt is there.
    void Enter(const std::string& line, const std::function<bool()>& done, const char* what) {
        ASSERT_TRUE(term.sendKeys(line + "\r"));
        ASSERT_TRUE(PollUntil(term, done)) << what << "\n" << term.dump();
        ASSERT_NO_FATAL_FAILURE(WaitForPrompt("the prompt"));
    }

    // `command` run so that its status is kept for Record().
    std::string Kept(const std::string& command) const { return shells::Kept(GetParam(), command); }

    // The status kept, the shell's $PWD and its real directory, as the next command records them.
    Record Recorded() {
        size_t count = Records().size();
        Record record;
        Enter(
            GetParam().record, [&] { return Records().size() == count + 1; },
            "the record of the status and the directories");
        std::vector<Record> records = Records();
        return records.size() == count + 1 ? records.back() : record;
    }

    // Whether the terminal's modes, as the next command meets them, are the ones a command
    // line needs; fails the test when they are not.
    void ExpectCookedTerminal() {
        unlink((dir / "stty").c_str());
        ASSERT_NO_FATAL_FAILURE(Enter(
            GetParam().stty,
            [&] { return ReadFile(dir / "stty").find("speed") != std::string::npos; },
            "the terminal's modes"));
        ExpectCookedModes(dir / "stty");
        EXPECT_FALSE(term.altScreen()) << term.dump();
        EXPECT_TRUE(term.cursorVisible()) << term.dump();
    }

    // What the shell functions left in $TMPDIR: fish and elvish keep something of their own
    // there, and pwsh's .NET runtime its pipes and sockets, which live as long as pwsh does.
    std::vector<std::string> LeftInTmp() const {
        std::vector<std::string> left;
        for (const std::string& name : Entries(dir / "tmp")) {
            bool shells = false;
            for (const char* own :
                 {"fish.", "elvish", "clr-debug-pipe-", "dotnet-diagnostic-", "CoreFxPipe_"}) {
                shells = shells || name.rfind(own, 0) == 0;
            }
            if (!shells) left.push_back(name);
        }
        return left;
    }

    std::string program;
    ptyterm::PtyTerm term{80, 24};
    int promptRow = 0;  // the row of the last prompt seen
};

}  // namespace shells
