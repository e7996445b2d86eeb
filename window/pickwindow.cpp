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

// Where the window stands on the screen, worked out from the layout in one place. The interior
// holds the rows, each a blank, the path padded to the widest and a blank; the frame runs one
// column and one row outside the interior. Before the frame is drawn, the area from the
// interior's top left corner to two columns right of the frame and one row below it is painted in
// the swapped attribute: what the frame and the rows do not cover of it is the shadow, through
// which the screen's characters show.
struct Frame {
    int left, top, right, bottom;   // the interior's first and last column and row
    int shadowRight, shadowBottom;  // the painted area's last column and row
};
Frame Box;

// The interior's top left corner lies inside the frame's, which is at column 3, row 2.
constexpr int InteriorLeft = 4;
constexpr int InteriorTop = 3;
// Columns of a row beside its path: a blank before and after it.
constexpr int RowMargins = 2;
// The frame's edges left, right, above and below the interior.
constexpr int FrameEdges = 2;
// How far the shadow reaches past the frame's right edge and below its bottom edge.
constexpr int ShadowColumns = 2;
constexpr int ShadowRows = 1;

// The rows the window was given; candidate i is Rows[i - 1].
const WindowRow* Rows = nullptr;

// The screen as it was before the window opened; reserved once and kept.
Cell* ScreenSave = nullptr;

// The attribute of the rows not chosen, taken as the window opens; the chosen row shows its swap.
uint8_t RowAttribute = NormalAttribute;

int Selection = 1;

int WidestDisplay() {
    int widest = 0;
    for (int i = 1; i <= Window.count; ++i) {
        int width = TextWidth(Rows[i - 1].text, Rows[i - 1].length);
        if (width > widest) widest = width;
    }
    return widest;
}

void PlaceFrame() {
    Box.left = InteriorLeft;
    Box.top = InteriorTop;
    Box.right = Box.left + Window.width + RowMargins - 1;
    Box.bottom = Box.top + Window.visible - 1;
    Box.shadowRight = Box.right + 1 + ShadowColumns;
    Box.shadowBottom = Box.bottom + 1 + ShadowRows;
}

void PlanLayout() {
    Window.width = WidestDisplay();
    int widthRoom =
        ScreenColumns - (InteriorLeft - 1) - RowMargins - FrameEdges / 2 - ShadowColumns;
    if (Window.width > widthRoom) Window.width = widthRoom;
    if (Window.width < 1) Window.width = 1;
    // The rows scroll as soon as they would push the frame's bottom edge off the screen.
    int rowRoom = ScreenRows - (InteriorTop - 1) - FrameEdges / 2;
    Window.visible = Window.count <= rowRoom ? Window.count : rowRoom;
    if (Window.visible < 1) Window.visible = 1;
    if (Selection < Window.first || Selection >= Window.first + Window.visible) {
        Window.first = Selection - Window.visible + 1;
    }
    // A screen that grew after the rows scrolled would otherwise show rows past the last candidate.
    int last = Window.count - Window.visible + 1;
    if (Window.first > last) Window.first = last;
    if (Window.first < 1) Window.first = 1;
    PlaceFrame();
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

uint8_t Swapped(uint8_t a) {
    auto rotated = static_cast<uint8_t>((a >> 4) | (a << 4));
    return static_cast<uint8_t>((rotated & 0x77) | (a & 0x88));
}

// Candidate i's row, highlighted or not: a blank, then the path padded to one column past the
// widest. A row scrolled out of sight is not drawn.
void ShowRow(int i, bool highlighted) {
    if (!RowVisible(i)) return;
    TextAttribute = highlighted ? Swapped(RowAttribute) : RowAttribute;
    MoveCursor(Box.left, Box.top + i - Window.first);
    PutChar(U' ');
    PutPath(Rows[i - 1].text, Rows[i - 1].length, Window.width);
    PutChar(U' ');
}

// Every visible row, the chosen one highlighted.
void ShowRows() {
    for (int i = Window.first; i < Window.first + Window.visible; ++i) ShowRow(i, i == Selection);
}

void PaintShadow() {
    uint8_t shadow = Swapped(RowAttribute);
    for (int column = Box.left; column <= Box.shadowRight && column <= ScreenColumns; ++column) {
        for (int row = Box.top; row <= Box.shadowBottom && row <= ScreenRows; ++row) {
            ScreenCells[row - 1][column - 1].attribute = shadow;
        }
    }
}

void DrawFrame() {
    PaintShadow();
    TextAttribute = RowAttribute;
    int left = Box.left - 1, top = Box.top - 1, right = Box.right + 1, bottom = Box.bottom + 1;
    for (int column = Box.left; column <= Box.right; ++column) {
        PutAt(column, top, EdgeAcross);
        PutAt(column, bottom, EdgeAcross);
    }
    for (int row = Box.top; row <= Box.bottom; ++row) {
        PutAt(left, row, EdgeDown);
        PutAt(right, row, EdgeDown);
    }
    PutAt(left, bottom, CornerBottomLeft);
    PutAt(right, top, CornerTopRight);
    PutAt(right, bottom, CornerBottomRight);
    PutAt(left, top, CornerTopLeft);
    // The label runs on from the last corner, along the top edge.
    if (Window.width > 11) {
        PutChar(LabelLeft);
        PutText(Label);
        PutChar(LabelRight);
    }
}

constexpr size_t ScreenSize = sizeof(Cell) * ScreenRowsMax * ScreenColumnsMax;

void OpenPickWindow() {
    EnterAlternateScreen();
    SetClipping(true);
    memcpy(ScreenSave, ScreenCells, ScreenSize);
    DrawFrame();
}

// The whole window once more, after the terminal changed size.
void Redraw() {
    ReadScreenSize();
    RowAttribute = NormalAttribute;
    TextAttribute = NormalAttribute;
    ClearScreen();
    PlanLayout();
    DrawFrame();
    ShowRows();
}

// A new size, or a terminal that others used while the program was stopped.
bool DrawnAnew(int key) { return key == ResizedKey || key == ContinuedKey; }

// Moves the highlight to candidate `next`, scrolling the rows when it is off the screen.
void Select(int next) {
    int previous = Selection;
    Selection = next;
    if (RowVisible(Selection)) {
        ShowRow(previous, false);
        ShowRow(Selection, true);
        return;
    }
    Window.first = Selection < Window.first ? Selection : Selection - Window.visible + 1;
    ShowRows();
}

}  // namespace

void SwapAttribute() { TextAttribute = Swapped(TextAttribute); }

int PickDirectory(const WindowRow* rows, int count) {
    if (ScreenSave == nullptr) ScreenSave = static_cast<Cell*>(malloc(ScreenSize));
    if (ScreenSave == nullptr) return PickNoMemory;
    Rows = rows;
    Window.count = count;
    RowAttribute = TextAttribute;
    SetCursorVisible(false);
    Selection = 1;
    Window.first = 1;
    PlanLayout();
    OpenPickWindow();
    ShowRows();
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
    // The chosen row was the last one drawn highlighted: the attribute stays as it left it.
    TextAttribute = Swapped(RowAttribute);
    memcpy(ScreenCells, ScreenSave, ScreenSize);
    SetClipping(false);
    LeaveAlternateScreen();
    SetCursorVisible(true);
    return key == EnterKey ? Selection : 0;
}
