// A terminal that is no device, for the fuzz targets and the console's and the window's tests: the
// second implementation of platform/terminal.h, linked in place of the real one. It is a UTF-8
// terminal that addresses the cursor, whatever the environment of the run, and keeps the bytes the
// console writes. Made a cell console, it keeps a screen of cells instead, as a Windows console
// does, which tests fill and read.
#pragma once

#include <string>
#include <vector>

#include "platform/terminal.h"

// Every byte the console has written since the last TakeCaptured().
std::string TakeCaptured();
// The size ReadTerminalSize() reports from now on.
void SetCapturedSize(int columns, int rows);

// Makes the device a cell console (true) or a terminal (false), and closes it, so that the console
// asks again when it opens. A cell console starts with a screen of the captured size in blanks of
// NormalAttribute and its cursor shown at 1,1.
void SetMemoryCells(bool cells);
// The cell console's screen: the cell at `column`, `row` (from 1).
Cell& MemoryCell(int column, int row);
struct MemoryCursor {
    int column, row;
    bool visible;
    bool operator==(const MemoryCursor&) const = default;
};
MemoryCursor MemoryCursorNow();
// The rectangles WriteTerminalCells was handed since the last TakeCellWrites().
struct CellWrite {
    int left, top, right, bottom;
    bool operator==(const CellWrite&) const = default;
};
std::vector<CellWrite> TakeCellWrites();
// Keys for the cell console's ReadKeyEvent to give, in order, one at each wait without a time
// limit (none is typed ahead); past the last, a read times out.
void QueueKeyEvents(const std::vector<int>& keys);
// Queues a change of the cell console's size, given as KeysResized in its turn among the keys: the
// screen is `columns` by `rows` from then on, every cell where it was, as a console keeps them.
void QueueResize(int columns, int rows);
// The cell console's screen as it was at each wait for a key without a time limit since the last
// TakeKeyWaitScreens(), and how many writes it had been handed since the wait before.
struct MemoryScreen {
    std::vector<Cell> cells;  // row by row
    int columns, rows;
    MemoryCursor cursor;
    int writes;
};
std::vector<MemoryScreen> TakeKeyWaitScreens();
