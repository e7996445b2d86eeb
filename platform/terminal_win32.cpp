// The Windows console as a cell console: the screen model hands it the rectangle of cells that
// changed, written with one WriteConsoleOutputW; the window's alternate screen is the visible
// window read with ReadConsoleOutputW, kept, and written back exactly; keys come from
// ReadConsoleInputW, told apart by their virtual-key codes. No control sequence is composed or
// read here: the console API takes cells and gives key events.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/terminal.h"
#include "platform/win32.h"

namespace {

HANDLE Output = INVALID_HANDLE_VALUE;
HANDLE Input = INVALID_HANDLE_VALUE;
// The window's own screen buffer while it is open, made active over the user's, which is then
// never written: a jx that is killed leaves the user's screen as it was, and the console shows it
// again once the last handle of the window's buffer is gone. Drawn is the buffer drawn on: the
// window's, or the user's when the console would not make one.
HANDLE OwnBuffer = INVALID_HANDLE_VALUE;
HANDLE Drawn = INVALID_HANDLE_VALUE;
// The user's cursor as it was when the console opened, put back on the user's buffer once the
// window's own buffer has taken over.
CONSOLE_CURSOR_INFO UserCursor{25, TRUE};
DWORD SavedInputMode = 0;
volatile LONG RawModeOn = 0;
UINT InputCodePage = 437;

// The colours that were under the cursor when the console opened: NormalAttribute on the model's
// side. The cursor's size is kept whenever it is shown or hidden.
WORD StartAttribute = 0x07;
DWORD CursorSize = 25;

// Where the model's screen lies in the console's buffer: the visible window's top-left cell and
// its size (at most the largest screen the model keeps).
constexpr int ColumnsMax = 400;
constexpr int RowsMax = 200;
constexpr int CellsMax = ColumnsMax * RowsMax;
SMALL_RECT Window{0, 0, 79, 24};
int Columns = 80, Rows = 25;

// The picture ReadTerminalCells took: the console's cells as they were (Kept, with the window and
// the cursor of that moment, so that a change of size meanwhile cannot lay them out anew) and as
// the model was given them (KeptAsModel). A cell the model hands back unchanged goes out as it
// was, whatever of it the model cannot say (a character beyond the first 65536, a grid line).
CHAR_INFO Kept[CellsMax];
Cell KeptAsModel[CellsMax];
SMALL_RECT KeptWindow{0, 0, 79, 24};
COORD KeptCursor{0, 0};
bool PictureKept = false;

// The cells of one write.
CHAR_INFO Outgoing[CellsMax];

// The key of a record repeated while it is held down, handed out once for each repeat.
int RepeatedKey = 0;
int Repeats = 0;

// The console's restore, for the ways the program ends.
void (*ConsoleRestore)() = nullptr;

// Stops wait while a write whose end the restore must know is under way.
CRITICAL_SECTION StopHold;
INIT_ONCE StopHoldMade = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK MakeStopHold(PINIT_ONCE, PVOID, PVOID*) {
    InitializeCriticalSection(&StopHold);
    return TRUE;
}

void ReadWindow() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(Drawn, &info)) return;
    Window = info.srWindow;
    Columns = Window.Right - Window.Left + 1;
    Rows = Window.Bottom - Window.Top + 1;
    if (Columns > ColumnsMax) Columns = ColumnsMax;
    if (Rows > RowsMax) Rows = RowsMax;
}

