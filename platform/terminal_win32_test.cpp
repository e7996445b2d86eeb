// The Windows console device's own rules, on records and cells made here, since a console is what
// the tests under ctest lack and wine's console cannot show every case (its Esc has no character,
// it never reports a change of size, its Ctrl-C is always an event): the keys by their virtual-key
// codes, the colours between the console and the screen model, the cells, and the hand-off file's
// text.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/terminal.h"
#include "platform/win32.h"

namespace {

INPUT_RECORD KeyRecord(BOOL down, WORD virtualKey, wchar_t character, DWORD state = 0) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
}

INPUT_RECORD EventRecord(WORD type) {
    INPUT_RECORD record{};
    record.EventType = type;
    return record;
}

}  // namespace

// Keys by their virtual-key codes, whatever character the console gives them; releases, modifier
// keys alone and other events make none, and a resize is one.
TEST(WinKeys, ByVirtualKey) {
    struct Case {
        const char* what;
        INPUT_RECORD record;
        unsigned codePage;
        int key;
    };
    const Case cases[] = {
        {"Up", KeyRecord(TRUE, VK_UP, 0), 437, ExtendedKey + 72},
        {"Down", KeyRecord(TRUE, VK_DOWN, 0), 437, ExtendedKey + 80},
        {"Up with Shift", KeyRecord(TRUE, VK_UP, 0, SHIFT_PRESSED), 437, ExtendedKey + 72},
        {"Page Down", KeyRecord(TRUE, VK_NEXT, 0), 437, ExtendedKey + 81},
        {"F1", KeyRecord(TRUE, VK_F1, 0), 437, ExtendedKey + 59},
        {"F10", KeyRecord(TRUE, VK_F10, 0), 437, ExtendedKey + 68},
        {"F12", KeyRecord(TRUE, VK_F12, 0), 437, ExtendedKey + 134},
        {"Enter", KeyRecord(TRUE, VK_RETURN, L'\r'), 437, 13},
        {"Esc as Windows gives it", KeyRecord(TRUE, VK_ESCAPE, 0x1b), 437, 27},
        {"Esc as wine gives it", KeyRecord(TRUE, VK_ESCAPE, 0), 437, 27},
        {"a letter", KeyRecord(TRUE, 'A', L'a'), 437, 'a'},
        {"Ctrl-C with processed input off", KeyRecord(TRUE, 'C', 3, LEFT_CTRL_PRESSED), 437, 3},
        {"e acute in code page 437", KeyRecord(TRUE, 0, L'\u00e9'), 437, 0x82},
        {"e acute in code page 1252", KeyRecord(TRUE, 0, L'\u00e9'), 1252, 0xE9},
        {"a letter code page 437 lacks", KeyRecord(TRUE, 0, L'\u0416'), 437, 0},
        {"beyond ASCII in UTF-8", KeyRecord(TRUE, 0, L'\u00e9'), CP_UTF8, 0},
        {"a release", KeyRecord(FALSE, VK_UP, 0), 437, 0},
        {"Shift alone", KeyRecord(TRUE, VK_SHIFT, 0, SHIFT_PRESSED), 437, 0},
        {"Ctrl alone", KeyRecord(TRUE, VK_CONTROL, 0, LEFT_CTRL_PRESSED), 437, 0},
        {"a mouse event", EventRecord(MOUSE_EVENT), 437, 0},
        {"focus", EventRecord(FOCUS_EVENT), 437, 0},
        {"a change of size", EventRecord(WINDOW_BUFFER_SIZE_EVENT), 437, KeysResized},
    };
    for (const Case& c : cases) EXPECT_EQ(c.key, KeyOfRecord(c.record, c.codePage)) << c.what;
}

