// The screen model and its composition into ECMA-48 control sequences.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/keys.h"
#include "platform/terminal.h"
#include "text/glyphs.h"

uint8_t TextAttribute = NormalAttribute;
int ScreenColumns = 80;
int ScreenRows = 25;
Cell ScreenCells[ScreenRowsMax][ScreenColumnsMax];

namespace {

// What the terminal shows, cell by cell, while positions are known; the flush sends the
// difference between this and ScreenCells.
Cell Shown[ScreenRowsMax][ScreenColumnsMax];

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

bool PositionsKnown = false;
int Column = 1, Row = 1;             // the model's cursor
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
    if (exact) HoldStopSignals(true);
    if (PendingLength > 0) {
        Publish(Entered, true);
        WriteTerminal(Pending, PendingLength);
        PendingLength = 0;
    }
    Publish(Composed, false);
    Entered = States{false, false, false, false};
    if (exact) HoldStopSignals(false);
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
// onto the eight ANSI colours.
void SendAttribute(uint8_t attribute) {
    if (attribute == ShownAttribute) return;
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

Cell Blank() { return Cell{U' ', 0, TextAttribute}; }

void FillBlank(Cell (&cells)[ScreenRowsMax][ScreenColumnsMax], uint8_t attribute) {
    Cell blank{U' ', 0, attribute};
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) cells[row][column] = blank;
    }
}

// Sends the cells that differ from what the terminal shows.
void ComposeChanges() {
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            Cell& cell = ScreenCells[row][column];
            if (cell.glyph == WideTail) continue;
            bool wide = column + 1 < ScreenColumns && ScreenCells[row][column + 1].glyph == WideTail;
            bool changed = !SameCell(cell, Shown[row][column]) ||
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

// The screen moves up one row; the new bottom row is blank.
void ScrollUp() {
    ComposeChanges();
    SendCursorPosition(1, ScreenRows);
    SendAttribute(TextAttribute);
    Send("\n");
    for (int row = 1; row < ScreenRows; ++row) {
        memcpy(ScreenCells[row - 1], ScreenCells[row], sizeof(Cell) * ScreenColumns);
        memcpy(Shown[row - 1], Shown[row], sizeof(Cell) * ScreenColumns);
    }
    Cell blank = Blank();
    for (int column = 0; column < ScreenColumns; ++column) {
        ScreenCells[ScreenRows - 1][column] = blank;
        Shown[ScreenRows - 1][column] = blank;
    }
}

void AdvanceRow() {
    Column = 1;
    if (Row < ScreenRows) {
        ++Row;
    } else {
        ScrollUp();
    }
}

// Writing over half of a double-width character leaves a blank in its other half.
void BreakWide(int column, int row) {
    Cell* line = ScreenCells[row - 1];
    if (line[column - 1].glyph == WideTail && column > 1) line[column - 2] = {U' ', 0, line[column - 2].attribute};
    if (column < ScreenColumns && line[column].glyph == WideTail) line[column] = {U' ', 0, line[column].attribute};
}

bool OnScreen(int column, int row) {
    return column >= 1 && column <= ScreenColumns && row >= 1 && row <= ScreenRows;
}

// A combining mark joins the character before it; a cell holds one.
void AttachMark(char32_t mark) {
    if (!OnScreen(Column - 1, Row)) return;
    Cell& before = ScreenCells[Row - 1][Column - 2];
    Cell& base = (before.glyph == WideTail && Column > 2) ? ScreenCells[Row - 1][Column - 3] : before;
    if (base.mark == 0) base.mark = mark;
}

void StoreGlyph(const Glyph& glyph) {
    BreakWide(Column, Row);
    ScreenCells[Row - 1][Column - 1] = {glyph.codePoint, 0, TextAttribute};
    if (glyph.width == 2) {
        BreakWide(Column + 1, Row);
        ScreenCells[Row - 1][Column] = {WideTail, 0, TextAttribute};
    }
}

// Writes past the screen's edges are dropped while clipping is on, and the cursor moves on as if
// the screen went on: nothing wraps and the screen never scrolls.
bool Clipping = false;

void PutClipped(const Glyph& glyph) {
    if (OnScreen(Column, Row) && OnScreen(Column + glyph.width - 1, Row)) StoreGlyph(glyph);
    Column += glyph.width;
}

void PutPositioned(const Glyph& glyph) {
    if (glyph.width == 0) {
        AttachMark(glyph.codePoint);
        return;
    }
    if (Clipping) {
        PutClipped(glyph);
        return;
    }
    // A screen too narrow for a double-width character shows a substitute in its place.
    if (glyph.width == 2 && ScreenColumns < 2) {
        PutPositioned(Glyph{U'\uFFFD', 1, glyph.length, true});
        return;
    }
    if (glyph.width == 2 && Column == ScreenColumns) {
        BreakWide(Column, Row);
        ScreenCells[Row - 1][Column - 1] = Blank();
        AdvanceRow();
    }
    StoreGlyph(glyph);
    Column += glyph.width;
    if (Column > ScreenColumns) AdvanceRow();
}

// Before positions are known the text goes where the terminal's cursor stands.
void PutStreaming(const Glyph& glyph) {
    SendAttribute(TextAttribute);
    SendGlyph(glyph.codePoint);
    SetState(&States::lineOpen, true);
}

void Put(const Glyph& glyph) {
    if (PositionsKnown) {
        PutPositioned(glyph);
    } else {
        PutStreaming(glyph);
    }
}

// The screen was just erased in `attribute`.
void ResetModel(uint8_t attribute) {
    FillBlank(ScreenCells, attribute);
    FillBlank(Shown, attribute);
    PositionsKnown = true;
    Column = Row = 1;
    TerminalColumn = TerminalRow = 1;
}

}  // namespace

