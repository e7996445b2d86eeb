// The list commands on the built binary and real trees: --list, --add, --forget, --clean, and the
// skip list of the refresh.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/shells.h"
#include "tests/support/faults.h"
#include "tests/support/testsupport.h"

namespace {

using Lines = std::vector<std::string>;

// A private copy of the binary, its list file and a tree to work in.
struct Lists {
    TempDir dir;
    std::string jx = InstallJx(dir);
    std::string list = dir / "bin/jx.dat";
    std::string tree = dir / "tree";

    Lists() { MakeDirs(tree); }
    RunResult Jx(const Lines& arguments, const std::string& directory = "",
                 const std::string& input = "") const {
        Lines argv = {jx};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return ::Run(argv, {.directory = directory.empty() ? tree : directory, .input = input});
    }
    void Write(const Lines& lines) const { WriteFile(list, ListBytes(lines)); }
    Lines Read() const { return ListLines(ReadFile(list)); }
    // The list file's identity: a rewrite renames a new file over it.
    ino_t Inode() const {
        struct stat status {};
        stat(list.c_str(), &status);
        return status.st_ino;
    }
    // Makes the directories below the tree and gives their full paths.
    Lines Dirs(const Lines& relative) const {
        Lines paths;
        for (const auto& r : relative) {
            MakeDirs(tree + "/" + r);
            paths.push_back(tree + "/" + r);
        }
        return paths;
    }
};

// The overflow warning of a list command: after a write ("now"), or of --list, which only reads.
std::string Warning(int lines, const std::string& list, bool written = true) {
    int past = lines - 255;
    return std::string(written ? "jx: the list now has " : "jx: the list has ") +
           std::to_string(lines) + " lines and a lookup reads only the first 255: the " +
           std::to_string(past) +
           (past == 1 ? " directory after those cannot be found, and the next refresh drops it"
                      : " directories after those cannot be found, and the next refresh drops "
                        "them") +
           "; to make room, forget what you no longer need with jx --forget DIR or jx --clean, "
           "or delete its lines from " +
           list + "\n";
}

Lines Numbered(const std::string& prefix, int count) {
    Lines lines;
    for (int i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i));
    return lines;
}

// --- jx --list -----------------------------------------------------------------------------------

TEST(ListCommand, PrintsWhatALookupReadsInItsOrder) {
    Lists lists;
    RunResult missing = lists.Jx({"--list"});
    EXPECT_EQ(missing.status, 0) << missing.err;
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "");
    // As stored: an empty line, blanks at the end, bytes that are not UTF-8.
    const Lines entries = {"/srv/b", "/srv/a", "", "/srv/sp ace ", "/srv/\xff\x1b[31m"};
    lists.Write(entries);
    RunResult plain = lists.Jx({"--list"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "/srv/b\n/srv/a\n\n/srv/sp ace \n/srv/\xff\x1b[31m\n");
    EXPECT_EQ(plain.err, "");
    RunResult nul = lists.Jx({"--list", "-0"});
    EXPECT_EQ(nul.status, 0);
    std::string records;
    for (const auto& entry : entries) records += entry + '\0';
    EXPECT_EQ(nul.out, records);
    // Past the first 255 lines only what a lookup reads is printed, and the rest is said.
    lists.Write(Numbered("/srv/n", 258));
    RunResult past = lists.Jx({"--list"});
    EXPECT_EQ(past.status, 0);
    std::string expected;
    for (const auto& line : Numbered("/srv/n", 255)) expected += line + "\n";
    EXPECT_EQ(past.out, expected);
    EXPECT_EQ(past.err, Warning(258, lists.list, false));
    // Exactly as many lines as a lookup reads: nothing to say.
    lists.Write(Numbered("/srv/n", 255));
    RunResult exactly = lists.Jx({"--list"});
    EXPECT_EQ(exactly.status, 0);
    EXPECT_EQ(exactly.err, "");
}

// An entry that holds the end of a record would come out as two records naming other
// directories: it is left out, and said so.
TEST(ListCommand, AnEntryIsNeverSplit) {
    Lists lists;
    lists.Write({"/srv/line\nend", "/srv/ok", std::string("/srv/nul\0x", 10)});
    RunResult lines = lists.Jx({"--list"});
    EXPECT_EQ(lines.status, 0);
    EXPECT_EQ(lines.out, std::string("/srv/ok\n/srv/nul\0x\n", 19));
    EXPECT_EQ(
        lines.err,
        "jx: 1 entry holds a line end and is not listed here; jx --list -0 lists every entry\n");
    RunResult nul = lists.Jx({"--list", "-0"});
    EXPECT_EQ(nul.status, 0);
    EXPECT_EQ(nul.out, std::string("/srv/line\nend\0/srv/ok\0", 22));
    EXPECT_EQ(nul.err, "jx: 1 entry holds a NUL byte, which is in no path, and is not listed\n");
}

// On a terminal a name is shown as the window shows it, so that it cannot drive the terminal.
TEST(ListCommand, OnATerminalNamesAreShownAsTheWindowShowsThem) {
    Lists lists;
    lists.Write({"/srv/\x1b[31mred", "/srv/bad\xff", "/srv/caf\xc3\xa9", "/srv/nl\nx"});
    for (const char* locale : {"C.UTF-8", "C"}) {
        ptyterm::PtyTerm term(60, 8);
        ASSERT_TRUE(term.start({.argv = {lists.jx, "--list"},
                                .env = {{"LC_ALL", locale}},
                                .cwd = lists.tree,
                                .stderrTo = ptyterm::Sink::pipe()}));
        EXPECT_TRUE(term.waitForExit().exitedWith(0)) << locale;
        bool utf8 = std::string(locale) == "C.UTF-8";
        EXPECT_EQ(term.rowText(1), utf8 ? "/srv/\u2190[31mred" : "/srv/?[31mred") << locale;
        EXPECT_EQ(term.rowText(2), utf8 ? "/srv/bad\u25a1" : "/srv/bad?") << locale;
        EXPECT_EQ(term.rowText(3), utf8 ? "/srv/caf\u00e9" : "/srv/caf??") << locale;
        EXPECT_EQ(term.rowText(4), utf8 ? "/srv/nl\u25d9x" : "/srv/nl?x") << locale;
        EXPECT_FALSE(term.cell(11, 1).fg.has_value()) << "the name set a colour";
        EXPECT_EQ(term.capturedStderr(), "") << locale;
    }
}

