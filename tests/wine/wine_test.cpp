// The cross-built jx.exe under wine, where wine's console is faithful: the usage screen, the
// pick window's geometry and keys on the console, over what cmd.exe wrote before it and given back
// after it, the hand-off file, the list file's reader, writer and scan on real trees under Z:
// (wine's name for /), and jx.cmd in wine's cmd.exe for plain and awkward names. Wine starts its
// console blank, so the screen from before wine started cannot be checked here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ptyterm.h"

namespace fs = std::filesystem;
using ptyterm::Color;
using ptyterm::Key;
using ptyterm::PtyTerm;

namespace {

// A private folder holding a copy of jx.exe in a folder of its own, as the install lays it out, so
// that its list file is the test's own; jx.cmd goes into another folder, the one on PATH.
class WineTree {
  public:
    explicit WineTree(const std::string& appFolder = "app", const std::string& name = "jx") {
        char pattern[] = "/tmp/jx-wine-XXXXXX";
        root_ = mkdtemp(pattern);
        app_ = root_ / appFolder;
        name_ = name;
        fs::create_directories(app_);
        fs::create_directories(root_ / "cmd");
        fs::copy_file(JX_EXE, exe());
    }
    ~WineTree() { fs::remove_all(root_); }
    const fs::path& root() const { return root_; }
    fs::path exe() const { return app_ / (name_ + ".exe"); }
    fs::path list() const { return app_ / (name_ + ".dat"); }
    fs::path script() const { return root_ / "cmd" / "jx.cmd"; }
    fs::path handOff() const { return root_ / "handoff.txt"; }

