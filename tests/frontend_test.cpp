// The command front end on the built binary: the usage screen in a terminal, the shortcuts, the
// list file's name, the front end's own options.
#include <signal.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jxversion.h"
#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/support/testsupport.h"

namespace {

const char* const UsageLines[] = {
    "                                  Jaxtrel 2.1",
    "",
    "With JX.EXE in your dos path, directory changes have never been easier",
    "",
    "                         !!!! GUARANTEED !!!!",
    "",
    "Partial example of directory tree structure:",
    "C:\\ ─── TURBOC ───────┬─ FILES",
    "                      ├─ INCLUDE",
    "                      └─ LIB",
    "D:\\ ─── TURBOP ───────┬─ FILES",
    "                      ├─ INCLUDE",
    "                      └─ EXECUTE",
    "To move from any directory to:",
    "C:\\TURBOC\\LIB      simply type    jx lib",
    "D:\\TURBOP          simply type    jx turbo (window will show choices)",
    "",
    "To update the directory information append the /r directive.",
};

TEST(UsageScreen, ClearsTheScreenAndShowsTheTextFromTheTopLeft) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    ptyterm::PtyTerm term(80, 25);
    term.feed("old prompt $ something\r\nmore of the user's screen\r\n");
    ASSERT_TRUE(term.start({.argv = {jx}}));
    auto status = term.waitForExit();
    ASSERT_TRUE(status.exitedWith(0)) << status << "\n" << term.dump();
    for (int row = 1; row <= 18; ++row) {
        EXPECT_EQ(term.rowText(row), UsageLines[row - 1]) << "row " << row;
    }
    for (int row = 19; row <= 25; ++row) EXPECT_EQ(term.rowText(row), "") << "row " << row;
    EXPECT_EQ(term.cursor(), (ptyterm::Pos{1, 19}));
    EXPECT_TRUE(term.cursorVisible());
    // The usage screen never reads or writes the list.
    EXPECT_FALSE(Exists(dir / "bin/jx.dat"));
}

TEST(UsageScreen, GoesToTheTerminalNotToRedirectedOutput) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    ptyterm::PtyTerm term(80, 25);
    ASSERT_TRUE(term.start(
        {.argv = {jx}, .stdoutTo = ptyterm::Sink::pipe(), .stderrTo = ptyterm::Sink::pipe()}));
    ASSERT_TRUE(term.waitForExit().exitedWith(0));
    EXPECT_EQ(term.rowText(1), UsageLines[0]);
    EXPECT_EQ(term.capturedStdout(), "");
    EXPECT_EQ(term.capturedStderr(), "");
}

TEST(UsageScreen, WithoutATerminalSaysSoAndFails) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    RunResult run = ::Run({jx});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("no terminal"), std::string::npos) << run.err;
}

// Outside a UTF-8 locale the usage screen sends only 7-bit bytes: its tree is drawn from the DEC
// special graphics set, which the terminal shows as the same lines.
TEST(UsageScreen, OutsideUtf8TheTreeIsDrawnFromTheLineSet) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    for (const char* locale : {"C", "POSIX"}) {
        SCOPED_TRACE(locale);
        ptyterm::PtyTerm term(80, 25);
        ASSERT_TRUE(term.start({.argv = {jx}, .env = {{"LC_ALL", locale}}}));
        ASSERT_TRUE(term.waitForExit().exitedWith(0));
        for (int row = 1; row <= 18; ++row) {
            EXPECT_EQ(term.rowText(row), UsageLines[row - 1]) << "row " << row;
        }
        const std::string& out = term.output();
        for (unsigned char c : out) ASSERT_LT(c, 0x80) << term.dump();
        // Every line drawn in the line set is followed by the return to ASCII.
        EXPECT_GT(out.find("\x1b(0"), 0u);
        EXPECT_GT(out.rfind("\x1b(B"), out.rfind("\x1b(0"));
    }
}

