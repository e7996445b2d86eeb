// The screen model's composition for the device: ECMA-48 control sequences for a terminal, the
// changed rectangle of cells for a cell console.
#include "console/compose.h"

#include <cstdio>
#include <cstring>

#include "platform/terminal.h"

namespace {

bool Cells = false;

// What the device shows, cell by cell, while positions are known; the flush sends the difference
// between this and ScreenCells.
Cell Shown[ScreenRowsMax][ScreenColumnsMax];

// A cell no screen shows. Where the device may show anything, the picture of what it shows is
// filled with it, so that every cell counts as changed.
constexpr Cell UnknownCell = {0, 0, 0};

// The terminal's states once the bytes composed so far are written, and those that these bytes
// enter on the way. The signal handlers see them (ShownState) when the bytes are written: a state
// the bytes enter from just before, one they leave from just after. Each is set right after the
// bytes that enter or leave it are queued, so that a write that a full buffer forces in between
// counts them right too.
struct States {
    bool alternateScreen, cursorHidden, attributesSet, lineOpen;
};
States Composed = {false, false, false, false};
States Entered = {false, false, false, false};

void SetState(bool States::*state, bool on) {
    Composed.*state = on;
    if (on) Entered.*state = true;
}

// Hands states over to the signal handlers: every one, or only those that are set.
void Publish(const States& states, bool setOnly) {
    auto publish = [setOnly](volatile std::sig_atomic_t& shown, bool on) {
        if (on || !setOnly) shown = on;
    };
    publish(ShownState.alternateScreen, states.alternateScreen);
    publish(ShownState.cursorHidden, states.cursorHidden);
    publish(ShownState.attributesSet, states.attributesSet);
    publish(ShownState.lineOpen, states.lineOpen);
}

int TerminalColumn = 0, TerminalRow = 0;  // the terminal's cursor; 0 when unknown
int ShownAttribute = NormalAttribute;
bool CursorShown = true;

// Bytes composed and not yet written. Filling it up writes it early, so no screen is too big.
char Pending[32 * 1024];
long PendingLength = 0;

void WritePending() {
    // Leaving the alternate screen restores the cursor it saved on entry: a signal handler that
    // left a screen whose entry was never sent would move the user's cursor. So the write that
    // enters it is one the handlers see either before or after, never during.
    bool exact = Entered.alternateScreen;
    if (exact) HoldEndingSignals(true);
    if (PendingLength > 0) {
        Publish(Entered, true);
        WriteTerminal(Pending, PendingLength);
        PendingLength = 0;
    }
    Publish(Composed, false);
    Entered = States{false, false, false, false};
    if (exact) HoldEndingSignals(false);
}

void Send(const char* bytes, long length) {
    if (PendingLength + length > static_cast<long>(sizeof Pending)) WritePending();
    memcpy(Pending + PendingLength, bytes, static_cast<size_t>(length));
    PendingLength += length;
}

void Send(const char* text) { Send(text, static_cast<long>(strlen(text))); }

// True while the terminal's G0 set is the DEC special graphics set: within a line drawn in it.
bool LineSetShown = false;

void EndLineSet() {
    if (LineSetShown) Send("\x1b(B");  // SCS: G0 is ASCII again
    LineSetShown = false;
}

// A character in the terminal's character set. In the 7-bit sets line-drawing characters switch
// G0 to DEC special graphics for as long as they run, and every write ends back in ASCII.
void SendGlyph(char32_t codePoint) {
    char bytes[4];
    if (TerminalCharset == Charset::Utf8) {
        Send(bytes, EncodeUtf8(codePoint, bytes));
        return;
    }
    char line = TerminalCharset == Charset::DecGraphics ? DecGraphicsByte(codePoint) : 0;
    if (line != 0) {
        if (!LineSetShown) Send("\x1b(0");  // SCS: G0 is the DEC special graphics set
        LineSetShown = true;
        Send(&line, 1);
        return;
    }
    EndLineSet();
    bytes[0] = AsciiByte(codePoint);
    Send(bytes, 1);
}

// Select Graphic Rendition for an attribute byte. The start-up attribute is the terminal's own
// colours and its swap is reverse video, so the window reads well on any theme; other values map
// onto the eight ANSI colours. A cell console takes the attribute with each cell instead.
void SendAttribute(uint8_t attribute) {
    if (Cells || attribute == ShownAttribute) return;
    ShownAttribute = attribute;
    if (attribute == NormalAttribute) {
        Send("\x1b[0m");
        SetState(&States::attributesSet, false);
        return;
    }
    if (attribute == HighlightAttribute) {
        Send("\x1b[0;7m");
        SetState(&States::attributesSet, true);
        return;
    }
    // The PC orders colour bits blue, green, red; ANSI orders them red, green, blue.
    auto ansi = [](int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); };
    char sequence[32];
    int length = snprintf(sequence, sizeof sequence, "\x1b[0;%s%d;%dm%s",
                          (attribute & 0x08) ? "1;" : "", 30 + ansi(attribute & 7),
                          40 + ansi((attribute >> 4) & 7), (attribute & 0x80) ? "\x1b[5m" : "");
    Send(sequence, length);
    SetState(&States::attributesSet, true);
}