// The model's two colours stand for the console's start colours and their swap, both ways, and
// every other attribute is the console's own; colours that are their own swap give way to the
// console's default ones.
TEST(WinConsoleCells, Attributes) {
    struct Case {
        WORD start;
        uint8_t model;
        WORD console;
    };
    const Case cases[] = {
        {0x07, NormalAttribute, 0x07},
        {0x07, HighlightAttribute, 0x70},
        {0x07, 0x1E, 0x1E},
        {0x1F, NormalAttribute, 0x1F},
        {0x1F, HighlightAttribute, 0x79},
        {0x1F, 0x1F, 0x07},
        {0x1F, 0x79, 0x70},
        {0x1F, 0x4E, 0x4E},
        {0x70, NormalAttribute, 0x70},
        {0x70, HighlightAttribute, 0x07},
        {0x77, NormalAttribute, 0x07},
        {0x77, HighlightAttribute, 0x70},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.console, ConsoleAttribute(c.model, c.start))
            << std::hex << c.start << " " << int{c.model};
        EXPECT_EQ(c.model, ModelAttribute(c.console, c.start))
            << std::hex << c.start << " " << c.console;
    }
}

// A row with a double-width character, a character beyond the first 65536 and a combining mark
// goes to the console as it can hold them, and comes back as the model has it.
TEST(WinConsoleCells, Cells) {
    const Cell row[] = {
        {U'a', 0, NormalAttribute},        {U'\u6f22', 0, HighlightAttribute},
        {WideTail, 0, HighlightAttribute}, {U'\U0001F600', 0, NormalAttribute},
        {U'e', U'\u0301', 0x1E},           {U'\u2554', 0, NormalAttribute},
    };
    struct Want {
        wchar_t unit;
        WORD attributes;
    };
    const Want want[] = {
        {L'a', 0x1F},
        {L'\u6f22', 0x79 | COMMON_LVB_LEADING_BYTE},
        {L'\u6f22', 0x79 | COMMON_LVB_TRAILING_BYTE},
        {L'\uFFFD', 0x1F},
        {L'e', 0x1E},
        {L'\u2554', 0x1F},
    };
    for (int column = 0; column < 6; ++column) {
        CHAR_INFO cell = ConsoleCell(row, column, 6, 0x1F);
        EXPECT_EQ(want[column].unit, cell.Char.UnicodeChar) << column;
        EXPECT_EQ(want[column].attributes, cell.Attributes) << column;
        Cell back = ModelCell(cell, 0x1F);
        EXPECT_EQ(uint32_t{column == 3 ? U'\uFFFD' : row[column].glyph}, uint32_t{back.glyph})
            << column;
        EXPECT_EQ(0u, uint32_t{back.mark}) << column;
        EXPECT_EQ(row[column].attribute, back.attribute) << column;
    }
    CHAR_INFO empty{};
    empty.Attributes = 0x1F;
    EXPECT_EQ(uint32_t{U' '}, uint32_t{ModelCell(empty, 0x1F).glyph});
}

// The hand-off file names the directory in UTF-8 and CR LF; a name beyond ASCII, while the
// console's code page is another, adds the code page for jx.cmd to put back, and the console is
// to be switched to UTF-8 before jx.cmd reads the file.
TEST(WinHandOff, FileText) {
    struct Case {
        const char* path;
        unsigned codePage;
        std::string text;
        bool switched;
    };
    const Case cases[] = {
        {"C:\\TURBOC\\LIB", 437, "C:\\TURBOC\\LIB\r\n", false},
        {"C:\\per%cent\\b!ng", 850, "C:\\per%cent\\b!ng\r\n", false},
        {"D:\\Ünïcode", 437, "D:\\Ünïcode\r\n437\r\n", true},
        {"D:\\日本", 932, "D:\\日本\r\n932\r\n", true},
        {"D:\\Ünïcode", CP_UTF8, "D:\\Ünïcode\r\n", false},
        {"D:\\Ünïcode", 0, "D:\\Ünïcode\r\n", false},
    };
    for (const Case& c : cases) {
        char out[PathCapacity + 16];
        bool switched = !c.switched;
        int length = HandOffText(c.path, c.codePage, out, switched);
        EXPECT_EQ(c.text, std::string(out, static_cast<size_t>(length)))
            << c.path << " " << c.codePage;
        EXPECT_EQ(c.switched, switched) << c.path << " " << c.codePage;
    }
}
