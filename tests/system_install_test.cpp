// A system-wide install puts jx where its user cannot write: the list then lives in the user's
// data directory, named as it would be beside the binary.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e.h"
#include "tests/support/testsupport.h"

namespace {

TEST(SystemInstall, TheListLivesInTheUsersDataDirectory) {
    TempDir dir;
    std::string jx = InstallJx(dir / "usr/bin");
    // As root, run as nobody in a home and a tree that nobody owns; otherwise the binary's
    // directory is made read-only for ourselves.
    std::vector<std::string> prefix;
    MakeDirs(dir / "home");
    MakeDirs(dir / "tree/projects/lib");
    if (geteuid() == 0) {
        prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        for (const char* path : {"home", "tree", "tree/projects", "tree/projects/lib"}) {
            ASSERT_EQ(chown((dir / path).c_str(), 65534, 65534), 0);
        }
    } else {
        chmod((dir / "usr/bin").c_str(), 0555);
    }
    auto command = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = prefix;
        argv.push_back(jx);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    };
    RunOptions options{.directory = dir / "tree", .env = {{"HOME", dir / "home"}}, .unsetEnv = {"XDG_DATA_HOME"}};
    RunResult refresh = ::Run(command({"/r"}), options);
    ASSERT_EQ(refresh.status, 0) << refresh.out << refresh.err;
    EXPECT_FALSE(Exists(dir / "usr/bin/jx.dat"));
    EXPECT_EQ(ReadFile(dir / "home/.local/share/jx/jx.dat"),
              dir / "tree/projects/lib\r\n" + dir / "tree/projects\r\n" + dir / "tree\r\n");
    RunResult lookup = ::Run(command({"lib"}), options);
    EXPECT_EQ(lookup.status, 0) << lookup.err;
    EXPECT_EQ(lookup.out, dir / "tree/projects/lib\n");
    chmod((dir / "usr/bin").c_str(), 0755);
}

}  // namespace