// On a terminal that cannot address the cursor the usage text goes out as plain lines where the
// cursor stands: nothing is cleared and no control sequence is sent; outside UTF-8 its tree is
// drawn in ASCII.
TEST(UsageScreen, OnATerminalWithoutCursorAddressingPlainLines) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    std::vector<std::string> ascii(std::begin(UsageLines), std::end(UsageLines));
    ascii[7] = "C:\\ --- TURBOC -------+- FILES";
    ascii[8] = ascii[11] = "                      |- INCLUDE";
    ascii[9] = "                      `- LIB";
    ascii[10] = "D:\\ --- TURBOP -------+- FILES";
    ascii[12] = "                      `- EXECUTE";
    struct Case {
        const char* locale;
        std::vector<std::string> lines;
    } cases[] = {{"C.UTF-8", {std::begin(UsageLines), std::end(UsageLines)}}, {"C", ascii}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        ptyterm::PtyTerm term(80, 25);
        term.feed("$ jx\r\n");
        ASSERT_TRUE(term.start({.argv = {jx}, .env = {{"LC_ALL", c.locale}}, .term = "dumb"}));
        ASSERT_TRUE(term.waitForExit().exitedWith(0));
        EXPECT_EQ(term.rowText(1), "$ jx");
        for (int row = 2; row <= 19; ++row) {
            EXPECT_EQ(term.rowText(row), c.lines[row - 2]) << "row " << row;
        }
        EXPECT_EQ(term.output().find('\x1b'), std::string::npos);
        EXPECT_EQ(term.cursor(), (ptyterm::Pos{1, 20}));
    }
}

// Without the shell function and with output that is not a terminal, jx prints where it went.
TEST(Shortcuts, RootAndParent) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    MakeDirs(dir / "a/b");
    struct Case {
        std::string directory, argument, printed;
    } cases[] = {
        {dir / "a/b", "/", "/\n"},
        {dir / "a/b", "\\", "/\n"},
        {dir / "a/b", "..", dir / "a\n"},
        {"/", "..", ""},  // nothing changes in the root, and nothing is said
    };
    for (const auto& c : cases) {
        RunResult run = ::Run({jx, c.argument}, {.directory = c.directory});
        EXPECT_EQ(run.status, 0) << c.argument << " in " << c.directory << ": " << run.err;
        EXPECT_EQ(run.out, c.printed) << c.argument << " in " << c.directory;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_FALSE(Exists(dir / "bin/jx.dat"));
}

// Without the shell function and with output to the terminal, jx says how to set the function up
// for the user's shell, on one line.
TEST(Shortcuts, WithoutTheShellFunctionAHintSaysHowToSetItUp) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    struct Case {
        const char* shell;
        const char* hint;
    } cases[] = {
        {"/usr/bin/zsh", "add 'eval \"$(jx --init zsh)\"' to ~/.zshrc"},
        {"/usr/bin/fish", "add 'jx --init fish | source' to ~/.config/fish/config.fish"},
        {"/bin/dash", "jx --init posix"},
        {"/bin/unheard-of", "add 'eval \"$(jx --init bash)\"' to ~/.bashrc"},
    };
    for (const auto& c : cases) {
        ptyterm::PtyTerm term(200, 5);
        ASSERT_TRUE(term.start({.argv = {jx, "/"},
                                .env = {{"SHELL", c.shell}},
                                .unsetEnv = {"JX_CHDIR_FILE"},
                                .cwd = dir.path()}));
        EXPECT_TRUE(term.waitForExit().exitedWith(0));
        EXPECT_NE(term.rowText(1).find("jx: the shell integration is not set up"),
                  std::string::npos)
            << term.dump();
        EXPECT_NE(term.rowText(1).find(c.hint), std::string::npos) << c.shell << "\n"
                                                                   << term.dump();
        EXPECT_EQ(term.rowText(2), "");
    }
}

