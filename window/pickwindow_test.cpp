// The pick window on a cell console, as the Windows console is one, through the in-memory device:
// it draws over the screen as it is, so that its shadow shows the user's characters through, each
// key costs one write of the rectangle it changed, and the user's screen and cursor come back
// exactly. (The window on a terminal is tested on the built binary, tests/window_test.cpp.)
#include "window/pickwindow.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "platform/terminal_memory.h"

namespace {

constexpr int Columns = 40, Rows = 12;

// A screen of letters, a different one on every row, with the top row in yellow on blue.
Cell UserCell(int column, int row) {
    return {static_cast<char32_t>('a' + (column + row) % 26), 0,
            static_cast<uint8_t>(row == 1 ? 0x1E : 0x07)};
}

bool Same(const Cell& a, const Cell& b) {
    return a.glyph == b.glyph && a.mark == b.mark && a.attribute == b.attribute;
}

const Cell& At(const MemoryScreen& screen, int column, int row) {
    return screen.cells[static_cast<size_t>((row - 1) * screen.columns + column - 1)];
}

// The user's screen on the cells and the cursor at 7,9, and the console opened over them; no
// cell write counted yet.
bool OpenOverTheUserScreen() {
    SetCapturedSize(Columns, Rows);
    SetMemoryCells(true);
    for (int row = 1; row <= Rows; ++row) {
        for (int column = 1; column <= Columns; ++column) {
            MemoryCell(column, row) = UserCell(column, row);
        }
    }
    PlaceTerminalCursor(7, 9);
    if (!OpenConsole()) return false;
    ReadScreenSize();
    TextAttribute = NormalAttribute;
    return true;
}

// The user's screen and cursor, exactly.
void ExpectTheUserScreenBack() {
    for (int row = 1; row <= Rows; ++row) {
        for (int column = 1; column <= Columns; ++column) {
            EXPECT_TRUE(Same(MemoryCell(column, row), UserCell(column, row)))
                << column << "," << row;
        }
    }
    EXPECT_EQ(MemoryCursorNow(), (MemoryCursor{7, 9, true}));
}

TEST(PickWindowOnCells, DrawsOverTheScreenAndGivesItBackWhole) {
    // Paths of 6, 7 and 10 columns: the frame runs from 3,2 to 16,6, the rows fill columns 4 to
    // 15 of rows 3 to 5, and the shadow reaches column 18 and row 7.
    const WindowRow rows[] = {{"/a/lib", 6}, {"/b/libs", 7}, {"/c/library", 10}};
    struct Case {
        const char* what;
        std::vector<int> keys;
        int chosen;
        std::vector<CellWrite> keyWrites;  // what each key after the first wait wrote
    } cases[] = {
        {"Down and Enter", {DownKey, EnterKey}, 2, {{4, 3, 15, 4}}},
        {"Up wraps to the last", {UpKey, EnterKey}, 3, {{4, 3, 15, 5}}},
        {"Esc chooses none", {EscKey}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(OpenOverTheUserScreen());
        QueueKeyEvents(c.keys);
        TakeCellWrites();

        EXPECT_EQ(PickDirectory(rows, 3), c.chosen);
        RestoreConsole();

        std::vector<MemoryScreen> waits = TakeKeyWaitScreens();
        ASSERT_EQ(waits.size(), c.keys.size());
        const MemoryScreen& first = waits[0];
        // The whole window in one write, over the user's characters.
        EXPECT_EQ(first.writes, 1);
        EXPECT_FALSE(first.cursor.visible);
        for (auto [column, row] : {std::pair{17, 3}, {18, 6}, {18, 7}, {4, 7}, {10, 7}}) {
            EXPECT_EQ(uint32_t{At(first, column, row).glyph}, uint32_t{UserCell(column, row).glyph})
                << column << "," << row;
            EXPECT_EQ(At(first, column, row).attribute, HighlightAttribute) << column << "," << row;
        }
        for (auto [column, row] : {std::pair{19, 3}, {3, 7}, {20, 1}, {1, 1}}) {
            EXPECT_TRUE(Same(At(first, column, row), UserCell(column, row)))
                << column << "," << row;
        }
        EXPECT_EQ(uint32_t{At(first, 3, 2).glyph}, uint32_t{U'\u2554'});
        EXPECT_EQ(uint32_t{At(first, 16, 6).glyph}, uint32_t{U'\u255D'});
        EXPECT_EQ(uint32_t{At(first, 5, 3).glyph}, uint32_t{U'/'});
        EXPECT_EQ(At(first, 5, 3).attribute, HighlightAttribute);
        EXPECT_EQ(At(first, 5, 4).attribute, NormalAttribute);
        // Each key after it: one write of the rows whose highlight changed.
        for (size_t k = 0; k < c.keyWrites.size(); ++k) {
            EXPECT_EQ(waits[k + 1].writes, 1) << "key " << k + 1;
        }
        std::vector<CellWrite> writes = TakeCellWrites();
        ASSERT_EQ(writes.size(), 1 + c.keyWrites.size());
        EXPECT_EQ(writes[0], (CellWrite{3, 2, 18, 7}));
        for (size_t k = 0; k < c.keyWrites.size(); ++k) {
            EXPECT_EQ(writes[k + 1], c.keyWrites[k]) << "key " << k + 1;
        }

        ExpectTheUserScreenBack();
        EXPECT_EQ(TakeCaptured(), "");
    }
    SetMemoryCells(false);
}

// A change of size while the window is open, which wine's console never reports: the window is
// drawn anew, whole, over a blank screen of the new size (what the console shows there is not
// known any more), and what comes back at the end is the user's screen as it was read.
TEST(PickWindowOnCells, DrawnAnewAtANewSize) {
    const WindowRow rows[] = {{"/a/lib", 6}, {"/b/libs", 7}, {"/c/library", 10}};
    ASSERT_TRUE(OpenOverTheUserScreen());
    QueueResize(30, 8);
    QueueKeyEvents({DownKey, EnterKey});
    TakeCellWrites();

    EXPECT_EQ(PickDirectory(rows, 3), 2);
    RestoreConsole();

    std::vector<MemoryScreen> waits = TakeKeyWaitScreens();
    ASSERT_EQ(waits.size(), 3u);
    const MemoryScreen& redrawn = waits[1];
    ASSERT_EQ(redrawn.columns, 30);
    ASSERT_EQ(redrawn.rows, 8);
    EXPECT_EQ(redrawn.writes, 1);
    EXPECT_EQ(uint32_t{At(redrawn, 3, 2).glyph}, uint32_t{U'\u2554'});
    EXPECT_EQ(uint32_t{At(redrawn, 16, 6).glyph}, uint32_t{U'\u255D'});
    EXPECT_EQ(At(redrawn, 5, 3).attribute, HighlightAttribute);
    for (auto [column, row] : {std::pair{17, 3}, {18, 7}, {4, 7}}) {
        EXPECT_TRUE(Same(At(redrawn, column, row), Cell{U' ', 0, HighlightAttribute}))
            << column << "," << row;
    }
    for (auto [column, row] : {std::pair{1, 1}, {30, 8}, {19, 3}, {3, 7}}) {
        EXPECT_TRUE(Same(At(redrawn, column, row), Cell{U' ', 0, NormalAttribute}))
            << column << "," << row;
    }
    std::vector<CellWrite> writes = TakeCellWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1], (CellWrite{1, 1, 30, 8}));
    EXPECT_EQ(writes[2], (CellWrite{4, 3, 15, 4}));
    ExpectTheUserScreenBack();
    SetCapturedSize(80, 25);
    SetMemoryCells(false);
}

