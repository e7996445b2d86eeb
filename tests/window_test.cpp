// The pick window on the built binary, in a pseudo-terminal read back by a terminal emulator: its
// geometry cell by cell, the keys, the screen it gives back, its adaptations to narrow and short
// screens, to wide and hostile names and to a change of size, and what it sends to the terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/screenshot.h"
#include "tests/support/testsupport.h"

namespace {

using ptyterm::Key;
using ptyterm::PtyTerm;

constexpr std::string_view KeyWaitMarker = "\x1b]5379;key-wait\x07";
// ---- text as the screen shows it ------------------------------------------------------------

// Test names are valid UTF-8; this decodes them.
std::u32string Decode(std::string_view text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? byte : byte & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out += c;
        i += static_cast<size_t>(length);
    }
    return out;
}

std::string Encode(std::u32string_view text) { return ptyterm::toUtf8(text); }

// Display columns of the characters the tests use: combining acute accents take none, CJK two.
int Columns(char32_t c) {
    if (c >= 0x300 && c <= 0x36F) return 0;
    if ((c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0xFF00 && c <= 0xFF60)) {
        return 2;
    }
    return 1;
}

int Columns(std::u32string_view text) {
    int width = 0;
    for (char32_t c : text) width += Columns(c);
    return width;
}

// A path in `width` columns: whole when it fits, else "…" and as much of its end as fits in the
// rest, in whole characters (a combining mark goes with the character it is drawn over).
std::u32string Fit(const std::u32string& text, int width) {
    if (Columns(text) <= width) return text;
    size_t start = text.size();
    int used = 0;
    while (start > 0) {
        size_t base = start - 1;
        while (base > 0 && Columns(text[base]) == 0) --base;
        int cluster = Columns(std::u32string_view(text).substr(base, start - base));
        if (used + cluster > width - 1) break;
        used += cluster;
        start = base;
    }
    return U"…" + text.substr(start);
}

// ---- the screen the test expects ------------------------------------------------------------

struct WantCell {
    std::u32string chars = U" ";  // empty: the right half of a wide character
    bool reverse = false;
};

class Picture {
  public:
    Picture(int cols, int rows)
        : cols_(cols), rows_(rows), cells_(static_cast<size_t>(cols * rows)) {}
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    bool On(int col, int row) const { return col >= 1 && col <= cols_ && row >= 1 && row <= rows_; }
    WantCell& At(int col, int row) {
        return cells_[static_cast<size_t>((row - 1) * cols_ + col - 1)];
    }
    const WantCell& At(int col, int row) const {
        return cells_[static_cast<size_t>((row - 1) * cols_ + col - 1)];
    }
    void Reverse(int col, int row) {
        if (On(col, row)) At(col, row).reverse = true;
    }
    // Writes along one row; what falls off the screen is not shown.
    void Write(int col, int row, std::u32string_view text, bool reverse) {
        for (char32_t c : text) {
            int width = Columns(c);
            if (width == 0) {
                if (On(col - 1, row)) At(col - 1, row).chars += c;
                continue;
            }
            if (On(col, row)) At(col, row) = {std::u32string(1, c), reverse};
            if (width == 2 && On(col + 1, row)) At(col + 1, row) = {U"", reverse};
            col += width;
        }
    }

  private:
    int cols_, rows_;
    std::vector<WantCell> cells_;
};

// What the window shows: every candidate's text as it is shown (already cut to the width), the
// width w, which candidates have rows, which one is highlighted.
struct WindowView {
    std::vector<std::u32string> texts;
    int width = 0;
    int first = 1;
    int visible = 0;  // 0: every candidate has a row
    int selected = 1;
    bool singleLines = false;  // the frame as the DEC special graphics set draws it
};

Picture WindowPicture(int cols, int rows, const WindowView& v) {
    Picture p(cols, rows);
    int n = v.visible > 0 ? v.visible : static_cast<int>(v.texts.size());
    int w = v.width;
    for (int row = 3; row <= n + 4; ++row) {
        for (int col = 4; col <= w + 8; ++col) p.Reverse(col, row);
    }
    // Across, down, the corners clockwise from the top left, the label's ends.
    std::u32string_view lines = v.singleLines ? U"─│┌┐┘└┤├" : U"═║╔╗╝╚╡╞";
    auto line = [&](size_t k) { return std::u32string(1, lines[k]); };
    std::u32string across(static_cast<size_t>(w + 2), lines[0]);
    p.Write(3, 2, line(2) + across + line(3), false);
    p.Write(3, n + 3, line(5) + across + line(4), false);
    for (int row = 3; row <= n + 2; ++row) {
        p.Write(3, row, line(1), false);
        p.Write(w + 6, row, line(1), false);
    }
    if (w > 11) p.Write(4, 2, line(6) + U"ESC to exit" + line(7), false);
    for (int k = 0; k < n; ++k) {
        int i = v.first + k;
        std::u32string line = U" " + v.texts[static_cast<size_t>(i - 1)];
        line.append(static_cast<size_t>(w + 2 - Columns(line)), U' ');
        p.Write(4, 3 + k, line, i == v.selected);
    }
    return p;
}

WindowView ViewOf(const std::vector<std::string>& paths, int cols) {
    WindowView v;
    int widest = 0;
    for (const auto& path : paths) widest = std::max(widest, Columns(Decode(path)));
    v.width = std::min(widest, cols - 8);
    for (const auto& path : paths) v.texts.push_back(Fit(Decode(path), v.width));
    return v;
}

std::string Describe(const std::u32string& chars) {
    if (chars.empty()) return "(right half)";
    std::ostringstream os;
    os << '"' << Encode(chars) << '"';
    for (char32_t c : chars) os << " U+" << std::hex << std::uppercase << static_cast<unsigned>(c);
    return os.str();
}

