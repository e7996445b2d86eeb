// A system-wide install puts jx where its user cannot write: the list then lives in the user's
// data directory, named as it would be beside the binary.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e.h"
#include "tests/support/faults.h"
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
    RunOptions options{
        .directory = dir / "tree", .env = {{"HOME", dir / "home"}}, .unsetEnv = {"XDG_DATA_HOME"}};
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

// However the binary is started (by its own name, through a link to it, from its directory
// reached through a link, by a name with dots or a relative one), its list is the one beside it,
// never one beside a link to it.
TEST(ListPlace, TheListIsTheOneBesideTheBinaryHoweverItIsStarted) {
    TempDir dir;
    std::string jx = InstallJx(dir / "bin");
    MakeDirs(dir / "tree/sub");
    MakeDirs(dir / "links");
    ASSERT_EQ(symlink("../bin/jx", (dir / "links/jx").c_str()), 0);
    ASSERT_EQ(symlink("bin", (dir / "bindir").c_str()), 0);
    struct Case {
        const char* what;
        std::string how;
    } cases[] = {
        {"by its own absolute name", jx},
        {"through a link by its absolute name", dir / "links/jx"},
        {"through a link by a relative name", "../links/jx"},
        {"from its directory reached through a link", dir / "bindir/jx"},
        {"by a name with dots in it", dir / "tree/.././bin/jx"},
        {"by a relative name", "../bin/jx"},
    };
    for (const auto& c : cases) {
        unlink((dir / "bin/jx.dat").c_str());
        RunResult run = ::Run({c.how, "/r"}, {.directory = dir / "tree"});
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_EQ(ReadFile(dir / "bin/jx.dat"), ListBytes({dir / "tree/sub", dir / "tree"}))
            << c.what;
        EXPECT_FALSE(Exists(dir / "links/jx.dat")) << c.what;
        RunResult lookup = ::Run({c.how, "sub"}, {.directory = dir / "tree"});
        EXPECT_EQ(lookup.out, dir / "tree/sub\n") << c.what << ": " << lookup.err;
    }
}

