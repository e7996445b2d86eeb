#include "text/glyphs.h"

#include <clocale>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::u32string Shown(const std::string& text) {
    std::u32string out;
    for (int position = 0; position < static_cast<int>(text.size());) {
        Glyph glyph = NextGlyph(text.data(), static_cast<int>(text.size()), position);
        EXPECT_GT(glyph.length, 0);
        out += glyph.codePoint;
        position += glyph.length;
    }
    return out;
}

TEST(Glyphs, TextIsShownAsItsCharacters) {
    EXPECT_FALSE(NextGlyph("\xc3\xa9", 2, 0).substitute);
    EXPECT_EQ(Shown("abc"), U"abc");
    EXPECT_EQ(Shown("caf\xc3\xa9"), U"caf\u00e9");
    EXPECT_EQ(Shown("\xe6\x97\xa5\xe6\x9c\xac"), U"\u65e5\u672c");
    EXPECT_EQ(Shown("\xf0\x9f\x98\x80"), U"\U0001F600");
}

TEST(Glyphs, ControlBytesAndMalformedUtf8BecomeVisibleSubstitutes) {
    struct Case {
        std::string bytes;
        std::u32string shown;
    };
    const Case cases[] = {
        {"\x1b[2J", U"\u2190[2J"},                // ESC shows as its arrow
        {"\x07\x08\x7f", U"\u2022\u25d8\u2302"},  // BEL, BS, DEL
        {"\xff\xfe", U"\u25a1\u25a0"},            // not UTF-8: code page pictures
        {"\xc3", U"\u251c"},                      // a cut sequence
        {"\xc0\xaf", U"\u2514\u00bb"},            // an overlong slash
        {"\xed\xa0\x80", U"\u03c6\u00e1\u00c7"},  // an encoded surrogate
        {"\xc2\x9b", U"\ufffd"},                  // C1 CSI, valid UTF-8 but a control
        {"\xe2\x80\xae", U"\ufffd"},              // right-to-left override
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Shown(c.bytes), c.shown);
        EXPECT_TRUE(NextGlyph(c.bytes.data(), static_cast<int>(c.bytes.size()), 0).substitute);
    }
}

TEST(Glyphs, NoByteSequenceDecodesToAControl) {
    // Every one- and two-byte sequence, and every lead byte before each continuation byte.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            for (char32_t c : Shown(bytes)) {
                EXPECT_FALSE(c < 0x20 || (c >= 0x7f && c < 0xa0)) << a << " " << b;
            }
        }
    }
}

TEST(Glyphs, WidthsInColumns) {
    EXPECT_EQ(TextWidth("abc", 3), 3);
    EXPECT_EQ(TextWidth("\xe6\x97\xa5\xe6\x9c\xac", 6), 4);  // two wide characters
    EXPECT_EQ(TextWidth("e\xcc\x81", 3), 1);                 // e and a combining acute
    EXPECT_EQ(TextWidth("\xff", 1), 1);
}

// The widths of Unicode 14.0, at the edges of the blocks where tables of other versions part.
TEST(Glyphs, WidthsFollowUnicode14) {
    struct Case {
        char32_t codePoint;
        int width;
    } cases[] = {
        {U'\u1100', 2},     {U'\u1160', 0},     {U'\u11FF', 0},     {U'\u231A', 2},
        {U'\u2550', 1},     {U'\u3029', 2},     {U'\u302A', 0},     {U'\u303F', 1},
        {U'\u4DBF', 2},     {U'\u4DC0', 2},     {U'\u4DFF', 2},     {U'\u9FFF', 2},
        {U'\uA4C6', 2},     {U'\uD7A3', 2},     {U'\uD7B0', 0},     {U'\uFF01', 2},
        {U'\uFF61', 1},     {U'\U0001F1E6', 1}, {U'\U0001F300', 2}, {U'\U0001F320', 2},
        {U'\U0001F321', 1}, {U'\U0001F32C', 1}, {U'\U0001F32D', 2}, {U'\U0001F3FB', 2},
        {U'\U0001F5A4', 2}, {U'\U0001F5A5', 1}, {U'\U0001F5FA', 1}, {U'\U0001F5FB', 2},
        {U'\U0001F6DD', 2}, {U'\U0001F7E0', 2}, {U'\U0001F7EB', 2}, {U'\U0001F7F0', 2},
        {U'\U0001FAE0', 2}, {U'\U00020000', 2}, {U'\U0002A6DF', 2}, {U'\u20DD', 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodePointGlyph(c.codePoint).width, c.width)
            << std::hex << "U+" << unsigned(c.codePoint);
    }
}