TEST(ListCommand, ArgumentsACommandDoesNotTake) {
    Lists lists;
    lists.Write({"/srv/a"});
    const std::pair<Lines, std::string> cases[] = {
        {{"--list", "x"}, "jx: --list takes no argument but -0 (see jx --help)\n"},
        {{"--list", "-0", "-0"}, "jx: --list takes no argument but -0 (see jx --help)\n"},
        {{"--forget", "a", "b"}, "jx: --forget takes one directory at most (see jx --help)\n"},
        {{"--forget", ""}, "jx: --forget takes a directory, not an empty name (see jx --help)\n"},
        {{"--clean", "x"}, "jx: --clean takes no argument (see jx --help)\n"},
    };
    for (const auto& [arguments, message] : cases) {
        RunResult run = lists.Jx(arguments);
        EXPECT_EQ(run.status, 2) << arguments[0];
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, message);
    }
    EXPECT_EQ(lists.Read(), Lines{"/srv/a"});
}

// --- jx --add ------------------------------------------------------------------------------------

TEST(AddCommand, AddsAfterTheEntriesInTheOrderGivenMadeAbsolute) {
    Lists lists;
    Lines made = lists.Dirs({"c", "d", "sub", "e f"});
    lists.Write({"/srv/kept2", "/srv/kept1"});
    ASSERT_EQ(chmod(lists.list.c_str(), 0640), 0);
    RunResult run = lists.Jx({"--add", "sub/../c", "./d/", lists.tree + "//e f", "c"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(lists.Read(), (Lines{"/srv/kept2", "/srv/kept1", made[0], made[1], made[3]}));
    struct stat status {};
    ASSERT_EQ(stat(lists.list.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // Without a directory, the current one.
    RunResult here = lists.Jx({"--add"}, made[2]);
    EXPECT_EQ(here.status, 0) << here.err;
    EXPECT_EQ(lists.Read().back(), made[2]);
    EXPECT_TRUE(ReplacementsBeside(lists.list).empty());
}

// An entry already there is not added again, and a command that adds nothing writes nothing.
TEST(AddCommand, WhatTheListHoldsIsNotAddedAgainAndNothingIsWritten) {
    Lists lists;
    Lines made = lists.Dirs({"a", "b"});
    lists.Write(made);
    ino_t before = lists.Inode();
    const Lines cases[] = {
        {"--add", "a"}, {"--add", made[1], "./b", "a/"}, {"--add", "-"}, {"--add", "missing"}};
    for (const Lines& arguments : cases) {
        RunResult run = lists.Jx(arguments, "", made[0] + "\n");
        EXPECT_EQ(lists.Read(), made) << arguments[1];
        EXPECT_EQ(lists.Inode(), before) << arguments[1] << ": the list was rewritten";
        EXPECT_EQ(run.status, arguments[1] == "missing" ? 1 : 0) << arguments[1] << ": " << run.err;
    }
}

TEST(AddCommand, WhatTheListCannotHoldIsRefusedAndTheRestAdded) {
    Lists lists;
    Lines made = lists.Dirs({"good", "cr\rname", std::string("z\x1a") + "name", "later"});
    WriteFile(lists.tree + "/file", "");
    ASSERT_EQ(symlink((lists.tree + "/nowhere").c_str(), (lists.tree + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink(made[0].c_str(), (lists.tree + "/link").c_str()), 0);
    const std::string tooLong = "/" + std::string(PATH_MAX, 'x');
    RunResult run = lists.Jx({"--add", "good", "file", "missing", "dangling", "cr\rname",
                              std::string("z\x1a") + "name", tooLong, "", "link", "later"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lists.Read(), (Lines{made[0], lists.tree + "/link", made[3]}));
    const std::string t = lists.tree;
    for (const std::string& line :
         {"jx: cannot add " + t + "/file: Not a directory\n",
          "jx: cannot add " + t + "/missing: No such file or directory\n",
          "jx: cannot add " + t + "/dangling: No such file or directory\n",
          "jx: cannot add " + t +
              "/cr?name: the list file cannot hold a name with a carriage return or a Ctrl-Z\n",
          "jx: cannot add " + t +
              "/z?name: the list file cannot hold a name with a carriage return or a Ctrl-Z\n",
          "jx: cannot add " + tooLong + ": longer than a path may be\n",
          std::string("jx: cannot add : an empty name is no directory\n")}) {
        EXPECT_NE(run.err.find(line), std::string::npos) << "no\n" << line << "in\n" << run.err;
    }
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 7) << run.err;
}

// Paths on standard input, one a line: absolute ones only, LF or CR LF, empty lines passed over.
TEST(AddCommand, ReadsAbsolutePathsFromStandardInput) {
    Lists lists;
    Lines made = lists.Dirs({"one", "two", "three"});
    lists.Write({"/srv/kept"});
    std::string input = made[0] + "\n\nrelative\r\n" + made[1] + "\r\n" +
                        std::string("/with\0nul\n", 10) + "/" + std::string(PATH_MAX + 10, 'y') +
                        "\n" + made[0] + "\n" + made[2];
    RunResult run = lists.Jx({"--add", "-"}, "", input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lists.Read(), (Lines{"/srv/kept", made[0], made[1], made[2]}));
    EXPECT_EQ(
        run.err,
        "jx: cannot add relative: not an absolute path (those read from standard input must be)\n"
        "jx: cannot add /with?nul: a NUL byte is in no path\n"
        "jx: cannot add /" +
            std::string(PATH_MAX - 1, 'y') + ": longer than a path may be\n");
    // Arguments and standard input mix, in the order given.
    Lines more = lists.Dirs({"four", "five"});
    RunResult mixed = lists.Jx({"--add", "four", "-"}, "", more[1] + "\n");
    EXPECT_EQ(mixed.status, 0) << mixed.err;
    EXPECT_EQ(lists.Read(), (Lines{"/srv/kept", made[0], made[1], made[2], more[0], more[1]}));
}

// Without a process to spare (the user's process limit reached), the checks run in jx itself
// rather than stopping the command. The limit binds only a user other than root, so the command
// runs as an otherwise unused one.
TEST(AddCommand, ChecksInProcessWhenNoHelperCanStart) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user with no process to spare";
    if (shells::FindProgram("prlimit").empty() || shells::FindProgram("setpriv").empty()) {
        GTEST_SKIP() << "needs prlimit and setpriv";
    }
    Lists lists;
    Lines made = lists.Dirs({"real"});
    lists.Write({"/srv/kept"});
    ASSERT_EQ(chown((lists.dir / "bin").c_str(), 64999, 64999), 0);
    ASSERT_EQ(chown(lists.list.c_str(), 64999, 64999), 0);
    RunResult run = ::Run({"prlimit", "--nproc=1", "--", "setpriv", "--reuid=64999",
                           "--regid=64999", "--clear-groups", lists.jx, "--add", "real", "missing"},
                          {.directory = lists.tree});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "jx: cannot add " + lists.tree + "/missing: No such file or directory\n");
    EXPECT_EQ(lists.Read(), (Lines{"/srv/kept", made[0]}));
}

// What zoxide learned comes in through its own listing.
TEST(AddCommand, ImportsARealZoxideDatabase) {
    if (shells::FindProgram("zoxide").empty()) GTEST_SKIP() << "zoxide is not installed";
    Lists lists;
    Lines made = lists.Dirs({"proj/web", "sp ace", "notes"});
    lists.Write({"/srv/kept"});
    RunOptions zoxide{.env = {{"_ZO_DATA_DIR", lists.dir / "zoxide"}}};
    for (const auto& path : made) {
        RunResult add = ::Run({"zoxide", "add", path}, zoxide);
        ASSERT_EQ(add.status, 0) << add.err;
    }
    RunResult query = ::Run({"zoxide", "query", "-l"}, zoxide);
    ASSERT_EQ(query.status, 0) << query.err;
    Lines listed;
    for (size_t start = 0, end; (end = query.out.find('\n', start)) != std::string::npos;
         start = end + 1)
        listed.push_back(query.out.substr(start, end - start));
    ASSERT_EQ(std::set<std::string>(listed.begin(), listed.end()),
              std::set<std::string>(made.begin(), made.end()));
    zoxide.directory = lists.tree;
    RunResult import = ::Run({"sh", "-c", "zoxide query -l | \"$0\" --add -", lists.jx}, zoxide);
    EXPECT_EQ(import.status, 0) << import.err;
    EXPECT_EQ(import.err, "");
    Lines expected = {"/srv/kept"};
    expected.insert(expected.end(), listed.begin(), listed.end());
    EXPECT_EQ(lists.Read(), expected);
    // Done again, it finds everything there and writes nothing.
    ino_t before = lists.Inode();
    RunResult again = ::Run({"sh", "-c", "zoxide query -l | \"$0\" --add -", lists.jx}, zoxide);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(lists.Inode(), before);
}

// Past the 255 lines a lookup reads, the overflow warning; the lines past them stay as they are,
// and the new entries come after the last one.
TEST(AddCommand, PastWhatALookupReadsItWarnsAndAddsAfterTheLastLine) {
    Lists lists;
    Lines made = lists.Dirs({"x", "y", "z"});
    Lines old = Numbered("/srv/n", 254);
    lists.Write(old);
    RunResult run = lists.Jx({"--add", "x", "y", "z"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, Warning(257, lists.list));
    Lines expected = old;
    expected.insert(expected.end(), made.begin(), made.end());
    EXPECT_EQ(lists.Read(), expected);
    // A thousand lines: every one is kept, byte for byte, and what is there already is not added
    // again, though it lies past line 255.
    std::string bytes = ListBytes(Numbered("/srv/m", 1000)) + lists.tree + "/x\r" + "/srv/bare-cr";
    WriteFile(lists.list, bytes);
    RunResult more = lists.Jx({"--add", "x", "y"});
    EXPECT_EQ(more.status, 0) << more.err;
    EXPECT_EQ(more.err, Warning(1003, lists.list));
    EXPECT_EQ(ReadFile(lists.list), bytes + "\r\n" + made[1] + "\r\n");
}

// Only directories take the room of one --add: an import full of directories that are gone
// still adds the ones that are there.
TEST(AddCommand, RefusedPathsTakeNoRoom) {
    Lists lists;
    lists.Write({"/srv/kept"});
    std::string input;
    for (int i = 1; i <= 300; ++i) input += "/gone/" + std::to_string(i) + "\n";
    Lines made = lists.Dirs({"real"});
    input += made[0] + "\n";
    RunResult run = lists.Jx({"--add", "-"}, "", input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lists.Read(), (Lines{"/srv/kept", made[0]}));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 300) << run.err;
    EXPECT_NE(run.err.find("jx: cannot add /gone/300: No such file or directory\n"),
              std::string::npos);
    // More directories than one --add adds: the first 255 go in, the others are named as a count.
    Lines many;
    for (int i = 0; i < 257; ++i) many.push_back("d" + std::to_string(i));
    Lines paths = lists.Dirs(many);
    Lines arguments = {"--add"};
    arguments.insert(arguments.end(), many.begin(), many.end());
    RunResult full = lists.Jx(arguments);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, Warning(257, lists.list) +
                            "jx: 2 directories were not added: one --add adds at most 255 "
                            "directories; add the others with another one\n");
    Lines expected = {"/srv/kept", made[0]};
    expected.insert(expected.end(), paths.begin(), paths.begin() + 255);
    EXPECT_EQ(lists.Read(), expected);
}

// --- jx --forget ---------------------------------------------------------------------------------

TEST(ForgetCommand, DropsTheDirectoryAndItsSubtreeByTheRefreshsRule) {
    Lists lists;
    Lines made = lists.Dirs({"src/a/b", "srcx"});
    const std::string src = lists.tree + "/src";
    lists.Write({src + "/a", "/srv/other", src, lists.tree + "/srcx", "", src + "/a/b",
                 std::string("/srv/n\0ul", 9), "/gone/deep/er"});
    RunResult run = lists.Jx({"--forget", "src/"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "jx: forgot 3 entries at or below " + src + "\n");
    EXPECT_EQ(lists.Read(), (Lines{"/srv/other", lists.tree + "/srcx", "",
                                   std::string("/srv/n\0ul", 9), "/gone/deep/er"}));
    // Nothing left to forget: status 1, and the list is not rewritten.
    ino_t before = lists.Inode();
    RunResult again = lists.Jx({"--forget", src});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "jx: nothing forgotten: no entry is at or below " + src + "\n");
    EXPECT_EQ(lists.Inode(), before);
    // A directory that is gone, and the current one by default.
    RunResult gone = lists.Jx({"--forget", "/gone/deep"});
    EXPECT_EQ(gone.status, 0) << gone.err;
    EXPECT_EQ(gone.err, "jx: forgot 1 entry at or below /gone/deep\n");
    RunResult here = lists.Jx({"--forget"}, made[1]);
    EXPECT_EQ(here.status, 0) << here.err;
    EXPECT_EQ(lists.Read(), (Lines{"/srv/other", "", std::string("/srv/n\0ul", 9)}));
}

// The lines a refresh wrote past the first 255 are kept, and forgetting brings them within reach
// of a lookup.
TEST(ForgetCommand, BringsTheLinesPastTheFirst255WithinReach) {
    Lists lists;
    Lines wanted = lists.Dirs({"p/wanted1", "p/wanted2"});
    Lines old = Numbered("/old/n", 255);
    Lines all = old;
    all.insert(all.end(), wanted.begin(), wanted.end());
    lists.Write(all);
    RunResult before = lists.Jx({"wanted2"});
    EXPECT_EQ(before.status, 1) << "found past line 255";
    RunResult forget = lists.Jx({"--forget", "/old/n7"});
    EXPECT_EQ(forget.status, 0);
    EXPECT_EQ(forget.err, Warning(256, lists.list) + "jx: forgot 1 entry at or below /old/n7\n");
    Lines expected = all;
    expected.erase(expected.begin() + 7);
    EXPECT_EQ(lists.Read(), expected);
    RunResult still = lists.Jx({"wanted2"});
    EXPECT_EQ(still.status, 1) << "line 256 was read";
    RunResult more = lists.Jx({"--forget", "/old/n8"});
    EXPECT_EQ(more.err, "jx: forgot 1 entry at or below /old/n8\n");
    RunResult after = lists.Jx({"wanted2"});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, wanted[1] + "\n");
}

// Typed paths start from the shell's current directory, as `jx ..` and `cd ..` take it: in a
// directory reached through a link, ".." is the link's parent, not the physical one.
TEST(ForgetCommand, TypedPathsStartFromTheShellsCurrentDirectory) {
    Lists lists;
    Lines made = lists.Dirs({"app/other", "s/big/x1", "s/big/x2"});
    const std::string cur = lists.tree + "/app/cur";
    ASSERT_EQ(symlink((lists.tree + "/s/big/x1").c_str(), cur.c_str()), 0);
    const Lines old = {lists.tree + "/app", made[0], lists.tree + "/s/big", made[1], made[2]};
    lists.Write(old);
    RunOptions inLink{.directory = cur, .env = {{"PWD", cur}}};
    RunResult forget = ::Run({lists.jx, "--forget", ".."}, inLink);
    EXPECT_EQ(forget.status, 0) << forget.err;
    EXPECT_EQ(forget.err, "jx: forgot 2 entries at or below " + lists.tree + "/app\n");
    EXPECT_EQ(lists.Read(), (Lines{lists.tree + "/s/big", made[1], made[2]}));
    RunResult add = ::Run({lists.jx, "--add", "../other"}, inLink);
    EXPECT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(lists.Read().back(), made[0]);
    // A $PWD that names another directory is not the shell's current one.
    RunOptions stale{.directory = cur, .env = {{"PWD", lists.tree}}};
    RunResult physical = ::Run({lists.jx, "--forget", ".."}, stale);
    EXPECT_EQ(physical.err, "jx: forgot 3 entries at or below " + lists.tree + "/s/big\n");
}

// Inside a directory that has been removed, the system has no name for it, but the shell's $PWD
// still has: --forget alone forgets it by that name.
TEST(ForgetCommand, WithoutAnArgumentInARemovedDirectory) {
    Lists lists;
    Lines made = lists.Dirs({"gone/below", "kept"});
    lists.Write({made[0], lists.tree + "/gone", made[1]});
    const std::string gone = lists.tree + "/gone";
    RunResult run =
        ::Run({"sh", "-c", "cd \"$1\" && rm -r \"$1\" && exec \"$0\" --forget", lists.jx, gone});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "jx: forgot 2 entries at or below " + gone + "\n");
    EXPECT_EQ(lists.Read(), Lines{made[1]});
}

// --- jx --clean ----------------------------------------------------------------------------------

TEST(CleanCommand, DropsWhatIsNoLongerADirectory) {
    Lists lists;
    Lines made = lists.Dirs({"live", "gone", "later"});
    RemoveTree(made[1]);
    WriteFile(lists.tree + "/file", "");
    ASSERT_EQ(symlink((lists.tree + "/nowhere").c_str(), (lists.tree + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink(made[0].c_str(), (lists.tree + "/link").c_str()), 0);
    lists.Write({made[0], made[1], lists.tree + "/file", "", lists.tree + "/dangling",
                 lists.tree + "/link", std::string("/srv/n\0ul", 9), lists.tree + "/file/below",
                 made[2]});
    RunResult run = lists.Jx({"--clean"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "jx: dropped 6 entries that are no longer directories\n");
    EXPECT_EQ(lists.Read(), (Lines{made[0], lists.tree + "/link", made[2]}));
    ino_t before = lists.Inode();
    RunResult again = lists.Jx({"--clean"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "jx: nothing dropped: every entry checked is a directory\n");
    EXPECT_EQ(lists.Inode(), before);
}

// An entry whose check fails for another reason than its absence is kept and named. As root every
// directory can be searched, so the command runs as nobody.
TEST(CleanCommand, KeepsWhatCannotBeChecked) {
    Lists lists;
    Lines made = lists.Dirs({"closed/inside", "gone"});
    RemoveTree(made[1]);
    lists.Write({made[0], made[1]});
    Lines argv = {lists.jx, "--clean"};
    if (geteuid() == 0) {
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        ASSERT_EQ(chown((lists.dir / "bin").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(lists.list.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod((lists.tree + "/closed").c_str(), 0700), 0);
    if (geteuid() != 0) {
        ASSERT_EQ(chmod((lists.tree + "/closed").c_str(), 0), 0);
    }
    RunResult run = ::Run(argv, {.directory = "/"});
    chmod((lists.tree + "/closed").c_str(), 0755);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "jx: kept " + made[0] +
                           ", which could not be checked: Permission denied\n"
                           "jx: dropped 1 entry that is no longer a directory\n");
    EXPECT_EQ(lists.Read(), Lines{made[0]});
}

// Runs jx with `arguments` in `directory` under ptrace, following the processes it starts: a
// process that enters a stat of a path in `held` is left stopped there for good, as a stat waits on
// a mount whose server has gone, until jx kills it. Gives jx's status (-1 when tracing is not
// allowed here) and its standard error.
struct Held {
    int status = -1;
    int heldStats = 0;
    // The descriptors the first held process had open: its pipe alone, since a process stuck on a
    // dead mount must hold neither the list's lock nor the caller's pipes.
    int heldDescriptors = -1;
    std::string err;
};

std::string TraceeString(pid_t pid, unsigned long long address) {
    char buffer[PATH_MAX] = {};
    int fd = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    ssize_t got = pread(fd, buffer, sizeof buffer - 1, static_cast<off_t>(address));
    close(fd);
    return got > 0 ? std::string(buffer, strnlen(buffer, static_cast<size_t>(got))) : "";
}

// The path a stat call names, or "" for another call.
std::string StatPath(pid_t pid, const __ptrace_syscall_info& info) {
    switch (info.entry.nr) {
        case SYS_stat:
        case SYS_lstat: return TraceeString(pid, info.entry.args[0]);
        case SYS_newfstatat:
        case SYS_statx: return TraceeString(pid, info.entry.args[1]);
        default: return "";
    }
}

// Paths whose stat answers only after `milliseconds`, as on a slow mount; `whileSlow` runs once,
// while the first of them waits.
struct Slow {
    std::set<std::string> paths;
    int milliseconds = 0;
    std::function<void()> whileSlow;
};

Held RunHoldingStats(const Lines& argv, const std::string& directory,
                     const std::set<std::string>& held, Slow slow = {}) {
    Held result;
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err[1], 2);
        if (chdir(directory.c_str()) != 0) _exit(126);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
        raise(SIGSTOP);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(err[1]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        close(err[0]);
        return result;
    }
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
               PTRACE_O_TRACECLONE);
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    std::set<pid_t> helpers;
    for (;;) {
        pid_t who = waitpid(-1, &status, __WALL);
        if (who < 0) break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (who != pid) continue;
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        int signal = WSTOPSIG(status);
        bool event = (status >> 16) != 0;
        if (who == pid) {
            ptrace(PTRACE_CONT, pid, nullptr,
                   event || signal == SIGTRAP ? nullptr : reinterpret_cast<void*>(signal));
            continue;
        }
        if (helpers.insert(who).second) {  // its first stop, as it starts
            ptrace(PTRACE_SYSCALL, who, nullptr, nullptr);
            continue;
        }
        if (signal == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            ptrace(PTRACE_GET_SYSCALL_INFO, who, reinterpret_cast<void*>(sizeof info), &info);
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY && held.count(StatPath(who, info)) > 0) {
                if (result.heldStats++ == 0) {
                    result.heldDescriptors = static_cast<int>(
                        shells::Entries("/proc/" + std::to_string(who) + "/fd").size());
                }
                continue;  // never resumed
            }
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY && slow.paths.count(StatPath(who, info)) > 0) {
                if (slow.whileSlow) {
                    slow.whileSlow();
                    slow.whileSlow = nullptr;
                }
                usleep(static_cast<useconds_t>(slow.milliseconds) * 1000);
            }
            signal = 0;
        }
        ptrace(PTRACE_SYSCALL, who, nullptr,
               event || signal == SIGSTOP ? nullptr : reinterpret_cast<void*>(signal));
    }
    for (pid_t helper : helpers) SignalOwnProcess(helper, SIGKILL);
    while (waitpid(-1, &status, __WALL | WNOHANG) > 0) {
    }
    char buffer[65536];
    ssize_t got;
    while ((got = read(err[0], buffer, sizeof buffer)) > 0) {
        result.err.append(buffer, static_cast<size_t>(got));
    }
    close(err[0]);
    return result;
}

// A check that gets no answer keeps its entry; so do the later ones on its file system or below
// it, unchecked, while those elsewhere are checked as usual. /proc/1 is held: /proc/self lies on
// the same mount, /proc/1/task below it, the tree elsewhere.
TEST(CleanCommand, AFileSystemThatDoesNotAnswerHoldsItUpForASecond) {
    if (!Exists("/proc/1") || !Exists("/proc/self/mountinfo")) GTEST_SKIP() << "no /proc";
    Lists lists;
    Lines made = lists.Dirs({"gone1", "live1", "gone2", "live2"});
    RemoveTree(made[0]);
    RemoveTree(made[2]);
    lists.Write({made[0], "/proc/1", made[1], "/proc/self", "/proc/1/task", made[2], made[3]});
    Held run = RunHoldingStats({lists.jx, "--clean"}, lists.tree, {"/proc/1"});
    if (run.status == -1) GTEST_SKIP() << "tracing is not permitted here";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.heldStats, 1);
    EXPECT_EQ(run.heldDescriptors, 1);
    EXPECT_EQ(run.err,
              "jx: kept /proc/1, which could not be checked: its file system did not answer within "
              "a second\n"
              "jx: kept /proc/self unchecked, as a file system before it did not answer\n"
              "jx: kept /proc/1/task unchecked, as a file system before it did not answer\n"
              "jx: dropped 2 entries that are no longer directories\n");
    EXPECT_EQ(lists.Read(), (Lines{"/proc/1", made[1], "/proc/self", "/proc/1/task", made[3]}));
}

// However many file systems do not answer, three unanswered checks end the checking: a list full of
// dead mounts holds the command up for three seconds. Paths on the root's file system are each
// asked, as one there stalls only through a link to another.
TEST(CleanCommand, ThreeUnansweredChecksEndTheChecking) {
    Lists lists;
    Lines made = lists.Dirs({"gone1", "gone2"});
    RemoveTree(made[0]);
    RemoveTree(made[1]);
    lists.Write({made[0], "/held-1", "/held-2", "/held-3", "/held-4", made[1]});
    Held run = RunHoldingStats({lists.jx, "--clean"}, lists.tree,
                               {"/held-1", "/held-2", "/held-3", "/held-4"});
    if (run.status == -1) GTEST_SKIP() << "tracing is not permitted here";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.heldStats, 3);
    std::string kept;
    for (const char* held : {"/held-1", "/held-2", "/held-3"}) {
        kept += "jx: kept " + std::string(held) +
                ", which could not be checked: its file system did not answer within a "
                "second\n";
    }
    EXPECT_EQ(run.err, kept +
                           "jx: kept /held-4 unchecked, as a file system before it did not answer\n"
                           "jx: kept " +
                           made[1] +
                           " unchecked, as a file system before it did not answer\n"
                           "jx: dropped 1 entry that is no longer a directory\n");
    EXPECT_EQ(lists.Read(), (Lines{"/held-1", "/held-2", "/held-3", "/held-4", made[1]}));
}

// A file system that answers each check slowly holds --clean up for the five seconds all its
// checks may take, and no longer; the entries left unchecked are named and kept. The checks run
// without the list's lock, so that a refresh elsewhere meanwhile does not wait for them.
TEST(CleanCommand, ASlowFileSystemGetsFiveSecondsAndHoldsNoLock) {
    Lists lists;
    Lines names;
    for (int i = 0; i < 20; ++i) names.push_back("slow" + std::to_string(i));
    Lines slow = lists.Dirs(names);
    Lines gone = lists.Dirs({"gone"});
    RemoveTree(gone[0]);
    Lines old = slow;
    old.push_back(gone[0]);
    lists.Write(old);
    lists.Dirs({"elsewhere/sub"});
    RunResult refresh;
    auto started = std::chrono::steady_clock::now();
    Held run = RunHoldingStats(
        {lists.jx, "--clean"}, lists.tree, {},
        {std::set<std::string>(slow.begin(), slow.end()), 700, [&] {
             refresh = ::Run({lists.jx, "/r"},
                             {.directory = lists.tree + "/elsewhere", .timeoutSeconds = 3});
         }});
    if (run.status == -1) GTEST_SKIP() << "tracing is not permitted here";
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(refresh.status, 0) << "the refresh waited for the lock: " << refresh.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_LT(seconds, 10) << "20 checks of 0.7 s each take 14 s";
    int unchecked = 0;
    for (const auto& path : slow) {
        if (run.err.find("jx: kept " + path +
                         " unchecked, as the checks took their five seconds\n") !=
            std::string::npos) {
            ++unchecked;
        }
    }
    EXPECT_GE(unchecked, 8) << run.err;
    EXPECT_LE(unchecked, 14) << run.err;
    // The gone entry came last and went unchecked too, so it is kept.
    EXPECT_NE(run.err.find("jx: kept " + gone[0] + " unchecked"), std::string::npos) << run.err;
    // Nothing was dropped; the refresh meanwhile turned the kept entries around.
    Lines now = lists.Read();
    EXPECT_EQ(std::set<std::string>(now.begin(), now.begin() + 21),
              std::set<std::string>(old.begin(), old.end()));
}

// --- The skip list -------------------------------------------------------------------------------

// A tree of packages, each with a large node_modules and the source the user wants: without a skip
// list the 255 entries fill with node_modules before they reach the sources.
TEST(SkipList, KeepsBuildTreesOutSoThatTheEntriesReachWhatIsWanted) {
    Lists lists;
    const std::string project = lists.tree + "/project";
    Lines wanted;
    for (int p = 0; p < 40; ++p) {
        std::string package = project + "/pkg" + std::to_string(p);
        for (int m = 0; m < 20; ++m) MakeDirs(package + "/node_modules/m" + std::to_string(m));
        MakeDirs(package + "/src/lib");
        wanted.push_back(package + "/src/lib");
    }
    auto count = [&](const std::string& part) {
        Lines lines = lists.Read();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        });
    };
    auto stored = [&](const Lines& paths) {
        Lines lines = lists.Read();
        return std::count_if(paths.begin(), paths.end(), [&](const std::string& p) {
            return std::find(lines.begin(), lines.end(), p) != lines.end();
        });
    };
    RunResult crowded = lists.Jx({"/r"}, project);
    ASSERT_EQ(crowded.status, 0) << crowded.err;
    EXPECT_EQ(lists.Read().size(), 255u);
    EXPECT_LT(stored(wanted), 20) << "the sources fitted without a skip list";
    EXPECT_GT(count("/node_modules"), 100);
    // CR LF lines, a comment and a blank line; the old node_modules entries are pruned with the
    // tree.
    WriteFile(lists.dir / "bin/jx.skip", "# build trees\r\n\r\n  node_modules  \r\n");
    RunResult skipped = lists.Jx({"/r"}, project);
    ASSERT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_EQ(stored(wanted), 40);
    EXPECT_EQ(count("/node_modules"), 0);
    EXPECT_EQ(lists.Read().size(), 1u + 40 * 3);
    // A pattern with a slash meets whole paths: one package's sources go, the others stay.
    WriteFile(lists.dir / "bin/jx.skip", "node_modules\n" + project + "/pkg[1]/src\n");
    ASSERT_EQ(lists.Jx({"/r"}, project).status, 0);
    EXPECT_EQ(stored(wanted), 39);
    EXPECT_EQ(count("/pkg1/src"), 0);
    Lines lines = lists.Read();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), project + "/pkg1"), 1);
    // A refresh started in a directory the skip list names scans it all the same: the user
    // asked for that tree.
    RunResult inside = lists.Jx({"/r"}, project + "/pkg0/node_modules");
    ASSERT_EQ(inside.status, 0) << inside.err;
    EXPECT_EQ(count("/pkg0/node_modules"), 21);
}