void SendCursorPosition(int column, int row) {
    if (column == TerminalColumn && row == TerminalRow) return;
    char sequence[24];
    int length = snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);  // CUP
    Send(sequence, length);
    TerminalColumn = column;
    TerminalRow = row;
}

bool SameCell(const Cell& a, const Cell& b) {
    return a.glyph == b.glyph && a.mark == b.mark && a.attribute == b.attribute;
}

// A short run of unchanged cells is cheaper to send again than a cursor movement past it.
bool ResendGap(int column, int row) {
    if (TerminalRow != row || TerminalColumn < 1 || column <= TerminalColumn) return false;
    if (column - TerminalColumn > 4) return false;
    for (int c = TerminalColumn; c < column; ++c) {
        const Cell& cell = ScreenCells[row - 1][c - 1];
        if (cell.glyph == WideTail || cell.attribute != ShownAttribute) return false;
        if (c < ScreenColumns && ScreenCells[row - 1][c].glyph == WideTail) return false;
    }
    for (int c = TerminalColumn; c < column; ++c) {
        const Cell& cell = ScreenCells[row - 1][c - 1];
        SendGlyph(cell.glyph);
        if (cell.mark != 0) SendGlyph(cell.mark);
    }
    TerminalColumn = column;
    return true;
}

void MoveTerminalCursorTo(int column, int row) {
    if (!ResendGap(column, row)) SendCursorPosition(column, row);
}

void Fill(Cell (&cells)[ScreenRowsMax][ScreenColumnsMax], const Cell& cell) {
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) cells[row][column] = cell;
    }
}

// Sends the cells that differ from what the terminal shows.
void ComposeBytes() {
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            Cell& cell = ScreenCells[row][column];
            if (cell.glyph == WideTail) continue;
            bool wide =
                column + 1 < ScreenColumns && ScreenCells[row][column + 1].glyph == WideTail;
            bool changed =
                !SameCell(cell, Shown[row][column]) ||
                (wide && !SameCell(ScreenCells[row][column + 1], Shown[row][column + 1]));
            if (!changed) continue;
            MoveTerminalCursorTo(column + 1, row + 1);
            SendAttribute(cell.attribute);
            SendGlyph(cell.glyph);
            if (cell.mark != 0) SendGlyph(cell.mark);
            Shown[row][column] = cell;
            if (wide) Shown[row][column + 1] = ScreenCells[row][column + 1];
            // Past the last column the terminal's cursor waits to wrap; place it anew next time.
            TerminalColumn += wide ? 2 : 1;
            if (TerminalColumn > ScreenColumns) TerminalColumn = 0;
        }
    }
}

// Hands a cell console the smallest rectangle that holds every changed cell, in one write. A
// double-width character goes with both its halves.
void ComposeCells() {
    int left = ScreenColumns + 1, right = 0, top = ScreenRows + 1, bottom = 0;
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            if (SameCell(ScreenCells[row][column], Shown[row][column])) continue;
            int first = column, last = column;
            if (ScreenCells[row][column].glyph == WideTail && column > 0) first = column - 1;
            if (column + 1 < ScreenColumns && ScreenCells[row][column + 1].glyph == WideTail) {
                last = column + 1;
            }
            if (first + 1 < left) left = first + 1;
            if (last + 1 > right) right = last + 1;
            if (row + 1 < top) top = row + 1;
            bottom = row + 1;
        }
    }
    if (right == 0) return;
    WritePending();
    WriteTerminalCells(&ScreenCells[0][0], ScreenColumnsMax, left, top, right, bottom);
    for (int row = top - 1; row < bottom; ++row) {
        memcpy(&Shown[row][left - 1], &ScreenCells[row][left - 1],
               sizeof(Cell) * static_cast<size_t>(right - left + 1));
    }
}

}  // namespace

void ChooseComposition() { Cells = TerminalTakesCells(); }
bool ComposingCells() { return Cells; }

void ComposeClear(uint8_t attribute) {
    if (Cells) {
        Fill(Shown, UnknownCell);
    } else {
        SendAttribute(attribute);
        Send("\x1b[H\x1b[2J");  // cursor home, erase the whole screen in the current colours
        Fill(Shown, Cell{U' ', 0, attribute});
        TerminalColumn = TerminalRow = 1;
    }
    SetState(&States::lineOpen, false);
}

