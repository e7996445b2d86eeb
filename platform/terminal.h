// The terminal device under the console: how bytes reach it, how keys come from it, and its
// size. console.cpp composes the screen; the per-platform file (terminal_posix.cpp) provides these.
#pragma once

// Opens the controlling terminal; false when there is none.
bool OpenTerminal();
bool TerminalIsOpen();
void WriteTerminal(const char* bytes, long length);
// The terminal's size, or 80 by 25 when it does not tell.
void ReadTerminalSize(int& columns, int& rows);
// Raw keys: no echo, no line editing, Ctrl-C a key rather than a signal.
void EnterRawMode();
// Gives the terminal its modes back, letting keys typed ahead stay for the shell.
void LeaveRawMode();
// Waits for bytes from the keyboard: up to `milliseconds` (negative: no limit). Gives the count
// read, 0 on time-out, -1 when the terminal changed size during the wait.
int ReadKeyBytes(unsigned char* buffer, int size, int milliseconds);
// True when bytes from the keyboard are waiting to be read.
bool KeyBytesReady();

// The console's state as the signal handlers need it to put the terminal back.
struct TerminalState {
    volatile int alternateScreen;
    volatile int cursorHidden;
    volatile int attributesSet;
    volatile int lineOpen;
};
extern TerminalState ShownState;