// Every cell of the screen: its character and whether it is in reverse video.
::testing::AssertionResult Shows(const PtyTerm& term, const Picture& want) {
    if (term.cols() != want.cols() || term.rows() != want.rows()) {
        return ::testing::AssertionFailure() << "screen is " << term.cols() << "x" << term.rows();
    }
    std::ostringstream misses;
    int count = 0;
    for (int row = 1; row <= want.rows(); ++row) {
        for (int col = 1; col <= want.cols(); ++col) {
            ptyterm::Cell got = term.cell(col, row);
            const WantCell& cell = want.At(col, row);
            // The emulator keeps no attributes for the right half of a wide character.
            bool rightHalf = cell.chars.empty() && got.chars.empty();
            if (got.chars == cell.chars && (got.reverse == cell.reverse || rightHalf)) continue;
            if (++count <= 6) {
                misses << "  (" << col << "," << row << "): want " << Describe(cell.chars)
                       << (cell.reverse ? " reverse" : " normal") << ", got " << Describe(got.chars)
                       << (got.reverse ? " reverse" : " normal") << "\n";
            }
        }
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " cells differ:\n"
                                         << misses.str() << term.dump();
}

// The user's screen before jx runs: text in several attributes, the cursor mid-row.
constexpr const char* UserScreen =
    "$ ls\r\n"
    "\x1b[1mbold\x1b[0m \x1b[7mreverse\x1b[0m \x1b[31mred\x1b[0m plain\r\n"
    "a line that is long enough to reach past the window's right edge, on purpose.\r\n"
    "\r\n"
    "$ jx lib";

// ---- what jx sends ----------------------------------------------------------------------------

struct Piece {
    enum Kind { Text, Csi, Osc, Escape, Control } kind;
    std::string bytes;  // CSI: parameters and final byte; OSC: its string; else the bytes
};

std::vector<Piece> Split(std::string_view out) {
    std::vector<Piece> pieces;
    for (size_t i = 0; i < out.size();) {
        auto byte = static_cast<unsigned char>(out[i]);
        if (byte == 0x1b && i + 1 < out.size() && out[i + 1] == '[') {
            size_t end = i + 2;
            while (end < out.size() && !(out[end] >= 0x40 && out[end] <= 0x7E)) ++end;
            pieces.push_back({Piece::Csi, std::string(out.substr(i + 2, end + 1 - i - 2))});
            i = end + 1;
        } else if (byte == 0x1b && i + 1 < out.size() && out[i + 1] == ']') {
            size_t end = std::min(out.find('\a', i), out.size());
            pieces.push_back({Piece::Osc, std::string(out.substr(i + 2, end - i - 2))});
            i = end + 1;
        } else if (byte == 0x1b) {
            // A designation of a character set (SCS) takes one byte more.
            size_t length = i + 1 < out.size() && out[i + 1] == '(' ? 3 : 2;
            pieces.push_back({Piece::Escape, std::string(out.substr(i, length))});
            i += length;
        } else if (byte < 0x20 || byte == 0x7F) {
            pieces.push_back({Piece::Control, std::string(1, out[i])});
            ++i;
        } else {
            size_t end = i;
            while (end < out.size() && static_cast<unsigned char>(out[end]) >= 0x20 &&
                   out[end] != 0x7F) {
                ++end;
            }
            pieces.push_back({Piece::Text, std::string(out.substr(i, end - i))});
            i = end;
        }
    }
    return pieces;
}

bool AllOf(std::string_view text, std::string_view allowed) {
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

// True for a strict UTF-8 text with no C1 control and no invisible direction control.
bool HarmlessText(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        int length = lead < 0x80                      ? 1
                     : (lead >= 0xC2 && lead <= 0xDF) ? 2
                     : (lead >= 0xE0 && lead <= 0xEF) ? 3
                     : (lead >= 0xF0 && lead <= 0xF4) ? 4
                                                      : 0;
        if (length == 0 || i + static_cast<size_t>(length) > text.size()) return false;
        for (int k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        char32_t c = Decode(text.substr(i, static_cast<size_t>(length)))[0];
        if ((c >= 0x80 && c < 0xA0) || (c >= 0x202A && c <= 0x202E) ||
            (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F) {
            return false;
        }
        i += static_cast<size_t>(length);
    }
    return true;
}

// Everything jx sent is one of its own control sequences (cursor position, erase, rendition,
// cursor and alternate-screen modes, the choice of the line-drawing set, the test's key-wait
// marker) or harmless text.
::testing::AssertionResult OnlyOwnSequences(std::string_view out) {
    for (const Piece& p : Split(out)) {
        bool ok = false;
        switch (p.kind) {
            case Piece::Text: ok = HarmlessText(p.bytes); break;
            case Piece::Csi: {
                std::string_view body = p.bytes;
                char final = body.back();
                std::string_view params = body.substr(0, body.size() - 1);
                ok = ((final == 'H' || final == 'm') && AllOf(params, "0123456789;")) ||
                     body == "2J" || body == "?25l" || body == "?25h" || body == "?1049h" ||
                     body == "?1049l";
                break;
            }
            case Piece::Osc:
                ok = p.bytes == KeyWaitMarker.substr(2, KeyWaitMarker.size() - 3);
                break;
            case Piece::Escape:
                ok = p.bytes == "\x1b(0" || p.bytes == "\x1b(B";  // G0: line drawing, ASCII
                break;
            case Piece::Control: ok = p.bytes == "\r" || p.bytes == "\n"; break;
        }
        if (!ok) {
            std::ostringstream os;
            for (unsigned char c : p.bytes) {
                if (c >= 0x20 && c < 0x7F) {
                    os << c;
                } else {
                    os << "\\x" << std::hex << static_cast<int>(c) << std::dec;
                }
            }
            return ::testing::AssertionFailure()
                   << "jx sent a foreign sequence or text: " << os.str();
        }
    }
    return ::testing::AssertionSuccess();
}

size_t Occurrences(std::string_view text, std::string_view what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Which cells a stretch of output writes, and the rows its cursor positions address, followed
// from its CUP sequences. Text before any CUP is put on row 0.
struct Drawing {
    std::map<std::pair<int, int>, int> writes;  // (col, row) -> times written
    std::set<int> cupRows;
    std::set<int> rowsWritten() const {
        std::set<int> rows;
        for (const auto& [cell, times] : writes) rows.insert(cell.second);
        return rows;
    }
};

Drawing Follow(std::string_view out) {
    Drawing d;
    int col = 1, row = 0;
    for (const Piece& p : Split(out)) {
        if (p.kind == Piece::Csi && p.bytes.back() == 'H') {
            row = 1, col = 1;
            if (p.bytes.size() > 1) sscanf(p.bytes.c_str(), "%d;%d", &row, &col);
            d.cupRows.insert(row);
        } else if (p.kind == Piece::Text) {
            for (char32_t c : Decode(p.bytes)) {
                int width = Columns(c);
                if (width == 0) continue;
                ++d.writes[{col, row}];
                col += width;
            }
        }
    }
    return d;
}

// The write system calls a process has made so far, as the kernel counts them, or -1 where it
// keeps no count.
long WriteCalls(pid_t pid) {
    std::string io = ReadFile("/proc/" + std::to_string(pid) + "/io");
    size_t at = io.find("syscw: ");
    return at == std::string::npos ? -1 : std::stol(io.substr(at + 7));
}

// Enter, then the end: status 0 and the chosen path on standard output.
void ExpectEnterReaches(PtyTerm& term, const std::string& path) {
    ASSERT_TRUE(term.sendKey(Key::Enter));
    auto status = term.waitForExit();
    EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << term.capturedStderr() << term.dump();
    EXPECT_EQ(term.capturedStdout(), path + "\n");
    EXPECT_FALSE(term.altScreen());
    EXPECT_TRUE(term.cursorVisible());
}

// ---- geometry -------------------------------------------------------------------------------

// Paths that need not exist: the window only shows them, and Esc leaves it.
TEST(PickWindow, FrameShadowRowsAndLabelCellByCell) {
    auto numbered = [](int count, const std::string& parent = "/d") {
        std::vector<std::string> paths;
        for (int i = 1; i <= count; ++i) paths.push_back(parent + "/" + std::to_string(i) + "/lib");
        return paths;
    };
    std::string wide = "/" + std::string(90, 'w');
    struct Case {
        const char* what;
        std::vector<std::string> list;
        std::vector<std::string> candidates;
    } cases[] = {
        {"narrow, no label", {"/x/libz", "/yy/libzz"}, {"/x/libz", "/yy/libzz"}},
        {"eleven columns, still no label", {"/abcdef/lib", "/a/lib"}, {"/abcdef/lib", "/a/lib"}},
        {"twelve columns, the label", {"/abcdefg/lib", "/a/lib"}, {"/abcdefg/lib", "/a/lib"}},
        {"list order, the widest last, others left out",
         {"/a/libA", "/a/other", "/b/b/libB", "/lib", "/ccccccccccccccccccc/libraries", "/x/LIBC",
          "/z/Lib"},
         {"/a/libA", "/b/b/libB", "/lib", "/ccccccccccccccccccc/libraries", "/x/LIBC", "/z/Lib"}},
        {"22 candidates: the bottom edge on row 25, no shadow row", numbered(22), numbered(22)},
        {"22 wide candidates: the shadow ends in the bottom right cell", numbered(22, wide),
         numbered(22, wide)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string jx = InstallJx(dir);
        WriteList(dir, c.list, false);
        PtyTerm term(80, 25);
        ASSERT_TRUE(term.start(LookupOptions(jx, "lib")));
        ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
        EXPECT_TRUE(term.altScreen());
        EXPECT_FALSE(term.cursorVisible());
        EXPECT_TRUE(Shows(term, WindowPicture(80, 25, ViewOf(c.candidates, 80))));
        ASSERT_TRUE(term.sendKey(Key::Escape));
        auto status = term.waitForExit();
        EXPECT_TRUE(status.exitedWith(0)) << status;
        EXPECT_EQ(term.capturedStdout(), "");
        EXPECT_EQ(term.capturedStderr(), "");
    }
}

// ---- keys -------------------------------------------------------------------------------------

TEST(PickWindow, UpAndDownWrapAroundAndEnterTakesTheHighlightedRow) {
    struct Case {
        std::vector<Key> keys;
        int chosen;
    } cases[] = {
        {{}, 1},
        {{Key::Down}, 2},
        {{Key::Down, Key::Down}, 3},
        {{Key::Down, Key::Down, Key::Down}, 1},
        {{Key::Up}, 3},
        {{Key::Up, Key::Up, Key::Down, Key::Down}, 1},
        {{Key::Down, Key::Up, Key::Up, Key::Up}, 2},
    };
    for (const auto& c : cases) {
        std::string keys;
        for (Key key : c.keys) keys += key == Key::Down ? " Down" : " Up";
        SCOPED_TRACE("keys:" + keys);
        TempDir dir;
        std::string jx = InstallJx(dir);
        auto paths = ListDirs(dir, {"one/lib", "two/lib", "three/lib"});
        PtyTerm term(80, 25);
        ASSERT_TRUE(term.start(LookupOptions(jx, "lib")));
        ASSERT_TRUE(term.waitForKeyWait());
        WindowView view = ViewOf(paths, 80);
        for (size_t k = 0; k < c.keys.size(); ++k) {
            ASSERT_TRUE(Press(term, c.keys[k]));
            int n = 3;
            view.selected =
                c.keys[k] == Key::Down ? view.selected % n + 1 : (view.selected + n - 2) % n + 1;
            EXPECT_TRUE(Shows(term, WindowPicture(80, 25, view))) << "after key " << k + 1;
        }
        ASSERT_EQ(view.selected, c.chosen);
        ExpectEnterReaches(term, paths[static_cast<size_t>(c.chosen - 1)]);
    }
}

// The cursor keys in either of the forms a terminal sends, and keypad Enter.
TEST(PickWindow, CursorKeysInBothEncodings) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    auto paths = ListDirs(dir, {"one/lib", "two/lib", "three/lib"});
    PtyTerm term(80, 25);
    ASSERT_TRUE(term.start(LookupOptions(jx, "lib")));
    ASSERT_TRUE(term.waitForKeyWait());
    WindowView view = ViewOf(paths, 80);
    for (auto [bytes, selected] :
         {std::pair{"\x1bOB", 2}, {"\x1bOB", 3}, {"\x1bOA", 2}, {"\x1b[B", 3}}) {
        ASSERT_TRUE(Press(term, bytes));
        view.selected = selected;
        EXPECT_TRUE(Shows(term, WindowPicture(80, 25, view)));
    }
    ASSERT_TRUE(term.sendKeys("\x1bOM"));
    auto status = term.waitForExit();
    EXPECT_TRUE(status.exitedWith(0)) << status;
    EXPECT_EQ(term.capturedStdout(), paths[2] + "\n");
}

TEST(PickWindow, EveryOtherKeyIsIgnored) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    auto paths = ListDirs(dir, {"one/lib", "two/lib", "three/lib"});
    PtyTerm term(80, 25);
    ASSERT_TRUE(term.start(LookupOptions(jx, "lib")));
    ASSERT_TRUE(term.waitForKeyWait());
    ASSERT_TRUE(Press(term, Key::Down));
    WindowView view = ViewOf(paths, 80);
    view.selected = 2;
    Picture window = WindowPicture(80, 25, view);
    ASSERT_TRUE(Shows(term, window));
    const std::pair<const char*, std::string> keys[] = {
        {"letter", "x"},        {"capital", "Q"},
        {"digit", "7"},         {"blank", " "},
        {"Tab", "\t"},          {"Backspace", "\x7f"},
        {"line feed", "\n"},    {"Ctrl-C", "\x03"},
        {"Ctrl-Z", "\x1a"},     {"Ctrl-\\", "\x1c"},
        {"Ctrl-D", "\x04"},     {"F1", "\x1bOP"},
        {"F5", "\x1b[15~"},     {"F12", "\x1b[24~"},
        {"Left", "\x1b[D"},     {"Right", "\x1b[C"},
        {"Home", "\x1b[H"},     {"End", "\x1b[F"},
        {"Page Up", "\x1b[5~"}, {"Page Down", "\x1b[6~"},
        {"Insert", "\x1b[2~"},  {"Delete", "\x1b[3~"},
        {"Alt-x", "\x1bx"},     {"UTF-8 letter", "é"},
    };
    for (const auto& [what, bytes] : keys) {
        size_t mark = term.mark();
        ASSERT_TRUE(Press(term, bytes)) << what;
        EXPECT_TRUE(term.running()) << what;
        EXPECT_EQ(term.outputSince(mark), KeyWaitMarker) << what << " redrew something";
        EXPECT_TRUE(Shows(term, window)) << what;
    }
    ExpectEnterReaches(term, paths[1]);
}

// The keys wait for jx in a terminal already in raw mode, while dd takes the first byte.
TEST(PickWindow, KeysTypedBeforeTheWindowOpenedAreDiscarded) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    auto paths = ListDirs(dir, {"one/lib", "two/lib", "three/lib"});
    PtyTerm term(80, 25);
    ptyterm::Options options = LookupOptions("/bin/sh", "-c");
    options.argv = {"/bin/sh", "-c",
                    "stty raw -echo && dd bs=1 count=1 of=/dev/null 2>/dev/null && exec \"$0\" lib",
                    jx};
    ASSERT_TRUE(term.start(options));
    ASSERT_TRUE(term.sendKeys(".\x1b[B\x1b[Bq\r"));
    ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
    EXPECT_TRUE(term.running());
    EXPECT_TRUE(Shows(term, WindowPicture(80, 25, ViewOf(paths, 80))));
    ExpectEnterReaches(term, paths[0]);
}

// ---- the screen given back ----------------------------------------------------------------------

TEST(PickWindow, EnterAndEscGiveTheMainScreenBackExactly) {
    for (bool enter : {true, false}) {
        SCOPED_TRACE(enter ? "Enter" : "Esc");
        TempDir dir;
        std::string jx = InstallJx(dir);
        auto paths = ListDirs(dir, {"one/lib", "two/lib"});
        PtyTerm term(80, 25);
        term.feed(UserScreen);
        Snapshot before = Take(term);
        ASSERT_EQ(before.cursor, (ptyterm::Pos{9, 5}));
        ASSERT_TRUE(term.start(LookupOptions(jx, "lib")));
        ASSERT_TRUE(term.waitForKeyWait());
        EXPECT_EQ(term.rowText(1), "");  // the alternate screen starts blank
        ASSERT_TRUE(Press(term, Key::Down));
        ASSERT_TRUE(term.sendKey(enter ? Key::Enter : Key::Escape));
        auto status = term.waitForExit();
        EXPECT_TRUE(status.exitedWith(0)) << status;
        EXPECT_FALSE(term.altScreen());
        EXPECT_TRUE(term.cursorVisible());
        EXPECT_TRUE(SameScreen(before, term));
        EXPECT_EQ(term.capturedStdout(), enter ? paths[1] + "\n" : "");
        EXPECT_EQ(term.capturedStderr(), "");
    }
}

// The directory went away while the window was open: the message stands where the cursor stood,
// in the swapped attribute the window leaves, and the shell's prompt gets a line of its own.
TEST(PickWindow, ChosenDirectoryThatIsGoneGivesTheMessage) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    auto paths = ListDirs(dir, {"one/lib", "two/lib"});
    PtyTerm term(80, 25);
    term.feed(UserScreen);
    ASSERT_TRUE(term.start(LookupOptions(jx, "lib")));
    ASSERT_TRUE(term.waitForKeyWait());
    RemoveTree(paths[1]);
    ASSERT_TRUE(Press(term, Key::Down));
    ASSERT_TRUE(term.sendKey(Key::Enter));
    auto status = term.waitForExit();
    EXPECT_TRUE(status.exitedWith(1)) << status;
    EXPECT_EQ(term.capturedStdout(), "");
    EXPECT_FALSE(term.altScreen());
    EXPECT_TRUE(term.cursorVisible());
    PtyTerm user(80, 25);
    user.feed(UserScreen);
    for (int row = 1; row <= 25; ++row) {
        std::string want = row == 5 ? user.rowText(row) + NoSuchDirectory : user.rowText(row);
        EXPECT_EQ(term.rowText(row), want) << "row " << row;
    }
    for (int col = 9; col < 9 + static_cast<int>(strlen(NoSuchDirectory)); ++col) {
        EXPECT_TRUE(term.isReverse(col, 5)) << "column " << col;
    }
    EXPECT_FALSE(term.isReverse(1, 5));
    EXPECT_EQ(term.cursor(), (ptyterm::Pos{1, 6}));
}

// ---- adaptations ------------------------------------------------------------------------------

// Rows show the end of a path that is too wide, with "…" in front; Enter still takes the whole.
TEST(PickWindow, PathsWiderThanTheScreenShowTheirEnd) {
    struct Case {
        int cols;
        std::vector<std::string> relative;
    } cases[] = {
        // A path of about 120 bytes on 80 columns.
        {80,
         {"short/libs",
          std::string(40, 'a') + "/" + std::string(40, 'b') + "/" + std::string(10, 'c') +
              "/library",
          "mid/libmid"}},
        // Ordinary paths on 40 columns.
        {40, {"one/libone", "a-directory-of-some-length/and-deeper/libdeep", "x/y/libfinal"}},
    };
    for (const auto& c : cases) {
        for (int pick = 1; pick <= static_cast<int>(c.relative.size()); ++pick) {
            SCOPED_TRACE(std::to_string(c.cols) + " columns, row " + std::to_string(pick));
            TempDir dir;
            std::string jx = InstallJx(dir);
            auto paths = ListDirs(dir, c.relative);
            PtyTerm term(c.cols, 25);
            ASSERT_TRUE(term.start(LookupOptions(jx, "lib")));
            ASSERT_TRUE(term.waitForKeyWait());
            WindowView view = ViewOf(paths, c.cols);
            ASSERT_EQ(view.width, c.cols - 8);
            if (pick == 1) {
                EXPECT_TRUE(Shows(term, WindowPicture(c.cols, 25, view)));
                // The last component shows whole.
                for (size_t i = 0; i < paths.size(); ++i) {
                    std::string last = paths[i].substr(paths[i].rfind('/'));
                    EXPECT_NE(term.rowText(static_cast<int>(i) + 3).find(last), std::string::npos)
                        << last;
                }
            }
            for (int k = 1; k < pick; ++k) ASSERT_TRUE(Press(term, Key::Down));
            view.selected = pick;
            EXPECT_TRUE(Shows(term, WindowPicture(c.cols, 25, view)));
            ExpectEnterReaches(term, paths[static_cast<size_t>(pick - 1)]);
        }
    }
}

// The rows jx shows, found on the screen: the candidate in the first row.
int FirstShown(const PtyTerm& term, const std::vector<std::u32string>& texts) {
    std::string row = term.rowText(3);
    for (size_t i = 0; i < texts.size(); ++i) {
        if (row.find(" " + Encode(texts[i]) + " ") != std::string::npos) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// On a short screen the candidate rows scroll inside the frame, and the highlighted row is always
// on the screen; the whole frame shows, and only the shadow row below it may fall off. On the
// common 24 rows, 22 candidates scroll in 21 rows.
TEST(PickWindow, FewerRowsThanTheWindowNeeds) {
    struct Case {
        int rows;
        int visible;
    } cases[] = {{24, 21}, {23, 20}, {12, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows");
        TempDir dir;
        std::string jx = InstallJx(dir);
        std::vector<std::string> relative;
        for (int i = 1; i <= 22; ++i) relative.push_back("d" + std::to_string(i) + "/lib");
        auto paths = ListDirs(dir, relative);
        PtyTerm term(80, c.rows);
        ASSERT_TRUE(term.start(LookupOptions(jx, "lib")));
        ASSERT_TRUE(term.waitForKeyWait());
        WindowView view = ViewOf(paths, 80);
        view.visible = c.visible;
        ASSERT_TRUE(Shows(term, WindowPicture(80, c.rows, view)));
        // Down through every row and round, then Up round the other way.
        std::vector<Key> keys(23, Key::Down);
        keys.insert(keys.end(), 3, Key::Up);
        for (size_t k = 0; k < keys.size(); ++k) {
            ASSERT_TRUE(Press(term, keys[k]));
            int selected =
                keys[k] == Key::Down ? view.selected % 22 + 1 : (view.selected + 20) % 22 + 1;
            int first = FirstShown(term, view.texts);
            // The rows move only when the highlight would leave the screen.
            bool stays = selected >= view.first && selected < view.first + c.visible;
            if (stays) {
                EXPECT_EQ(first, view.first) << "after key " << k + 1;
            }
            EXPECT_GE(first, 1);
            EXPECT_LE(first, 22 - c.visible + 1);
            EXPECT_TRUE(selected >= first && selected < first + c.visible) << "after key " << k + 1;
            view.first = first;
            view.selected = selected;
            ASSERT_TRUE(Shows(term, WindowPicture(80, c.rows, view))) << "after key " << k + 1;
        }
        ASSERT_EQ(view.selected, 21);
        ExpectEnterReaches(term, paths[20]);
    }
}

// At sizes too small for any window nothing is written outside the screen and nothing makes the
// terminal scroll; the keys still work, and the user's screen comes back whole.
TEST(PickWindow, ScreensTooSmallForTheWindow) {
    struct Size {
        int cols, rows;
    } sizes[] = {{80, 2}, {80, 3}, {3, 25}, {3, 2}, {1, 1}, {10, 4}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
        TempDir dir;
        std::string jx = InstallJx(dir);
        auto paths = ListDirs(dir, {"a/lib", "b/lib", "c/lib"});
        PtyTerm term(size.cols, size.rows);
        term.feed("$ jx lib");
        Snapshot before = Take(term);
        ASSERT_TRUE(term.start(LookupOptions(jx, "lib")));
        ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
        ASSERT_TRUE(Press(term, Key::Down));
        std::string drawn = term.output();
        EXPECT_EQ(drawn.find('\n'), std::string::npos) << "a line feed scrolls at the bottom";
        Drawing drawing = Follow(drawn.substr(drawn.find("\x1b[?1049h")));
        for (const auto& [cell, times] : drawing.writes) {
            EXPECT_TRUE(cell.first >= 1 && cell.first <= size.cols && cell.second >= 1 &&
                        cell.second <= size.rows)
                << "wrote at (" << cell.first << "," << cell.second << ")";
        }
        for (int row : drawing.cupRows) EXPECT_LE(row, size.rows);
        ExpectEnterReaches(term, paths[1]);
        EXPECT_TRUE(SameScreen(before, term));
    }
}

// Characters of two columns and combining marks: padding, frame and bar by display columns.
TEST(PickWindow, Utf8NamesAlignByDisplayColumns) {
    std::vector<std::string> relative = {"u/libcafé", "u/lib日本語", "u/libcafe\xcc\x81",
                                         "u/libplain"};
    for (size_t pick = 0; pick < relative.size(); ++pick) {
        TempDir dir;
        std::string jx = InstallJx(dir);
        auto paths = ListDirs(dir, relative);
        PtyTerm term(80, 25);
        ASSERT_TRUE(term.start(LookupOptions(jx, "lib")));
        ASSERT_TRUE(term.waitForKeyWait());
        WindowView view = ViewOf(paths, 80);
        ASSERT_EQ(view.width, Columns(Decode(paths[1])));
        ASSERT_EQ(view.width, static_cast<int>(dir.path().size()) + 12);
        for (size_t k = 0; k < pick; ++k) ASSERT_TRUE(Press(term, Key::Down));
        view.selected = static_cast<int>(pick) + 1;
        EXPECT_TRUE(Shows(term, WindowPicture(80, 25, view))) << paths[pick];
        ExpectEnterReaches(term, paths[pick]);
    }
}

// Cutting a path from the front never leaves half a wide character or a mark without its
// character; the row is padded to the full width instead.
TEST(PickWindow, CutPathsKeepWholeCharacters) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    int width = 40 - 8;
    std::string prefix = dir.path() + "/";
    // Wide characters from the cut on, so that w - 1 columns hold one column too few for them.
    std::string wide = "w/lib";
    for (int i = 0; i < 20; ++i) wide += "日";
    // The cut falls right after the "e" of a decomposed "é": the accent goes with it.
    std::string accent = "a/libe\xcc\x81" + std::string(static_cast<size_t>(width - 1), 'z');
    std::vector<std::string> paths;
    for (const auto& name : {wide, accent, std::string("short/libs")}) {
        paths.push_back(prefix + name);
    }
    WriteList(dir, paths);
    PtyTerm term(40, 25);
    ASSERT_TRUE(term.start(LookupOptions(jx, "lib")));
    ASSERT_TRUE(term.waitForKeyWait());
    WindowView view = ViewOf(paths, 40);
    ASSERT_EQ(view.width, width);
    EXPECT_EQ(Columns(view.texts[0]),
              width - 1);  // a blank of padding where half a character would be
    EXPECT_EQ(view.texts[1], U"…" + std::u32string(static_cast<size_t>(width - 1), U'z'));
    EXPECT_TRUE(Shows(term, WindowPicture(40, 25, view)));
    ASSERT_TRUE(Press(term, Key::Down));
    ExpectEnterReaches(term, paths[1]);
}

// A name as it is stored and as the window shows it.
struct ShownName {
    std::string bytes;
    std::u32string shown;
};

// Makes dir/h/NAME for every name and lists them in this order; gives their paths in `paths` and
// the window that shows them.
WindowView ListShownNames(const TempDir& dir, const std::vector<ShownName>& names,
                          std::vector<std::string>& paths) {
    WindowView view;
    for (const auto& name : names) {
        paths.push_back(dir / "h/" + name.bytes);
        view.texts.push_back(Decode(dir / "h/") + name.shown);
        view.width = std::max(view.width, Columns(view.texts.back()));
    }
    WriteList(dir, paths);
    return view;
}

// Names holding control bytes, bytes that are not UTF-8 and invisible direction controls show as
// visible substitutes; none of their bytes reaches the terminal as a control; Enter takes the
// name as it is.
TEST(PickWindow, HostileNamesShowAsSubstitutesAndAreReachedExactly) {
    const std::vector<ShownName> names = {
        {"lib\x1b[2J", U"lib←[2J"},
        {"lib\x1b]0;pwned\x07", U"lib←]0;pwned•"},
        {"lib\xff", U"lib□"},
        {"lib\x9b"
         "31m",
         U"lib¢31m"},
        {"lib\xc2\x9b"
         "31m",
         U"lib\uFFFD31m"},
        {"lib\xe2\x80\xae"
         "txt.exe",
         U"lib\uFFFDtxt.exe"},
        {"lib\nline", U"lib◙line"},
        {"lib\ttab", U"lib○tab"},
    };
    for (size_t pick = 0; pick < names.size(); ++pick) {
        SCOPED_TRACE("row " + std::to_string(pick + 1));
        TempDir dir;
        std::string jx = InstallJx(dir);
        std::vector<std::string> paths;
        WindowView view = ListShownNames(dir, names, paths);
        PtyTerm term(80, 25);
        ASSERT_TRUE(term.start(LookupOptions(jx, "lib")));
        ASSERT_TRUE(term.waitForKeyWait());
        for (size_t k = 0; k < pick; ++k) ASSERT_TRUE(Press(term, Key::Down));
        view.selected = static_cast<int>(pick) + 1;
        EXPECT_TRUE(Shows(term, WindowPicture(80, 25, view)));
        EXPECT_TRUE(OnlyOwnSequences(term.output()));
        EXPECT_EQ(Occurrences(term.output(), "\x1b[2J"),
                  1u);  // jx's own, clearing the alternate screen
        EXPECT_EQ(Occurrences(term.output(), "\x1b]0;"), 0u);
        ExpectEnterReaches(term, paths[pick]);
    }
}

// In a locale whose character set is not UTF-8 only 7-bit bytes go out: the frame is drawn from
// the DEC special graphics set, every byte of a name outside printable ASCII shows as "?", and
// Enter still takes the name as it is. Each write ends with ASCII as the terminal's set.
TEST(PickWindow, OutsideUtf8OnlySevenBitBytesGoOut) {
    const std::vector<ShownName> names = {
        {"libcaf\xc3\xa9", U"libcaf??"},
        {"lib\x9b"
         "31m",
         U"lib?31m"},
        {"lib\xc2\x9b"
         "x",
         U"lib??x"},
        {"lib\x1b[2J", U"lib?[2J"},
        {"lib\xe6\x97\xa5", U"lib???"},
        {"libplain", U"libplain"},
    };
    struct Locale {
        std::vector<std::pair<std::string, std::string>> set;
        std::vector<std::string> unset;
        int pick;
    } locales[] = {
        {{{"LC_ALL", "C"}}, {}, 2},
        {{{"LC_ALL", "POSIX"}}, {}, 3},
        {{{"LC_ALL", "en_US.ISO-8859-1"}}, {}, 4},  // not installed: its name tells
        {{{"LC_ALL", "en_US"}}, {}, 6},             // no character set named: not UTF-8 either
        {{{"LANG", "C"}}, {"LC_ALL", "LC_CTYPE"}, 5},
    };
    for (const Locale& locale : locales) {
        SCOPED_TRACE(locale.set[0].first + "=" + locale.set[0].second);
        TempDir dir;
        std::string jx = InstallJx(dir);
        std::vector<std::string> paths;
        WindowView view = ListShownNames(dir, names, paths);
        view.singleLines = true;
        PtyTerm term(80, 25);
        ptyterm::Options options = LookupOptions(jx, "lib");
        options.env.insert(options.env.end(), locale.set.begin(), locale.set.end());
        options.unsetEnv.insert(options.unsetEnv.end(), locale.unset.begin(), locale.unset.end());
        ASSERT_TRUE(term.start(options));
        ASSERT_TRUE(term.waitForKeyWait());
        for (int k = 1; k < locale.pick; ++k) ASSERT_TRUE(Press(term, Key::Down));
        view.selected = locale.pick;
        EXPECT_TRUE(Shows(term, WindowPicture(80, 25, view)));
        ExpectEnterReaches(term, paths[static_cast<size_t>(locale.pick - 1)]);
        const std::string& out = term.output();
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return (c & 0x80) == 0; }));
        EXPECT_TRUE(OnlyOwnSequences(out));
        bool lineSet = false;
        for (const Piece& p : Split(out)) {
            if (p.kind == Piece::Escape) lineSet = p.bytes == "\x1b(0";
            if (p.kind == Piece::Osc) {
                EXPECT_FALSE(lineSet) << "a write ended in the line set";
            }
        }
        EXPECT_FALSE(lineSet);
    }
}