// `jx ..` goes where `cd ..` goes in the shell: the parent of the path the shell shows ($PWD) when
// that path names the current directory, the physical parent otherwise.
TEST(Shortcuts, ParentFollowsTheShellsPathThroughALink) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    MakeDirs(dir / "real/deep");
    MakeDirs(dir / "other");
    ASSERT_EQ(symlink((dir / "real/deep").c_str(), (dir / "link").c_str()), 0);
    struct Case {
        const char* what;
        std::string pwd;  // "": unset
        std::string printed;
    } cases[] = {
        {"through the link", dir / "link", dir.path() + "\n"},
        {"with a separator at the end", dir / "link//", dir.path() + "\n"},
        {"$PWD names another directory", dir / "other", dir / "real\n"},
        {"$PWD has a dot-dot in it", dir / "real/../link", dir / "real\n"},
        {"$PWD has a dot in it", dir / "./link", dir / "real\n"},
        {"$PWD is relative", "link", dir / "real\n"},
        {"$PWD is unset", "", dir / "real\n"},
    };
    for (const auto& c : cases) {
        RunOptions options{.directory = dir / "link"};
        if (c.pwd.empty())
            options.unsetEnv = {"PWD"};
        else
            options.env = {{"PWD", c.pwd}};
        RunResult run = ::Run({jx, ".."}, options);
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, c.printed) << c.what;
    }
    // The root stays silent, whatever $PWD says of it.
    for (const char* pwd : {"/", "//"}) {
        RunResult root = ::Run({jx, ".."}, {.directory = "/", .env = {{"PWD", pwd}}});
        EXPECT_EQ(root.status, 0) << pwd;
        EXPECT_EQ(root.out, "") << pwd;
        EXPECT_EQ(root.err, "") << pwd;
    }
}

// Only the first 12 bytes of a name count; a name cut to them is not what the user typed, so it
// claims no exact match: the candidates stand as their beginnings find them.
TEST(Lookup, ACutNameClaimsNoExactMatch) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    WriteList(dir, {dir / "t/projectalpha", dir / "t/projectalpha1", dir / "t/projectalphabet"});
    struct Case {
        const char* typed;
        int status;
        std::string out;
    } cases[] = {
        {"projectalpha", 0, dir / "t/projectalpha\n"},  // 12 bytes: the exact match wins as ever
        {"projectalpha1", 1, ""},                       // cut: all three begin with projectalpha
        {"projectalphabet", 1, ""},
    };
    for (const auto& c : cases) {
        RunResult run = ::Run({jx, c.typed}, {.directory = dir.path()});
        EXPECT_EQ(run.status, c.status) << c.typed << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.typed;
        if (c.status == 1) {
            EXPECT_EQ(run.err, "jx: no terminal to choose in; the candidates are:\n" +
                                   dir / "t/projectalpha\n" + dir / "t/projectalpha1\n" +
                                   dir / "t/projectalphabet\n")
                << c.typed;
        }
    }
}

TEST(Shortcuts, TwoBackslashesAreANameToLookUp) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    RunResult run = ::Run({jx, "\\\\"}, {.directory = dir.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Error, no such directory.  Check again or run with /r directive."),
              std::string::npos)
        << run.err;
}

TEST(Shortcuts, ASecondArgumentRefreshesFirst) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    MakeDirs(dir / "tree/sub");
    RunResult run = ::Run({jx, "..", "x"}, {.directory = dir / "tree"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, dir.path() + "\n");
    EXPECT_EQ(ReadFile(dir / "bin/jx.dat"), dir / "tree/sub\r\n" + dir / "tree\r\n");
}

TEST(ListFile, NamedAfterTheExecutable) {
    TempDir dir;
    MakeDirs(dir / "tree/sub");
    for (const std::string name : {"jx", "go", "JX.EXE"}) {
        std::string copy = InstallJx(dir, name);
        RunResult run = ::Run({copy, "/r"}, {.directory = dir / "tree"});
        EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    }
    EXPECT_TRUE(Exists(dir / "bin/jx.dat"));
    EXPECT_TRUE(Exists(dir / "bin/go.dat"));
    EXPECT_TRUE(Exists(dir / "bin/JX.dat"));
}

