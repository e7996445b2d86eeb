// Prints the width tables of text/glyphs.cpp (WideRanges, MarkRanges) from the C library's
// wcwidth in a UTF-8 locale, for the Unicode version that library follows:
//   g++ -std=c++20 scripts/width-table.cpp -o /tmp/width-table && /tmp/width-table
// Code points the library does not know (wcwidth -1) join the range around them when both sides
// agree, so a block keeps one range and its characters of later versions take the block's width.
#include <clocale>
#include <cstdio>
#include <cwchar>

namespace {

// The code points glyphs.cpp shows as substitutes, whatever their width: controls, surrogates
// and the invisible format characters of its FormatRanges.
bool Substituted(char32_t c) {
    static constexpr char32_t Format[][2] = {
        {0x00AD, 0x00AD}, {0x061C, 0x061C}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E},
        {0x2060, 0x206F}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE0FFF},
    };
    if (c < 0xA0 || (c >= 0xD800 && c <= 0xDFFF)) return true;
    for (const auto& range : Format) {
        if (c >= range[0] && c <= range[1]) return true;
    }
    return false;
}

void PrintRanges(const char* name, int width) {
    printf("constexpr Range %s[] = {\n", name);
    int column = 0;
    char32_t first = 0, last = 0;
    bool open = false;
    auto flush = [&] {
        char item[32];
        int length =
            snprintf(item, sizeof item, "{0x%04X, 0x%04X},", unsigned(first), unsigned(last));
        if (column + length + 1 > 96) {
            printf("\n");
            column = 0;
        }
        printf("%s%s", column == 0 ? "    " : " ", item);
        column += length + (column == 0 ? 4 : 1);
        open = false;
    };
    for (char32_t c = 0x300; c <= 0x10FFFF; ++c) {
        int w = Substituted(c) ? -2 : wcwidth(static_cast<wchar_t>(c));
        if (w == width) {
            if (!open) first = c;
            open = true;
            last = c;
        } else if (w != -1 && open) {
            flush();
        }
    }
    if (open) flush();
    printf("\n};\n");
}

}  // namespace

int main() {
    if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr) return 1;
    PrintRanges("WideRanges", 2);
    PrintRanges("MarkRanges", 0);
}