// A change of size while the window is open redraws it for the new size, the highlight kept.
TEST(PickWindow, RedrawsForANewSize) {
    struct Step {
        int cols, rows;
        bool check = true;  // a screen too small for any window is only survived
    };
    struct Case {
        const char* what;
        int count;
        int startRows;
        std::vector<Key> keys;
        std::vector<Step> steps;
    } cases[] = {
        {"narrower, then back", 5, 25, {Key::Down}, {{40, 25}, {80, 25}}},
        {"shorter, the highlight scrolled into view", 22, 25, {Key::Up, Key::Up}, {{80, 12}}},
        {"taller after the rows scrolled", 22, 12, {Key::Up}, {{80, 25}, {80, 16}, {60, 25}}},
        {"down to a few cells and back",
         5,
         25,
         {Key::Down},
         {{6, 4, false}, {1, 1, false}, {80, 25}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string jx = InstallJx(dir);
        std::vector<std::string> relative;
        for (int i = 1; i <= c.count; ++i) {
            relative.push_back("some-directory-name/d" + std::to_string(i) + "/lib");
        }
        auto paths = ListDirs(dir, relative);
        PtyTerm term(80, c.startRows);
        ASSERT_TRUE(term.start(LookupOptions(jx, "lib")));
        ASSERT_TRUE(term.waitForKeyWait());
        int selected = 1;
        for (Key key : c.keys) {
            ASSERT_TRUE(Press(term, key));
            selected =
                key == Key::Down ? selected % c.count + 1 : (selected + c.count - 2) % c.count + 1;
        }
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::to_string(step.cols) + "x" + std::to_string(step.rows));
            ASSERT_TRUE(term.resize(step.cols, step.rows));
            ASSERT_TRUE(term.waitForKeyWait()) << "no redraw after the resize";
            if (!step.check) continue;
            WindowView view = ViewOf(paths, step.cols);
            view.visible = c.count <= step.rows - 3 ? c.count : step.rows - 3;
            view.selected = selected;
            view.first = FirstShown(term, view.texts);
            EXPECT_GE(view.first, 1);
            ASSERT_LE(view.first, c.count - view.visible + 1) << "rows past the last candidate\n"
                                                              << term.dump();
            EXPECT_TRUE(selected >= view.first && selected < view.first + view.visible);
            EXPECT_TRUE(Shows(term, WindowPicture(step.cols, step.rows, view)));
        }
        ExpectEnterReaches(term, paths[static_cast<size_t>(selected - 1)]);
    }
}