// Copies the rectangle `part` (from 0, inclusive, relative to `window`) between the console and
// `cells`, which hold it row by row, `width` cells apart. Some consoles refuse a transfer of more
// than 64 KB, so a large one goes in bands of rows.
void Transfer(CHAR_INFO* cells, int width, bool toConsole, const SMALL_RECT& window,
              SMALL_RECT part) {
    int bandRows = 16000 / width;
    if (bandRows < 1) bandRows = 1;
    for (int top = part.Top; top <= part.Bottom; top += bandRows) {
        int bottom = top + bandRows - 1 < part.Bottom ? top + bandRows - 1 : part.Bottom;
        SMALL_RECT area{
            static_cast<SHORT>(window.Left + part.Left), static_cast<SHORT>(window.Top + top),
            static_cast<SHORT>(window.Left + part.Right), static_cast<SHORT>(window.Top + bottom)};
        COORD size{static_cast<SHORT>(width), static_cast<SHORT>(bottom - top + 1)};
        CHAR_INFO* band = cells + (top - part.Top) * width;
        if (toConsole) {
            WriteConsoleOutputW(Drawn, band, size, COORD{0, 0}, &area);
        } else {
            ReadConsoleOutputW(Drawn, band, size, COORD{0, 0}, &area);
        }
    }
}

void SetCursorShown(bool shown) {
    CONSOLE_CURSOR_INFO cursor{CursorSize, shown ? TRUE : FALSE};
    SetConsoleCursorInfo(Drawn, &cursor);
}

// The console's swap of an attribute, as the pick window swaps the model's: background and
// foreground exchanged, intensity and blink kept where they are.
WORD Swapped(WORD attribute) {
    WORD rotated = static_cast<WORD>(((attribute >> 4) | (attribute << 4)) & 0xFF);
    return static_cast<WORD>((rotated & 0x77) | (attribute & 0x88));
}

// The tests' key-wait marker (an operating-system command, ESC ] ... BEL) is passed to the
// console's terminal unread, ended by ST in place of the BEL, which some consoles swallow; a
// console that does not know the command drops it.
void PassOnCommand(const char* bytes, long length) {
    char command[64];
    if (length + 1 > static_cast<long>(sizeof command)) return;
    memcpy(command, bytes, static_cast<size_t>(length));
    if (command[length - 1] == '\x07') {
        command[length - 1] = '\x1b';
        command[length++] = '\\';
    }
    DWORD mode = 0;
    GetConsoleMode(Drawn, &mode);
    SetConsoleMode(Drawn, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    DWORD written = 0;
    WriteConsoleA(Drawn, command, static_cast<DWORD>(length), &written, nullptr);
    SetConsoleMode(Drawn, mode);
}

// The length of the command at `command`: ESC, up to and with its BEL or ST (ESC and a backslash),
// or as much of it as there is.
long CommandLength(const char* command, const char* limit) {
    for (const char* end = command + 1; end < limit; ++end) {
        if (*end == '\x07') return end + 1 - command;
        if (*end == '\x1b' && end + 1 < limit && end[1] == '\\') return end + 2 - command;
    }
    return limit - command;
}

}  // namespace

TerminalState ShownState = {0, 0, 0, 0};

// --- The console's own rules ------------------------------------------------------------------

int KeyOfRecord(const INPUT_RECORD& record, unsigned codePage) {
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) return KeysResized;
    if (record.EventType != KEY_EVENT) return 0;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (!key.bKeyDown) return 0;
    switch (key.wVirtualKeyCode) {
        case VK_UP: return ExtendedKey + PcScan::Up;
        case VK_DOWN: return ExtendedKey + PcScan::Down;
        case VK_LEFT: return ExtendedKey + PcScan::Left;
        case VK_RIGHT: return ExtendedKey + PcScan::Right;
        case VK_HOME: return ExtendedKey + PcScan::Home;
        case VK_END: return ExtendedKey + PcScan::End;
        case VK_PRIOR: return ExtendedKey + PcScan::PageUp;
        case VK_NEXT: return ExtendedKey + PcScan::PageDown;
        case VK_INSERT: return ExtendedKey + PcScan::Insert;
        case VK_DELETE: return ExtendedKey + PcScan::Delete;
        case VK_F11: return ExtendedKey + PcScan::F11;
        case VK_F12: return ExtendedKey + PcScan::F12;
        // Enter and Esc by their keys, whatever character the console gives them (wine gives Esc
        // none).
        case VK_RETURN: return 13;
        case VK_ESCAPE: return 27;
        default: break;
    }
    if (key.wVirtualKeyCode >= VK_F1 && key.wVirtualKeyCode <= VK_F10)
        return ExtendedKey + PcScan::F1 + (key.wVirtualKeyCode - VK_F1);
    wchar_t character = key.uChar.UnicodeChar;
    if (character == 0) return 0;
    if (character < 0x80) return character;
    // Beyond ASCII, the character's byte in the console's code page, as DOS gave it.
    char bytes[4];
    BOOL lost = FALSE;
    int length = codePage == CP_UTF8
                     ? 2
                     : WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, &character, 1, bytes,
                                           sizeof bytes, nullptr, &lost);
    return (length == 1 && !lost) ? static_cast<unsigned char>(bytes[0]) : 0;
}

