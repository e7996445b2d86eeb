#include "window/pickwindow.h"

#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "text/glyphs.h"

namespace {

// Box-drawing characters of the frame.
constexpr char32_t EdgeAcross = U'\u2550';         // ═
constexpr char32_t EdgeDown = U'\u2551';           // ║
constexpr char32_t CornerTopLeft = U'\u2554';      // ╔
constexpr char32_t CornerTopRight = U'\u2557';     // ╗
constexpr char32_t CornerBottomLeft = U'\u255A';   // ╚
constexpr char32_t CornerBottomRight = U'\u255D';  // ╝
constexpr char32_t LabelLeft = U'\u2561';          // ╡
constexpr char32_t LabelRight = U'\u255E';         // ╞
constexpr char32_t Ellipsis = U'\u2026';           // …
constexpr const char* Label = "ESC to exit";

// The columns and rows the window takes. With the room the layout assumes (the widest path at
// most eight columns narrower than the screen, every row and the bottom edge on the screen)
// `width` is the widest candidate's display width and every candidate has a row; otherwise rows
// show the end of their path, and the rows scroll inside the frame.
struct Layout {
    int width;    // display columns of the widest path as shown
    int visible;  // candidate rows on the screen
    int first;    // candidate shown in the first row
    int count;    // candidates
};
Layout Window;

// The rows the window was given; candidate i is Rows[i - 1].
const WindowRow* Rows = nullptr;

// The screen as it was before the window opened; reserved once and kept.
Cell* ScreenSave = nullptr;

int Selection = 1;

int WidestDisplay() {
    int widest = 0;
    for (int i = 1; i <= Window.count; ++i) {
        int width = TextWidth(Rows[i - 1].text, Rows[i - 1].length);
        if (width > widest) widest = width;
    }
    return widest;
}

void PlanLayout() {
    Window.width = WidestDisplay();
    if (Window.width > ScreenColumns - 8) Window.width = ScreenColumns - 8;
    if (Window.width < 1) Window.width = 1;
    // The rows scroll as soon as they would push the frame's bottom edge off the screen.
    Window.visible = Window.count <= ScreenRows - 3 ? Window.count : ScreenRows - 3;
    if (Window.visible < 1) Window.visible = 1;
    if (Selection < Window.first || Selection >= Window.first + Window.visible) {
        Window.first = Selection - Window.visible + 1;
    }
    // A screen that grew after the rows scrolled would otherwise show rows past the last candidate.
    int last = Window.count - Window.visible + 1;
    if (Window.first > last) Window.first = last;
    if (Window.first < 1) Window.first = 1;
}

// The window draws with clipping on, so what falls off a small screen is simply not shown.
void PutAt(int column, int row, char32_t glyph) {
    MoveCursor(column, row);
    PutChar(glyph);
}

// Writes a path in `width` columns: whole when it fits, else its end with "…" in front.
void PutPath(const char* path, int length, int width) {
    int full = TextWidth(path, length);
    int start = 0;
    if (full > width) {
        // Whole glyphs are cut from the front until the rest fits beside the "…".
        int shown = full;
        while (start < length && shown > width - 1) {
            Glyph glyph = NextGlyph(path, length, start);
            shown -= glyph.width;
            start += glyph.length;
        }
        // Combining marks belong to the character cut off before them, not over the "…".
        while (start < length && NextGlyph(path, length, start).width == 0) {
            start += NextGlyph(path, length, start).length;
        }
        PutChar(Ellipsis);
        full = shown + 1;
    }
    PutText(path + start, length - start);
    for (int column = full; column < width; ++column) PutChar(U' ');
}

bool RowVisible(int i) { return i >= Window.first && i < Window.first + Window.visible; }

// Candidate i's row: a blank, then the path padded to one column past the widest.
void ShowRow(int i) {
    MoveCursor(4, i - Window.first + 3);
    PutChar(U' ');
    PutPath(Rows[i - 1].text, Rows[i - 1].length, Window.width);
    PutChar(U' ');
}

void ShowRows() {
    for (int i = Window.first; i < Window.first + Window.visible; ++i) ShowRow(i);
}

// Every call swaps the attribute first and leaves it swapped, so that successive calls alternate
// between the highlight and the normal look.
void ToggleRow(int i) {
    SwapAttribute();
    if (RowVisible(i)) ShowRow(i);
}

// The shadow is the painted area that the frame does not cover: the screen's characters show
// through it in the swapped attribute.
void PaintShadow(int right, int bottom, int top) {
    SwapAttribute();
    for (int column = 4; column <= right + 3 && column <= ScreenColumns; ++column) {
        for (int row = 3; row <= bottom - top + 5 && row <= ScreenRows; ++row) {
            ScreenCells[row - 1][column - 1].attribute = TextAttribute;
        }
    }
    SwapAttribute();
}

void DrawFrame(int left, int top, int right, int bottom) {
    PaintShadow(right, bottom, top);
    for (int column = left; column <= right; ++column) {
        PutAt(column, top - 1, EdgeAcross);
        PutAt(column, bottom + 1, EdgeAcross);
    }
    for (int row = top; row <= bottom; ++row) {
        PutAt(left - 1, row, EdgeDown);
        PutAt(right + 1, row, EdgeDown);
    }
    PutAt(left - 1, bottom + 1, CornerBottomLeft);
    PutAt(right + 1, top - 1, CornerTopRight);
    PutAt(right + 1, bottom + 1, CornerBottomRight);
    PutAt(left - 1, top - 1, CornerTopLeft);
    // The label runs on from the last corner, along the top edge.
    if (Window.width > 11) {
        PutChar(LabelLeft);
        PutText(Label);
        PutChar(LabelRight);
    }
}

constexpr size_t ScreenSize = sizeof(Cell) * ScreenRowsMax * ScreenColumnsMax;

void OpenPickWindow(int left, int top, int right, int bottom) {
    EnterAlternateScreen();
    SetClipping(true);
    memcpy(ScreenSave, ScreenCells, ScreenSize);
    DrawFrame(left, top, right, bottom);
}

// The whole window once more, after the terminal changed size.
void Redraw() {
    ReadScreenSize();
    TextAttribute = NormalAttribute;
    ClearScreen();
    PlanLayout();
    DrawFrame(4, 3, Window.width + 5, Window.visible + 2);
    ShowRows();
    ToggleRow(Selection);
}

// A new size, or a terminal that others used while the program was stopped.
bool DrawnAnew(int key) { return key == ResizedKey || key == ContinuedKey; }

// Moves the highlight to candidate `next`, scrolling the rows when it is off the screen.
void Select(int next) {
    ToggleRow(Selection);
    Selection = next;
    if (RowVisible(Selection)) {
        ToggleRow(Selection);
        return;
    }
    Window.first = Selection < Window.first ? Selection : Selection - Window.visible + 1;
    ShowRows();
    ToggleRow(Selection);
}

}  // namespace

