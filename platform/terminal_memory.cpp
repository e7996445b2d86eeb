// The terminal device in memory: bytes appended to a string, or a screen of cells; no keyboard but
// the keys a test queues, and no signals.
#include "platform/terminal_memory.h"

#include <cstring>

namespace {

std::string Captured;
int Columns = 80;
int Rows = 25;

bool Open = false;
bool Cells = false;
// Every row has room for the widest screen, so that a change of size leaves each cell where it
// was, as a console's buffer keeps its cells.
constexpr int StrideMax = 400;
constexpr int CellsMax = StrideMax * 200;
Cell Screen[CellsMax];
MemoryCursor Cursor = {1, 1, true};
// The picture ReadTerminalCells took, and the cursor then.
Cell Saved[CellsMax];
MemoryCursor SavedCursor = {1, 1, true};
std::vector<CellWrite> Writes;
int WritesSinceWait = 0;
std::vector<int> Keys;
struct Size {
    int columns, rows;
};
std::vector<Size> Resizes;  // the sizes the queued changes of size make, in order
std::vector<MemoryScreen> KeyWaitScreens;

}  // namespace

TerminalState ShownState = {0, 0, 0, 0};

std::string TakeCaptured() {
    std::string bytes;
    bytes.swap(Captured);
    return bytes;
}

void SetCapturedSize(int columns, int rows) {
    Columns = columns;
    Rows = rows;
}

void SetMemoryCells(bool cells) {
    Open = false;
    Cells = cells;
    for (Cell& cell : Screen) cell = {U' ', 0, NormalAttribute};
    Cursor = {1, 1, true};
    Writes.clear();
    WritesSinceWait = 0;
    Keys.clear();
    Resizes.clear();
    KeyWaitScreens.clear();
}

Cell& MemoryCell(int column, int row) { return Screen[(row - 1) * StrideMax + column - 1]; }
MemoryCursor MemoryCursorNow() { return Cursor; }

std::vector<CellWrite> TakeCellWrites() {
    std::vector<CellWrite> writes;
    writes.swap(Writes);
    return writes;
}

void QueueKeyEvents(const std::vector<int>& keys) {
    Keys.insert(Keys.end(), keys.begin(), keys.end());
}

void QueueResize(int columns, int rows) {
    Keys.push_back(KeysResized);
    Resizes.push_back({columns, rows});
}

std::vector<MemoryScreen> TakeKeyWaitScreens() {
    std::vector<MemoryScreen> screens;
    screens.swap(KeyWaitScreens);
    return screens;
}

bool TerminalTakesCells() { return Cells; }
bool OpenTerminal() {
    Open = true;
    return true;
}
bool TerminalIsOpen() { return Open; }
void WriteTerminal(const char* bytes, long length) {
    Captured.append(bytes, static_cast<size_t>(length));
}
void ReadTerminalSize(int& columns, int& rows) {
    columns = Columns;
    rows = Rows;
}
void EnterRawMode() {}
void LeaveRawMode() {}
void ResumeRawMode() {}
// No signal ends a test and no one else shares its terminal: holding signals back and taking the
// terminal change nothing here, and the program's ends are the test's.
void HoldEndingSignals(bool) {}
void TakeTerminal() {}
void GiveTerminalBack() {}
void SetTerminalRestore(void (*)()) {}
void RestoreConsole(const char*) {}
// No keyboard: a read that waited would wait forever.
int ReadKeyBytes(unsigned char*, int, int) { return 0; }
bool KeyInputReady() { return false; }
bool LocaleIsUtf8() { return true; }
bool TerminalAddressesCursor() { return true; }

void ReadTerminalCells(Cell* cells, int stride, int columns, int rows) {
    memcpy(Saved, Screen, sizeof Screen);
    SavedCursor = Cursor;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            cells[(row - 1) * stride + column - 1] = MemoryCell(column, row);
        }
    }
}

void RestoreTerminalCells() {
    memcpy(Screen, Saved, sizeof Screen);
    // Where the cursor stood comes back; whether it shows is the console's to say.
    Cursor.column = SavedCursor.column;
    Cursor.row = SavedCursor.row;
}

void WriteTerminalCells(const Cell* cells, int stride, int left, int top, int right, int bottom) {
    Writes.push_back({left, top, right, bottom});
    ++WritesSinceWait;
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            MemoryCell(column, row) = cells[(row - 1) * stride + column - 1];
        }
    }
}

void PlaceTerminalCursor(int column, int row) {
    Cursor.column = column;
    Cursor.row = row;
}

void ShowTerminalCursor(bool visible) { Cursor.visible = visible; }

// A key is typed when the program waits for one without a limit; none is typed ahead.
int ReadKeyEvent(int milliseconds) {
    if (milliseconds >= 0) return 0;
    std::vector<Cell> shown;
    for (int row = 1; row <= Rows; ++row) {
        shown.insert(shown.end(), &MemoryCell(1, row), &MemoryCell(1, row) + Columns);
    }
    KeyWaitScreens.push_back({shown, Columns, Rows, Cursor, WritesSinceWait});
    WritesSinceWait = 0;
    if (Keys.empty()) return 0;
    int key = Keys.front();
    Keys.erase(Keys.begin());
    if (key == KeysResized && !Resizes.empty()) {
        SetCapturedSize(Resizes.front().columns, Resizes.front().rows);
        Resizes.erase(Resizes.begin());
    }
    return key;
}