// NormalAttribute and the console's start colours change places, and so do HighlightAttribute
// and their swap, so the exchange is its own inverse. Colours whose swap is themselves (black on
// black) would hide the highlight: the console's default colours serve then.
WORD ConsoleAttribute(uint8_t attribute, WORD start) {
    start &= 0xFF;
    if (Swapped(start) == start) start = NormalAttribute;
    if (attribute == NormalAttribute) return start;
    if (attribute == start) return NormalAttribute;
    if (attribute == HighlightAttribute) return Swapped(start);
    if (attribute == Swapped(start)) return HighlightAttribute;
    return attribute;
}

uint8_t ModelAttribute(WORD attribute, WORD start) {
    return static_cast<uint8_t>(ConsoleAttribute(static_cast<uint8_t>(attribute & 0xFF), start));
}

namespace {

wchar_t Unit(char32_t codePoint) {
    if (codePoint == 0) return L' ';
    if (codePoint > 0xFFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return L'\uFFFD';
    return static_cast<wchar_t>(codePoint);
}

}  // namespace

CHAR_INFO ConsoleCell(const Cell* row, int column, int columns, WORD start) {
    const Cell& cell = row[column];
    CHAR_INFO out{};
    out.Attributes = ConsoleAttribute(cell.attribute, start);
    if (cell.glyph == WideTail) {
        out.Char.UnicodeChar = column > 0 ? Unit(row[column - 1].glyph) : L' ';
        out.Attributes |= COMMON_LVB_TRAILING_BYTE;
        return out;
    }
    out.Char.UnicodeChar = Unit(cell.glyph);
    if (column + 1 < columns && row[column + 1].glyph == WideTail)
        out.Attributes |= COMMON_LVB_LEADING_BYTE;
    return out;
}

Cell ModelCell(const CHAR_INFO& cell, WORD start) {
    char32_t glyph = (cell.Attributes & COMMON_LVB_TRAILING_BYTE) ? WideTail
                     : cell.Char.UnicodeChar == 0                 ? U' '
                                                                  : cell.Char.UnicodeChar;
    return Cell{glyph, 0, ModelAttribute(cell.Attributes, start)};
}

// --- The device -------------------------------------------------------------------------------

bool TerminalTakesCells() { return true; }

bool OpenTerminal() {
    if (Output != INVALID_HANDLE_VALUE) return true;
    // The console itself, never a redirected standard handle.
    Output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    Input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (Output == INVALID_HANDLE_VALUE || Input == INVALID_HANDLE_VALUE ||
        !GetConsoleScreenBufferInfo(Output, &info)) {
        if (Output != INVALID_HANDLE_VALUE) CloseHandle(Output);
        if (Input != INVALID_HANDLE_VALUE) CloseHandle(Input);
        Output = Input = INVALID_HANDLE_VALUE;
        return false;
    }
    Drawn = Output;
    ReadWindow();
    // The colours are those of the cell under the cursor, as the user's screen shows them.
    CHAR_INFO under;
    SMALL_RECT at{info.dwCursorPosition.X, info.dwCursorPosition.Y, info.dwCursorPosition.X,
                  info.dwCursorPosition.Y};
    bool read = ReadConsoleOutputW(Output, &under, COORD{1, 1}, COORD{0, 0}, &at) != 0;
    StartAttribute = static_cast<WORD>((read ? under.Attributes : info.wAttributes) & 0xFF);
    if (GetConsoleCursorInfo(Output, &UserCursor)) CursorSize = UserCursor.dwSize;
    InputCodePage = GetConsoleCP();
    return true;
}

bool TerminalIsOpen() { return Output != INVALID_HANDLE_VALUE; }

// Text (UTF-8, CR and LF) where the cursor stands; the key-wait marker passed on.
void WriteTerminal(const char* bytes, long length) {
    if (Output == INVALID_HANDLE_VALUE) return;
    while (length > 0) {
        const char* command =
            static_cast<const char*>(memchr(bytes, '\x1b', static_cast<size_t>(length)));
        long text = command ? command - bytes : length;
        WriteConsoleText(Output, bytes, text);
        if (command == nullptr) return;
        long commandLength = CommandLength(command, bytes + length);
        PassOnCommand(command, commandLength);
        bytes = command + commandLength;
        length -= text + commandLength;
    }
}

void HoldEndingSignals(bool hold) {
    InitOnceExecuteOnce(&StopHoldMade, MakeStopHold, nullptr, nullptr);
    if (hold) {
        EnterCriticalSection(&StopHold);
    } else {
        LeaveCriticalSection(&StopHold);
    }
}

void ReadTerminalSize(int& columns, int& rows) {
    if (Output != INVALID_HANDLE_VALUE) ReadWindow();
    columns = Output != INVALID_HANDLE_VALUE && Columns > 0 ? Columns : 80;
    rows = Output != INVALID_HANDLE_VALUE && Rows > 0 ? Rows : 25;
}

// Raw keys: no line editing, no echo, Ctrl-C a key rather than a stop, changes of size reported,
// and no selection with the mouse, which would hold the program's output back.
void EnterRawMode() {
    if (Input == INVALID_HANDLE_VALUE || RawModeOn) return;
    TakeTerminal();
    if (!GetConsoleMode(Input, &SavedInputMode)) return;
    MarkHandOffFile(true, SavedInputMode);
    RawModeOn = 1;
    if (!SetConsoleMode(Input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS)) RawModeOn = 0;
}

void LeaveRawMode() {
    if (!RawModeOn) return;
    SetConsoleMode(Input, SavedInputMode);
    RawModeOn = 0;
    MarkHandOffFile(false, 0);
}

// The input mode as the mark gave it, and the buffer of the console's standard output, the user's,
// made the one shown, for a console that does not show it again by itself once the window's own
// buffer is gone (Windows does).
void RestoreConsole(const char* saved) {
    char* end = nullptr;
    unsigned long mode = strtoul(saved, &end, 10);
    HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input != INVALID_HANDLE_VALUE) {
        if (end != saved && *end == '\0') SetConsoleMode(input, static_cast<DWORD>(mode));
        CloseHandle(input);
    }
    SetConsoleActiveScreenBuffer(GetStdHandle(STD_OUTPUT_HANDLE));
}

