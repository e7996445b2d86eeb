// The terminal device under the console: how the screen reaches it, how keys come from it, its
// size, what it can take, and how the program's exit paths put it back. console/ composes the
// screen; each device implements all of this (terminal_posix.cpp and termtype_posix.cpp the
// controlling terminal, terminal_memory.cpp one in memory for the fuzzers and the console's unit
// tests).
//
// A device is one of two kinds. A terminal takes bytes: text and the ECMA-48 control sequences
// the console composes, and it sends keys as bytes, which the console decodes. A cell console
// takes cells: the console hands it the rectangle of cells that changed, reads the screen as it
// is, and gets each key as a PC key code. Each device implements the functions of both kinds; the
// other kind's are never called on it, and do nothing.
#pragma once

#include <csignal>
#include <cstdint>

// True for a cell console, false for a terminal.
bool TerminalTakesCells();

// One character cell: the character shown there (a Unicode code point), at most one combining
// mark drawn over it, and the attribute byte. The right half of a double-width character holds
// WideTail.
struct Cell {
    char32_t glyph;
    char32_t mark;
    uint8_t attribute;
};
inline constexpr char32_t WideTail = 0xFFFFFFFF;

// The attribute byte: bits 0-2 foreground, bit 3 intensity, bits 4-6 background, bit 7 blink.
// NormalAttribute is the device's own colours (a terminal's default ones, the colours a cell
// console had under its cursor); its swap, HighlightAttribute, is shown in reverse video.
inline constexpr uint8_t NormalAttribute = 0x07;
inline constexpr uint8_t HighlightAttribute = 0x70;

// A key: a character code 1-255, or ExtendedKey plus the key's PC scan code.
inline constexpr int ExtendedKey = 0x100;
// The PC scan codes of the keys without a character that a terminal or a console can send.
namespace PcScan {
enum : int {
    F1 = 59,
    F2 = 60,
    F3 = 61,
    F4 = 62,
    F5 = 63,
    F6 = 64,
    F7 = 65,
    F8 = 66,
    F9 = 67,
    F10 = 68,
    Home = 71,
    Up = 72,
    PageUp = 73,
    Left = 75,
    Right = 77,
    End = 79,
    Down = 80,
    PageDown = 81,
    Insert = 82,
    Delete = 83,
    F11 = 133,
    F12 = 134,
};
}  // namespace PcScan

// Opens the controlling terminal; false when there is none. Where the system ends a program by
// signals, the ending signals are caught from here on (CatchEndingSignals) until the terminal is
// given back (GiveTerminalBack), so that whatever takes the terminal gives it back; Windows
// catches a Ctrl-C from the start.
bool OpenTerminal();
bool TerminalIsOpen();
// Writes to the device. A terminal takes text and control sequences. A cell console takes text
// only (UTF-8, CR and LF), which it writes where its cursor stands in its own colours, as before
// the window opens, and the test marker of a key wait, which it passes on as it is.
void WriteTerminal(const char* bytes, long length);
// Holds the signals that end the program back (true) or lets them through again (false): around
// a write whose end the signal handlers must know, since a write cut short by a signal may or may
// not have sent its bytes.
void HoldEndingSignals(bool hold);
// The terminal's size, or 80 by 25 when it does not tell.
void ReadTerminalSize(int& columns, int& rows);
// Raw keys: no echo, no line editing, Ctrl-C a key rather than a signal.
void EnterRawMode();
// Gives the terminal its modes back, letting keys typed ahead stay for the shell.
void LeaveRawMode();
// After the program was stopped and continued: raw mode again where the program had it, since
// whoever had the terminal meanwhile (the shell) put its own modes in force.
void ResumeRawMode();

// What a key wait gives besides a count of bytes.
inline constexpr int KeysResized = -1;    // the terminal changed size during the wait
inline constexpr int KeysContinued = -2;  // the program was stopped and continued meanwhile
// Waits for bytes from the keyboard: up to `milliseconds` (negative: no limit). Gives the count
// read, 0 on time-out, or KeysResized or KeysContinued. A terminal that is gone (hung up, closed)
// ends the program with status 255.
int ReadKeyBytes(unsigned char* buffer, int size, int milliseconds);
// True when keys are waiting to be read.
bool KeyInputReady();

// --- A cell console --------------------------------------------------------------------------

// The screen as it is: its top-left `columns` by `rows` cells into `cells` (rows `stride` cells
// apart), in the console's attributes (NormalAttribute where the console's own colours are). The
// device keeps this picture and where its cursor stood: RestoreTerminalCells puts both back (the
// cursor's place; whether it shows is ShowTerminalCursor's), and so does the signal restore while
// ShownState.alternateScreen is set. It is the alternate screen of a cell console: the window is
// drawn over it, so that the shadow shows the characters through.
void ReadTerminalCells(Cell* cells, int stride, int columns, int rows);
void RestoreTerminalCells();
// Writes the rectangle from column `left` to `right` and row `top` to `bottom` (from 1, inclusive)
// of `cells` (rows `stride` cells apart) onto the screen, in one write.
void WriteTerminalCells(const Cell* cells, int stride, int left, int top, int right, int bottom);
// Places the cursor (from 1); shows or hides it.
void PlaceTerminalCursor(int column, int row);
void ShowTerminalCursor(bool visible);
// Waits for a key: up to `milliseconds` (negative: no limit). Gives the key, 0 on time-out, or
// KeysResized or KeysContinued. Keys that make no key (a modifier alone, a release) are skipped.
int ReadKeyEvent(int milliseconds);

// The program has the terminal from just before the first of raw mode, the alternate screen and a
// hidden cursor is entered until all of them are given back. Meanwhile the suspend signal is
// ignored (the window is modal) and the platform keeps a mark for whoever must repair the terminal
// of a program killed outright. TakeTerminal comes before the first bytes or modes that take it,
// GiveTerminalBack after the last bytes that give it back are written; both are idempotent.
void TakeTerminal();
void GiveTerminalBack();

// The console's state as the signal handlers need it to put the terminal back. A state counts
// here from before the bytes that enter it are queued until after the bytes that leave it are
// written, so that a signal at any moment in between undoes it. The console sets it; the device
// keeps it.
struct TerminalState {
    volatile std::sig_atomic_t alternateScreen;
    volatile std::sig_atomic_t cursorHidden;
    volatile std::sig_atomic_t attributesSet;
    volatile std::sig_atomic_t lineOpen;
};
extern TerminalState ShownState;

// The console's own restore, which sends what it still holds and puts back what it changed; the
// console hands it over when it opens, and every way the program ends calls it before its last
// words, so that the terminal is left as it was found.
void SetTerminalRestore(void (*restore)());

// What the terminal can take, as the environment describes it (termtype_posix.cpp), asked once
// when the console chooses its character set. True when the locale's character set (LC_ALL,
// LC_CTYPE, LANG) is UTF-8.
bool LocaleIsUtf8();
// False when TERM is unset, empty or "dumb", or names a terminfo entry without cursor addressing;
// true for every other type, an unknown one included.
bool TerminalAddressesCursor();

// Puts back a console that a jx killed with its window open left behind, for the script that ran
// it (`jx --restore-console SAVED`): the input mode `saved` names (as the mark in the hand-off
// file gave it) and the user's screen shown. Nothing to do for a terminal, which the shell
// functions put back themselves.
void RestoreConsole(const char* saved);
