#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "dirlist/listfile.h"
#include "tests/support/testsupport.h"

namespace {

std::string ListNameFor(const std::string& executable) {
    BuildListFileName(executable.c_str());
    return std::string(ListFileName.text, static_cast<size_t>(ListFileName.length));
}

TEST(ListFileName, DatTakesThePlaceOfTheExtension) {
    TempDir dir;
    const std::string d = dir.path();
    MakeDirs(d + "/x.d");
    struct Case {
        std::string executable, list;
    } cases[] = {
        {d + "/jx", d + "/jx.dat"},         {d + "/go", d + "/go.dat"},
        {d + "/JX.EXE", d + "/JX.dat"},     {d + "/jx.v2.1", d + "/jx.v2.dat"},
        {d + "/.jx", d + "/.jx.dat"},        // a leading dot is no extension
        {d + "/x.d/jx", d + "/x.d/jx.dat"},  // nor is a dot in a directory's name
    };
    for (const auto& c : cases) EXPECT_EQ(ListNameFor(c.executable), c.list) << c.executable;
}

// The list of a binary in a directory the user cannot write, or of one the system could not name,
// lives in the user's data directory: never in the current directory, and never under a name cut
// short. As root every directory is writable, so the check runs as an unprivileged user in a child.
TEST(ListFileName, ASystemWideInstallKeepsTheListInTheDataDirectory) {
    const std::string tooLong = "/" + std::string(PathCapacity - 1, 'x');
    const std::string justTooLong =
        "/" + std::string(PathCapacity - 10, 'x');  // one byte too many for "/jx/jx.dat"
    struct Case {
        const char* executable;
        const char* xdg;   // nullptr: unset
        const char* home;  // nullptr: unset
        std::string list;
    } cases[] = {
        {"/usr/bin/jx", nullptr, "/home/ann", "/home/ann/.local/share/jx/jx.dat"},
        {"/usr/bin/jx", "/data", "/home/ann", "/data/jx/jx.dat"},
        {"/usr/bin/jx", "relative/ignored", "/home/ann", "/home/ann/.local/share/jx/jx.dat"},
        {"/usr/bin/jx", "/", "/home/ann", "/jx/jx.dat"},
        {"/usr/bin/jx", "/data//", "/home/ann", "/data/jx/jx.dat"},
        {"/usr/bin/go", nullptr, "/", "/.local/share/jx/go.dat"},
        {"/usr/bin/jx", tooLong.c_str(), "/home/ann", "/home/ann/.local/share/jx/jx.dat"},
        {"/usr/bin/jx", justTooLong.c_str(), "/home/ann", "/home/ann/.local/share/jx/jx.dat"},
        // No data directory: the list beside the binary is still read.
        {"/usr/bin/jx", nullptr, nullptr, "/usr/bin/jx.dat"},
        {"/usr/bin/jx", justTooLong.c_str(), justTooLong.c_str(), "/usr/bin/jx.dat"},
        // The system could not name the executable, or named it relative to somewhere.
        {"", nullptr, "/home/ann", "/home/ann/.local/share/jx/jx.dat"},
        {"jx", "/data", "/home/ann", "/data/jx/jx.dat"},
        {"", nullptr, nullptr, ""},
        {"", "relative", "relative", ""},
    };
    for (const auto& c : cases) {
        pid_t pid = fork();
        if (pid == 0) {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            if (c.home)
                setenv("HOME", c.home, 1);
            else
                unsetenv("HOME");
            if (c.xdg)
                setenv("XDG_DATA_HOME", c.xdg, 1);
            else
                unsetenv("XDG_DATA_HOME");
            _exit(ListNameFor(c.executable) == c.list ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "executable " << c.executable << ", XDG_DATA_HOME "
            << (c.xdg ? std::string(c.xdg).substr(0, 20) : "unset") << ", HOME "
            << (c.home ? std::string(c.home).substr(0, 20) : "unset") << ": want " << c.list;
    }
}

}  // namespace
