// How the screen model reaches the device, for console.cpp alone (compose.cpp). A terminal is sent
// ECMA-48 bytes, composed into one buffer and written at once; a cell console is handed the
// rectangle of cells that changed. Either way ShownState stays right for the signal handlers.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "text/glyphs.h"

// Asks the device, when the console opens, which of the two it is.
void ChooseComposition();
bool ComposingCells();

// Erases the device's screen in `attribute`: a terminal by the bytes this composes, a cell console
// by writing it whole at the next flush.
void ComposeClear(uint8_t attribute);
// Compose a character where the device's cursor stands, before positions are known, and a line
// end.
void ComposeStreamed(const Glyph& glyph, uint8_t attribute);
void ComposeLineEnd();
// Scrolls the device's screen up one row, as ScreenCells are about to move, with the new bottom
// row blank in `attribute`.
void ComposeScroll(uint8_t attribute);
// Composes every change of ScreenCells since the last flush, and the cursor at `column`, `row`
// when `placeCursor`; positions must be known.
void ComposeChanges(int column, int row, bool placeCursor);
// Sends what is composed, then `trailer` (nullptr for none), in one write.
void ComposeFlush(const char* trailer);
void ComposeCursorVisible(bool on);
bool CursorVisibleComposed();
// A terminal has an alternate screen of its own; on a cell console the alternate screen is the
// screen as it is, which the console keeps and puts back. Entering it fills ScreenCells with what
// it shows.
void ComposeEnterAlternate();
void ComposeLeaveAlternate();
bool AlternateScreenComposed();
// After a stop and a continue, takes the terminal's modes and screens again and counts what it
// shows as unknown.
void ComposeResume();
// Sends the last bytes of a restore, which set the normal attribute, show the cursor and end a
// line left open.
void ComposeRestore();