// Nothing stops a Windows program and gives the console to another meanwhile.
void ResumeRawMode() {}

bool TerminalInRawMode() { return RawModeOn != 0; }

void QueueCtrlCKey() {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = TRUE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = 'C';
    record.Event.KeyEvent.uChar.UnicodeChar = 3;
    record.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    DWORD written = 0;
    WriteConsoleInputW(Input, &record, 1, &written);
}

// A cell console's keys come whole, from ReadKeyEvent.
int ReadKeyBytes(unsigned char*, int, int) { return 0; }

// Records that make no key are dropped here, so that only a real key (or a change of size)
// counts as waiting.
bool KeyInputReady() {
    if (Repeats > 0) return true;
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!PeekConsoleInputW(Input, &record, 1, &got) || got == 0) return false;
        if (KeyOfRecord(record, InputCodePage) != 0) return true;
        ReadConsoleInputW(Input, &record, 1, &got);
    }
}

int ReadKeyEvent(int milliseconds) {
    ULONGLONG deadline =
        GetTickCount64() + static_cast<ULONGLONG>(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        if (Repeats > 0) {
            --Repeats;
            return RepeatedKey;
        }
        ULONGLONG now = GetTickCount64();
        DWORD wait = milliseconds < 0  ? INFINITE
                     : now >= deadline ? 0
                                       : static_cast<DWORD>(deadline - now);
        DWORD woken = WaitForSingleObject(Input, wait);
        if (woken == WAIT_TIMEOUT) return 0;
        INPUT_RECORD record;
        DWORD got = 0;
        // A console that is gone gives nothing more: ending is the only way not to spin.
        if (woken != WAIT_OBJECT_0 || !ReadConsoleInputW(Input, &record, 1, &got)) EndInterrupted();
        if (got == 0) continue;
        int key = KeyOfRecord(record, InputCodePage);
        if (key == 0) continue;
        if (key > 0 && record.EventType == KEY_EVENT && record.Event.KeyEvent.wRepeatCount > 1) {
            RepeatedKey = key;
            Repeats = record.Event.KeyEvent.wRepeatCount - 1;
        }
        return key;
    }
}