// On a screen of 24 rows the frame's bottom edge may stand on the last row: 21 candidates all
// have a row, and from 22 on the rows scroll, 21 of them shown.
TEST(PickWindowOnCells, UsesEveryRowOfTheScreen) {
    std::vector<std::string> paths;
    for (int i = 1; i <= 23; ++i)
        paths.push_back("/d/" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    std::vector<WindowRow> rows;
    for (const std::string& path : paths)
        rows.push_back({path.c_str(), static_cast<int>(path.size())});
    struct Case {
        int count;
        std::vector<int> keys;
        const char* lastRowShows;  // the candidate on screen row 23 at the last key wait
    };
    for (Case c :
         {Case{20, {EnterKey}, nullptr}, Case{21, {EnterKey}, "21"}, Case{22, {EnterKey}, "21"},
          Case{22, {UpKey, EnterKey}, "22"}, Case{23, {UpKey, EnterKey}, "23"}}) {
        SCOPED_TRACE(std::to_string(c.count) + " candidates, " + std::to_string(c.keys.size()) +
                     " keys");
        SetCapturedSize(80, 24);
        SetMemoryCells(true);
        ASSERT_TRUE(OpenConsole());
        ReadScreenSize();
        TextAttribute = NormalAttribute;
        QueueKeyEvents(c.keys);
        EXPECT_EQ(PickDirectory(rows.data(), c.count), c.keys.size() == 1 ? 1 : c.count);
        RestoreConsole();
        std::vector<MemoryScreen> waits = TakeKeyWaitScreens();
        ASSERT_EQ(waits.size(), c.keys.size());
        const MemoryScreen& last = waits.back();
        int shown = c.count < 21 ? c.count : 21;
        // The bottom edge right below the last row shown, on row 24 at most.
        EXPECT_EQ(uint32_t{At(last, 3, shown + 3).glyph}, uint32_t{U'\u255A'});
        if (c.lastRowShows != nullptr) {
            std::string digits;
            digits += static_cast<char>(At(last, 8, 23).glyph);
            digits += static_cast<char>(At(last, 9, 23).glyph);
            EXPECT_EQ(digits, c.lastRowShows);
        }
        TakeCellWrites();
    }
    SetCapturedSize(80, 25);
    SetMemoryCells(false);
}

}  // namespace