// Runs `script` with sh in a mount namespace of its own, where it may mount without touching the
// machine; $1... are `args`. The status 77 means namespaces are not allowed here.
RunResult InMountNamespace(const std::string& script, const std::vector<std::string>& args,
                           RunOptions options) {
    std::vector<std::string> argv = {
        "unshare",
        "--mount",
        "--propagation",
        "private",
        "sh",
        "-c",
        "mount -t tmpfs jxtest /mnt 2>/dev/null || exit 77; umount /mnt; " + script,
        "sh"};
    if (::Run({"unshare", "--mount", "--propagation", "private", "true"}).status != 0) {
        return {.status = 77};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return ::Run(argv, options);
}

// Without /proc the executable's path is found from the name it was started by, made absolute
// against the directory it started in; when the system cannot name it, the list goes to the
// user's data directory; never into the current directory.
TEST(SystemInstall, WithoutProcTheListIsStillFound) {
    TempDir dir;
    std::string jx = InstallJx(dir / "bin");
    MakeDirs(dir / "tree/sub");
    MakeDirs(dir / "link");
    MakeDirs(dir / "home");
    ASSERT_EQ(symlink("../bin/jx", (dir / "link/jx").c_str()), 0);
    // "$1" is where to start, "$2" how to start jx; the rest are its arguments. A descriptor's name
    // under /dev/fd is all the system records of a program started from a descriptor.
    const std::string script =
        "mount -t tmpfs jxnoproc /proc && cd \"$1\" && shift && "
        "if [ \"$1\" = fd ]; then shift; exec python3 -c 'import os, sys; "
        "os.execve(os.open(sys.argv[1], os.O_RDONLY), sys.argv[1:], os.environ)' \"$@\"; fi; exec \"$@\"";
    struct Case {
        const char* what;
        std::string start;
        std::vector<std::string> how;
        std::string list;
    } cases[] = {
        {"started as ./jx in its own folder", dir / "bin", {"./jx"}, dir / "bin/jx.dat"},
        {"started by a relative path", dir / "tree", {"../bin/jx"}, dir / "bin/jx.dat"},
        {"started through a link", dir / "tree", {"../link/jx"}, dir / "bin/jx.dat"},
        {"started from a descriptor",
         dir / "tree",
         {"fd", jx},
         dir / "home/.local/share/jx/jx.dat"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {c.start};
        args.insert(args.end(), c.how.begin(), c.how.end());
        args.push_back("/r");
        RunResult run = InMountNamespace(
            script, args, {.env = {{"HOME", dir / "home"}}, .unsetEnv = {"XDG_DATA_HOME"}});
        if (run.status == 77) GTEST_SKIP() << "no permission to mount in a namespace of its own";
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_TRUE(Exists(c.list)) << c.what;
        for (const std::string& other : {dir / "bin/jx.dat", dir / "home/.local/share/jx/jx.dat"}) {
            if (other != c.list) {
                EXPECT_FALSE(Exists(other)) << c.what << ": " << other;
            }
        }
        EXPECT_FALSE(Exists(c.start + "/dat") || !ReplacementsBeside(c.start + "/dat").empty())
            << c.what;
        unlink(c.list.c_str());
    }
    // Neither the executable's path nor a data directory: there is no list, and a refresh says so.
    RunOptions bare{.unsetEnv = {"HOME", "XDG_DATA_HOME"}};
    RunResult refresh = InMountNamespace(script, {dir / "tree", "fd", jx, "/r"}, bare);
    EXPECT_EQ(refresh.status, 3);
    // Ends with: a sanitizer build warns first that it cannot read its own name either.
    EXPECT_TRUE(refresh.err.ends_with(
        "Runtime error 003 at 0000:0000.\njx: cannot find a place for the list file: "
        "the program's own path is unknown, and neither XDG_DATA_HOME nor HOME "
        "names a directory\n"))
        << refresh.err;
    RunResult lookup = InMountNamespace(script, {dir / "tree", "fd", jx, "sub"}, bare);
    EXPECT_EQ(lookup.status, 1);
    EXPECT_NE(lookup.err.find(NoSuchDirectory), std::string::npos) << lookup.err;
    EXPECT_FALSE(Exists(dir / "tree/dat") || Exists(dir / "tree/jx.dat"));
}

// A list directory that cannot be made stops the refresh with its real cause: 5 where the user may
// not create it, 150 on a read-only file system. As root every directory is writable unless it is
// on a read-only mount, so the refusal is met as nobody, and the read-only case runs the binary
// from a read-only mount.
TEST(SystemInstall, AListDirectoryThatCannotBeMadeNamesTheCause) {
    TempDir dir;
    std::string jx = InstallJx(dir / "usr/bin");
    MakeDirs(dir / "tree");
    MakeDirs(dir / "closed");
    std::vector<std::string> refresh = {jx, "/r"};
    if (geteuid() == 0) {
        refresh.insert(refresh.begin(),
                       {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        ASSERT_EQ(chown((dir / "tree").c_str(), 65534, 65534), 0);
    } else {
        chmod((dir / "usr/bin").c_str(), 0555);
        chmod((dir / "closed").c_str(), 0555);
    }
    RunResult refused = ::Run(refresh, {.directory = dir / "tree",
                                        .env = {{"HOME", dir / "closed"}},
                                        .unsetEnv = {"XDG_DATA_HOME"}});
    chmod((dir / "usr/bin").c_str(), 0755);
    chmod((dir / "closed").c_str(), 0755);
    EXPECT_EQ(refused.status, 5) << refused.err;
    EXPECT_EQ(refused.err, "Runtime error 005 at 0000:0000.\njx: cannot create the directory " +
                               dir / "closed/.local/share/jx: Permission denied\n");

    MakeDirs(dir / "ro");
    MakeDirs(dir / "rodata");
    const std::string readOnly =
        "mount -t tmpfs jx \"$1\" && cp \"$2\" \"$1/jx\" && mount -o remount,ro \"$1\" && "
        "mount -t tmpfs -o ro jx \"$3\" && cd \"$4\" && exec \"$1/jx\" /r";
    RunResult run = InMountNamespace(readOnly, {dir / "ro", jx, dir / "rodata", dir / "tree"},
                                     {.env = {{"XDG_DATA_HOME", dir / "rodata"}}});
    if (run.status == 77) GTEST_SKIP() << "no permission to mount in a namespace of its own";
    EXPECT_EQ(run.status, 150) << run.err;
    EXPECT_EQ(run.err, "Runtime error 150 at 0000:0000.\njx: cannot create the directory " +
                           dir / "rodata/jx" + ": Read-only file system\n");
}

}  // namespace
