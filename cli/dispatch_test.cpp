#include "cli/dispatch.h"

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
        {d + "/jx", d + "/jx.dat"},
        {d + "/go", d + "/go.dat"},
        {d + "/JX.EXE", d + "/JX.dat"},
        {d + "/jx.v2.1", d + "/jx.v2.dat"},
        {d + "/.jx", d + "/.jx.dat"},          // a leading dot is no extension
        {d + "/x.d/jx", d + "/x.d/jx.dat"},    // nor is a dot in a directory's name
        {"", "dat"},                           // the system could not tell the path
    };
    for (const auto& c : cases) EXPECT_EQ(ListNameFor(c.executable), c.list) << c.executable;
}

// The list of a binary in a directory the user cannot write lives in the user's data directory.
// As root every directory is writable, so the check runs as an unprivileged user in a child.
TEST(ListFileName, ASystemWideInstallKeepsTheListInTheDataDirectory) {
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* list;
    } cases[] = {
        {nullptr, "/home/ann/.local/share/jx/jx.dat"},
        {"/data", "/data/jx/jx.dat"},
        {"relative/ignored", "/home/ann/.local/share/jx/jx.dat"},
    };
    for (const auto& c : cases) {
        pid_t pid = fork();
        if (pid == 0) {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            setenv("HOME", "/home/ann", 1);
            if (c.xdg) setenv("XDG_DATA_HOME", c.xdg, 1); else unsetenv("XDG_DATA_HOME");
            _exit(ListNameFor("/usr/bin/jx") == c.list ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.list;
    }
}

}  // namespace
