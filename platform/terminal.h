// The terminal device under the console: how bytes reach it, how keys come from it, its size,
// what it can take, and how the program's exit paths put it back. console/ composes the screen;
// each device implements these (terminal_posix.cpp and termtype_posix.cpp the controlling terminal,
// terminal_memory.cpp one in memory for the fuzzers and the console's unit tests).
#pragma once

#include <csignal>

// Opens the controlling terminal; false when there is none.
bool OpenTerminal();
bool TerminalIsOpen();
void WriteTerminal(const char* bytes, long length);
// Holds the signals that end the program back (true) or lets them through again (false): around
// a write whose end the signal handlers must know, since a write cut short by a signal may or may
// not have sent its bytes.
void HoldStopSignals(bool hold);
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
// ends the program with status 255, as an interruption does.
int ReadKeyBytes(unsigned char* buffer, int size, int milliseconds);
// True when bytes from the keyboard are waiting to be read.
bool KeyBytesReady();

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
