// Ctrl-C typed into the terminal at an interactive shell's prompt, in every shell, as the
// terminal sends it: the interrupt character, which the terminal turns into SIGINT for its
// foreground process group (jx's job where the shell has job control, jx and the shell together
// where it has none). While the window is open it is a key the window ignores; while jx waits
// for the list's lock before a refresh it ends jx. Either way the shell stays where it was,
// reports jx's status, keeps no temporary file and has its terminal as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/shells.h"
#include "tests/support/testsupport.h"
#include "tests/usershells.h"

namespace {

using namespace shells;

constexpr const char* CtrlC = "\x03";

class CtrlCAtThePrompt : public InstalledShell {
  protected:
    // The list of the installed jx, with its directories made.
    void ListOfInstalled(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) MakeDirs(path);
        WriteFile(BinDir() + "/jx.dat", ListBytes(paths));
    }

    // Holds the list's lock, as a refresh or list command elsewhere does.
    void HoldTheLock() {
        lock = open(BinDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
    }

    void TearDown() override {
        if (lock >= 0) close(lock);
    }

    // Types `command` and, on the same line, an echo of `marker`; once `running` is started (for
    // jx, waiting for the lock), types Ctrl-C and waits for the prompt. Whether the echo ran, the
    // rest of the command line after the Ctrl-C (the quotes keep the typed line from showing the
    // marker).
    bool RestRunsAfterCtrlC(const std::string& command, const std::string& running,
                            const std::string& marker) {
        bool started = false;
        EXPECT_TRUE(term.sendKeys(command + "; echo " + marker + "-''ran\r"));
        EXPECT_TRUE(started = PollUntil(term,
                                        [&] {
                                            pid_t pid = FindJx(term.pid(), running);
                                            return pid > 0 &&
                                                   (running != "jx" || WaitsForLock(pid));
                                        }))
            << term.dump();
        if (!started) return false;
        EXPECT_TRUE(term.sendKeys(CtrlC));
        EXPECT_TRUE(PollUntil(term, [&] { return FindJx(term.pid(), running) < 0; }))
            << term.dump();
        WaitForPrompt("the prompt after the Ctrl-C");
        return term.contains(marker + "-ran");
    }

    int lock = -1;
};

// Ctrl-C while `jx lib x` waits for the lock: without it the refresh would run and the jump go to
// tree/lib. jx dies of SIGINT, and the shell reports that as it reports any command a Ctrl-C
// ended (sleep's status, in the same shell, just before), or as that death in its numbering.
TEST_P(CtrlCAtThePrompt, WhileARefreshWaitsForTheLockEndsJxAlone) {
    MakeDirs(dir / "tree/lib");
    ASSERT_NO_FATAL_FAILURE(Install());
    ListOfInstalled({dir / "t/doc"});
    std::string list = ReadFile(BinDir() + "/jx.dat");
    ASSERT_NO_FATAL_FAILURE(HoldTheLock());
    ASSERT_NO_FATAL_FAILURE(StartShell());
    ASSERT_TRUE(term.sendKeys(Kept("/bin/sleep 30") + "\r"));
    ASSERT_TRUE(PollUntil(term, [&] { return FindJx(term.pid(), "sleep") > 0; })) << term.dump();
    ASSERT_TRUE(term.sendKeys(CtrlC));
    ASSERT_TRUE(PollUntil(term, [&] { return FindJx(term.pid(), "sleep") < 0; })) << term.dump();
    ASSERT_NO_FATAL_FAILURE(WaitForPrompt("the prompt after sleep's Ctrl-C"));
    int interrupted = Recorded().status;
    std::cout << GetParam().name << " reports a command a Ctrl-C ended as " << interrupted << "\n";
    ASSERT_TRUE(term.sendKeys(Kept("jx lib x") + "\r"));
    pid_t jx = -1;
    ASSERT_TRUE(PollUntil(term, [&] { return (jx = FindJx(term.pid())) > 0 && WaitsForLock(jx); }))
        << "jx never waited for the lock\n"
        << term.dump();
    ASSERT_TRUE(term.sendKeys(CtrlC));
    ASSERT_TRUE(PollUntil(term, [&] { return FindJx(term.pid()) < 0; })) << "jx did not end\n"
                                                                         << term.dump();
    ASSERT_NO_FATAL_FAILURE(WaitForPrompt("the prompt after Ctrl-C"));
    Record record = Recorded();
    // xonsh counts a program that a Ctrl-C ended as status 0; its function reports the death.
    EXPECT_TRUE(record.status == interrupted || record.status == GetParam().signalBase + SIGINT)
        << record.status << " for " << interrupted << "\n"
        << term.dump();
    EXPECT_EQ(record.pwd, dir / "tree");
    EXPECT_EQ(record.physical, dir / "tree");
    EXPECT_EQ(ReadFile(BinDir() + "/jx.dat"), list);
    EXPECT_EQ(LeftInTmp(), std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(ExpectCookedTerminal());
}

// The Ctrl-C ends the command line as it ends one with any other command in it: the rest of the
// line runs after jx's death where it runs after sleep's, and only there.
TEST_P(CtrlCAtThePrompt, EndsTheCommandLineAsForAnyCommand) {
    ASSERT_NO_FATAL_FAILURE(Install());
    ListOfInstalled({dir / "t/doc"});
    ASSERT_NO_FATAL_FAILURE(HoldTheLock());
    ASSERT_NO_FATAL_FAILURE(StartShell());
    bool afterSleep = RestRunsAfterCtrlC("/bin/sleep 30", "sleep", "rest1");
    bool afterJx = RestRunsAfterCtrlC("jx lib x", "jx", "rest2");
    EXPECT_EQ(afterJx, afterSleep) << term.dump();
    std::cout << GetParam().name << (afterSleep ? " runs" : " drops")
              << " the rest of the line after a Ctrl-C\n";
}

// In the window Ctrl-C is a key like any other the window does not use: the window stays, and
// Esc then leaves it with status 0 and the shell where it was.
TEST_P(CtrlCAtThePrompt, WithTheWindowOpenIsAKeyTheWindowIgnores) {
    ASSERT_NO_FATAL_FAILURE(Install());
    ListOfInstalled({dir / "t/lib1", dir / "t/lib2"});
    ASSERT_NO_FATAL_FAILURE(StartShell(true));
    ASSERT_TRUE(term.sendKeys(Kept("jx lib") + "\r"));
    ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
    ASSERT_TRUE(term.altScreen()) << term.dump();
    ASSERT_TRUE(term.sendKeys(CtrlC));
    ASSERT_TRUE(term.waitForKeyWait()) << "the window did not wait for the next key\n"
                                       << term.dump();
    EXPECT_TRUE(term.altScreen()) << term.dump();
    EXPECT_TRUE(term.contains("lib2")) << term.dump();
    ASSERT_TRUE(term.sendKey(ptyterm::Key::Escape));
    ASSERT_TRUE(PollUntil(term, [&] { return FindJx(term.pid()) < 0; })) << term.dump();
    ASSERT_NO_FATAL_FAILURE(WaitForPrompt("the prompt after Esc"));
    Record record = Recorded();
    EXPECT_EQ(record.status, 0) << term.dump();
    EXPECT_EQ(record.pwd, dir / "tree");
    EXPECT_EQ(LeftInTmp(), std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(ExpectCookedTerminal());
}

INSTANTIATE_TEST_SUITE_P(Shells, CtrlCAtThePrompt, testing::ValuesIn(Shells), ShellName);
INSTANTIATE_TEST_SUITE_P(Pwsh, CtrlCAtThePrompt, testing::ValuesIn(PowerShells), ShellName);

}  // namespace
