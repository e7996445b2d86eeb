// The screen writer on any text and any sequence of console calls. What the console sends is
// read back by a small terminal emulator written here, which stops the run when the bytes hold
// anything the console does not mean to send: a control sequence other than its own, a control
// byte, a C1 control, an invisible format character, malformed UTF-8, a cursor position off the
// screen. After each flush the emulated screen must show exactly what ScreenCells holds.
//
// Every input runs a second time on a cell console (the in-memory one): there every flush must
// hand over at most one rectangle, within the screen, after which the console's cells are exactly
// ScreenCells; and nothing but plain text may go out as bytes.
//
// Input: two bytes for the screen size, then calls, each an opcode byte and its arguments (see
// RunCall). Missing bytes read as 0.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "console/console.h"
#include "platform/terminal_memory.h"
#include "text/glyphs.h"

namespace {

// --- The terminal emulator -------------------------------------------------------------------

// How the terminal draws: colours 0-7 in ANSI order or -1 for the terminal's own.
struct Pen {
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const Pen&) const = default;
};

struct EmulatedCell {
    bool known = false;   // false until erased or written: nothing may be compared with it
    bool erased = false;  // a blank an erase left, in the pen of the erase
    bool tail = false;    // the right half of a double-width character
    char32_t glyph = U' ';
    int width = 1;
    int marks = 0;      // combining marks drawn over the character
    char32_t mark = 0;  // the first of them
    Pen pen;
};

// An erase or a scroll leaves blanks in the current pen, as the console assumes (ECMA-48 with
// background colour erase). On a blank only the background shows, or the foreground under
// reverse video.
bool SameBlankLook(const Pen& a, const Pen& b) {
    if (a.reverse != b.reverse) return false;
    return a.reverse ? a.foreground == b.foreground : a.background == b.background;
}

struct Emulator {
    int columns = 80;
    int rows = 25;
    std::vector<EmulatedCell> cells;
    bool cursorKnown = false;
    int column = 1, row = 1;
    bool wrapPending = false;  // the last column was written; the next character wraps
    bool cursorVisible = true;
    bool alternate = false;
    Pen pen;

    EmulatedCell& At(int c, int r) {
        return cells[static_cast<size_t>((r - 1) * columns + (c - 1))];
    }

    void Forget() {
        cells.assign(static_cast<size_t>(columns * rows), EmulatedCell{});
        cursorKnown = false;
        wrapPending = false;
    }

    void Resize(int c, int r) {
        columns = c;
        rows = r;
        Forget();
    }

    EmulatedCell ErasedCell() const {
        EmulatedCell cell;
        cell.known = true;
        cell.erased = true;
        cell.pen = pen;
        return cell;
    }

    void ScrollUp() {
        cells.erase(cells.begin(), cells.begin() + columns);
        cells.insert(cells.end(), static_cast<size_t>(columns), ErasedCell());
    }

    void LineFeed() {
        if (!cursorKnown) return;
        wrapPending = false;
        if (row < rows) {
            ++row;
        } else {
            ScrollUp();
        }
    }

    // Writing over either half of a double-width character leaves its other half blank; how that
    // blank looks differs between terminals, so the cell becomes unknown.
    void BreakWide(int c) {
        EmulatedCell& cell = At(c, row);
        if (cell.tail && c > 1) At(c - 1, row) = EmulatedCell{};
        if (!cell.tail && cell.width == 2 && c < columns) At(c + 1, row) = EmulatedCell{};
    }

    void Print(char32_t glyph, int width) {
        if (!cursorKnown) return;  // text where the shell's cursor stands: nothing to model
        if (width == 0) {
            // A combining mark joins the character just written.
            int c = wrapPending ? column : column - 1;
            REQUIRE(c >= 1);
            EmulatedCell* base = &At(c, row);
            if (base->tail) base = &At(c - 1, row);
            REQUIRE(base->known && !base->erased);
            if (base->marks++ == 0) base->mark = glyph;
            return;
        }
        if (wrapPending) {
            column = 1;
            LineFeed();
        }
        // The console never leaves a double-width character to the terminal's own wrapping.
        REQUIRE(width == 1 || column < columns);
        BreakWide(column);
        if (width == 2) BreakWide(column + 1);
        EmulatedCell cell;
        cell.known = true;
        cell.glyph = glyph;
        cell.width = width;
        cell.pen = pen;
        At(column, row) = cell;
        if (width == 2) {
            EmulatedCell tail = cell;
            tail.tail = true;
            At(column + 1, row) = tail;
        }
        column += width;
        if (column > columns) {
            column = columns;
            wrapPending = true;
        }
    }

