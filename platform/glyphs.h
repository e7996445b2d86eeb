// How bytes of text become characters on the screen. Names may hold any byte, so every byte
// sequence decodes to something harmless to show: valid UTF-8 as its character, and control
// bytes, C1 controls, invisible format characters and malformed UTF-8 as a visible substitute.
#pragma once

#include <cstdint>

struct Glyph {
    char32_t codePoint;  // what to show
    int width;           // display columns: 0 for a combining mark, 1, or 2
    int length;          // bytes of text it stands for
    bool substitute;     // shown in place of bytes that are not printable text
};

// Decodes the glyph that starts at text[position]; position < length.
Glyph NextGlyph(const char* text, int length, int position);

// The display columns the whole text takes.
int TextWidth(const char* text, int length);

// The code page 437 picture of a byte, as the program shows bytes that are not text.
char32_t Cp437Glyph(unsigned char byte);

// Appends the UTF-8 encoding of a code point to `out`; gives the bytes written (1 to 4).
int EncodeUtf8(char32_t codePoint, char* out);