bool OpenConsole() {
    if (TerminalIsOpen()) return true;
    if (!OpenTerminal()) return false;
    SetTerminalRestore(RestoreConsole);
    ReadScreenSize();
    ChooseCharset();
    return true;
}

bool ConsoleIsOpen() { return TerminalIsOpen(); }

namespace {

bool CharsetChosen = false;
bool Addressable = true;

}  // namespace

void ChooseCharset() {
    if (CharsetChosen) return;
    CharsetChosen = true;
    Addressable = TerminalAddressesCursor();
    if (LocaleIsUtf8()) {
        TerminalCharset = Charset::Utf8;
    } else {
        TerminalCharset = Addressable ? Charset::DecGraphics : Charset::Ascii;
    }
}

bool ConsoleAddressable() {
    ChooseCharset();
    return Addressable;
}

void ReadScreenSize() {
    ReadTerminalSize(ScreenColumns, ScreenRows);
    if (ScreenColumns > ScreenColumnsMax) ScreenColumns = ScreenColumnsMax;
    if (ScreenRows > ScreenRowsMax) ScreenRows = ScreenRowsMax;
    if (ScreenColumns < 1) ScreenColumns = 80;
    if (ScreenRows < 1) ScreenRows = 25;
}

void MoveCursor(int column, int row) {
    if (!OnScreen(column, row) && !Clipping) return;
    Column = column;
    Row = row;
}

void SetClipping(bool on) {
    Clipping = on;
    if (on) return;
    // The cursor may have moved on past the edges.
    if (!OnScreen(Column, Row)) Column = Row = 1;
}

int CursorColumn() { return Column; }
int CursorRow() { return Row; }

void SetCursorVisible(bool on) {
    if (on == CursorShown) return;
    CursorShown = on;
    if (on) {
        Send("\x1b[?25h");  // DECTCEM: show the cursor
        SetState(&States::cursorHidden, false);
        return;
    }
    TakeTerminal();
    Send("\x1b[?25l");  // DECTCEM: hide the cursor
    SetState(&States::cursorHidden, true);
}

void ClearScreen() {
    SendAttribute(TextAttribute);
    Send("\x1b[H\x1b[2J");  // cursor home, erase the whole screen in the current colours
    ResetModel(TextAttribute);
    SetState(&States::lineOpen, false);
}

// A character is shown in the columns it takes, and a control or a malformed code point as a
// substitute.
void PutChar(char32_t glyph) { Put(CodePointGlyph(glyph)); }

void PutText(const char* text, int length) {
    for (int position = 0; position < length;) {
        Glyph glyph = NextGlyph(text, length, position);
        Put(glyph);
        position += glyph.length;
    }
}

void PutText(const char* text) { PutText(text, static_cast<int>(strlen(text))); }

void PutProgramText(const char* text, int width) {
    int length = static_cast<int>(strlen(text));
    int shown = 0;
    for (int position = 0; position < length;) {
        Glyph glyph = NextUtf8Glyph(text, length, position);
        shown += glyph.width;
        position += glyph.length;
    }
    for (int blanks = width - shown; blanks > 0; --blanks) PutChar(U' ');
    for (int position = 0; position < length;) {
        Glyph glyph = NextUtf8Glyph(text, length, position);
        Put(glyph);
        position += glyph.length;
    }
}

void NewLine() {
    if (PositionsKnown) {
        AdvanceRow();
        return;
    }
    Send("\r\n");
    SetState(&States::lineOpen, false);
}