    void SelectRendition(const std::vector<int>& parameters) {
        for (int p : parameters) {
            if (p == 0) {
                pen = Pen{};
            } else if (p == 1) {
                pen.bold = true;
            } else if (p == 5) {
                pen.blink = true;
            } else if (p == 7) {
                pen.reverse = true;
            } else if (p >= 30 && p <= 37) {
                pen.foreground = p - 30;
            } else if (p >= 40 && p <= 47) {
                pen.background = p - 40;
            } else {
                PropertyFailed("SGR parameter the console does not use", __FILE__, __LINE__);
            }
        }
    }

    static int Number(const std::string& digits) {
        int value = 0;
        for (char d : digits) value = value * 10 + (d - '0');
        return value;
    }

    // A control sequence "ESC [" at bytes[i]; gives the index after it. Only the forms the console
    // sends are accepted.
    size_t ControlSequence(const std::string& bytes, size_t i) {
        size_t p = i + 2;
        bool privateMode = p < bytes.size() && bytes[p] == '?';
        if (privateMode) ++p;
        std::vector<int> parameters;
        std::string digits;
        bool any = false;
        for (;; ++p) {
            REQUIRE(p < bytes.size());  // a sequence cut off at the end of a write
            char c = bytes[p];
            if (c >= '0' && c <= '9') {
                digits.push_back(c);
                REQUIRE(digits.size() <= 4);
                any = true;
            } else if (c == ';') {
                parameters.push_back(Number(digits));
                digits.clear();
                any = true;
            } else {
                break;
            }
        }
        if (any) parameters.push_back(Number(digits));
        char final = bytes[p];
        if (privateMode) {
            REQUIRE(parameters.size() == 1 && (final == 'h' || final == 'l'));
            bool on = final == 'h';
            if (parameters[0] == 25) {
                cursorVisible = on;
            } else {
                REQUIRE(parameters[0] == 1049);
                // Either screen's content is not what was last seen on the other.
                REQUIRE(alternate != on);
                alternate = on;
                bool keepCursor = on;
                bool wasKnown = cursorKnown;
                int c = column, r = row;
                Forget();
                // Entering keeps the cursor where it is; leaving restores the one saved on entry,
                // which was never known to the console.
                if (keepCursor && wasKnown) {
                    cursorKnown = true;
                    column = c;
                    row = r;
                }
            }
            return p + 1;
        }
        switch (final) {
            case 'H':  // CUP
                if (parameters.empty()) parameters = {1, 1};
                REQUIRE(parameters.size() == 2);
                REQUIRE(parameters[0] >= 1 && parameters[0] <= rows);
                REQUIRE(parameters[1] >= 1 && parameters[1] <= columns);
                cursorKnown = true;
                row = parameters[0];
                column = parameters[1];
                wrapPending = false;
                break;
            case 'J':  // ED, the whole screen only
                REQUIRE(parameters.size() == 1 && parameters[0] == 2);
                std::fill(cells.begin(), cells.end(), ErasedCell());
                break;
            case 'm':
                if (parameters.empty()) parameters = {0};
                SelectRendition(parameters);
                break;
            default:
                PropertyFailed("control sequence the console does not send", __FILE__, __LINE__);
        }
        return p + 1;
    }

