// The screen model, the console's cursor and its keys; compose.cpp takes the model to the device.
#include "console/console.h"

#include <cstdlib>
#include <cstring>

#include "console/compose.h"
#include "console/keys.h"
#include "platform/terminal.h"
#include "text/glyphs.h"

uint8_t TextAttribute = NormalAttribute;
int ScreenColumns = 80;
int ScreenRows = 25;
Cell ScreenCells[ScreenRowsMax][ScreenColumnsMax];

namespace {

bool PositionsKnown = false;
int Column = 1, Row = 1;  // the model's cursor

Cell Blank() { return Cell{U' ', 0, TextAttribute}; }

// The screen moves up one row; the new bottom row is blank.
void ScrollUp() {
    ComposeScroll(TextAttribute);
    for (int row = 1; row < ScreenRows; ++row) {
        memcpy(ScreenCells[row - 1], ScreenCells[row], sizeof(Cell) * ScreenColumns);
    }
    Cell blank = Blank();
    for (int column = 0; column < ScreenColumns; ++column) {
        ScreenCells[ScreenRows - 1][column] = blank;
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
    if (line[column - 1].glyph == WideTail && column > 1) {
        line[column - 2] = {U' ', 0, line[column - 2].attribute};
    }
    if (column < ScreenColumns && line[column].glyph == WideTail) {
        line[column] = {U' ', 0, line[column].attribute};
    }
}

bool OnScreen(int column, int row) {
    return column >= 1 && column <= ScreenColumns && row >= 1 && row <= ScreenRows;
}

// A combining mark joins the character before it; a cell holds one.
void AttachMark(char32_t mark) {
    if (!OnScreen(Column - 1, Row)) return;
    Cell& before = ScreenCells[Row - 1][Column - 2];
    Cell& base =
        (before.glyph == WideTail && Column > 2) ? ScreenCells[Row - 1][Column - 3] : before;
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
void PutStreaming(const Glyph& glyph) { ComposeStreamed(glyph, TextAttribute); }

void Put(const Glyph& glyph) {
    if (PositionsKnown) {
        PutPositioned(glyph);
    } else {
        PutStreaming(glyph);
    }
}

// The screen was just erased, or the alternate screen entered: positions are known from here.
void KnowPositions() {
    PositionsKnown = true;
    Column = Row = 1;
}

}  // namespace

bool OpenConsole() {
    if (TerminalIsOpen()) return true;
    if (!OpenTerminal()) return false;
    SetTerminalRestore(RestoreConsole);
    ChooseComposition();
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
    // A cell console takes any code point, and every position on it.
    if (TerminalTakesCells()) {
        TerminalCharset = Charset::Utf8;
        return;
    }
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

void SetCursorVisible(bool on) { ComposeCursorVisible(on); }

void ClearScreen() {
    ComposeClear(TextAttribute);
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) ScreenCells[row][column] = Blank();
    }
    KnowPositions();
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
    ComposeLineEnd();
}

void EnterAlternateScreen() {
    ComposeEnterAlternate();
    KnowPositions();
}

void LeaveAlternateScreen() {
    ComposeLeaveAlternate();
    PositionsKnown = false;
}

namespace {

// Composes the changes, then sends them with `trailer` after them in one write.
void FlushWith(const char* trailer) {
    if (!TerminalIsOpen()) return;
    if (PositionsKnown) {
        ComposeChanges(Column, Row, CursorVisibleComposed() && OnScreen(Column, Row));
    }
    ComposeFlush(trailer);
}

}  // namespace

void FlushConsole() { FlushWith(nullptr); }

namespace {

KeyDecoder Decoder;
int Ready = NoKey;      // a key decoded and not yet taken
int MarkKeyWaits = -1;  // read from the environment on first use
int EscapeWait = -1;    // the same

// While the program was stopped the shell had the terminal: it put its own modes back and wrote
// on the screen, perhaps leaving the alternate screen. The modes and the screen are taken again,
// and what the terminal shows is no longer known.
void ResumeAfterStop() {
    ResumeRawMode();
    ComposeResume();
}

// Reads one byte from the keyboard, waiting up to `milliseconds`, and decodes it into Ready. One
// at a time, so that whatever is typed after the key that closes the window stays in the
// terminal's queue for the shell; a byte makes at most one key, so Ready never overflows. A cell
// console gives a whole key at a time.
void Gather(int milliseconds) {
    unsigned char byte = 0;
    bool cells = ComposingCells();
    int got = cells ? ReadKeyEvent(milliseconds) : ReadKeyBytes(&byte, 1, milliseconds);
    if (got == KeysContinued) {
        ResumeAfterStop();
        Ready = ContinuedKey;
    } else if (got == KeysResized) {
        Ready = ResizedKey;
    } else if (got == 0) {
        if (DecoderPending(Decoder)) Ready = DecodeTimeout(Decoder);
    } else {
        Ready = cells ? got : DecodeByte(Decoder, byte);
    }
}

}  // namespace

bool KeyWaiting() {
    if (Ready != NoKey) return true;
    EnterRawMode();
    Gather(0);
    return Ready != NoKey || DecoderPending(Decoder);
}

int NextKey() {
    EnterRawMode();
    while (Ready == NoKey) {
        bool partial = DecoderPending(Decoder);
        // Tests wait for this marker instead of sleeping: the program is about to block for a key.
        if (MarkKeyWaits < 0) MarkKeyWaits = getenv("JX_TEST_KEYWAIT") != nullptr;
        bool blocking = !partial && MarkKeyWaits && !KeyInputReady();
        FlushWith(blocking ? "\x1b]5379;key-wait\x07" : nullptr);
        if (EscapeWait < 0) EscapeWait = EscapeWaitFrom(getenv("ESCDELAY"));
        Gather(partial ? EscapeWait : -1);
    }
    int key = Ready;
    Ready = NoKey;
    return key;
}

void RestoreConsole() {
    if (!TerminalIsOpen()) return;
    if (AlternateScreenComposed()) LeaveAlternateScreen();
    FlushConsole();
    ComposeRestore();
    LeaveRawMode();
    GiveTerminalBack();
}