// Every character the C library knows has the width its wcwidth gives, where that library follows
// Unicode 14.0 as well (it knows U+1FAE0, new in 14.0, and not U+1FAE8, new in 15.0).
TEST(Glyphs, WidthsAgreeWithTheCLibrary) {
    if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    bool unicode14 = wcwidth(0x1FAE0) == 2 && wcwidth(0x1FAE8) == -1;
    if (!unicode14) {
        setlocale(LC_CTYPE, "C");
        GTEST_SKIP() << "the C library follows another Unicode version";
    }
    int differences = 0;
    for (char32_t c = 0xA0; c <= 0x10FFFF; ++c) {
        int expected = wcwidth(static_cast<wchar_t>(c));
        Glyph glyph = CodePointGlyph(c);
        if (expected < 0 || glyph.substitute || glyph.width == expected) continue;
        if (++differences <= 10) {
            ADD_FAILURE() << std::hex << "U+" << unsigned(c) << ": " << glyph.width
                          << " columns, the C library says " << expected;
        }
    }
    EXPECT_EQ(differences, 0);
    setlocale(LC_CTYPE, "C");
}

// Outside UTF-8 a name is read byte by byte: printable ASCII as itself, every other byte "?".
TEST(Glyphs, OutsideUtf8EveryByteIsOneCharacter) {
    struct Restore {
        ~Restore() { TerminalCharset = Charset::Utf8; }
    } restore;
    for (Charset charset : {Charset::DecGraphics, Charset::Ascii}) {
        TerminalCharset = charset;
        EXPECT_EQ(Shown("caf\xc3\xa9"), U"caf??");
        EXPECT_EQ(Shown("\x1b[2J\x9b\x7f"), U"?[2J??");
        EXPECT_EQ(Shown("\xe6\x97\xa5"), U"???");
        EXPECT_EQ(TextWidth("\xe6\x97\xa5 x", 5), 5);
        EXPECT_TRUE(NextGlyph("\xc3\xa9", 2, 0).substitute);
        EXPECT_FALSE(NextGlyph("~", 1, 0).substitute);
        // The program's own texts stay UTF-8.
        EXPECT_EQ(NextUtf8Glyph("\xe2\x94\x80", 3, 0).codePoint, U'\u2500');
    }
}

// Each line-drawing character of the frame and the usage screen's tree has its DEC special
// graphics byte and its ASCII stand-in; what has none shows as "?".
TEST(Glyphs, LinesInTheSevenBitSets) {
    struct Case {
        char32_t codePoint;
        char dec, ascii;
    } cases[] = {
        {U'\u2550', 'q', '='}, {U'\u2551', 'x', '|'}, {U'\u2554', 'l', '+'}, {U'\u2557', 'k', '+'},
        {U'\u255A', 'm', '+'}, {U'\u255D', 'j', '+'}, {U'\u2561', 'u', '['}, {U'\u255E', 't', ']'},
        {U'\u2500', 'q', '-'}, {U'\u252C', 'w', '+'}, {U'\u251C', 't', '|'}, {U'\u2514', 'm', '`'},
        {U'\u2026', 0, '<'},   {U'A', 0, 'A'},        {U'\u00e9', 0, '?'},   {U'\u65e5', 0, '?'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecGraphicsByte(c.codePoint), c.dec) << std::hex << unsigned(c.codePoint);
        EXPECT_EQ(AsciiByte(c.codePoint), c.ascii) << std::hex << unsigned(c.codePoint);
    }
}

TEST(Glyphs, CodePageTable) {
    EXPECT_EQ(Cp437Glyph(0xCD), U'\u2550');
    EXPECT_EQ(Cp437Glyph(0xBA), U'\u2551');
    EXPECT_EQ(Cp437Glyph(0xC9), U'\u2554');
    EXPECT_EQ(Cp437Glyph(0xB5), U'\u2561');
    EXPECT_EQ(Cp437Glyph(0xC6), U'\u255e');
    EXPECT_EQ(Cp437Glyph(0xE0), U'\u03b1');
    EXPECT_EQ(Cp437Glyph(0xFE), U'\u25a0');
    EXPECT_EQ(Cp437Glyph('A'), U'A');
}

TEST(Glyphs, EncodesUtf8) {
    char out[4];
    for (char32_t c : {U'A', U'\u00e9', U'\u2550', U'\U0001F600'}) {
        int length = EncodeUtf8(c, out);
        Glyph back = NextGlyph(out, length, 0);
        EXPECT_EQ(back.codePoint, c);
        EXPECT_EQ(back.length, length);
    }
}

}  // namespace
