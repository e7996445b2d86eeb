// The lookup on the built binary: from the typed name to the change of directory or to the
// message, in a pseudo-terminal read back by a terminal emulator and without a terminal.
#include <elf.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/support/testsupport.h"

namespace {

using ptyterm::PtyTerm;

std::vector<std::string> Numbered(int count, const std::string& name = "lib") {
    std::vector<std::string> relative;
    for (int i = 1; i <= count; ++i) {
        relative.push_back("d" + std::to_string(i) + "/" + name + std::to_string(i));
    }
    return relative;
}

// The user's screen before jx runs, the cursor after the typed command on row 5.
constexpr const char* UserScreen =
    "$ ls\r\n"
    "\x1b[1mbold\x1b[0m \x1b[7mreverse\x1b[0m plain\r\n"
    "a line that is long enough to reach past the middle of the screen\r\n"
    "\r\n"
    "$ jx lib";

std::string WithoutRenditions(std::string_view out) {
    std::string kept;
    for (size_t i = 0; i < out.size();) {
        if (out.substr(i, 2) == "\x1b[") {
            size_t end = out.find_first_not_of("0123456789;", i + 2);
            if (end != std::string_view::npos && out[end] == 'm') {
                i = end + 1;
                continue;
            }
        }
        kept += out[i++];
    }
    return kept;
}

// One candidate: the change happens with nothing drawn, and the terminal gets no byte at all.
TEST(Lookup, OneCandidateChangesAtOnceWithoutTouchingTheTerminal) {
    std::vector<std::string> manyAndOneExact = Numbered(23);
    manyAndOneExact.push_back("z/lib");
    struct Case {
        const char* what;
        std::vector<std::string> list;
        std::string argument;
        size_t target;
    } cases[] = {
        {"the only name beginning with it", {"a/libfoo", "a/other", "b/xlib"}, "lib", 0},
        {"ASCII letters in any case", {"a/LiBfoo", "b/other"}, "lIbF", 0},
        {"other letters exactly",
         {"a/\xc3\x89"
          "cole",
          "b/\xc3\xa9"
          "cole"},
         "\xc3\xa9"
         "c",
         1},
        {"\"?\" stands for any one byte", {"a/lxb", "a/abc", "a/lxc"}, "l?b", 0},
        {"\"?\" also past the end of a name", {"a/li", "b/lo", "c/xx"}, "li??", 0},
        {"the argument cut to 12 bytes",
         {"a/abcdefghijklXYZ", "b/abcdefghijkx"},
         "abcdefghijklmnop",
         0},
        {"one exact name wins over the others", {"b/library", "a/lib", "c/libx"}, "lib", 1},
        {"one exact name wins over 23 others", manyAndOneExact, "lib", 23},
        {"an exact name in another case", {"a/LIB", "b/libx"}, "lib", 0},
        {"a name ending in a blank", {"a/other", "a/dir "}, "dir", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string jx = InstallJx(dir);
        auto paths = ListDirs(dir, c.list);
        PtyTerm term(80, 25);
        term.feed(UserScreen);
        ASSERT_TRUE(term.start(LookupOptions(jx, c.argument)));
        auto status = term.waitForExit();
        EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << term.capturedStderr();
        EXPECT_EQ(term.capturedStdout(), paths[c.target] + "\n");
        EXPECT_EQ(term.capturedStderr(), "");
        EXPECT_EQ(term.output(), "");
        EXPECT_EQ(term.rowText(5), "$ jx lib");
    }
}

// A failed lookup writes its message on the terminal where the cursor stood, in the terminal's
// own colours, with nothing else drawn; the shell's prompt then starts on a line of its own.
TEST(Lookup, MessagesStandWhereTheCursorStood) {
    std::vector<std::string> twoExact = Numbered(21);
    twoExact.push_back("x/lib");
    twoExact.push_back("y/LIB");
    struct Case {
        const char* what;
        bool list;
        std::vector<std::string> entries;
        bool make;
        const char* message;
    } cases[] = {
        {"no list file", false, {}, true, NoSuchDirectory},
        {"an empty list", true, {}, true, NoSuchDirectory},
        {"no name begins with the name or holds it",
         true,
         {"a/other", "b/li-b", "lib/x"},
         true,
         NoSuchDirectory},
        {"the one candidate is gone", true, {"gone/libgone", "a/other"}, false, NoSuchDirectory},
        {"23 candidates", true, Numbered(23), false, TooManyMatches},
        {"23 candidates, two of them exact", true, twoExact, false, TooManyMatches},
        {"255 candidates", true, Numbered(255), false, TooManyMatches},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string jx = InstallJx(dir);
        if (c.list) ListDirs(dir, c.entries, c.make);
        PtyTerm term(80, 25);
        term.feed(UserScreen);
        PtyTerm user(80, 25);
        user.feed(UserScreen);
        ASSERT_TRUE(term.start(LookupOptions(jx, "lib")));
        auto status = term.waitForExit();
        EXPECT_TRUE(status.exitedWith(1)) << status;
        EXPECT_EQ(term.capturedStdout(), "");
        EXPECT_EQ(term.capturedStderr(), "");
        for (int row = 1; row <= 25; ++row) {
            std::string want = row == 5 ? user.rowText(row) + c.message : user.rowText(row);
            EXPECT_EQ(term.rowText(row), want) << "row " << row;
        }
        for (int col = 9; col < 9 + static_cast<int>(std::string_view(c.message).size()); ++col) {
            EXPECT_FALSE(term.isReverse(col, 5)) << "column " << col;
        }
        EXPECT_EQ(term.cursor(), (ptyterm::Pos{1, 6}));
        EXPECT_TRUE(term.cursorVisible());
        // The terminal's own output processing may add a carriage return before the line feed.
        std::string sent = WithoutRenditions(term.output());
        std::erase(sent, '\r');
        EXPECT_EQ(sent, std::string(c.message) + "\n");
    }
}

// Wherever the cursor stands, the message starts there and the next line is the shell's: at the
// top left, near the right edge (the message wraps), on the bottom row (the screen scrolls).
TEST(Lookup, MessageEndsItsLineWhereverTheCursorStood) {
    std::string message = NoSuchDirectory;
    std::string lines;
    std::vector<std::string> scrolled;
    for (int i = 1; i <= 24; ++i) lines += "line " + std::to_string(i) + "\r\n";
    for (int i = 2; i <= 24; ++i) scrolled.push_back("line " + std::to_string(i));
    scrolled.push_back("$ jx" + message);
    scrolled.push_back("");
    struct Case {
        const char* what;
        std::string screen;
        std::vector<std::string> rows;  // from row 1; the rest are blank
        ptyterm::Pos cursor;
    } cases[] = {
        {"top left", "", {message}, {1, 2}},
        {"near the right edge",
         "\x1b[6;40H",
         {"", "", "", "", "", std::string(39, ' ') + message.substr(0, 41), message.substr(41)},
         {1, 8}},
        {"bottom row", lines + "$ jx", scrolled, {1, 25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string jx = InstallJx(dir);
        PtyTerm term(80, 25);
        term.feed(c.screen);
        ASSERT_TRUE(term.start(LookupOptions(jx, "lib")));
        auto status = term.waitForExit();
        EXPECT_TRUE(status.exitedWith(1)) << status;
        for (int row = 1; row <= 25; ++row) {
            std::string want =
                row <= static_cast<int>(c.rows.size()) ? c.rows[static_cast<size_t>(row - 1)] : "";
            EXPECT_EQ(term.rowText(row), want) << "row " << row;
        }
        EXPECT_EQ(term.cursor(), c.cursor);
    }
}

// Without a terminal the messages go to standard error, and the status is still 1.
TEST(Lookup, WithoutATerminalMessagesGoToStandardError) {
    struct Case {
        const char* what;
        bool list;
        std::vector<std::string> entries;
        const char* message;
    } cases[] = {
        {"no list file", false, {}, NoSuchDirectory},
        {"the one candidate is gone", true, {"gone/lib"}, NoSuchDirectory},
        {"23 candidates", true, Numbered(23), TooManyMatches},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string jx = InstallJx(dir);
        if (c.list) ListDirs(dir, c.entries, false);
        RunResult run = ::Run({jx, "lib"}, {.unsetEnv = {"JX_CHDIR_FILE"}});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

// The window pads every row to the widest path; the change goes to the name as stored.
TEST(Lookup, NameEndingInABlankIsReachedExactlyThroughTheWindow) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    auto paths = ListDirs(dir, {"a/dir ", "a/directory-with-a-longer-name", "a/dir  "});
    for (size_t pick = 0; pick < paths.size(); ++pick) {
        PtyTerm term(80, 25);
        ASSERT_TRUE(term.start(LookupOptions(jx, "dir")));
        ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
        ASSERT_TRUE(term.altScreen());
        for (size_t k = 0; k < pick; ++k) ASSERT_TRUE(Press(term, ptyterm::Key::Down));
        ASSERT_TRUE(term.sendKey(ptyterm::Key::Enter));
        auto status = term.waitForExit();
        EXPECT_TRUE(status.exitedWith(0)) << status;
        EXPECT_EQ(term.capturedStdout(), paths[pick] + "\n");
    }
}

// A lookup is mostly start-up, and code that builds the program's data before main writes a page
// of memory in every run (a table's constructor once cost a fault a lookup). Every table starts
// as constant data instead: the binary holds no initializer of its own sources.
std::vector<std::string> StartUpInitializers(const std::string& image) {
    std::vector<std::string> found;
    if (image.size() < sizeof(Elf64_Ehdr) || image.compare(0, 4, ELFMAG) != 0) return found;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_SYMTAB) continue;
        const Elf64_Shdr& names = sections[sections[i].sh_link];
        const auto* symbols =
            reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
        for (size_t n = 0; n < sections[i].sh_size / sizeof(Elf64_Sym); ++n) {
            std::string name = image.data() + names.sh_offset + symbols[n].st_name;
            // A sanitizer build links its run-time library, which has initializers of its own.
            if (name.rfind("_GLOBAL__sub_I_", 0) != 0 ||
                name.find("sanitizer") != std::string::npos ||
                name.find("asan") != std::string::npos || name.find("ubsan") != std::string::npos) {
                continue;
            }
            found.push_back(name);
        }
    }
    return found;
}

TEST(Lookup, NoCodeBuildsTheProgramsDataBeforeItStarts) {
    std::string image = ReadFile(JxBinary());
    ASSERT_EQ(0, image.compare(0, 4, ELFMAG)) << JxBinary();
    ASSERT_EQ(ELFCLASS64, image[EI_CLASS]) << "the check reads 64-bit binaries only";
    bool symbols = false;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i)
        symbols = symbols || sections[i].sh_type == SHT_SYMTAB;
    if (!symbols) GTEST_SKIP() << "the binary under test has no symbol table";
    EXPECT_EQ(std::vector<std::string>{}, StartUpInitializers(image));
}

}  // namespace