// A list beside the program that is still readable, but whose folder the user can no longer
// write, is not used: the data directory's list is, and jx says so on standard error until that
// list is made. As root every folder is writable, so jx runs as nobody.
TEST(ListFile, AListBesideTheProgramThatIsNoLongerUsedIsMentioned) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    MakeDirs(dir / "tree/sub");
    MakeDirs(dir / "home");
    WriteList(dir, {dir / "tree/sub"});
    std::vector<std::string> asUser;
    if (geteuid() == 0) {
        asUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        for (const char* owned : {"home", "tree", "tree/sub"}) {
            ASSERT_EQ(chown((dir / owned).c_str(), 65534, 65534), 0);
        }
    }
    ASSERT_EQ(chmod((dir / "bin").c_str(), 0555), 0);
    auto run = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), asUser.begin(), asUser.end());
        return ::Run(argv, {.directory = dir / "tree",
                            .env = {{"HOME", dir / "home"}},
                            .unsetEnv = {"XDG_DATA_HOME"}});
    };
    std::string data = dir / "home/.local/share/jx/jx.dat";
    std::string notice = "jx: the list beside the program, " + dir / "bin/jx.dat" +
                         ", is not used, as its folder cannot be written; the list is " + data +
                         "\n";
    RunResult lookup = run({jx, "sub"});
    EXPECT_EQ(lookup.status, 1);
    EXPECT_EQ(lookup.err.substr(0, notice.size()), notice);
    RunResult refresh = run({jx, "/r"});
    EXPECT_EQ(refresh.status, 0) << refresh.err;
    EXPECT_EQ(refresh.err, notice);
    EXPECT_TRUE(Exists(data));
    RunResult after = run({jx, "sub"});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.err.find("is not used"), std::string::npos) << after.err;
    chmod((dir / "bin").c_str(), 0755);
}

// The data directory, and the parents made for it, are the user's alone (0700) whatever the
// umask: the list tells where the user has been. As root every folder is writable, so jx runs as
// nobody, with a umask that takes nothing away.
TEST(ListFile, TheDataDirectoryIsMadeForTheUserAlone) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    MakeDirs(dir / "tree/sub");
    MakeDirs(dir / "home");
    std::vector<std::string> argv = {"sh", "-c", "umask 0; exec \"$@\"", "sh", jx, "/r"};
    if (geteuid() == 0) {
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        for (const char* owned : {"home", "tree", "tree/sub"}) {
            ASSERT_EQ(chown((dir / owned).c_str(), 65534, 65534), 0);
        }
    }
    ASSERT_EQ(chmod((dir / "bin").c_str(), 0555), 0);
    RunResult run = ::Run(argv, {.directory = dir / "tree",
                                 .env = {{"HOME", dir / "home"}},
                                 .unsetEnv = {"XDG_DATA_HOME"}});
    chmod((dir / "bin").c_str(), 0755);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Exists(dir / "home/.local/share/jx/jx.dat"));
    for (const char* made : {"home/.local", "home/.local/share", "home/.local/share/jx"}) {
        struct stat status {};
        ASSERT_EQ(stat((dir / made).c_str(), &status), 0) << made;
        EXPECT_EQ(status.st_mode & 07777, 0700u) << made;
    }
}

// Completion offers each known last name once, case folded as the matcher folds it, from the list
// alone: nothing is scanned and the terminal is not touched.
TEST(Options, CompleteListsTheKnownNamesOnce) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    MakeDirs(dir / "tree/sub");
    WriteList(dir,
              {"/a/lib", "/b/Lib", "/c/library", "/d/lib", "", "/e/li\nne", "/f/other",
               "/g/LIBRARY", "/"},
              false);
    ptyterm::PtyTerm term(80, 25);
    ASSERT_TRUE(term.start({.argv = {jx, "--complete", "li"},
                            .cwd = dir / "tree",
                            .stdoutTo = ptyterm::Sink::pipe(),
                            .stderrTo = ptyterm::Sink::pipe()}));
    EXPECT_TRUE(term.waitForExit().exitedWith(0));
    EXPECT_EQ(term.capturedStdout(), "lib\nLib\nlibrary\nLIBRARY\n");
    EXPECT_EQ(term.capturedStderr(), "");
    EXPECT_EQ(term.output(), "");
    RunResult all = ::Run({jx, "--complete", ""}, {.directory = dir.path()});
    EXPECT_EQ(all.out, "lib\nLib\nlibrary\nother\nLIBRARY\n");
}

