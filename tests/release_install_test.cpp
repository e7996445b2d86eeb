// The release tarball's install.sh (scripts/release-install.sh), run from an unpacked folder that
// holds jx and its man page: it installs for the user without building anything and enables the
// shell function once.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e.h"
#include "tests/support/testsupport.h"

namespace {

const char* const Marker = "# jx shell integration";

// The unpacked release: the binary under test, the man page, install.sh and the shell part it
// reads, as the tarball lays them out.
std::string Unpack(const TempDir& dir) {
    std::string folder = dir / "jx-release";
    InstallJx(folder);
    WriteFile(folder + "/jx.1", ReadFile(JX_SOURCE_DIR "/docs/jx.1"));
    WriteFile(folder + "/install.sh", ReadFile(JX_SOURCE_DIR "/scripts/release-install.sh"));
    chmod((folder + "/install.sh").c_str(), 0755);
    WriteFile(folder + "/enable-shell.sh", ReadFile(JX_SOURCE_DIR "/scripts/enable-shell.sh"));
    return folder;
}

RunOptions InHome(const std::string& home, std::map<std::string, std::string> env = {}) {
    env.emplace("HOME", home);
    env.emplace("SHELL", "/bin/bash");
    return {.env = env, .unsetEnv = {"PREFIX", "JX_SHELL", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}};
}

int CountLinesWith(const std::string& text, const std::string& part) {
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.find(part) != std::string::npos;
    return count;
}

std::string LastLine(const std::string& text) {
    size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

TEST(ReleaseInstall, InstallsForTheUserAndEnablesBashOnce) {
    TempDir dir;
    std::string folder = Unpack(dir);
    std::string home = dir / "home";
    MakeDirs(home + "/tree/src/lib");
    MakeDirs(home + "/tree/docs");
    RunOptions options = InHome(home);
    RunResult first = ::Run({folder + "/install.sh"}, options);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    RunResult second = ::Run({folder + "/install.sh"}, options);
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("already enables jx"), std::string::npos) << second.out;

    EXPECT_EQ(ReadFile(home + "/.local/bin/jx"), ReadFile(folder + "/jx"));
    struct stat status {};
    ASSERT_EQ(stat((home + "/.local/bin/jx").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    EXPECT_EQ(ReadFile(home + "/.local/share/man/man1/jx.1"), ReadFile(folder + "/jx.1"));
    EXPECT_EQ(CountLinesWith(ReadFile(home + "/.bashrc"), Marker), 1);

    // An interactive bash reads ~/.bashrc: its function refreshes the list beside the installed
    // binary, then jumps from elsewhere.
    RunResult jump =
        ::Run({"bash", "-i", "-c", "cd ~/tree && jx /r && cd / && jx lib && pwd"}, options);
    EXPECT_EQ(jump.status, 0) << jump.err;
    EXPECT_EQ(LastLine(jump.out), home + "/tree/src/lib") << jump.out << jump.err;
    EXPECT_TRUE(Exists(home + "/.local/bin/jx.dat"));
}

// PREFIX chooses the place, JX_SHELL the shell whose start-up file gets the line.
TEST(ReleaseInstall, PrefixAndShellAreTheUsers) {
    TempDir dir;
    std::string folder = Unpack(dir);
    std::string home = dir / "home";
    MakeDirs(home);
    RunOptions options = InHome(home, {{"PREFIX", dir / "opt"}, {"JX_SHELL", "zsh"}});
    RunResult run = ::Run({folder + "/install.sh"}, options);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Exists(dir / "opt/bin/jx"));
    EXPECT_TRUE(Exists(dir / "opt/share/man/man1/jx.1"));
    EXPECT_FALSE(Exists(home + "/.local"));
    EXPECT_FALSE(Exists(home + "/.bashrc"));
    EXPECT_EQ(CountLinesWith(ReadFile(home + "/.zshrc"), Marker), 1);
    // The line puts the prefix's bin first on an interactive zsh's PATH.
    options.env["PATH"] = "/usr/bin:/bin";
    RunResult found = ::Run({"zsh", "-i", "-c", "whence -p jx"}, options);
    EXPECT_EQ(LastLine(found.out), dir / "opt/bin/jx") << found.out << found.err;
}

// A folder that is not a whole release, or a binary for another machine, installs nothing.
TEST(ReleaseInstall, RefusesAnIncompleteFolderOrABinaryThatDoesNotRun) {
    struct Case {
        const char* what;
        const char* remove;
        const char* replaceJx;
        const char* said;
    } cases[] = {
        {"no man page", "jx.1", nullptr, "no jx, jx.1 and enable-shell.sh beside this script"},
        {"no binary", "jx", nullptr, "no jx, jx.1 and enable-shell.sh beside this script"},
        {"no shell part", "enable-shell.sh", nullptr, "no jx, jx.1 and enable-shell.sh beside"},
        {"a binary for another machine", nullptr,
         "\x7f"
         "ELF not for here\n",
         "does not run"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string folder = Unpack(dir);
        std::string home = dir / "home";
        MakeDirs(home);
        if (c.remove) unlink((folder + "/" + c.remove).c_str());
        if (c.replaceJx) WriteFile(folder + "/jx", c.replaceJx);
        RunResult run = ::Run({folder + "/install.sh"}, InHome(home));
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.what << ": " << run.err;
        EXPECT_FALSE(Exists(home + "/.local")) << c.what;
        EXPECT_FALSE(Exists(home + "/.bashrc")) << c.what;
    }
}

// The new binary is renamed over the old one: writing into a program that is running fails
// ("Text file busy"), and a jx started meanwhile must find a whole binary.
TEST(ReleaseInstall, ReplacesABinaryThatIsRunning) {
    TempDir dir;
    std::string folder = Unpack(dir);
    std::string home = dir / "home";
    std::string installed = home + "/.local/bin/jx";
    MakeDirs(home + "/.local/bin");
    WriteFile(installed, ReadFile("/bin/sleep"));
    chmod(installed.c_str(), 0755);
    WriteFile(home + "/.local/bin/jx.dat", "/kept\r\n");
    pid_t pid = 0;
    const char* argv[] = {installed.c_str(), "30", nullptr};
    ASSERT_EQ(
        posix_spawn(&pid, installed.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ),
        0);
    ASSERT_GT(pid, 0);
    RunResult run = ::Run({folder + "/install.sh"}, InHome(home));
    EXPECT_TRUE(SignalOwnProcess(pid, SIGKILL));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ReadFile(installed), ReadFile(folder + "/jx"));
    EXPECT_EQ(ReadFile(home + "/.local/bin/jx.dat"), "/kept\r\n");
    EXPECT_FALSE(Exists(home + "/.local/bin/.jx.new"));
}

}  // namespace
