// Narrowing a lookup on the built binary: a name of pieces (repo17/src), "./" for what lies below
// the current directory, the second look for names that contain the typed one, the way out of
// too many candidates, and the completion of pieces, in a terminal and in real shells.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/shells.h"
#include "tests/support/testsupport.h"

namespace {

using ptyterm::PtyTerm;

// Thirty projects with a src each, and one more name: the case where one name is not enough.
std::vector<std::string> Projects(int count = 30) {
    std::vector<std::string> relative;
    for (int i = 1; i <= count; ++i) relative.push_back("r/repo" + std::to_string(i) + "/src");
    relative.push_back("r/proj-alpha");
    return relative;
}

// `jx NAME` from `cwd` with $PWD as given (unset when empty).
ptyterm::Options LookupFrom(const std::string& jx, const std::string& name, const std::string& cwd,
                            const std::string& pwd) {
    ptyterm::Options options = LookupOptions(jx, name);
    options.cwd = cwd;
    if (pwd.empty()) {
        options.unsetEnv.push_back("PWD");
    } else {
        options.env.push_back({"PWD", pwd});
    }
    return options;
}

// One candidate: the change happens at once, with nothing drawn.
TEST(Narrow, OneCandidateAmongManyOfOneName) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    ListDirs(dir, Projects());
    // The list holds the path through a link, as `jx --add` keeps a typed path.
    MakeDirs(dir / "real/src");
    ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "l").c_str()), 0);
    std::vector<std::string> list = ListDirs(dir, Projects());
    list.push_back(dir / "l/src");
    WriteList(dir, list);
    ASSERT_EQ(symlink((dir / "r/repo17").c_str(), (dir / "to17").c_str()), 0);
    struct Case {
        const char* what;
        std::string name, cwd, pwd, target;
    } cases[] = {
        {"a parent and the name", "repo17/src", dir.path(), "", dir / "r/repo17/src"},
        {"two parents, a doubled and a last separator", "r//repo17/src/", dir.path(), "",
         dir / "r/repo17/src"},
        {"\"?\" in a parent", "rep?17/s", dir.path(), "", dir / "r/repo17/src"},
        {"below here", "./src", dir / "r/repo17", dir / "r/repo17", dir / "r/repo17/src"},
        {"below here, with a parent", "./repo17/src", dir / "r", dir / "r", dir / "r/repo17/src"},
        {"below here, without $PWD", "./src", dir / "r/repo17", "", dir / "r/repo17/src"},
        // Reached through a link, the current directory still has its real path, below which
        // the refresh stored what it found.
        {"below here, reached through a link", "./src", dir / "to17", dir / "to17",
         dir / "r/repo17/src"},
        // And the shell's name for it counts too: the list holds the path through the link.
        {"below the shell's name for here", "./src", dir / "real", dir / "l", dir / "l/src"},
        {"a name that only contains what was typed", "alp", dir.path(), "", dir / "r/proj-alpha"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyTerm term(80, 25);
        ASSERT_TRUE(term.start(LookupFrom(jx, c.name, c.cwd, c.pwd)));
        auto status = term.waitForExit();
        EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << term.capturedStderr();
        EXPECT_EQ(term.capturedStdout(), c.target + "\n");
        EXPECT_EQ(term.capturedStderr(), "");
        EXPECT_EQ(term.output(), "");
    }
}