// No skip list, or an empty one, gives exactly the scan of before.
TEST(SkipList, AnEmptyOneChangesNothing) {
    Lists lists;
    lists.Dirs({"a/b/c", "a/node_modules/x", "d"});
    ASSERT_EQ(lists.Jx({"/r"}).status, 0);
    std::string without = ReadFile(lists.list);
    WriteFile(lists.dir / "bin/jx.skip", "");
    ASSERT_EQ(lists.Jx({"/r"}).status, 0);
    ASSERT_EQ(lists.Jx({"/r"}).status, 0);  // twice: the kept entries flip with each refresh
    EXPECT_EQ(ReadFile(lists.list), without);
}

// A skip list that cannot be taken whole stops the refresh with the reason, and the list stays.
TEST(SkipList, OneThatCannotBeReadStopsTheRefresh) {
    Lists lists;
    lists.Dirs({"a/node_modules"});
    const std::string old = ListBytes({"/srv/kept"});
    const std::string skip = lists.dir / "bin/jx.skip";
    std::string tooMany;
    for (int i = 0; i < 256; ++i) tooMany += "p" + std::to_string(i) + "\n";
    struct Case {
        const char* name;
        std::function<void()> make;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"a directory", [&] { MakeDirs(skip); }, 5,
         "jx: cannot open " + skip + ": Not a regular file\n"},
        {"too large", [&] { WriteFile(skip, std::string(64 * 1024 + 1, '#')); }, 100,
         "jx: cannot read " + skip + ": File too large\n"},
        {"too many patterns", [&] { WriteFile(skip, tooMany); }, 100,
         "jx: cannot read " + skip + ": File too large\n"},
        {"a link that leads nowhere", [&] { ASSERT_EQ(symlink("gone.skip", skip.c_str()), 0); }, 2,
         "jx: cannot open " + skip + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        RemoveTree(skip);
        unlink(skip.c_str());
        c.make();
        WriteFile(lists.list, old);
        RunResult run = lists.Jx({"/r"});
        EXPECT_EQ(run.status, c.status) << c.name;
        char code[8];
        snprintf(code, sizeof code, "%03d", c.status);
        EXPECT_EQ(run.err, "Runtime error " + std::string(code) + " at 0000:0000.\n" + c.message)
            << c.name;
        EXPECT_EQ(ReadFile(lists.list), old) << c.name;
    }
    // One the user may not read. As root every file can be read, so the refresh runs as nobody,
    // whose own list stays beside the binary.
    RemoveTree(skip);
    WriteFile(skip, "node_modules\n");
    ASSERT_EQ(chmod(skip.c_str(), 0), 0);
    WriteFile(lists.list, old);
    Lines argv = {lists.jx, "/r"};
    if (geteuid() == 0) {
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        ASSERT_EQ(chown((lists.dir / "bin").c_str(), 65534, 65534), 0);
    }
    RunResult unreadable = ::Run(argv, {.directory = lists.tree});
    EXPECT_EQ(unreadable.status, 5) << unreadable.err;
    EXPECT_EQ(unreadable.err,
              "Runtime error 005 at 0000:0000.\njx: cannot open " + skip + ": Permission denied\n");
    EXPECT_EQ(ReadFile(lists.list), old);
    unlink(skip.c_str());
    // Exactly as large as it may be, it is taken.
    RemoveTree(skip);
    WriteFile(skip, "node_modules\n" + std::string(64 * 1024 - 13, '#'));
    RunResult fits = lists.Jx({"/r"});
    EXPECT_EQ(fits.status, 0) << fits.err;
    Lines lines = lists.Read();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lists.tree + "/a/node_modules"), 0);
}