void SwapAttribute() {
    uint8_t a = TextAttribute;
    auto rotated = static_cast<uint8_t>((a >> 4) | (a << 4));
    TextAttribute = static_cast<uint8_t>((rotated & 0x77) | (a & 0x88));
}

int PickDirectory(const WindowRow* rows, int count) {
    if (ScreenSave == nullptr) ScreenSave = static_cast<Cell*>(malloc(ScreenSize));
    if (ScreenSave == nullptr) return PickNoMemory;
    Rows = rows;
    Window.count = count;
    SetCursorVisible(false);
    Selection = 1;
    Window.first = 1;
    PlanLayout();
    OpenPickWindow(4, 3, Window.width + 5, Window.visible + 2);
    ShowRows();
    ToggleRow(Selection);
    // Keys typed before the window opened are not meant for it; a resize meanwhile still counts.
    while (KeyWaiting()) {
        if (DrawnAnew(NextKey())) Redraw();
    }
    int key;
    do {
        key = NextKey();
        int n = Window.count;
        if (key == UpKey) Select(Selection == 1 ? n : Selection - 1);
        if (key == DownKey) Select(Selection == n ? 1 : Selection + 1);
        if (DrawnAnew(key)) Redraw();
    } while (key != EnterKey && key != EscKey);
    memcpy(ScreenCells, ScreenSave, ScreenSize);
    SetClipping(false);
    LeaveAlternateScreen();
    SetCursorVisible(true);
    return key == EnterKey ? Selection : 0;
}