namespace {

// Makes a screen buffer of the window's own, `columns` by `rows`, holding the picture just read,
// and makes it the one shown and drawn on. false, with nothing changed, when the console will not.
bool TakeOwnBuffer(int columns, int rows) {
    HANDLE own =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (own == INVALID_HANDLE_VALUE) return false;
    COORD size{static_cast<SHORT>(columns), static_cast<SHORT>(rows)};
    SMALL_RECT whole{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
    // The window must fit the buffer at every step: a larger buffer first, then the window, then
    // the buffer cut to it.
    SetConsoleScreenBufferSize(own, COORD{static_cast<SHORT>(columns > 80 ? columns : 80),
                                          static_cast<SHORT>(rows > 25 ? rows : 25)});
    SetConsoleWindowInfo(own, TRUE, &whole);
    SetConsoleScreenBufferSize(own, size);
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE user = Drawn;
    Drawn = own;
    Transfer(Kept, columns, true, whole, SMALL_RECT{0, 0, whole.Right, whole.Bottom});
    SetConsoleCursorPosition(own, COORD{static_cast<SHORT>(KeptCursor.X - KeptWindow.Left),
                                        static_cast<SHORT>(KeptCursor.Y - KeptWindow.Top)});
    CONSOLE_CURSOR_INFO cursor;
    if (GetConsoleCursorInfo(user, &cursor)) SetConsoleCursorInfo(own, &cursor);
    if (!GetConsoleScreenBufferInfo(own, &info) || !SetConsoleActiveScreenBuffer(own)) {
        Drawn = user;
        CloseHandle(own);
        return false;
    }
    OwnBuffer = own;
    // The user's buffer keeps its cursor as it was: the window hid its own.
    SetConsoleCursorInfo(user, &UserCursor);
    return true;
}

}  // namespace

void ReadTerminalCells(Cell* cells, int stride, int columns, int rows) {
    ReadWindow();
    if (columns > Columns) columns = Columns;
    if (rows > Rows) rows = Rows;
    KeptWindow = SMALL_RECT{Window.Left, Window.Top, static_cast<SHORT>(Window.Left + columns - 1),
                            static_cast<SHORT>(Window.Top + rows - 1)};
    Transfer(Kept, columns, false, KeptWindow,
             SMALL_RECT{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)});
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(Output, &info)) KeptCursor = info.dwCursorPosition;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            Cell cell = ModelCell(Kept[row * columns + column], StartAttribute);
            KeptAsModel[row * columns + column] = cell;
            cells[row * stride + column] = cell;
        }
    }
    PictureKept = true;
    // In a buffer of its own the picture lies at the buffer's start.
    if (TakeOwnBuffer(columns, rows)) {
        KeptWindow =
            SMALL_RECT{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
        ReadWindow();
    }
}