    // Reads what the console wrote, checking every byte on the way.
    void Consume(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) {
            auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte == 0x1B) {
                REQUIRE(i + 1 < bytes.size() && bytes[i + 1] == '[');
                i = ControlSequence(bytes, i);
                continue;
            }
            if (byte == '\r') {
                // A carriage return only ever starts a new line.
                REQUIRE(i + 1 < bytes.size() && bytes[i + 1] == '\n');
                if (cursorKnown) column = 1;
                wrapPending = false;
                LineFeed();
                i += 2;
                continue;
            }
            if (byte == '\n') {
                // A line feed alone only scrolls, from the start of the bottom line.
                REQUIRE(cursorKnown && row == rows && column == 1 && !wrapPending);
                LineFeed();
                i += 1;
                continue;
            }
            REQUIRE(byte >= 0x20 && byte != 0x7F);  // no other C0 control, no DEL
            char32_t codePoint;
            int length = DecodeStrictly(bytes, i, codePoint);
            REQUIRE(length > 0);
            REQUIRE(!(codePoint >= 0x80 && codePoint <= 0x9F));  // C1 controls
            REQUIRE(!InvisibleFormat(codePoint));
            // The console's own reading of the character: it must be shown as itself, and it tells
            // the width, which this emulator takes from the console rather than guessing its own.
            Glyph glyph =
                NextGlyph(bytes.data(), static_cast<int>(bytes.size()), static_cast<int>(i));
            REQUIRE(!glyph.substitute && glyph.codePoint == codePoint && glyph.length == length);
            Print(codePoint, glyph.width);
            i += static_cast<size_t>(length);
        }
    }

    // UTF-8 as RFC 3629 defines it: shortest form, no surrogates, nothing past U+10FFFF.
    static int DecodeStrictly(const std::string& bytes, size_t i, char32_t& codePoint) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            codePoint = lead;
            return 1;
        }
        int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || lead > 0xF4 || i + static_cast<size_t>(length) > bytes.size()) return 0;
        char32_t value = lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80) return 0;
            value = (value << 6) | (next & 0x3F);
        }
        static constexpr char32_t Shortest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < Shortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return 0;
        }
        codePoint = value;
        return length;
    }

    // Characters that steer how the text around them is drawn without showing themselves.
    static bool InvisibleFormat(char32_t c) {
        return c == 0x00AD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
               (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
               (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE0FFF);
    }
};

// The pen an attribute byte stands for: the start-up attribute in the terminal's own colours, its
// swap in reverse video, others as intensity, blink and the eight colours.
Pen PenFor(uint8_t attribute) {
    if (attribute == NormalAttribute) return Pen{};
    if (attribute == HighlightAttribute) return Pen{-1, -1, false, false, true};
    // PC colour numbers (blue 1, green 2, red 4) as ANSI numbers (red 1, green 2, blue 4).
    static constexpr int Ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return Pen{Ansi[attribute & 7], Ansi[(attribute >> 4) & 7], (attribute & 0x08) != 0,
               (attribute & 0x80) != 0, false};
}

// --- The console under test ------------------------------------------------------------------

Emulator Terminal;
bool CellMode = false;        // the device is a cell console
bool PositionsKnown = false;  // what the console was told: a cleared screen under the cursor
bool CursorShown = true;
bool Alternate = false;
bool Opened = false;

// The size as the console must take it: the model's limits, 80 by 25 for a terminal that does not
// tell.
int Clamp(int value, int limit, int fallback) {
    if (value > limit) return limit;
    return value < 1 ? fallback : value;
}

void ApplySize(int columns, int rows) {
    // A cell console always tells its size.
    if (CellMode) {
        columns = Clamp(columns, ScreenColumnsMax + 1, 80);
        rows = Clamp(rows, ScreenRowsMax + 1, 25);
    }
    SetCapturedSize(columns, rows);
    ReadScreenSize();
    REQUIRE(ScreenColumns == Clamp(columns, ScreenColumnsMax, 80));
    REQUIRE(ScreenRows == Clamp(rows, ScreenRowsMax, 25));
}

