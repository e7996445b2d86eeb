/*
 * Feeds byte strings to the key decoder and compares the keys that come out, then checks how the
 * wait after ESC is read from a setting. The table test goes through Decode, which runs a whole
 * string and ends it with a time-out; the next two tests drive the decoder by hand to see its
 * state between bytes. Each decoding has a KeyDecoder of its own, so no half-read sequence passes
 * from one case to the next.
 */
#include "console/keys.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Every key the bytes make, with a time-out (the user stopped typing) after them.
std::vector<int> Decode(const std::string& bytes) {
    KeyDecoder decoder;
    std::vector<int> keys;
    for (unsigned char byte : bytes) {
        int key = DecodeByte(decoder, byte);
        if (key != NoKey) keys.push_back(key);
    }
    // Without this a trailing ESC would stay pending, and the lone Esc case would give no key.
    int last = DecodeTimeout(decoder);
    if (last != NoKey) keys.push_back(last);
    return keys;
}

// The scan codes stand here as plain numbers, so a changed constant in PcScan makes the cases
// fail.
constexpr int Up = ExtendedKey + 72;
constexpr int Down = ExtendedKey + 80;

struct KeyCase {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
};

// In the overlong case ESC, [ and fourteen digits fill the 16 bytes of the sequence; the next
// digit sets overlong, and A then ends it without a key, which leaves only the CR.
TEST(Keys, DecodesWhatTerminalsSend) {
    const KeyCase cases[] = {
        {"Up CSI", "\x1b[A", {Up}},
        {"Up SS3", "\x1bOA", {Up}},
        {"Down CSI", "\x1b[B", {Down}},
        {"Down SS3", "\x1bOB", {Down}},
        {"Up with Ctrl", "\x1b[1;5A", {Up}},
        {"Left Right", "\x1b[D\x1b[C", {ExtendedKey + 75, ExtendedKey + 77}},
        {"Home End", "\x1b[H\x1b[4~", {ExtendedKey + 71, ExtendedKey + 79}},
        {"Page keys", "\x1b[5~\x1b[6~", {ExtendedKey + 73, ExtendedKey + 81}},
        {"F1 SS3, F5, F12",
         "\x1bOP\x1b[15~\x1b[24~",
         {ExtendedKey + 59, ExtendedKey + 63, ExtendedKey + 134}},
        {"Enter", "\r", {13}},
        {"Ctrl-C", "\x03", {3}},
        {"Ctrl-Z", "\x1a", {26}},
        {"letters", "ab", {'a', 'b'}},
        {"lone Esc", "\x1b", {27}},
        {"Esc Esc", "\x1b\x1b", {27, 27}},
        {"Esc then Up", "\x1b\x1b[A", {27, Up}},
        {"Alt-x is no key", "\x1bx", {}},
        {"unknown CSI ignored", "\x1b[200~", {}},
        {"private CSI ignored", "\x1b[?1;2c", {}},
        {"mouse-like CSI ignored", "\x1b[<0;3;4M", {}},
        {"control byte ends a sequence", "\x1b[1\r", {13}},
        {"overlong sequence skipped to its final byte",
         "\x1b[" + std::string(40, '1') + "A" + "\r",
         {13}},
        {"NUL is no key", std::string("\0", 1), {}},
        {"UTF-8 bytes are keys of their own", "\xc3\xa9", {0xc3, 0xa9}},
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
}

TEST(Keys, ASequenceSplitAcrossReadsIsOneKey) {
    // Fed byte by byte with no time-out in between, as reads of one byte each would deliver it.
    for (const std::string sequence : {"\x1b[A", "\x1bOB", "\x1b[1;5B", "\x1b[15~"}) {
        KeyDecoder decoder;
        std::vector<int> keys;
        for (size_t i = 0; i < sequence.size(); ++i) {
            int key = DecodeByte(decoder, static_cast<unsigned char>(sequence[i]));
            if (i + 1 < sequence.size()) {
                EXPECT_EQ(key, NoKey) << "byte " << i;
                EXPECT_TRUE(DecoderPending(decoder));
            } else {
                EXPECT_NE(key, NoKey);
                EXPECT_FALSE(DecoderPending(decoder));
            }
        }
    }
}

// After ESC [ the length is 2, so the time-out does not give the Esc key; the A that follows must
// come out as a letter, not as the end of Up.
TEST(Keys, ATimeOutInsideASequenceGivesNoKey) {
    KeyDecoder decoder;
    EXPECT_EQ(DecodeByte(decoder, 0x1b), NoKey);
    EXPECT_EQ(DecodeByte(decoder, '['), NoKey);
    EXPECT_EQ(DecodeTimeout(decoder), NoKey);
    EXPECT_FALSE(DecoderPending(decoder));
    EXPECT_EQ(DecodeByte(decoder, 'A'), 'A');
}

// ESCDELAY as curses reads it: a decimal number of milliseconds; anything else, or a number too
// large for an int, leaves the usual wait.
TEST(Keys, TheEscapeWaitIsReadFromEveryDecimalSetting) {
    struct Case {
        const char* setting;
        int wait;
    };
    // After 214748364 a last digit of 7 still fits an int, while 8 fails the test made before the
    // step and gives 40.
    for (Case c : {Case{"9", 9}, Case{"90", 90}, Case{"1999", 1999}, Case{"0", 0}, Case{"0009", 9},
                   Case{"2147483647", 2147483647}, Case{"2147483648", 40}, Case{"9a", 40},
                   Case{" 9", 40}, Case{"+9", 40}, Case{"", 40}}) {
        EXPECT_EQ(EscapeWaitFrom(c.setting), c.wait) << '"' << c.setting << '"';
    }
    EXPECT_EQ(EscapeWaitFrom(nullptr), EscapeWaitMilliseconds);
}

}  // namespace