// What the additions do not find is no such directory, as before.
TEST(Narrow, WhatTheyDoNotFindIsNoSuchDirectory) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    ListDirs(dir, {"r/repo1/src", "r/proj-alpha", "other/src", "top/mid/leaf"});
    ASSERT_EQ(symlink((dir / "r").c_str(), (dir / "lr").c_str()), 0);
    struct Case {
        const char* what;
        std::string name, cwd, pwd;
    } cases[] = {
        // Each earlier piece matches the name just above, not any name on the way.
        {"a parent two levels up", "top/leaf", dir.path(), ""},
        {"a parent that only contains the piece", "epo1/src", dir.path(), ""},
        // The second look is for bare names only.
        {"a piece that only contains the name", "repo1/rc", dir.path(), ""},
        {"below here, not beside it", "./src", dir / "r/repo1/src", dir / "r/repo1/src"},
        {"below here, not elsewhere", "./alp", dir / "r/repo1", dir / "r/repo1"},
        // A $PWD that names another directory is not the shell's name for this one.
        {"a $PWD that names another directory", "./src", dir / "r/repo1/src", dir / "other"},
        // A name that begins with a separator keeps its old meaning.
        {"a name that begins with a separator", "/repo1/src", dir.path(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyTerm term(80, 25);
        ASSERT_TRUE(term.start(LookupFrom(jx, c.name, c.cwd, c.pwd)));
        auto status = term.waitForExit();
        EXPECT_TRUE(status.exitedWith(1)) << status;
        EXPECT_EQ(term.capturedStdout(), "");
        EXPECT_EQ(term.rowText(1), NoSuchDirectory);
    }
}

// Between 2 and 22 candidates, pieces and the second look open the window as a plain name does,
// its rows in list order.
TEST(Narrow, SeveralCandidatesOpenTheWindow) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    std::vector<std::string> paths =
        ListDirs(dir, {"r/repo1/src", "r/repo2/src", "r/repo10/srv", "r/repo1/x/src",
                       "a/proj-alpha", "b/alphabet", "c/beta"});
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::string> rows;
    } cases[] = {
        {"pieces", "repo1/sr", {paths[0], paths[2]}},
        {"names that contain the typed one", "lph", {paths[4], paths[5]}},
    };
    for (const auto& c : cases) {
        for (size_t pick = 0; pick < c.rows.size(); ++pick) {
            SCOPED_TRACE(std::string(c.what) + ", row " + std::to_string(pick + 1));
            PtyTerm term(80, 25);
            ASSERT_TRUE(term.start(LookupFrom(jx, c.name, dir.path(), "")));
            ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
            for (size_t i = 0; i < c.rows.size(); ++i) {
                EXPECT_NE(term.rowText(static_cast<int>(i) + 3).find(c.rows[i]), std::string::npos)
                    << term.dump();
            }
            EXPECT_EQ(term.rowText(static_cast<int>(c.rows.size()) + 3).find(dir.path()),
                      std::string::npos)
                << term.dump();
            for (size_t k = 0; k < pick; ++k) ASSERT_TRUE(Press(term, ptyterm::Key::Down));
            ASSERT_TRUE(term.sendKey(ptyterm::Key::Enter));
            auto status = term.waitForExit();
            EXPECT_TRUE(status.exitedWith(0)) << status;
            EXPECT_EQ(term.capturedStdout(), c.rows[pick] + "\n");
        }
    }
}

// With 23 or more candidates the message stays as it was; on a terminal a second line names
// one candidate's names from a real parent on, and the command it gives reaches that directory.
TEST(Narrow, TooManyCandidatesSayHowToNarrow) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    std::vector<std::string> relative = Projects();
    // A parent a shell would take apart comes first, and is not the one named.
    relative.insert(relative.begin(), "r/my repo/src");
    ListDirs(dir, relative);
    struct Case {
        const char* what;
        std::string name, cwd, shown;  // the command the hint gives
    } cases[] = {
        {"a bare name", "src", dir.path(), "jx repo1/src"},
        {"a name found by containing", "rc", dir.path(), "jx repo1/src"},
        {"below here", "./sr", dir / "r", "jx ./repo1/src"},
        {"\"./\" alone", "./", dir / "r", "jx ./repo1/src"},
        {"pieces", "repo/src", dir.path(), "jx r/repo1/src"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyTerm term(80, 25);
        term.feed("$ jx");
        ptyterm::Options options = LookupFrom(jx, c.name, c.cwd, c.cwd);
        options.stderrTo = ptyterm::Sink::terminal();
        ASSERT_TRUE(term.start(options));
        auto status = term.waitForExit();
        EXPECT_TRUE(status.exitedWith(1)) << status;
        EXPECT_EQ(term.rowText(1), std::string("$ jx") + TooManyMatches);
        EXPECT_EQ(term.rowText(2), "jx: narrow it with a parent: " + c.shown);
        EXPECT_EQ(term.rowText(3), "");

        RunResult narrowed =
            ::Run({jx, c.shown.substr(3)}, {.directory = c.cwd, .unsetEnv = {"JX_CHDIR_FILE"}});
        EXPECT_EQ(narrowed.status, 0) << narrowed.err;
        EXPECT_EQ(narrowed.out, dir / "r/repo1/src\n");
    }
}