  private:
    fs::path root_;
    fs::path app_;
    std::string name_;
};

// The name wine gives a path of this machine.
std::string Windows(const fs::path& path) {
    std::string name = "Z:" + path.string();
    for (char& c : name) c = c == '/' ? '\\' : c;
    return name;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteList(const WineTree& tree, const std::vector<std::string>& paths) {
    std::ofstream out(tree.list(), std::ios::binary);
    for (const std::string& path : paths) out << path << "\r\n";
}

ptyterm::Options JxRun(const WineTree& tree, std::vector<std::string> arguments,
                       const fs::path& cwd) {
    std::vector<std::string> argv = {"wine", tree.exe().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return {.argv = argv,
            // Wine turns this machine's arguments and names into UTF-16 by the locale's encoding.
            .env = {{"JX_TEST_KEYWAIT", "1"},
                    {"JX_CHDIR_FILE", Windows(tree.handOff())},
                    {"LC_ALL", "C.UTF-8"}},
            .cwd = cwd.string()};
}

// Runs jx.exe with `arguments` in `cwd` to its end, expecting status `expected`, and gives what it
// wrote on the stream `captured` names (standard output or standard error), through a pipe.
enum class Captured { Output, Error };
std::string RunToEnd(const WineTree& tree, const std::vector<std::string>& arguments,
                     const fs::path& cwd, int expected, Captured captured) {
    PtyTerm term(80, 25);
    ptyterm::Options options = JxRun(tree, arguments, cwd);
    if (captured == Captured::Output) {
        options.stdoutTo = ptyterm::Sink::pipe();
    } else {
        options.stderrTo = ptyterm::Sink::pipe();
    }
    EXPECT_TRUE(term.start(options));
    auto status = term.waitForExit();
    EXPECT_TRUE(status.exitedWith(expected)) << arguments[0] << ": " << status.describe() << "\n"
                                             << term.dump();
    return captured == Captured::Output ? term.capturedStdout() : term.capturedStderr();
}

// Directories `names` below the tree, made and written to the list in that order; their names as
// wine gives them.
std::vector<std::string> KnownDirs(const WineTree& tree, const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        fs::create_directories(tree.root() / "tree" / name);
        paths.push_back(Windows(tree.root() / "tree" / name));
    }
    WriteList(tree, paths);
    return paths;
}

// `line` run by wine's cmd.exe (with delayed expansion when `bangs`) in `cwd`, with the folder of
// jx.cmd first on PATH.
ptyterm::Options CmdRun(const WineTree& tree, const std::string& line, bool bangs = false) {
    std::vector<std::string> argv = {"wine", "cmd"};
    if (bangs) argv.push_back("/v:on");
    argv.insert(argv.end(), {"/c", line});
    return {.argv = argv,
            .env = {{"JX_TEST_KEYWAIT", "1"},
                    {"WINEPATH", Windows(tree.script().parent_path())},
                    {"LC_ALL", "C.UTF-8"}},
            .cwd = tree.root().string()};
}

// jx.cmd as `jx --init cmd > jx.cmd` writes it.
void InstallScript(const WineTree& tree) {
    PtyTerm term(80, 25);
    ptyterm::Options options = JxRun(tree, {"--init", "cmd"}, tree.root());
    options.stdoutTo = ptyterm::Sink::file(tree.script().string());
    ASSERT_TRUE(term.start(options));
    auto status = term.waitForExit();
    ASSERT_TRUE(status.exitedWith(0)) << status.describe() << "\n" << term.dump();
}

// The rows of the screen that read `text` exactly.
int RowsReading(const PtyTerm& term, const std::string& text) {
    int rows = 0;
    for (int row = 1; row <= term.rows(); ++row) rows += term.rowText(row) == text;
    return rows;
}

std::string Row(const PtyTerm& term, int row) { return term.rowText(row); }

bool Highlighted(const PtyTerm& term, int column, int row) {
    ptyterm::Cell cell = term.cell(column, row);
    return cell.reverse || (cell.bg == Color::palette(7) && cell.fg == Color::palette(0));
}

}  // namespace

TEST(WineUsage, ScreenText) {
    WineTree tree;
    PtyTerm term(80, 25);
    ASSERT_TRUE(term.start(JxRun(tree, {}, tree.root())));
    auto status = term.waitForExit();
    ASSERT_TRUE(status.exitedWith(0)) << status.describe() << "\n" << term.dump();
    EXPECT_EQ(std::string(34, ' ') + "Jaxtrel 2.1", Row(term, 1)) << term.dump();
    EXPECT_EQ(std::string(25, ' ') + "!!!! GUARANTEED !!!!", Row(term, 5));
    EXPECT_EQ("C:\\ ─── TURBOC ───────┬─ FILES", Row(term, 8));
    EXPECT_EQ(std::string(22, ' ') + "└─ EXECUTE", Row(term, 13));
    EXPECT_EQ("To update the directory information append the /r directive.", Row(term, 18));
    EXPECT_FALSE(fs::exists(tree.list()));
}

// Two candidates: the frame, the label, the highlight and the shadow on the console, then the
// keys. Up wraps to the last row, Down to the first; Ctrl-C is a key that does nothing here.
TEST(WineWindow, GeometryAndKeys) {
    struct Case {
        std::vector<Key> keys;
        bool ctrlC;
        int chosen;  // 0: Esc
    };
    const Case cases[] = {
        {{Key::Enter}, false, 1},          {{Key::Down, Key::Enter}, false, 2},
        {{Key::Up, Key::Enter}, false, 2}, {{Key::Down, Key::Down, Key::Enter}, false, 1},
        {{Key::Escape}, false, 0},         {{Key::Down, Key::Enter}, true, 2},
    };
    for (const Case& c : cases) {
        WineTree tree;
        std::vector<std::string> paths = KnownDirs(tree, {"TurboC", "TurboP"});
        PtyTerm term(80, 25);
        ASSERT_TRUE(term.start(JxRun(tree, {"turbo"}, tree.root())));
        ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
        int w = static_cast<int>(paths[0].size());
        EXPECT_EQ(U'╔', term.charAt(3, 2)) << term.dump();
        EXPECT_EQ(U'╗', term.charAt(w + 6, 2));
        EXPECT_EQ(U'╚', term.charAt(3, 5));
        EXPECT_EQ(U'╝', term.charAt(w + 6, 5));
        EXPECT_EQ("╡ESC to exit╞", Row(term, 2).substr(5, 17));  // 3 bytes each for ═ ╔ ╡ ╞
        EXPECT_EQ(" " + paths[0] + " ",
                  term.rowText(3, false).substr(5, static_cast<size_t>(w + 2)));
        EXPECT_TRUE(Highlighted(term, 4, 3));
        EXPECT_TRUE(Highlighted(term, w + 5, 3));
        EXPECT_FALSE(Highlighted(term, 4, 4));
        // The shadow: two columns right of the frame, and the row below it.
        EXPECT_TRUE(Highlighted(term, w + 7, 3));
        EXPECT_TRUE(Highlighted(term, w + 8, 5));
        EXPECT_TRUE(Highlighted(term, 4, 6));
        EXPECT_FALSE(Highlighted(term, 3, 6));
        EXPECT_FALSE(term.cursorVisible());
        if (c.ctrlC) {
            ASSERT_TRUE(term.sendKeys("\x03"));
            ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
        }
        for (size_t k = 0; k < c.keys.size(); ++k) {
            ASSERT_TRUE(term.sendKey(c.keys[k]));
            if (k + 1 < c.keys.size()) {
                ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
            }
        }
        auto status = term.waitForExit();
        ASSERT_TRUE(status.exitedWith(0)) << status.describe() << "\n" << term.dump();
        EXPECT_TRUE(term.cursorVisible());
        std::string expected =
            c.chosen == 0 ? "" : paths[static_cast<size_t>(c.chosen - 1)] + "\r\n";
        EXPECT_EQ(expected, fs::exists(tree.handOff()) ? Read(tree.handOff()) : "") << c.chosen;
    }
}

// A refresh on a real tree writes the list with CR LF and Windows names, without hidden
// directories and without links; a lookup then changes to the one candidate at once, and a name
// that fits nothing gives the message and status 1.
TEST(WineList, RefreshThenLookup) {
    WineTree tree;
    fs::path top = tree.root() / "tree";
    for (const char* sub :
         {"TurboC/Lib", "TurboC/Include", "TurboP", ".hidden/Below", "with space", "Ünï code"}) {
        fs::create_directories(top / sub);
    }
    fs::create_directory_symlink(top / "TurboC", top / "link");
    {
        PtyTerm term(80, 25);
        ASSERT_TRUE(term.start(JxRun(tree, {"/r"}, top)));
        auto status = term.waitForExit();
        ASSERT_TRUE(status.exitedWith(0)) << status.describe() << "\n" << term.dump();
    }
    std::string z = Windows(top);
    std::string list = Read(tree.list());
    for (const char* sub :
         {"\\TurboC\\Lib", "\\TurboC\\Include", "\\TurboP", "\\with space", "\\Ünï code", ""}) {
        EXPECT_NE(std::string::npos, list.find(z + sub + "\r\n")) << sub << "\n" << list;
    }
    EXPECT_EQ(std::string::npos, list.find("hidden")) << list;
    EXPECT_EQ(std::string::npos, list.find("link")) << list;
    EXPECT_EQ(std::string::npos, list.find("/")) << list;
    {
        PtyTerm term(80, 25);
        ASSERT_TRUE(term.start(JxRun(tree, {"inc"}, tree.root())));
        auto status = term.waitForExit();
        ASSERT_TRUE(status.exitedWith(0)) << status.describe() << "\n" << term.dump();
        EXPECT_EQ(z + "\\TurboC\\Include\r\n", Read(tree.handOff()));
    }
    // A name beyond ASCII: cmd.exe reads the file in the console's code page, so the console is
    // switched to UTF-8 and the second line names the code page jx.cmd puts back.
    {
        PtyTerm term(80, 25);
        ASSERT_TRUE(term.start(JxRun(tree, {"Ün"}, tree.root())));
        auto status = term.waitForExit();
        ASSERT_TRUE(status.exitedWith(0)) << status.describe() << "\n" << term.dump();
        EXPECT_EQ(z + "\\Ünï code\r\n437\r\n", Read(tree.handOff()));
    }
    fs::remove(tree.handOff());
    PtyTerm term(80, 25);
    ASSERT_TRUE(term.start(JxRun(tree, {"nothing"}, tree.root())));
    auto status = term.waitForExit();
    ASSERT_TRUE(status.exitedWith(1)) << status.describe() << "\n" << term.dump();
    EXPECT_TRUE(term.contains("Error, no such directory.  Check again or run with /r directive."))
        << term.dump();
    EXPECT_FALSE(fs::exists(tree.handOff()));
}

// A name of pieces takes either slash, and so does the "./" that keeps what lies below the current
// directory, as the system names it.
TEST(WineLookup, PiecesAndBelowHere) {
    WineTree tree;
    std::vector<std::string> paths =
        KnownDirs(tree, {"r/repo17/src", "r/repo1/src", "r/repo2/srv"});
    fs::path top = tree.root() / "tree";
    struct Case {
        const char* name;
        fs::path cwd;
        std::string target;
    } cases[] = {
        {"repo17\\src", tree.root(), paths[0]},     {"repo17/src", tree.root(), paths[0]},
        {"r\\repo1\\src\\", tree.root(), paths[1]}, {".\\s", top / "r/repo1", paths[1]},
        {"./s", top / "r/repo2", paths[2]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(tree.handOff());
        PtyTerm term(80, 25);
        ASSERT_TRUE(term.start(JxRun(tree, {c.name}, c.cwd)));
        auto status = term.waitForExit();
        ASSERT_TRUE(status.exitedWith(0)) << status.describe() << "\n" << term.dump();
        EXPECT_EQ(c.target + "\r\n", Read(tree.handOff()));
    }
}

// `jx --init cmd` writes a script cmd.exe can read: CR LF line ends, and the program called by
// its full path with "%" doubled, which cmd.exe would expand even between quotes; the script then
// calls the program in that folder.
TEST(WineCmd, InitWritesTheScript) {
    WineTree tree("app 100%");
    InstallScript(tree);
    std::string script = Read(tree.script());
    std::string exe = Windows(tree.exe());
    std::string doubled = exe.substr(0, exe.find('%')) + "%%" + exe.substr(exe.find('%') + 1);
    EXPECT_NE(std::string::npos, script.find("\r\n\"" + doubled + "\" %*\r\n")) << script;
    EXPECT_EQ(0u, script.find("@echo off\r\n")) << script;
    for (size_t at = script.find('\n'); at != std::string::npos; at = script.find('\n', at + 1)) {
        ASSERT_EQ('\r', script[at - 1]) << "a line without CR at byte " << at;
    }
    std::vector<std::string> paths = KnownDirs(tree, {"TurboC"});
    PtyTerm term(80, 25);
    ASSERT_TRUE(term.start(CmdRun(tree, "cd /d C:\\ & jx turboc & cd")));
    auto status = term.waitForExit();
    ASSERT_TRUE(status.exitedWith(0)) << status.describe() << "\n" << term.dump();
    EXPECT_EQ(1, RowsReading(term, paths[0])) << term.dump();
}

// jx.cmd in cmd.exe takes the prompt to the directory, whatever cmd.exe's own characters the name
// holds; with delayed expansion on in the caller too, for names without "!" (wine's cmd.exe does
// not take "^!" as the escape of "!", so those wait for a Windows machine, as do names with "%",
// which wine's cmd.exe expands once more, and names beyond ASCII, which its `for /f` reads in
// the ANSI code page).
TEST(WineCmd, ReachesAwkwardNames) {
    struct Case {
        const char* name;
        const char* pattern;
        bool withBangs;  // also under cmd /v:on
    };
    const Case cases[] = {
        {"plain", "plain", true},        {"with space", "with", true}, {"amp&er", "amp", true},
        {"car^et", "car", true},         {"semi;colon", "semi", true}, {"paren(x)", "paren", true},
        {"quote'single", "quote", true}, {"a=b", "a=", true},          {"bang!", "bang", false},
        {"b!an!g", "b!", false},         {"d^a!r", "d", false},
    };
    WineTree tree;
    InstallScript(tree);
    std::vector<std::string> names;
    for (const Case& c : cases) names.push_back(c.name);
    std::vector<std::string> paths = KnownDirs(tree, names);
    // All at once: cmd.exe started in the same second gives the same %RANDOM%, and each call
    // must still have its hand-off file to itself.
    struct Run {
        size_t index;
        bool bangs;
        std::unique_ptr<PtyTerm> term;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (bool bangs : {false, true}) {
            if (bangs && !cases[i].withBangs) continue;
            runs.push_back({i, bangs, std::make_unique<PtyTerm>(80, 25)});
            std::string line = std::string("cd /d C:\\ & jx ") + cases[i].pattern + " & cd";
            ASSERT_TRUE(runs.back().term->start(CmdRun(tree, line, bangs)));
        }
    }
    for (Run& run : runs) {
        SCOPED_TRACE(std::string(cases[run.index].name) +
                     (run.bangs ? " with delayed expansion" : ""));
        auto status = run.term->waitForExit();
        ASSERT_TRUE(status.exitedWith(0)) << status.describe() << "\n" << run.term->dump();
        EXPECT_EQ(1, RowsReading(*run.term, paths[run.index])) << run.term->dump();
        EXPECT_EQ(0, RowsReading(*run.term, "C:\\")) << run.term->dump();
    }
}

// jx.cmd gives jx's status and leaves the prompt where it was when nothing was changed to.
TEST(WineCmd, StatusWithoutAChange) {
    WineTree tree;
    InstallScript(tree);
    KnownDirs(tree, {"TurboC"});
    PtyTerm term(80, 25);
    ASSERT_TRUE(term.start(CmdRun(tree, "cd /d C:\\ & jx nothing")));
    auto status = term.waitForExit();
    ASSERT_TRUE(status.exitedWith(1)) << status.describe() << "\n" << term.dump();
    EXPECT_TRUE(term.contains("Error, no such directory.")) << term.dump();
    // cmd.exe's cd leaves the status as it was.
    PtyTerm shown(80, 25);
    ASSERT_TRUE(shown.start(CmdRun(tree, "cd /d C:\\ & jx nothing & cd")));
    status = shown.waitForExit();
    ASSERT_TRUE(status.exitedWith(1)) << status.describe() << "\n" << shown.dump();
    EXPECT_EQ(1, RowsReading(shown, "C:\\")) << shown.dump();
}

// The window opened from jx.cmd over lines cmd.exe wrote: the shadow shows their characters
// through in the swapped colours, what the window does not cover stays as it was, and Enter or
// Esc gives every line back exactly, the cursor where it stood (cmd.exe's `cd` writes the
// directory there).
TEST(WineWindow, OverWhatCmdWrote) {
    constexpr int Lines = 8, Width = 70;
    auto letter = [](int column, int row) {
        return static_cast<char>('a' + (column * 7 + row) % 26);
    };
    std::vector<std::string> lines;
    std::string echoes;
    for (int row = 1; row <= Lines; ++row) {
        std::string line;
        for (int column = 1; column <= Width; ++column) line += letter(column, row);
        lines.push_back(line);
        echoes += "echo " + line + " & ";
    }
    for (Key key : {Key::Enter, Key::Escape}) {
        SCOPED_TRACE(key == Key::Enter ? "Enter" : "Esc");
        WineTree tree;
        InstallScript(tree);
        std::vector<std::string> paths = KnownDirs(tree, {"TurboC", "TurboP"});
        PtyTerm term(80, 25);
        ASSERT_TRUE(term.start(CmdRun(tree, "cd /d C:\\ & " + echoes + "jx turbo & cd")));
        ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
        int w = static_cast<int>(paths[0].size());
        ASSERT_LT(w + 9, Width);
        EXPECT_EQ(U'╔', term.charAt(3, 2)) << term.dump();
        // The shadow: two columns right of the frame and the row below it, over cmd's letters.
        for (auto [column, row] : {std::pair{w + 7, 3}, {w + 8, 5}, {4, 6}, {w + 8, 6}}) {
            EXPECT_EQ(static_cast<char32_t>(letter(column, row)), term.charAt(column, row))
                << column << "," << row << "\n"
                << term.dump();
            EXPECT_TRUE(Highlighted(term, column, row)) << column << "," << row;
        }
        for (auto [column, row] : {std::pair{w + 9, 3}, {3, 6}, {1, 1}, {Width, 8}, {2, 4}}) {
            EXPECT_EQ(static_cast<char32_t>(letter(column, row)), term.charAt(column, row))
                << column << "," << row;
            EXPECT_FALSE(Highlighted(term, column, row)) << column << "," << row;
        }
        ASSERT_TRUE(term.sendKey(key));
        auto status = term.waitForExit();
        ASSERT_TRUE(status.exitedWith(0)) << status.describe() << "\n" << term.dump();
        for (int row = 1; row <= Lines; ++row) {
            EXPECT_EQ(lines[static_cast<size_t>(row - 1)], Row(term, row)) << row << "\n"
                                                                           << term.dump();
            EXPECT_FALSE(Highlighted(term, 4, row)) << row;
        }
        EXPECT_EQ(key == Key::Enter ? paths[0] : "C:\\", Row(term, Lines + 1)) << term.dump();
        EXPECT_TRUE(term.cursorVisible());
    }
}

// scripts/install.cmd lays jx out as cmd.exe needs it: jx.exe in a folder of its own, jx.cmd in
// the folder it puts first on the user's PATH (once, however often it runs), and a new cmd.exe
// then finds jx and changes there. The user's PATH is put back afterwards.
TEST(WineInstall, AFolderOfItsOwnOnThePath) {
    WineTree tree;
    fs::path staging = tree.root() / "download";
    fs::create_directories(staging);
    fs::copy_file(JX_INSTALL_CMD, staging / "install.cmd");
    fs::copy_file(JX_EXE, staging / "jx.exe");
    fs::path folder = tree.root() / "Programs" / "jx";
    // Gives the screen; a run whose status is not `expected` (-1: any) fails the test.
    auto run = [&tree](const std::string& line, int expected = 0) {
        PtyTerm term(80, 25);
        ptyterm::Options options = CmdRun(tree, line);
        std::erase_if(options.env,
                      [](const auto& variable) { return variable.first == "WINEPATH"; });
        EXPECT_TRUE(term.start(options));
        auto status = term.waitForExit();
        EXPECT_TRUE(expected < 0 || status.exitedWith(expected))
            << line << ": " << status.describe() << "\n"
            << term.dump();
        return term.dump();
    };
    std::string before = run("reg query HKCU\\Environment /v Path", -1);
    // Wine passes a quote in its command line on as \", which cmd.exe does not take: the names
    // here have no blanks.
    std::string install = "cd /d " + Windows(staging) + " & install.cmd " + Windows(folder);
    // The console that ran it can jump at once, before any new one reads the user's PATH.
    std::vector<std::string> paths = KnownDirs(tree, {"TurboC"});
    fs::create_directories(folder);
    fs::rename(tree.list(), folder / "jx.dat");
    std::string at_once = run(install + " & cd /d C:\\ & jx turboc & cd");
    EXPECT_NE(std::string::npos, at_once.find("|" + paths[0] + "\n")) << at_once;
    run(install);
    ASSERT_TRUE(fs::exists(folder / "jx.exe"));
    std::string script = Read(folder / "cmd" / "jx.cmd");
    EXPECT_NE(std::string::npos, script.find("\"" + Windows(folder / "jx.exe") + "\" %*"))
        << script;
    std::string after = run("reg query HKCU\\Environment /v Path");
    std::string entry = Windows(folder / "cmd");
    size_t first = after.find(entry);
    EXPECT_NE(std::string::npos, first) << after;
    EXPECT_EQ(std::string::npos, after.find(entry, first + 1)) << after;

    std::string jumped = run("cd /d C:\\ & jx turboc & cd");
    EXPECT_NE(std::string::npos, jumped.find("|" + paths[0] + "\n")) << jumped;

    // install.cmd /u takes back what it made, the PATH entry included, and keeps the list; a
    // second run finds nothing more to take.
    std::string uninstall = "cd /d " + Windows(staging) + " & install.cmd /u " + Windows(folder);
    std::string removed = run(uninstall);
    EXPECT_NE(std::string::npos, removed.find("jx is removed; \"" + Windows(folder) + "\" stays"))
        << removed;
    EXPECT_FALSE(fs::exists(folder / "jx.exe"));
    EXPECT_FALSE(fs::exists(folder / "cmd"));
    EXPECT_TRUE(fs::exists(folder / "jx.dat"));
    std::string left = run("reg query HKCU\\Environment /v Path", -1);
    EXPECT_EQ(std::string::npos, left.find(entry)) << left << "\n" << removed;
    run(uninstall);
    EXPECT_EQ(before, run("reg query HKCU\\Environment /v Path", -1));
    EXPECT_TRUE(fs::exists(staging / "jx.exe"));

    // Put back whatever a failure above left.
    if (before.find("REG_") == std::string::npos) {
        run("reg delete HKCU\\Environment /v Path /f", -1);
    } else {
        size_t type = before.find("REG_");
        size_t value = before.find_first_not_of(' ', before.find(' ', type));
        std::string old = before.substr(value, before.find('\n', value) - value);
        run("reg add HKCU\\Environment /v Path /t REG_EXPAND_SZ /d \"" + old + "\" /f");
    }
}

// The list commands with Windows names: --clean drops a directory that is gone, --add takes an
// absolute path on another drive and one relative to the current directory, --forget drops a
// subtree, and --list prints the entries as Windows text.
TEST(WineList, Management) {
    WineTree tree;
    fs::path top = tree.root() / "tree";
    for (const char* sub : {"gone", "kept/deep", "other"}) fs::create_directories(top / sub);
    auto run = [&tree, &top](std::vector<std::string> arguments, int expected) {
        return RunToEnd(tree, arguments, top, expected, Captured::Output);
    };
    run({"/r"}, 0);
    fs::remove(top / "gone");
    run({"--clean"}, 0);
    run({"--add", "kept\\deep\\..", "C:\\windows"}, 0);
    run({"--forget", Windows(top / "kept")}, 0);
    std::string z = Windows(top);
    EXPECT_EQ(z + "\\other\r\n" + z + "\r\nC:\\windows\r\n", run({"--list"}, 0));
}

// The help speaks Windows: the root is "jx \" as cmd.exe takes it, a skip pattern of the whole
// path holds a backslash, and "jx /?" prints the same help as --help.
TEST(WineHelp, SpeaksWindows) {
    WineTree tree;
    std::string help;
    for (const char* option : {"--help", "/?"}) {
        PtyTerm term(80, 25);
        ptyterm::Options options = JxRun(tree, {option}, tree.root());
        options.stdoutTo = ptyterm::Sink::pipe();
        ASSERT_TRUE(term.start(options));
        auto status = term.waitForExit();
        ASSERT_TRUE(status.exitedWith(0)) << option << ": " << status.describe() << "\n"
                                          << term.dump();
        std::string out = term.capturedStdout();
        if (help.empty()) help = out;
        EXPECT_EQ(help, out) << option;
    }
    for (const char* part :
         {"\r\n       jx \\           change to the root of the current drive",
          "when it holds a \\ (or /)", "\r\n  --help, /? ", "\r\nList file: Z:\\"}) {
        EXPECT_NE(std::string::npos, help.find(part)) << part << "\n" << help;
    }
    EXPECT_EQ(std::string::npos, help.find("'\\'")) << help;
}

// A hand-off that fails is a failed change: status 1 and the reason, whether jx changed at once
// or after the window, and nothing written where the file could not be (a folder, a folder that
// is not there, a device).
TEST(WineHandOff, AFailureIsStatusOne) {
    struct Case {
        const char* what;
        std::string file;  // as wine names it
        const char* pattern;
    };
    WineTree tree;
    std::vector<std::string> paths = KnownDirs(tree, {"TurboC", "TurboP"});
    fs::create_directories(tree.root() / "folder");
    const Case cases[] = {
        {"a folder", Windows(tree.root() / "folder"), "turboc"},
        {"a missing folder", Windows(tree.root() / "missing" / "dir"), "turboc"},
        {"a device", "NUL", "turboc"},
        {"a folder, after the window", Windows(tree.root() / "folder"), "turbo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyTerm term(80, 25);
        ptyterm::Options options = JxRun(tree, {c.pattern}, tree.root());
        for (auto& variable : options.env) {
            if (variable.first == "JX_CHDIR_FILE") variable.second = c.file;
        }
        options.stderrTo = ptyterm::Sink::pipe();
        ASSERT_TRUE(term.start(options));
        if (std::string(c.pattern) == "turbo") {
            ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
            ASSERT_TRUE(term.sendKey(Key::Enter));
        }
        auto status = term.waitForExit();
        EXPECT_TRUE(status.exitedWith(1)) << status.describe() << "\n" << term.dump();
        EXPECT_NE(std::string::npos,
                  term.capturedStderr().find("jx: cannot hand the new directory to cmd.exe"))
            << term.capturedStderr();
    }
    EXPECT_TRUE(fs::is_empty(tree.root() / "folder"));
    EXPECT_FALSE(fs::exists(tree.root() / "missing"));
}

// The scan stores no directory the system cannot make current: not one whose path is longer than
// the directory functions take (258 units; cmd.exe's cd fails past it), nor one whose name the
// system reads as another (trailing dots and blanks dropped) or as a device. It says what it left
// out. A path of exactly the limit is stored and reached through jx.cmd.
TEST(WineList, RefreshLeavesOutWhatCannotBeCurrent) {
    WineTree tree;
    InstallScript(tree);
    fs::path top = tree.root() / "tree";
    for (const char* name :
         {"trail.", "trailsp ", "CON", "nul", "Aux.txt", "com1", "kept.d", "con1"})
        fs::create_directories(top / name);
    // A chain down to a path of 258 units, and one more below it.
    fs::path deep = top / "deep";
    while (Windows(deep).size() + 1 + 40 < 258) deep /= std::string(40, 'd');
    deep /= std::string(258 - Windows(deep).size() - 1, 'x');
    ASSERT_EQ(258u, Windows(deep).size());
    fs::create_directories(deep / "y");
    PtyTerm term(80, 25);
    ptyterm::Options options = JxRun(tree, {"/r"}, top);
    options.stderrTo = ptyterm::Sink::pipe();
    ASSERT_TRUE(term.start(options));
    auto status = term.waitForExit();
    ASSERT_TRUE(status.exitedWith(0)) << status.describe() << "\n" << term.dump();
    std::string list = Read(tree.list());
    std::string z = Windows(top);
    for (const char* kept : {"\\kept.d\r\n", "\\con1\r\n"}) {
        EXPECT_NE(std::string::npos, list.find(z + kept)) << kept << "\n" << list;
    }
    EXPECT_NE(std::string::npos, list.find(Windows(deep) + "\r\n")) << list;
    for (const char* left : {"trail", "CON", "nul", "Aux", "com1", "\\y\r\n"}) {
        EXPECT_EQ(std::string::npos, list.find(left)) << left << "\n" << list;
    }
    EXPECT_EQ(
        "jx: left out 1 directory whose path is longer than the system can change to, the "
        "first in " +
            Windows(deep) + "\r\n" +
            "jx: left out 6 directories whose names the system cannot address (a device's "
            "name, or one ending in a dot or a blank), the first in " +
            z + "\r\n",
        term.capturedStderr());
    // --add refuses them, with the reason.
    PtyTerm add(80, 25);
    options = JxRun(tree, {"--add", z + "\\CON", z + "\\nul\\below", Windows(deep / "y")}, top);
    options.stderrTo = ptyterm::Sink::pipe();
    ASSERT_TRUE(add.start(options));
    status = add.waitForExit();
    EXPECT_TRUE(status.exitedWith(1)) << status.describe() << "\n" << add.dump();
    const std::string cannotAddress =
        ": the system cannot address a name in it (a device's name, or one ending in a dot or a "
        "blank)\r\n";
    // CON is the device wherever it is typed, as the system resolves it.
    EXPECT_EQ("jx: cannot add \\\\.\\CON" + cannotAddress + "jx: cannot add " + z + "\\nul\\below" +
                  cannotAddress + "jx: cannot add " + Windows(deep / "y") +
                  ": longer than the system can change to\r\n",
              add.capturedStderr());
    EXPECT_EQ(list, Read(tree.list()));
    PtyTerm jump(80, 25);
    ASSERT_TRUE(jump.start(CmdRun(tree, "cd /d C:\\ & jx " + deep.filename().string() + " & cd")));
    status = jump.waitForExit();
    ASSERT_TRUE(status.exitedWith(0)) << status.describe() << "\n" << jump.dump();
    EXPECT_TRUE(jump.contains(Windows(deep).substr(0, 60))) << jump.dump();
}

// The list commands compare paths as the system compares names: a directory already listed in
// another case is not added again, and --forget finds an entry whatever the case of its letters.
TEST(WineList, CaseAsTheSystemHasIt) {
    WineTree tree;
    fs::path top = tree.root() / "tree";
    for (const char* sub : {"projects", "café", "other"}) fs::create_directories(top / sub);
    std::string z = Windows(top);
    WriteList(tree, {z + "\\projects", z + "\\café", z + "\\other"});
    auto run = [&tree, &top](std::vector<std::string> arguments, int expected) {
        return RunToEnd(tree, arguments, top, expected, Captured::Error);
    };
    std::string upper = z;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    run({"--add", upper + "\\PROJECTS"}, 0);
    EXPECT_EQ(z + "\\projects\r\n" + z + "\\café\r\n" + z + "\\other\r\n", Read(tree.list()));
    // Standard error in a pipe is in the code page too: É is 0x90 in code page 437.
    EXPECT_EQ("jx: forgot 1 entry at or below " + upper + "\\CAF\x90\r\n",
              run({"--forget", upper + "\\CAFÉ"}, 0));
    EXPECT_EQ(z + "\\projects\r\n" + z + "\\other\r\n", Read(tree.list()));
}

// Pipes and files carry text in the code page cmd.exe's own tools use there (437 here): what
// `dir /b` writes is read as such by --add -, --list writes so that `type` shows it as the
// console does, and an entry the code page lacks is left out of --list and said so. UTF-8 with
// a byte order mark is read as UTF-8.
TEST(WineCmd, CodePagesAtThePipes) {
    WineTree tree;
    fs::path hard = tree.root() / "hard";
    for (const char* sub : {"café", "Ünï code", "plain"}) fs::create_directories(hard / sub);
    std::string exe = Windows(tree.exe());
    std::string h = Windows(hard);
    PtyTerm add(80, 25);
    ASSERT_TRUE(add.start(
        CmdRun(tree, "dir /s /b /ad " + h + " | " + exe + " --add - & echo status %errorlevel%")));
    auto status = add.waitForExit();
    ASSERT_TRUE(status.exitedWith(0)) << status.describe() << "\n" << add.dump();
    EXPECT_TRUE(add.contains("status 0")) << add.dump();
    std::string list = Read(tree.list());
    for (const char* sub : {"\\café\r\n", "\\Ünï code\r\n", "\\plain\r\n"}) {
        EXPECT_NE(std::string::npos, list.find(h + sub)) << sub << "\n" << list;
    }
    // One more the code page lacks, and one read from UTF-8 with its mark.
    fs::create_directories(hard / "日本");
    {
        std::ofstream marked(tree.root() / "marked.txt", std::ios::binary);
        marked << "\xEF\xBB\xBF" << h << "\\日本\r\n";
    }
    PtyTerm more(80, 25);
    ASSERT_TRUE(
        more.start(CmdRun(tree, exe + " --add - < " + Windows(tree.root() / "marked.txt"))));
    status = more.waitForExit();
    ASSERT_TRUE(status.exitedWith(0)) << status.describe() << "\n" << more.dump();
    EXPECT_NE(std::string::npos, Read(tree.list()).find(h + "\\日本\r\n")) << Read(tree.list());
    fs::path listed = tree.root() / "f.txt";
    PtyTerm type(80, 25);
    ASSERT_TRUE(type.start(
        CmdRun(tree, exe + " --list > " + Windows(listed) + " & type " + Windows(listed))));
    status = type.waitForExit();
    ASSERT_TRUE(status.exitedWith(0)) << status.describe() << "\n" << type.dump();
    std::string written = Read(listed);
    for (std::string line : {h + "\\caf\x82\r\n", h + "\\\x9an\x8b code\r\n", h + "\\plain\r\n"}) {
        EXPECT_NE(std::string::npos, written.find(line)) << line << "\n" << written;
    }
    EXPECT_EQ(3, std::count(written.begin(), written.end(), '\n')) << written;
    EXPECT_EQ(1, RowsReading(type, h + "\\café")) << type.dump();
    EXPECT_TRUE(
        type.contains("jx: 1 entry holds characters that the code page of standard output "
                      "lacks and is"))
        << type.dump();
}

// While the window has the console, the hand-off file holds a mark, "*" and the input mode to put
// back, which no path can be; Esc clears it, Enter leaves the path in its place.
TEST(WineHandOff, MarkWhileTheWindowHasTheConsole) {
    WineTree tree;
    std::vector<std::string> paths = KnownDirs(tree, {"TurboC", "TurboP"});
    for (Key key : {Key::Escape, Key::Enter}) {
        fs::remove(tree.handOff());
        PtyTerm term(80, 25);
        ASSERT_TRUE(term.start(JxRun(tree, {"turbo"}, tree.root())));
        ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
        std::string mark = Read(tree.handOff());
        ASSERT_GE(mark.size(), 4u) << mark;
        EXPECT_EQ('*', mark[0]) << mark;
        EXPECT_EQ("\r\n", mark.substr(mark.size() - 2)) << mark;
        EXPECT_EQ(mark.size() - 2, mark.find_first_not_of("0123456789", 1)) << mark;
        ASSERT_TRUE(term.sendKey(key));
        auto status = term.waitForExit();
        ASSERT_TRUE(status.exitedWith(0)) << status.describe() << "\n" << term.dump();
        EXPECT_EQ(key == Key::Enter ? paths[0] + "\r\n" : "", Read(tree.handOff()));
    }
}

// A jx killed with its window open (taskkill /f) leaves its mark, and jx.cmd puts the console's
// input mode back: the next line typed is echoed and read whole. The status is a failure. (The
// program has a name of its own here, so that no other test's jx is killed. Wine keeps the
// window's own screen buffer shown after it is gone, where Windows shows the user's again.)
TEST(WineWindow, AKilledWindowGivesTheInputModeBack) {
    const std::string name = "jxkill" + std::to_string(getpid());
    WineTree tree("app", name);
    InstallScript(tree);
    KnownDirs(tree, {"TurboC", "TurboP"});
    fs::path batch = tree.root() / "run.cmd";
    {
        std::ofstream out(batch, std::ios::binary);
        out << "@echo off\r\ncall jx turbo\r\necho status %errorlevel%\r\nset /p JXV=typed?\r\n"
               "echo got [%JXV%]\r\n";
    }
    PtyTerm term(80, 25);
    ASSERT_TRUE(term.start(CmdRun(tree, Windows(batch))));
    ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
    PtyTerm killer(80, 25);
    ASSERT_TRUE(killer.start({.argv = {"wine", "taskkill", "/f", "/im", name + ".exe"},
                              .env = {{"LC_ALL", "C.UTF-8"}},
                              .cwd = tree.root().string()}));
    auto killed = killer.waitForExit();
    ASSERT_TRUE(killed.exitedWith(0)) << killed.describe() << "\n" << killer.dump();
    ASSERT_TRUE(term.waitForText("typed?")) << term.dump();
    EXPECT_TRUE(term.contains("status 1")) << term.dump();
    ASSERT_TRUE(term.sendKeys("hello\r"));
    auto status = term.waitForExit();
    ASSERT_TRUE(status.exited) << status.describe() << "\n" << term.dump();
    EXPECT_TRUE(term.contains("typed?hello")) << term.dump();
    EXPECT_TRUE(term.contains("got [hello]")) << term.dump();
}

// jx.cmd run by a cmd.exe of its own (cmd /c, as PowerShell and Git Bash run a script) would
// change a directory that ends with it: it says what to use instead, with status 1, and the
// caller stays. A cmd.exe at a prompt, or one running a script of the user's that calls jx,
// changes. Wine's cmd.exe leaves CMDCMDLINE empty, so each case sets it as Windows does.
TEST(WineCmd, RunAloneSaysWhatToUse) {
    WineTree tree;
    InstallScript(tree);
    std::vector<std::string> paths = KnownDirs(tree, {"TurboC"});
    std::string script = Windows(tree.script());
    struct Case {
        std::string commandLine;
        bool alone;
    };
    const Case cases[] = {
        {"C:\\windows\\system32\\cmd.exe /c \"\"" + script + "\" turboc\"", true},
        {"C:\\WINDOWS\\system32\\cmd.exe /C \"" + script + " turboc\"", true},
        {"\"C:\\windows\\system32\\cmd.exe\" ", false},
        {"cmd /c Z:\\work\\build.cmd", false},
        {"cmd /k " + script, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        PtyTerm term(80, 25);
        ptyterm::Options options = CmdRun(tree, "cd /d C:\\ & jx turboc & cd");
        options.env.push_back({"CMDCMDLINE", c.commandLine});
        ASSERT_TRUE(term.start(options));
        auto status = term.waitForExit();
        ASSERT_TRUE(status.exitedWith(c.alone ? 1 : 0)) << status.describe() << "\n" << term.dump();
        EXPECT_EQ(c.alone ? 1 : 0, RowsReading(term, "C:\\")) << term.dump();
        EXPECT_EQ(c.alone ? 0 : 1, RowsReading(term, paths[0])) << term.dump();
        EXPECT_EQ(c.alone, term.contains("jx: this cmd.exe runs jx.cmd alone (cmd /c)"))
            << term.dump();
        EXPECT_EQ(c.alone,
                  term.contains("In PowerShell: cd (& \"" + Windows(tree.exe()) + "\" NAME)"))
            << term.dump();
    }
}

// A change cmd.exe's own cd refuses is a failure: status 1, the prompt where it was. (Wine's cd
// refuses a name holding "%COMSPEC%", which it expands once more; Windows takes it, and changes.)
TEST(WineCmd, ARefusedChangeIsStatusOne) {
    WineTree tree;
    InstallScript(tree);
    std::vector<std::string> paths = KnownDirs(tree, {"pc%COMSPEC%x"});
    PtyTerm term(80, 25);
    ASSERT_TRUE(term.start(CmdRun(
        tree,
        "cd /d C:\\ & jx pc & (if errorlevel 1 (echo jump failed) else echo jump done) & cd")));
    auto status = term.waitForExit();
    ASSERT_TRUE(status.exited) << status.describe() << "\n" << term.dump();
    bool changed = RowsReading(term, paths[0]) == 1;
    EXPECT_EQ(changed, term.contains("jump done")) << term.dump();
    EXPECT_EQ(!changed, term.contains("jump failed")) << term.dump();
    EXPECT_EQ(!changed, RowsReading(term, "C:\\") == 1) << term.dump();
}

// jx.exe run by itself at the console, where no jx.cmd hands the change on (as in the folder it
// was unpacked to), says how to set the script up, and fails: the prompt stays where it was.
TEST(WineHandOff, WithoutTheScriptIsAFailure) {
    WineTree tree;
    KnownDirs(tree, {"TurboC"});
    PtyTerm term(80, 25);
    ptyterm::Options options = JxRun(tree, {"turboc"}, tree.root());
    std::erase_if(options.env,
                  [](const auto& variable) { return variable.first == "JX_CHDIR_FILE"; });
    ASSERT_TRUE(term.start(options));
    auto status = term.waitForExit();
    EXPECT_TRUE(status.exitedWith(1)) << status.describe() << "\n" << term.dump();
    EXPECT_TRUE(term.contains("jx: the cmd.exe script is not set up")) << term.dump();
}

// --add and --forget take the path forms cmd.exe's cd takes: the current drive's root for
// "\dir", the drive's current directory for "Z:dir", "/" as "\", a server's path as it is.
TEST(WineList, TypedPathFormsAsCdTakesThem) {
    WineTree tree;
    fs::path top = tree.root() / "tree";
    for (const char* sub : {"alpha", "beta", "gamma", "sub/deep"})
        fs::create_directories(top / sub);
    std::string z = Windows(top);
    std::string rootRelative = z.substr(2);  // "\tmp\jx-wine-...\tree"
    std::string slashed = z;
    for (char& c : slashed) c = c == '\\' ? '/' : c;
    auto run = [&tree, &top](std::vector<std::string> arguments, int expected) {
        return RunToEnd(tree, arguments, top, expected, Captured::Error);
    };
    WriteList(tree, {});
    run({"--add", rootRelative + "\\alpha", "z:beta", slashed + "/gamma/", "sub\\deep\\.."}, 0);
    EXPECT_EQ(z + "\\alpha\r\n" + z + "\\beta\r\n" + z + "\\gamma\r\n" + z + "\\sub\r\n",
              Read(tree.list()));
    EXPECT_EQ("jx: forgot 1 entry at or below " + z + "\\beta\r\n",
              run({"--forget", rootRelative + "\\beta"}, 0));
    std::string server = run({"--add", "\\\\server\\share\\dir"}, 1);
    EXPECT_EQ(0u, server.find("jx: cannot add \\\\server\\share\\dir: ")) << server;
    EXPECT_EQ(z + "\\alpha\r\n" + z + "\\gamma\r\n" + z + "\\sub\r\n", Read(tree.list()));
}
