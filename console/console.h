// The screen and the keyboard: the controlling terminal, never standard output, so that neither
// $(...) nor a pipe can catch what is drawn. Writes go into a model of the screen, ScreenCells;
// FlushConsole sends the changes in a single write, as control sequences to a terminal or as the
// rectangle of changed cells to a cell console (platform/terminal.h).
#pragma once

#include <cstdint>

#include "console/keys.h"
#include "platform/terminal.h"

// The largest screen the model keeps; a bigger terminal is used as if it were this size.
inline constexpr int ScreenColumnsMax = 400;
inline constexpr int ScreenRowsMax = 200;

// The attribute every write uses (the byte of Cell, NormalAttribute at start).
extern uint8_t TextAttribute;

// Screen size read when the console opened; positions are counted from 1 at the top left.
extern int ScreenColumns;
extern int ScreenRows;
extern Cell ScreenCells[ScreenRowsMax][ScreenColumnsMax];

// Opens the controlling terminal. false when the process has none.
bool OpenConsole();
bool ConsoleIsOpen();

// Decides, once, what the terminal is sent (TerminalCharset in glyphs.h) from the locale's
// character set and the terminal's type. Opening the console does it; it costs a look at the
// locale, which the lookup of one candidate never pays.
void ChooseCharset();
// False for a terminal that cannot address the cursor (TERM dumb or unset, or a type without
// cursor addressing): text then goes out as plain lines, and there is no window.
bool ConsoleAddressable();

// The cursor. Until the screen has been cleared or the alternate screen entered, the program does
// not know where the terminal's cursor stands: writes then go where it stands, and MoveCursor
// only takes effect once positions are known.
void MoveCursor(int column, int row);
int CursorColumn();
int CursorRow();
void SetCursorVisible(bool on);

void ClearScreen();
void PutChar(char32_t glyph);
// Writes the bytes of a name: in a UTF-8 locale UTF-8 is shown as its characters, and control
// bytes and bytes that are not valid UTF-8 as visible substitutes, so that no text can send a
// control sequence; in any other locale every byte outside printable ASCII shows as "?".
void PutText(const char* text, int length);
void PutText(const char* text);
// Writes the program's own text, UTF-8 in any locale: its line-drawing characters are drawn in
// the terminal's character set. With `width` greater than the text's display width, blanks come
// first up to that width.
void PutProgramText(const char* text, int width);
void NewLine();

// While clipping is on, what would fall outside the screen is dropped: nothing wraps, the screen
// never scrolls, and MoveCursor takes positions off the screen too (writes there are dropped).
void SetClipping(bool on);

// The alternate screen takes the place of the saved screen copy: entering it leaves the user's
// screen and cursor untouched underneath, and leaving it gives both back exactly. On a terminal
// the model starts blank there; on a cell console it starts as the screen is, so that what the
// window does not cover (its shadow's characters) shows the user's screen.
void EnterAlternateScreen();
void LeaveAlternateScreen();

// Sends everything composed so far in one write.
void FlushConsole();

// NextKey waits for the next key and gives it as one value (console/keys.h: EnterKey, EscKey,
// UpKey, DownKey, any character code, any other extended key). KeyWaiting is true while a key is
// ready. Two values that are no keys come in a key's place when the window must be drawn anew:
// ResizedKey when the terminal changed size while a key was awaited, ContinuedKey when the
// program was stopped and continued, after which the terminal may show anything.
inline constexpr int ResizedKey = ExtendedKey + 255;
inline constexpr int ContinuedKey = ExtendedKey + 254;
bool KeyWaiting();
int NextKey();
// Re-reads the terminal's size (after ResizedKey).
void ReadScreenSize();

// Puts the terminal back as it was found: modes, cursor, attributes, main screen; ends a line
// left open. Safe to call more than once.
void RestoreConsole();
