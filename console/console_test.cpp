// The console on a cell console, as the Windows console is one, through the in-memory device: the
// screen model reaches it as rectangles of cells, never as control sequences; its alternate screen
// is the screen as it was, put back whole; its keys come whole.
#include "console/console.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/terminal_memory.h"

void PrintTo(const CellWrite& write, std::ostream* out) {
    *out << "columns " << write.left << "-" << write.right << ", rows " << write.top << "-"
         << write.bottom;
}

namespace {

constexpr int Columns = 20, Rows = 6;

// The user's screen before the console opens: a line of text on every row, the second row in
// white on blue, the cursor at 5,4.
void FillUserScreen() {
    for (int row = 1; row <= Rows; ++row) {
        std::string line = "user line " + std::to_string(row) + " xxxxxxxxxx";
        for (int column = 1; column <= Columns; ++column) {
            uint8_t attribute = row == 2 ? 0x1F : NormalAttribute;
            MemoryCell(column, row) = {static_cast<char32_t>(line[column - 1]), 0, attribute};
        }
    }
    PlaceTerminalCursor(5, 4);
}

std::vector<Cell> MemoryScreenNow() {
    std::vector<Cell> cells;
    for (int row = 1; row <= Rows; ++row) {
        for (int column = 1; column <= Columns; ++column) cells.push_back(MemoryCell(column, row));
    }
    return cells;
}

bool Same(const Cell& a, const Cell& b) {
    return a.glyph == b.glyph && a.mark == b.mark && a.attribute == b.attribute;
}

::testing::AssertionResult SameScreen(const std::vector<Cell>& want, const std::vector<Cell>& got) {
    for (size_t i = 0; i < want.size(); ++i) {
        if (!Same(want[i], got[i])) {
            return ::testing::AssertionFailure()
                   << "cell " << i % Columns + 1 << "," << i / Columns + 1 << " is U+" << std::hex
                   << uint32_t{got[i].glyph} << " in " << int{got[i].attribute} << ", not U+"
                   << uint32_t{want[i].glyph} << " in " << int{want[i].attribute};
        }
    }
    return ::testing::AssertionSuccess();
}

class CellConsole : public testing::Test {
  protected:
    void SetUp() override {
        SetCapturedSize(Columns, Rows);
        SetMemoryCells(true);
        FillUserScreen();
        user = MemoryScreenNow();
        ASSERT_TRUE(OpenConsole());
        ASSERT_TRUE(ConsoleAddressable());
        TextAttribute = NormalAttribute;
    }
    void TearDown() override {
        RestoreConsole();
        SetMemoryCells(false);
        TakeCaptured();
    }
    std::vector<Cell> user;
};

// What the window does on its alternate screen, told cell by cell: the model starts as the screen
// is, each flush writes the one rectangle that holds the changes (both halves of a wide character
// included), and leaving puts the user's screen and cursor back exactly.
TEST_F(CellConsole, TheAlternateScreenIsTheScreenAsItIsAndComesBackWhole) {
    EnterAlternateScreen();
    for (int row = 1; row <= Rows; ++row) {
        for (int column = 1; column <= Columns; ++column) {
            EXPECT_TRUE(Same(ScreenCells[row - 1][column - 1], MemoryCell(column, row)))
                << column << "," << row;
        }
    }
    EXPECT_TRUE(TakeCellWrites().empty());
    SetClipping(true);
    MoveCursor(3, 2);
    PutText("ab");
    ScreenCells[4][6].attribute = HighlightAttribute;  // 7,5, as the shadow is painted
    MoveCursor(9, 3);
    PutText("\xe6\xbc\xa2");  // a double-width character at 9,3 and 10,3
    FlushConsole();
    EXPECT_EQ(TakeCellWrites(), (std::vector<CellWrite>{{3, 2, 10, 5}}));
    for (int row = 1; row <= Rows; ++row) {
        for (int column = 1; column <= Columns; ++column) {
            EXPECT_TRUE(Same(ScreenCells[row - 1][column - 1], MemoryCell(column, row)))
                << column << "," << row;
        }
    }
    EXPECT_EQ(uint32_t{MemoryCell(7, 5).glyph}, uint32_t{user[4 * Columns + 6].glyph});
    EXPECT_EQ(uint32_t{MemoryCell(10, 3).glyph}, uint32_t{WideTail});
    // Nothing changed, nothing written; a change to one half of a wide character writes both.
    FlushConsole();
    EXPECT_TRUE(TakeCellWrites().empty());
    ScreenCells[2][9].attribute = HighlightAttribute;
    FlushConsole();
    EXPECT_EQ(TakeCellWrites(), (std::vector<CellWrite>{{9, 3, 10, 3}}));
    SetClipping(false);
    LeaveAlternateScreen();
    FlushConsole();
    EXPECT_TRUE(SameScreen(user, MemoryScreenNow()));
    EXPECT_EQ(MemoryCursorNow(), (MemoryCursor{5, 4, true}));
    // Not one control sequence went out.
    EXPECT_EQ(TakeCaptured(), "");
}

// Before the positions are known (a message where the cursor stands) the text goes out as plain
// UTF-8, its control bytes as their pictures, and the line it leaves open is ended; the cursor is
// hidden and shown by the console's own call.
TEST_F(CellConsole, TextWhereTheCursorStandsGoesOutPlain) {
    PutText("no \x1b[2Jdir \xc3\xa9");
    SetCursorVisible(false);
    EXPECT_FALSE(MemoryCursorNow().visible);
    RestoreConsole();
    EXPECT_TRUE(MemoryCursorNow().visible);
    EXPECT_EQ(TakeCaptured(), "no \xe2\x86\x90[2Jdir \xc3\xa9\r\n");
    EXPECT_TRUE(TakeCellWrites().empty());
    EXPECT_TRUE(SameScreen(user, MemoryScreenNow()));
}

// Keys come whole: an extended key as one value, a resize as the redraw code.
TEST_F(CellConsole, KeysComeWholeFromTheConsole) {
    QueueKeyEvents({DownKey, EnterKey, KeysResized, 'a'});
    for (int want : {DownKey, EnterKey, ResizedKey, int{'a'}}) {
        EXPECT_FALSE(KeyWaiting());
        EXPECT_EQ(NextKey(), want);
    }
    EXPECT_EQ(TakeKeyWaitScreens().size(), 4u);
    EXPECT_EQ(TakeCaptured(), "");
}

}  // namespace