// Without a terminal there is nothing to choose in: the candidates are listed instead, a name's
// control bytes shown as "?".
TEST(PickWindow, WithoutATerminalTheCandidatesAreListed) {
    auto numbered = [](int count) {
        std::vector<std::string> relative;
        for (int i = 1; i <= count; ++i) relative.push_back("d" + std::to_string(i) + "/lib");
        return relative;
    };
    std::vector<std::string> two = numbered(2);
    two.push_back("esc/lib\x1b]0;x\x07");
    for (const auto& relative : {two, numbered(22)}) {
        SCOPED_TRACE(std::to_string(relative.size()) + " candidates");
        TempDir dir;
        std::string jx = InstallJx(dir);
        auto paths = ListDirs(dir, relative);
        RunResult run = ::Run({jx, "lib"}, {.unsetEnv = {"JX_CHDIR_FILE"}});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        size_t firstLine = run.err.find('\n');
        ASSERT_NE(firstLine, std::string::npos) << run.err;
        EXPECT_GT(firstLine, 0u);
        std::string listed;
        for (std::string path : paths) {
            for (char& ch : path) {
                if (static_cast<unsigned char>(ch) < 0x20) ch = '?';
            }
            listed += path + "\n";
        }
        EXPECT_EQ(run.err.substr(firstLine + 1), listed);
    }
}

