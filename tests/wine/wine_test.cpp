// The cross-built jx.exe under wine, where wine's console is faithful: the usage screen, the
// pick window's geometry and keys on the console, the hand-off file, and the list file's
// reader, writer and scan on real trees under Z: (wine's name for /). Wine starts its console
// blank, so the screen given back after the window cannot be checked here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ptyterm.h"

namespace fs = std::filesystem;
using ptyterm::Color;
using ptyterm::Key;
using ptyterm::PtyTerm;

namespace {

// A private folder holding a copy of jx.exe, so that its list file is the test's own.
class WineTree {
  public:
    WineTree() {
        char pattern[] = "/tmp/jx-wine-XXXXXX";
        root_ = mkdtemp(pattern);
        fs::create_directories(root_ / "bin");
        fs::copy_file(JX_EXE, root_ / "bin" / "jx.exe");
    }
    ~WineTree() { fs::remove_all(root_); }
    const fs::path& root() const { return root_; }
    fs::path list() const { return root_ / "bin" / "jx.dat"; }
    fs::path handOff() const { return root_ / "handoff.txt"; }

  private:
    fs::path root_;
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
    std::vector<std::string> argv = {"wine", (tree.root() / "bin" / "jx.exe").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return {.argv = argv,
            // Wine turns this machine's arguments and names into UTF-16 by the locale's encoding.
            .env = {{"JX_TEST_KEYWAIT", "1"},
                    {"JX_CHDIR_FILE", Windows(tree.handOff())},
                    {"LC_ALL", "C.UTF-8"}},
            .cwd = cwd.string()};
}

std::string Row(const PtyTerm& term, int row) {
    return term.rowText(row);
}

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
        std::vector<std::string> paths = {Windows(tree.root() / "TurboC"),
                                          Windows(tree.root() / "TurboP")};
        fs::create_directories(tree.root() / "TurboC");
        fs::create_directories(tree.root() / "TurboP");
        WriteList(tree, paths);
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
