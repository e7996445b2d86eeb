/*
 * Checks glyph decoding, column widths, the code page table and UTF-8 encoding against fixed
 * expectations. Most decoding checks go through one helper that walks a byte string glyph by glyph
 * and collects the code points, so they also test that the reported lengths lead from one glyph to
 * the next. The helper drops the width and the substitute flag, so tests that need those ask the
 * decoder directly.
 */
#include "platform/glyphs.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::u32string Shown(const std::string& text) {
    std::u32string out;
    // Advances by the glyph's own length, so the loop ends only because each glyph stands for at
    // least one byte.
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
    // Malformed bytes are replaced one by one, so C0 AF gives two pictures, while a well-formed
    // but unprintable sequence such as E2 80 AE gives a single U+FFFD.
    const Case cases[] = {
        {"\x1b[2J", U"\u2190[2J"},                   // ESC shows as its arrow
        {"\x07\x08\x7f", U"\u2022\u25d8\u2302"},     // BEL, BS, DEL
        {"\xff\xfe", U"\u25a1\u25a0"},               // not UTF-8: code page pictures
        {"\xc3", U"\u251c"},                         // a cut sequence
        {"\xc0\xaf", U"\u2514\u00bb"},               // an overlong slash
        {"\xed\xa0\x80", U"\u03c6\u00e1\u00c7"},     // an encoded surrogate
        {"\xc2\x9b", U"\ufffd"},                     // C1 CSI, valid UTF-8 but a control
        {"\xe2\x80\xae", U"\ufffd"},                 // right-to-left override
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Shown(c.bytes), c.shown);
        // Only the first glyph is tested, since later ones may be ordinary text, as "[2J" is after
        // ESC.
        EXPECT_TRUE(NextGlyph(c.bytes.data(), static_cast<int>(c.bytes.size()), 0).substitute);
    }
}

TEST(Glyphs, NoByteSequenceDecodesToAControl) {
    // Every one- and two-byte sequence, and every lead byte before each continuation byte.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            // The braces make a two-character string, so zero bytes are kept as data.
            std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            for (char32_t c : Shown(bytes)) {
                EXPECT_FALSE(c < 0x20 || (c >= 0x7f && c < 0xa0)) << a << " " << b;
            }
        }
    }
}

TEST(Glyphs, WidthsInColumns) {
    EXPECT_EQ(TextWidth("abc", 3), 3);
    EXPECT_EQ(TextWidth("\xe6\x97\xa5\xe6\x9c\xac", 6), 4);   // two wide characters
    EXPECT_EQ(TextWidth("e\xcc\x81", 3), 1);                  // e and a combining acute
    EXPECT_EQ(TextWidth("\xff", 1), 1);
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
    // One code point for each encoded length, 1 to 4 bytes; the last fills the buffer, which needs
    // no terminator.
    for (char32_t c : {U'A', U'\u00e9', U'\u2550', U'\U0001F600'}) {
        int length = EncodeUtf8(c, out);
        Glyph back = NextGlyph(out, length, 0);
        EXPECT_EQ(back.codePoint, c);
        EXPECT_EQ(back.length, length);
    }
}

}  // namespace