void RestoreTerminalCells() {
    if (!PictureKept) return;
    PictureKept = false;
    if (OwnBuffer != INVALID_HANDLE_VALUE) {
        // The user's buffer was never written: showing it again is all.
        SetConsoleActiveScreenBuffer(Output);
        Drawn = Output;
        CloseHandle(OwnBuffer);
        OwnBuffer = INVALID_HANDLE_VALUE;
        ReadWindow();
        return;
    }
    int columns = KeptWindow.Right - KeptWindow.Left + 1;
    int rows = KeptWindow.Bottom - KeptWindow.Top + 1;
    Transfer(Kept, columns, true, KeptWindow,
             SMALL_RECT{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)});
    SetConsoleCursorPosition(Output, KeptCursor);
}

void WriteTerminalCells(const Cell* cells, int stride, int left, int top, int right, int bottom) {
    if (right > Columns) right = Columns;
    if (bottom > Rows) bottom = Rows;
    if (left > right || top > bottom) return;
    int width = right - left + 1;
    int keptColumns = KeptWindow.Right - KeptWindow.Left + 1;
    int keptRows = KeptWindow.Bottom - KeptWindow.Top + 1;
    // The kept picture stands for the screen while the window lies where it was read.
    bool kept = PictureKept && KeptWindow.Left == Window.Left && KeptWindow.Top == Window.Top;
    for (int row = top; row <= bottom; ++row) {
        const Cell* line = cells + (row - 1) * stride;
        for (int column = left; column <= right; ++column) {
            CHAR_INFO& out = Outgoing[(row - top) * width + column - left];
            int at = (row - 1) * keptColumns + column - 1;
            const Cell& cell = line[column - 1];
            bool asKept = kept && row <= keptRows && column <= keptColumns &&
                          KeptAsModel[at].glyph == cell.glyph &&
                          KeptAsModel[at].mark == cell.mark &&
                          KeptAsModel[at].attribute == cell.attribute;
            out = asKept ? Kept[at] : ConsoleCell(line, column - 1, Columns, StartAttribute);
        }
    }
    Transfer(Outgoing, width, true, Window,
             SMALL_RECT{static_cast<SHORT>(left - 1), static_cast<SHORT>(top - 1),
                        static_cast<SHORT>(right - 1), static_cast<SHORT>(bottom - 1)});
}

void PlaceTerminalCursor(int column, int row) {
    SetConsoleCursorPosition(Drawn, COORD{static_cast<SHORT>(Window.Left + column - 1),
                                          static_cast<SHORT>(Window.Top + row - 1)});
}

void ShowTerminalCursor(bool visible) { SetCursorShown(visible); }

// Nothing else shares the console in a way the program must guard against: no script repairs a
// console after jx, and no suspend signal exists.
void TakeTerminal() {}
void GiveTerminalBack() {}

void SetTerminalRestore(void (*restore)()) { ConsoleRestore = restore; }

void RestoreTerminal() {
    if (ConsoleRestore != nullptr) ConsoleRestore();
}

// The console takes UTF-16, so every character of a name can be shown, and it addresses any cell.
bool LocaleIsUtf8() { return true; }
bool TerminalAddressesCursor() { return true; }

void RestoreTerminalForSignal() {
    if (Output == INVALID_HANDLE_VALUE) return;
    if (ShownState.alternateScreen) RestoreTerminalCells();
    if (ShownState.cursorHidden) SetCursorShown(true);
    if (ShownState.lineOpen) WriteConsoleText(Output, "\r\n", 2);
    if (RawModeOn) SetConsoleMode(Input, SavedInputMode);
}