// On a cell console: only text went out as bytes, one rectangle at most was written, and the
// console shows what the model holds.
void CheckCells() {
    for (unsigned char byte : TakeCaptured()) REQUIRE(byte >= 0x20 || byte == '\r' || byte == '\n');
    std::vector<CellWrite> writes = TakeCellWrites();
    REQUIRE(writes.size() <= 1);
    for (const CellWrite& write : writes) {
        REQUIRE(1 <= write.left && write.left <= write.right && write.right <= ScreenColumns);
        REQUIRE(1 <= write.top && write.top <= write.bottom && write.bottom <= ScreenRows);
    }
    REQUIRE(MemoryCursorNow().visible == CursorShown);
    if (!PositionsKnown) return;
    if (CursorShown) {
        REQUIRE(MemoryCursorNow().column == CursorColumn() && MemoryCursorNow().row == CursorRow());
    }
    for (int r = 1; r <= ScreenRows; ++r) {
        for (int c = 1; c <= ScreenColumns; ++c) {
            const Cell& model = ScreenCells[r - 1][c - 1];
            const Cell& shown = MemoryCell(c, r);
            REQUIRE(shown.glyph == model.glyph && shown.mark == model.mark &&
                    shown.attribute == model.attribute);
        }
    }
}

// Reads the bytes the console sent since the last check and compares the screens.
void Check() {
    if (CellMode) {
        CheckCells();
        return;
    }
    Terminal.Consume(TakeCaptured());
    REQUIRE(Terminal.cursorVisible == CursorShown);
    if (!PositionsKnown) return;
    REQUIRE(Terminal.cursorKnown);
    if (CursorShown) {
        REQUIRE(Terminal.column == CursorColumn() && Terminal.row == CursorRow());
        REQUIRE(!Terminal.wrapPending);
    }
    for (int r = 1; r <= ScreenRows; ++r) {
        for (int c = 1; c <= ScreenColumns; ++c) {
            const Cell& model = ScreenCells[r - 1][c - 1];
            const EmulatedCell& shown = Terminal.At(c, r);
            REQUIRE(shown.known);
            if (model.glyph == WideTail) {
                REQUIRE(shown.tail);
                continue;
            }
            REQUIRE(!shown.tail);
            REQUIRE(shown.glyph == model.glyph);
            bool wide = c < ScreenColumns && ScreenCells[r - 1][c].glyph == WideTail;
            REQUIRE(shown.width == (wide ? 2 : 1));
            if (model.mark == 0) {
                REQUIRE(shown.marks == 0);
            } else {
                REQUIRE(shown.marks == 1 && shown.mark == model.mark);
            }
            Pen expected = PenFor(model.attribute);
            if (shown.erased) {
                REQUIRE(model.glyph == U' ' && SameBlankLook(shown.pen, expected));
            } else {
                REQUIRE(shown.pen == expected);
            }
        }
    }
}

// Reads the call arguments; bytes past the end read as 0.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    int Word() {
        int low = Byte();
        return low | (Byte() << 8);
    }
    std::string Text() {
        size_t length = Byte();
        if (length > size - at) length = size - at;
        std::string text(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return text;
    }
};

// The characters the program itself passes to PutChar, which the input picks often; any other
// code point is fair too, since PutChar shows what is not printable as a substitute.
constexpr char32_t ProgramGlyphs[] = {U' ',      U'\u2550', U'\u2551', U'\u2554', U'\u2557',
                                      U'\u255A', U'\u255D', U'\u2561', U'\u255E', U'\u2026'};

char32_t PutCharArgument(uint32_t value) {
    if (value % 2 == 0) {
        return ProgramGlyphs[(value / 2) % (sizeof ProgramGlyphs / sizeof ProgramGlyphs[0])];
    }
    return static_cast<char32_t>(value / 2 % 0x110000);
}

// A screen size from two bytes, small most of the time: 0 is a terminal that does not tell, 255 a
// size beyond the model. Only one side goes beyond it at a time: the whole model is a hundred
// times a typical screen, and every clear and check walks all of it.
void SizeFrom(uint8_t columnByte, uint8_t rowByte, int& columns, int& rows) {
    columns = columnByte == 255 ? ScreenColumnsMax + 1 : columnByte % 120;
    rows = rowByte == 255 && columnByte != 255 ? ScreenRowsMax + 1 : rowByte % 60;
}