// --complete offers the typed text up to its last piece, then each last name that completes it.
TEST(Narrow, CompletionOffersPieces) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    ListDirs(dir, {"r/repo17/src", "r/repo17/srv", "r/repo1/src", "r/repo17/x/sub", "r/repo17",
                   "other/src"});
    struct Case {
        std::string prefix, cwd, out;
    } cases[] = {
        {"repo17/s", dir.path(), "repo17/src\nrepo17/srv\n"},
        {"REPO17/sr", dir.path(), "REPO17/src\nREPO17/srv\n"},
        // A parent piece matches as in a lookup: by its beginning.
        {"repo1/src", dir.path(), "repo1/src\n"},
        {"repo1/", dir.path(), "repo1/src\nrepo1/srv\n"},
        {"r/repo17/x/", dir.path(), "r/repo17/x/sub\n"},
        {"./", dir / "r/repo17", "./src\n./srv\n./sub\n"},
        {"./s", dir / "r/repo17", "./src\n./srv\n./sub\n"},
        {"./x/s", dir / "r/repo17", "./x/sub\n"},
        {"./s", dir / "other/src", ""},
        // A bare name completes as it always has.
        {"re", dir.path(), "repo17\n"},
    };
    for (const auto& c : cases) {
        RunResult run =
            ::Run({jx, "--complete", c.prefix}, {.directory = c.cwd, .env = {{"PWD", c.cwd}}});
        EXPECT_EQ(run.status, 0) << c.prefix;
        EXPECT_EQ(run.out, c.out) << c.prefix;
        EXPECT_EQ(run.err, "") << c.prefix;
    }
}

// Tab at a real prompt: bash, zsh and fish complete a piece and the names below here, and Enter
// goes to the completed name.
class NarrowCompletion : public shells::ShellFixture, public testing::Test {
  protected:
    void SetUp() override {
        List({dir / "r/repo17/src", dir / "r/repo1/lib", dir / "start/below"});
    }
};

TEST_F(NarrowCompletion, TabCompletesPiecesInEveryShell) {
    struct Case {
        const char* shell;
        std::vector<std::string> argv;
        const char* rcFile;
        std::string rc;
    } cases[] = {
        {"bash",
         {"bash", "--noprofile", "--rcfile", "@HOME@/rc", "-i"},
         "rc",
         "PS1='ready> '\neval \"$(jx --init bash)\"\n"},
        {"zsh",
         {"zsh", "-i"},
         ".zshrc",
         "autoload -Uz compinit && compinit -u -D\nPS1='ready> '\neval \"$(jx --init zsh)\"\n"},
        {"fish",
         {"fish", "--no-config", "-i", "-C", "source @HOME@/config.fish"},
         "config.fish",
         "function fish_prompt; echo -n 'ready> '; end\njx --init fish | source\n"},
    };
    struct Tab {
        std::string typed, line, reached;
    } tabs[] = {
        {"jx repo17/s", "jx repo17/src", "r/repo17/src"},
        {"jx ./", "jx ./below", "start/below"},
    };
    std::map<std::string, std::string> own = Env();
    std::vector<std::pair<std::string, std::string>> env(own.begin(), own.end());
    for (const Case& c : cases) {
        if (shells::FindProgram(c.shell).empty()) {
            ADD_FAILURE() << c.shell << " is not installed";
            continue;
        }
        for (const Tab& tab : tabs) {
            SCOPED_TRACE(std::string(c.shell) + ": " + tab.typed);
            WriteFile(dir / ("home/" + std::string(c.rcFile)), c.rc);
            WriteFile(dir / "out", "");
            PtyTerm term(100, 24);
            ASSERT_TRUE(term.start(
                {.argv = WithHome(c.argv), .env = env, .unsetEnv = Unset(), .cwd = dir / "start"}));
            ASSERT_TRUE(term.waitForText("ready>")) << term.dump();
            ASSERT_TRUE(term.sendKeys(tab.typed + "\t"));
            ASSERT_TRUE(term.waitForText("ready> " + tab.line)) << term.dump();
            ASSERT_TRUE(term.sendKeys("\rprintf '%s\\n' \"$PWD\" >\"$JXT_OUT\"; exit\r"));
            auto status = term.waitForExit();
            EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << term.dump();
            EXPECT_EQ(ReadFile(dir / "out"), dir / tab.reached + "\n") << term.dump();
        }
    }
}

}  // namespace