// --- The refresh's word on what it dropped ------------------------------------------------------

// A refresh replaces its subtree's entries with its scan; entries that are still directories but
// that the scan did not bring back (it stops at 255, leaves hidden directories and the skip list
// out) are gone from the list, and the refresh says how many and why, with status 0.
TEST(RefreshReport, SaysWhichDirectoriesItsScanDidNotBringBack) {
    Lists lists;
    Lines shallow;
    for (int i = 0; i < 300; ++i) shallow.push_back("s" + std::to_string(i));
    lists.Dirs(shallow);
    Lines deep = lists.Dirs(
        {"deep/a/b/c/projects/alpha", "deep/a/b/c/projects/beta", "q/.hidden", "q/node_modules/m"});
    RemoveTree(lists.tree + "/s0");
    lists.Write({deep[0], deep[1], deep[2], deep[3], lists.tree + "/s0"});
    WriteFile(lists.dir / "bin/jx.skip", "node_modules\n");
    RunResult run = lists.Jx({"/r"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "jx: the refresh dropped 4 entries that are still directories and that its scan did "
              "not bring back (2 past the 255 directories a scan stores, 1 hidden, 1 named by the "
              "skip list); a refresh further down, or jx --add DIR, brings them back\n");
    // What it says brings them back does: a refresh further down, which itself drops nothing
    // it does not bring back (the list is longer than a lookup reads now, which it says too).
    RunResult further = lists.Jx({"/r"}, lists.tree + "/deep");
    EXPECT_EQ(further.err.find("jx: the refresh dropped"), std::string::npos) << further.err;
    Lines lines = lists.Read();
    EXPECT_NE(std::find(lines.begin(), lines.end(), deep[1]), lines.end());
    RunResult again = lists.Jx({"/r"}, lists.tree + "/deep");
    EXPECT_EQ(again.err.find("jx: the refresh dropped"), std::string::npos) << again.err;
}

// --- Completion ----------------------------------------------------------------------------------

class ListCompletion : public shells::ShellFixture, public testing::Test {
  protected:
    void SetUp() override {
        for (const char* shell : {"bash", "zsh", "fish"}) {
            if (shells::FindProgram(shell).empty()) GTEST_SKIP() << shell << " is not installed";
        }
        MakeDirs(dir / "start/subdir");
        WriteFile(dir / "start/subfile", "");
    }
    RunResult RunShell(const Lines& argv, const std::string& script) {
        Lines command = argv;
        command.push_back(WriteScript(script));
        return ::Run(command, {.directory = dir / "start", .env = Env(), .unsetEnv = Unset()});
    }
    // A real interactive shell: `typed` and Tab give `completed` on the line.
    void Tab(const Lines& argv, const std::string& rc,
             const std::vector<std::pair<std::string, std::string>>& cases) {
        WriteFile(dir / "home/rc", rc);
        WriteFile(dir / "home/.zshrc", rc);
        std::vector<std::pair<std::string, std::string>> env;
        for (const auto& entry : Env()) env.push_back(entry);
        ptyterm::PtyTerm term(100, 24);
        ASSERT_TRUE(
            term.start({.argv = argv, .env = env, .unsetEnv = Unset(), .cwd = dir / "start"}));
        ASSERT_TRUE(term.waitForText("ready>")) << term.dump();
        for (const auto& [typed, completed] : cases) {
            ASSERT_TRUE(term.sendKeys("\x15" + typed + "\t"));
            EXPECT_TRUE(term.waitForText("ready> " + completed)) << typed << "\n" << term.dump();
        }
        term.sendKeys(
            "\x15"
            "exit\r");
        term.waitForExit();
    }
};

TEST_F(ListCompletion, BashOffersTheOptionsAndTheirArguments) {
    std::string script = "eval \"$(jx --init bash)\"\n";
    const std::pair<Lines, std::string> cases[] = {
        {{"jx", "--"}, "--list --add --forget --clean --init --complete --help --version"},
        {{"jx", "--f"}, "--forget"},
        {{"jx", "-"}, "--list --add --forget --clean --init --complete --help --version"},
        {{"jx", "--list", ""}, "-0"},
        {{"jx", "--list", "-0", ""}, ""},
        {{"jx", "--init", "f"}, "fish"},
        {{"jx", "--clean", ""}, ""},
    };
    for (const auto& [words, offered] : cases) {
        std::string line;
        for (const auto& word : words) line += " '" + word + "'";
        script += "COMP_WORDS=(" + line + "); COMP_CWORD=" + std::to_string(words.size() - 1) +
                  "\n_jx_complete jx '" + words.back() +
                  "' x\nprintf '%s\\n' \"${COMPREPLY[*]}\" >>\"$JXT_OUT\"\n";
    }
    RunResult run = RunShell({"bash", "--norc", "--noprofile"}, script);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected;
    for (const auto& c : cases) expected += c.second + "\n";
    EXPECT_EQ(ReadFile(dir / "out"), expected);
}

TEST_F(ListCompletion, BashTabCompletesOptionsAndDirectories) {
    Tab({"bash", "--noprofile", "--rcfile", dir / "home/rc", "-i"},
        "PS1='ready> '\neval \"$(jx --init bash)\"\n",
        {{"jx --fo", "jx --forget "},
         {"jx --add sub", "jx --add subdir/"},
         {"jx --forget sub", "jx --forget subdir/"}});
}

TEST_F(ListCompletion, ZshTabCompletesOptionsAndDirectories) {
    Tab({"zsh", "-i"},
        "autoload -Uz compinit && compinit -u -D\nPS1='ready> '\neval \"$(jx --init zsh)\"\n",
        {{"jx --fo", "jx --forget "},
         {"jx --add sub", "jx --add subdir/"},
         {"jx --init fi", "jx --init fish "}});
}

TEST_F(ListCompletion, FishOffersTheOptionsAndTheirArguments) {
    const std::pair<std::string, Lines> cases[] = {
        {"jx --fo", {"--forget\tdrop a directory and those below it"}},
        {"jx --add sub", {"subdir/\tDirectory"}},
        {"jx --add a sub", {"subdir/\tDirectory"}},
        {"jx --forget sub", {"subdir/\tDirectory"}},
        {"jx --forget a sub", {}},
        {"jx --list ", {"-0"}},
        {"jx --init fi", {"fish"}},
        {"jx --clean ", {}},
    };
    std::string script = "jx --init fish | source\n";
    for (const auto& c : cases) {
        script += "complete -C '" + c.first + "' >>$JXT_OUT\nprintf '\\0' >>$JXT_OUT\n";
    }
    RunResult run = RunShell({"fish", "--no-config"}, script);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string out = ReadFile(dir / "out");
    size_t start = 0;
    for (const auto& c : cases) {
        size_t end = out.find('\0', start);
        ASSERT_NE(end, std::string::npos) << out;
        Lines offered;
        std::string answer = out.substr(start, end - start);
        for (size_t at = 0, newline; (newline = answer.find('\n', at)) != std::string::npos;
             at = newline + 1)
            offered.push_back(answer.substr(at, newline - at));
        EXPECT_EQ(offered, c.second) << c.first;
        start = end + 1;
    }
}

}  // namespace