void RunCall(Input& in) {
    switch (in.Byte() % 15) {
        case 0:
        case 1: {
            std::string text = in.Text();
            PutText(text.data(), static_cast<int>(text.size()));
            break;
        }
        case 2: {
            uint32_t value = in.Word();
            value |= static_cast<uint32_t>(in.Byte()) << 16;
            PutChar(PutCharArgument(value));
            break;
        }
        case 3: {
            // Positions off the screen included: MoveCursor ignores them.
            int column = in.Word() % (ScreenColumns + 2);
            int row = in.Byte() % (ScreenRows + 2);
            MoveCursor(column, row);
            break;
        }
        case 4: NewLine(); break;
        case 5:
            ClearScreen();
            PositionsKnown = true;
            break;
        case 6:
            // The program enters the alternate screen once and leaves it once; the attribute may
            // be anything then.
            if (!Alternate) {
                EnterAlternateScreen();
                PositionsKnown = Alternate = true;
            }
            break;
        case 7:
            if (Alternate) {
                LeaveAlternateScreen();
                PositionsKnown = Alternate = false;
            }
            break;
        case 8:
            CursorShown = in.Byte() & 1;
            SetCursorVisible(CursorShown);
            break;
        case 9:
            FlushConsole();
            Check();
            break;
        case 10: TextAttribute = in.Byte(); break;
        case 11: {
            // The attribute of a cell set directly, as the pick window paints its shadow.
            int column = in.Word() % ScreenColumns;
            int row = in.Byte() % ScreenRows;
            ScreenCells[row][column].attribute = in.Byte();
            break;
        }
        case 12: {
            // The terminal changed size: the pick window reads it, and redraws from a clear screen.
            uint8_t columnByte = in.Byte();
            int columns, rows;
            SizeFrom(columnByte, in.Byte(), columns, rows);
            FlushConsole();
            Check();
            ApplySize(columns, rows);
            Terminal.Resize(ScreenColumns, ScreenRows);
            TextAttribute = NormalAttribute;
            ClearScreen();
            PositionsKnown = true;
            break;
        }
        case 13: {
            std::string text = in.Text();
            int width = in.Byte();
            PutProgramText(text.c_str(), width);
            break;
        }
        case 14: {
            // The same text many times over, as a window row is padded: enough to fill a large
            // screen, and more than the console composes before it must write.
            std::string text = in.Text();
            int times = in.Byte();
            for (int i = 0; i < times; ++i) PutText(text.data(), static_cast<int>(text.size()));
            break;
        }
    }
}

// Every run starts from the same console: main screen, positions unknown, normal attribute,
// cursor shown, nothing pending.
void Reset(bool cells, int columns, int rows) {
    if (!Opened || cells != CellMode) {
        RestoreConsole();
        CellMode = cells;
        SetMemoryCells(cells);
        REQUIRE(OpenConsole());
        Opened = true;
    }
    RestoreConsole();
    TextAttribute = NormalAttribute;
    EnterAlternateScreen();
    LeaveAlternateScreen();
    SetCursorVisible(true);
    FlushConsole();
    TakeCaptured();
    TakeCellWrites();
    ApplySize(columns, rows);
    Terminal = Emulator{};
    Terminal.Resize(ScreenColumns, ScreenRows);
    PositionsKnown = Alternate = false;
    CursorShown = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool cells : {false, true}) {
        Input in{data, size};
        uint8_t columnByte = in.Byte();
        int columns, rows;
        SizeFrom(columnByte, in.Byte(), columns, rows);
        Reset(cells, columns, rows);
        while (in.More()) RunCall(in);
        FlushConsole();
        Check();
        // Leaving puts the terminal back; those bytes must be as clean as the rest.
        RestoreConsole();
        if (cells) {
            CursorShown = true;
            PositionsKnown = false;
            CheckCells();
        } else {
            Terminal.Consume(TakeCaptured());
            REQUIRE(!Terminal.alternate && Terminal.cursorVisible && Terminal.pen == Pen{});
        }
    }
    return 0;
}
