// The pick window: a framed, shadowed list of the candidates with a highlight bar.
#pragma once

// The most candidates the window shows.
inline constexpr int WindowRowsMax = 22;

// One candidate as the window shows it: its text (a path, any bytes) and its length.
struct WindowRow {
    const char* text;
    int length;
};

// What PickDirectory gives when the screen copy cannot be reserved; nothing was drawn then.
inline constexpr int PickNoMemory = -1;

// Lets the user choose one of `count` rows (2 to WindowRowsMax) with Up, Down and Enter; Esc
// chooses none. Gives the chosen row (1 to count), 0 for none, or PickNoMemory. The screen is
// given back as it was; TextAttribute is left as the highlight's, since the chosen row is the last
// one drawn.
int PickDirectory(const WindowRow* rows, int count);

// Exchanges the foreground and background colours of TextAttribute, leaving intensity and blink.
void SwapAttribute();