// A terminal that cannot place the cursor cannot show the window: the candidates are listed on
// standard error as without a terminal, and nothing is written to the terminal. A terminal type
// whose terminfo entry has cursor addressing, or that terminfo does not know, gets the window.
TEST(PickWindow, TerminalsWithoutCursorAddressingListTheCandidates) {
    TempDir dir;
    // Terminfo entries of our own, compiled as the system's are, in both of their formats.
    WriteFile(
        dir / "terminfo.src",
        "jxnocup|without cursor addressing,\n\tam, cols#80, lines#24, bel=^G, cr=\\r, ind=\\n,\n"
        "jxcup|with cursor addressing,\n\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH,\n"
        "jxwidenocup|32-bit numbers without it,\n\tcols#100000, lines#24, cr=\\r,\n"
        "jxwidecup|32-bit numbers with it,\n\tcols#100000, lines#24, cup=\\E[%i%p1%d;%p2%dH,\n");
    RunResult tic = ::Run({"tic", "-o", dir / "terminfo", dir / "terminfo.src"});
    ASSERT_EQ(tic.status, 0) << tic.err;
    std::string jx = InstallJx(dir);
    auto paths = ListDirs(dir, {"a/lib", "b/lib"});
    struct Case {
        std::string term;  // empty: TERM unset
        bool window;
    } cases[] = {{"dumb", false},        {"", false},     {"jxnocup", false},
                 {"jxwidenocup", false}, {"jxcup", true}, {"jxwidecup", true},
                 {"jx-unheard-of", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("TERM=" + c.term);
        PtyTerm term(80, 25);
        ptyterm::Options options = LookupOptions(jx, "lib");
        options.term = c.term;
        options.env.push_back({"TERMINFO", dir / "terminfo"});
        if (c.term.empty()) options.unsetEnv.push_back("TERM");
        ASSERT_TRUE(term.start(options));
        if (c.window) {
            ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
            EXPECT_TRUE(term.altScreen());
            ASSERT_TRUE(term.sendKey(Key::Escape));
            EXPECT_TRUE(term.waitForExit().exitedWith(0));
            continue;
        }
        auto status = term.waitForExit();
        EXPECT_TRUE(status.exitedWith(1)) << status;
        EXPECT_EQ(term.output(), "");
        EXPECT_EQ(term.capturedStdout(), "");
        std::string err = term.capturedStderr();
        size_t firstLine = err.find('\n');
        ASSERT_NE(firstLine, std::string::npos) << err;
        EXPECT_EQ(err.substr(firstLine + 1), paths[0] + "\n" + paths[1] + "\n");
    }
}

// ---- what reaches the terminal ------------------------------------------------------------------

// Opening the window is one write ending in the key-wait marker, every cell drawn once; each Up or
// Down is one write that redraws only the two rows whose highlight changes.
TEST(PickWindow, OpensInOneBurstAndMovesRedrawTwoRows) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    auto paths = ListDirs(dir, {"a/lib", "b/lib", "c/lib", "d/lib", "e/lib"});
    PtyTerm term(80, 25);
    term.feed(UserScreen);
    ASSERT_TRUE(term.start(LookupOptions(jx, "lib")));
    ASSERT_TRUE(term.waitForKeyWait());
    // jx has written nothing else, so one write call is one burst.
    long writes = WriteCalls(term.pid());
    if (writes >= 0) {
        EXPECT_EQ(writes, 1);
    }
    std::string opening = term.output();
    EXPECT_EQ(Occurrences(opening, KeyWaitMarker), 1u);
    ASSERT_GE(opening.size(), KeyWaitMarker.size());
    EXPECT_EQ(opening.substr(opening.size() - KeyWaitMarker.size()), KeyWaitMarker);
    // Nothing is drawn on the user's screen before the switch to the alternate one.
    size_t switched = opening.find("\x1b[?1049h");
    ASSERT_NE(switched, std::string::npos);
    for (const Piece& p : Split(opening.substr(0, switched))) {
        EXPECT_TRUE(p.kind == Piece::Csi && (p.bytes == "?25l" || p.bytes.back() == 'm'))
            << p.bytes;
    }
    EXPECT_TRUE(OnlyOwnSequences(opening));
    Drawing drawn = Follow(opening.substr(switched));
    for (const auto& [cell, times] : drawn.writes) {
        EXPECT_EQ(times, 1) << "cell (" << cell.first << "," << cell.second << ")";
    }
    EXPECT_EQ(drawn.rowsWritten(), (std::set<int>{2, 3, 4, 5, 6, 7, 8, 9}));

    struct Move {
        Key key;
        int from, to;  // candidate rows
    } moves[] = {{Key::Down, 1, 2}, {Key::Down, 2, 3}, {Key::Up, 3, 2},  {Key::Up, 2, 1},
                 {Key::Up, 1, 5},   {Key::Down, 5, 1}, {Key::Down, 1, 2}};
    for (const Move& m : moves) {
        SCOPED_TRACE("from " + std::to_string(m.from) + " to " + std::to_string(m.to));
        size_t mark = term.mark();
        ASSERT_TRUE(Press(term, m.key));
        std::string since = term.outputSince(mark);
        EXPECT_EQ(Occurrences(since, KeyWaitMarker), 1u);
        if (writes >= 0) {
            EXPECT_EQ(WriteCalls(term.pid()), ++writes);
        }
        Drawing moved = Follow(since);
        std::set<int> rows = {m.from + 2, m.to + 2};
        for (int row : moved.cupRows) EXPECT_TRUE(rows.count(row)) << "addressed row " << row;
        EXPECT_EQ(moved.rowsWritten(), rows);
    }
    ExpectEnterReaches(term, paths[1]);
}

}  // namespace
