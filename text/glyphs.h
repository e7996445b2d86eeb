// How bytes of text become characters on the screen, and characters bytes for the terminal. Names
// may hold any byte, so every byte sequence decodes to something harmless to show: valid UTF-8 as
// its character, and control bytes, C1 controls, invisible format characters and malformed UTF-8
// as a visible substitute. Display widths follow Unicode 14.0 (docs/hacking.md).
#pragma once

#include <cstdint>

// What the terminal is sent, chosen once when the console opens (ChooseCharset in console.h).
enum class Charset : uint8_t {
    // The locale's character set is UTF-8: names are read as UTF-8 and characters go out so.
    Utf8,
    // Any other character set: only 7-bit bytes go out. A name is read byte by byte, and every
    // byte outside printable ASCII shows as "?"; the line-drawing characters of the program's own
    // texts come from the DEC special graphics set.
    DecGraphics,
    // The same, on a terminal that takes no control sequences: line drawing in ASCII.
    Ascii,
};
extern Charset TerminalCharset;

struct Glyph {
    char32_t codePoint;  // what to show
    int width;           // display columns: 0 for a combining mark, 1, or 2
    int length;          // bytes of text it stands for
    bool substitute;     // shown in place of bytes that are not printable text
};

// Decodes the glyph of a name that starts at text[position], as TerminalCharset reads names;
// position < length. NextGlyphIn reads it as `charset` does.
Glyph NextGlyph(const char* text, int length, int position);
Glyph NextGlyphIn(Charset charset, const char* text, int length, int position);

// Hands the bytes of a name to `write` as `charset` shows them: a byte or character that would be
// shown by a substitute (a control byte, malformed UTF-8) goes as "?", and the bytes between two
// substitutes go in one call, not one a character.
void WriteShownText(Charset charset, const char* text, int length,
                    void (*write)(const char* bytes, long length));

// Decodes the glyph that starts at text[position] of the program's own text, which is UTF-8
// whatever the locale.
Glyph NextUtf8Glyph(const char* text, int length, int position);

// The glyph of one code point of the program's own (its length: the code point's UTF-8 bytes).
Glyph CodePointGlyph(char32_t codePoint);

// The display columns a whole name takes.
int TextWidth(const char* text, int length);

// The code page 437 picture of a byte, as the program shows bytes that are not text.
char32_t Cp437Glyph(unsigned char byte);

// Appends the UTF-8 encoding of a code point to `out`; gives the bytes written (1 to 4).
int EncodeUtf8(char32_t codePoint, char* out);

// For the 7-bit character sets: the DEC special graphics byte that draws a line-drawing code
// point, or 0 when that set has none for it.
char DecGraphicsByte(char32_t codePoint);
// The printable ASCII byte that stands for a code point: itself when it is ASCII, a line drawn
// in ASCII for a line-drawing character, "<" for the ellipsis, else "?".
char AsciiByte(char32_t codePoint);
