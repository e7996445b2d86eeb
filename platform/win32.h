// What the Windows platform files share among themselves: text between the program's UTF-8 and
// the system's UTF-16, the one table of system errors, the stops the console's control handler
// needs, and the pieces of the console device that make no system call, so that the tests can
// hand them records and cells of their own.
#pragma once

#include <windows.h>

#include "platform/dos.h"
#include "platform/terminal.h"

// A handle as the Windows calls take it.
inline HANDLE Native(SystemHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// The longest wide path the W calls take here, terminator included.
inline constexpr int WidePathCapacity = 32768;

// UTF-8 to UTF-16 into `out` (capacity in units, NUL included); false when it does not fit or
// the text is not valid UTF-8.
bool ToWide(const char* text, wchar_t* out, int capacity);
// UTF-16 to UTF-8 into `out` (capacity in bytes, NUL included); gives the length, or -1 when it
// does not fit.
int ToUtf8(const wchar_t* text, int units, char* out, int capacity);

// The one table from system errors to the exit statuses (dos_win32.cpp).
int DosErrorCode(int systemError, FileOperation operation);

// The list file exists but is not a file on a disk (a device, a pipe). This is no system error
// but the program's own.
inline constexpr int NotRegularFile = -2;

// The code page of text in a file or a pipe, as cmd.exe's own tools write and read it there: the
// console's output code page, or the OEM code page when there is no console.
UINT TextCodePage();

// Writes UTF-8 text to a console, where its cursor stands, in its own colours; 0 or the system
// error.
int WriteConsoleText(HANDLE console, const char* text, long length);
// Writes UTF-8 text to a standard handle: to a console as its characters, to a file or a pipe
// in TextCodePage, a character it lacks as "?". 0 or the system error.
int WriteStandard(DWORD which, const char* text, long length);

// The text of the hand-off file for `path`: the path and CR LF. cmd.exe reads that file in the
// console's code page, so a path beyond ASCII, met while the code page is not UTF-8, is followed by
// a second line naming `codePage`, which jx.cmd puts back once it has read the path in UTF-8.
// Gives the length written to `out` (room for PathCapacity + 16), and whether the console is to be
// switched to UTF-8 first.
int HandOffText(const char* path, unsigned codePage, char* out, bool& switchToUtf8);

// While the window has the console, the hand-off file jx.cmd named holds a mark, "*" and the
// input mode to put back, a line no path can be; jx.cmd that finds it left there knows jx was
// killed and has the console put back (RestoreConsole). Cleared when the console is given back.
void MarkHandOffFile(bool consoleTaken, DWORD inputMode);

// Puts the terminal back through the console's restore, when the console was opened: what the
// program's ordinary ways of ending call first.
void RestoreTerminal();
// Interrupted (Ctrl-C outside the window, Ctrl-Break, the console closed): puts the console back,
// removes a replacement list file still being written, and ends with status 255 and no message.
[[noreturn]] void EndInterrupted();

// Puts the console back and removes a replacement list file still being written, from the
// console's control handler, which runs on a thread of its own.
void RestoreTerminalForSignal();
void RemoveReplacementForSignal();
// True while the pick window reads raw keys; the control handler then hands Ctrl-C to the window
// as a key.
bool TerminalInRawMode();
void QueueCtrlCKey();

// --- The console device's own rules -----------------------------------------------------------

// The key an input record makes, as ReadKeyEvent gives it: a character code 1-255 (a character
// beyond ASCII in the console's input code page `codePage`, when that code page has it as one
// byte), ExtendedKey plus the PC scan code for a key without a character, chosen by its
// virtual-key code, or KeysResized for a change of the console's size. 0 for what makes no key: a
// release, a modifier key alone, a character the code page lacks, a mouse or focus event.
int KeyOfRecord(const INPUT_RECORD& record, unsigned codePage);

// The console's colours as the screen model has them: NormalAttribute stands for the colours the
// console had under its cursor (`start`), HighlightAttribute for their swap; every other attribute
// byte is the console's own. The exchange goes both ways alike.
WORD ConsoleAttribute(uint8_t attribute, WORD start);
uint8_t ModelAttribute(WORD attribute, WORD start);

// One cell between the model and the console, at `column` (from 0) of a row of cells: a
// double-width character takes a leading and a trailing cell, a character beyond the first 65536
// (which a cell cannot hold) shows as U+FFFD, and a combining mark is dropped, as the console keeps
// one character per cell. `columns` is the row's length.
CHAR_INFO ConsoleCell(const Cell* row, int column, int columns, WORD start);
Cell ModelCell(const CHAR_INFO& cell, WORD start);