void EnterAlternateScreen() {
    TakeTerminal();
    SendAttribute(NormalAttribute);
    // Switch to the alternate screen, saving the cursor, then clear it and home the cursor.
    Send("\x1b[?1049h\x1b[H\x1b[2J");
    SetState(&States::alternateScreen, true);
    ResetModel(NormalAttribute);
}

void LeaveAlternateScreen() {
    // What the model holds for the alternate screen is not sent: that screen is thrown away.
    SendAttribute(NormalAttribute);
    Send("\x1b[?1049l");  // back to the main screen and the cursor saved on entry
    SetState(&States::alternateScreen, false);
    PositionsKnown = false;
    TerminalColumn = TerminalRow = 0;
}

namespace {

// Composes the changes, then sends them with `trailer` after them in one write.
void FlushWith(const char* trailer) {
    if (!TerminalIsOpen()) return;
    if (PositionsKnown) {
        ComposeChanges();
        if (CursorShown && OnScreen(Column, Row)) SendCursorPosition(Column, Row);
        SetState(&States::lineOpen, !Composed.alternateScreen && Column != 1);
    }
    EndLineSet();
    if (trailer != nullptr) Send(trailer);
    WritePending();
}

}  // namespace

void FlushConsole() { FlushWith(nullptr); }

namespace {

KeyDecoder Decoder;
int Ready = NoKey;  // a key decoded and not yet taken
int PendingScan = -1;
int MarkKeyWaits = -1;  // read from the environment on first use
int EscapeWait = -1;    // the same

// While the program was stopped the shell had the terminal: it put its own modes back and wrote
// on the screen, perhaps leaving the alternate screen. The modes and the screen are taken again,
// and what the terminal shows is no longer known. The alternate screen is left before it is
// entered again, so that a terminal with a single saved cursor saves the user's cursor again
// rather than the window's.
void ResumeAfterStop() {
    ResumeRawMode();
    if (Composed.alternateScreen) Send("\x1b[?1049l\x1b[?1049h");
    if (Composed.cursorHidden) Send("\x1b[?25l");  // DECTCEM: hide the cursor
    ShownAttribute = -1;
    TerminalColumn = TerminalRow = 0;
}

// Reads one byte from the keyboard, waiting up to `milliseconds`, and decodes it into Ready. One
// at a time, so that whatever is typed after the key that closes the window stays in the
// terminal's queue for the shell; a byte makes at most one key, so Ready never overflows.
void Gather(int milliseconds) {
    unsigned char byte;
    int got = ReadKeyBytes(&byte, 1, milliseconds);
    if (got == KeysContinued) {
        ResumeAfterStop();
        Ready = ExtendedKey + ScanContinued;
    } else if (got == KeysResized) {
        Ready = ExtendedKey + ScanResized;
    } else if (got == 0) {
        if (DecoderPending(Decoder)) Ready = DecodeTimeout(Decoder);
    } else {
        Ready = DecodeByte(Decoder, byte);
    }
}

}  // namespace

bool KeyWaiting() {
    if (PendingScan >= 0 || Ready != NoKey) return true;
    EnterRawMode();
    Gather(0);
    return Ready != NoKey || DecoderPending(Decoder);
}

int NextKey() {
    if (PendingScan >= 0) {
        int scan = PendingScan;
        PendingScan = -1;
        return scan;
    }
    EnterRawMode();
    while (Ready == NoKey) {
        bool partial = DecoderPending(Decoder);
        // Tests wait for this marker instead of sleeping: the program is about to block for a key.
        if (MarkKeyWaits < 0) MarkKeyWaits = getenv("JX_TEST_KEYWAIT") != nullptr;
        bool blocking = !partial && MarkKeyWaits && !KeyBytesReady();
        FlushWith(blocking ? "\x1b]5379;key-wait\x07" : nullptr);
        if (EscapeWait < 0) EscapeWait = EscapeWaitFrom(getenv("ESCDELAY"));
        Gather(partial ? EscapeWait : -1);
    }
    int key = Ready;
    Ready = NoKey;
    if (key >= ExtendedKey) {
        PendingScan = key - ExtendedKey;
        return 0;
    }
    return key;
}

void RestoreConsole() {
    if (!TerminalIsOpen()) return;
    if (Composed.alternateScreen) LeaveAlternateScreen();
    FlushConsole();
    SendAttribute(NormalAttribute);
    SetCursorVisible(true);
    // The shell's prompt starts on a line of its own.
    if (Composed.lineOpen) Send("\r\n");
    SetState(&States::lineOpen, false);
    WritePending();
    LeaveRawMode();
    GiveTerminalBack();
}