void ComposeStreamed(const Glyph& glyph, uint8_t attribute) {
    SendAttribute(attribute);
    SendGlyph(glyph.codePoint);
    SetState(&States::lineOpen, true);
}

void ComposeLineEnd() {
    Send("\r\n");
    SetState(&States::lineOpen, false);
}

void ComposeScroll(uint8_t attribute) {
    // A cell console is written the moved cells at the next flush.
    if (Cells) return;
    ComposeBytes();
    SendCursorPosition(1, ScreenRows);
    SendAttribute(attribute);
    Send("\n");
    for (int row = 1; row < ScreenRows; ++row) {
        memcpy(Shown[row - 1], Shown[row], sizeof(Cell) * ScreenColumns);
    }
    for (int column = 0; column < ScreenColumns; ++column) {
        Shown[ScreenRows - 1][column] = {U' ', 0, attribute};
    }
}

void ComposeChanges(int column, int row, bool placeCursor) {
    if (Cells) {
        ComposeCells();
        if (placeCursor) PlaceTerminalCursor(column, row);
    } else {
        ComposeBytes();
        if (placeCursor) SendCursorPosition(column, row);
    }
    SetState(&States::lineOpen, !Composed.alternateScreen && column != 1);
}

void ComposeFlush(const char* trailer) {
    EndLineSet();
    if (trailer != nullptr) Send(trailer);
    WritePending();
}

bool CursorVisibleComposed() { return CursorShown; }

void ComposeCursorVisible(bool on) {
    if (on == CursorShown) return;
    CursorShown = on;
    if (on) {
        if (Cells) {
            WritePending();
            ShowTerminalCursor(true);
        } else {
            Send("\x1b[?25h");  // DECTCEM: show the cursor
        }
        SetState(&States::cursorHidden, false);
        return;
    }
    TakeTerminal();
    if (Cells) {
        SetState(&States::cursorHidden, true);
        WritePending();
        ShowTerminalCursor(false);
        return;
    }
    Send("\x1b[?25l");  // DECTCEM: hide the cursor
    SetState(&States::cursorHidden, true);
}

void ComposeEnterAlternate() {
    TakeTerminal();
    if (Cells) {
        // The window is drawn over the screen as it is, which the console keeps to put back.
        WritePending();
        ReadTerminalCells(&ScreenCells[0][0], ScreenColumnsMax, ScreenColumns, ScreenRows);
        for (int row = 0; row < ScreenRows; ++row) {
            memcpy(Shown[row], ScreenCells[row], sizeof(Cell) * ScreenColumns);
        }
        SetState(&States::alternateScreen, true);
        WritePending();
        return;
    }
    SendAttribute(NormalAttribute);
    // Switch to the alternate screen, saving the cursor, then clear it and home the cursor.
    Send("\x1b[?1049h\x1b[H\x1b[2J");
    SetState(&States::alternateScreen, true);
    Fill(ScreenCells, Cell{U' ', 0, NormalAttribute});
    Fill(Shown, Cell{U' ', 0, NormalAttribute});
    TerminalColumn = TerminalRow = 1;
}

void ComposeLeaveAlternate() {
    if (Cells) {
        WritePending();
        RestoreTerminalCells();
        SetState(&States::alternateScreen, false);
        WritePending();
        return;
    }
    // What the model holds for the alternate screen is not sent: that screen is thrown away.
    SendAttribute(NormalAttribute);
    Send("\x1b[?1049l");  // back to the main screen and the cursor saved on entry
    SetState(&States::alternateScreen, false);
    TerminalColumn = TerminalRow = 0;
}

bool AlternateScreenComposed() { return Composed.alternateScreen; }

// The alternate screen is left before it is entered again, so that a terminal with a single saved
// cursor saves the user's cursor again rather than the window's.
void ComposeResume() {
    if (Cells) {
        Fill(Shown, UnknownCell);
        if (Composed.cursorHidden) ShowTerminalCursor(false);
        return;
    }
    if (Composed.alternateScreen) Send("\x1b[?1049l\x1b[?1049h");
    if (Composed.cursorHidden) Send("\x1b[?25l");  // DECTCEM: hide the cursor
    ShownAttribute = -1;
    TerminalColumn = TerminalRow = 0;
}

void ComposeRestore() {
    SendAttribute(NormalAttribute);
    ComposeCursorVisible(true);
    // The shell's prompt starts on a line of its own.
    if (Composed.lineOpen) Send("\r\n");
    SetState(&States::lineOpen, false);
    WritePending();
}