TEST(Options, HelpVersionAndUnknown) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    RunResult help = ::Run({jx, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // A help in the usual form: synopsis first, then the options, this binary's list file and the
    // exit statuses, in plain ASCII.
    EXPECT_EQ(help.out.rfind("Usage: jx NAME", 0), 0u) << help.out;
    for (const std::string& part : std::vector<std::string>{
             "\n       jx /r ", "\n       jx / ", "jx '\\'", "\n       jx ..", "\n  --init SHELL ",
             "\n  --complete PREFIX ", "\n  --help, /? ", "\n  --version ",
             "\nList file: " + dir / "bin/jx.dat\n", "\n  --list [-0] ", "\n  --add [DIR...] ",
             "\n  --forget [DIR] ", "\n  --clean ", "\nSkip list: " + dir / "bin/jx.skip\n",
             "\nExit status:\n", "\n  255 "}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << "no \"" << part << "\" in\n"
                                                          << help.out;
    }
    for (unsigned char c : help.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
    // It reads on an 80-column terminal without wrapping, but for the lines naming the files.
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("List file: ", 0) == 0 || line.rfind("Skip list: ", 0) == 0) continue;
        EXPECT_LE(line.size(), 79u) << line;
    }
    // A backslash at the end of a command would continue the line in every POSIX shell.
    EXPECT_EQ(help.out.find("jx \\"), std::string::npos) << help.out;
    RunResult slashQuestion = ::Run({jx, "/?"});
    EXPECT_EQ(slashQuestion.status, 0);
    EXPECT_EQ(slashQuestion.out, help.out);
    RunResult version = ::Run({jx, "--version"});
    EXPECT_EQ(version.status, 0);
    // The version is the project's, the licence line names its holder.
    EXPECT_EQ(version.out, "Jaxtrel " JX_VERSION
                           "\nCopyright (c) 2026-2027 the Jaxtrel developers, MIT License\n");
    RunResult unknown = ::Run({jx, "--frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "jx: unknown option --frobnicate (see jx --help)\n");
    RunResult shell = ::Run({jx, "--init", "cmd.exe"});
    EXPECT_EQ(shell.status, 2);
    EXPECT_NE(shell.err.find("bash"), std::string::npos) << shell.err;
}

// Output that cannot be written is a failure, reported as the standard tools report a full disk;
// a reader that went away (`jx --help | head`) ends it without a word.
TEST(Options, OutputThatCannotBeWrittenFails) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    WriteList(dir, {"/a/lib", "/b/src"}, false);
    const std::vector<std::string> commands[] = {
        {"--init", "bash"}, {"--complete", ""}, {"--help"}, {"--version"}, {"--list"}};
    for (const auto& command : commands) {
        std::vector<std::string> full = {"sh", "-c", "exec \"$@\" > /dev/full", "sh", jx};
        full.insert(full.end(), command.begin(), command.end());
        RunResult run = ::Run(full);
        EXPECT_EQ(run.status, 101) << command[0];
        EXPECT_EQ(
            run.err,
            "Runtime error 101 at 0000:0000.\njx: cannot write standard output: No space left on device\n")
            << command[0];
        std::vector<std::string> closed = {
            "python3", "-c",
            "import os, sys\nr, w = os.pipe()\nos.close(r)\nos.dup2(w, 1)\n"
            "os.execv(sys.argv[1], sys.argv[1:])",
            jx};
        closed.insert(closed.end(), command.begin(), command.end());
        RunResult quiet = ::Run(closed);
        EXPECT_TRUE(quiet.status > 0 || quiet.signal == SIGPIPE)
            << command[0] << ": " << quiet.status;
        EXPECT_EQ(quiet.err, "") << command[0];
    }
}

}  // namespace
