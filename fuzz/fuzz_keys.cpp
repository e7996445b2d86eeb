// The key decoder on any byte stream.
//
// Input: byte 0 picks how many split points follow (0-3), each one byte giving where the stream is
// cut (as a share of its length); the next byte picks a known sequence fed after the stream; the
// rest is the stream.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "console/keys.h"

namespace {

// The scan codes the decoder gives: F1-F10, Home, Up, PageUp, Left, Right, End, Down, PageDown,
// Insert, Delete, F11, F12.
constexpr int KnownScans[] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68,  71,
                              72, 73, 75, 77, 79, 80, 81, 82, 83, 133, 134};

bool ValidKey(int key) {
    if (key >= 1 && key <= 255) return true;
    for (int scan : KnownScans) {
        if (key == ExtendedKey + scan) return true;
    }
    return false;
}

// Sequences terminals send, with the key each one is; after a time-out any of them must decode
// to exactly that key whatever came before.
struct KnownSequence {
    const char* bytes;
    int key;
};
constexpr KnownSequence Known[] = {
    {"\x1b[A", ExtendedKey + 72},
    {"\x1bOA", ExtendedKey + 72},
    {"\x1b[B", ExtendedKey + 80},
    {"\x1bOB", ExtendedKey + 80},
    {"\x1b[1;5C", ExtendedKey + 77},
    {"\x1b[D", ExtendedKey + 75},
    {"\x1b[H", ExtendedKey + 71},
    {"\x1b[1~", ExtendedKey + 71},
    {"\x1b[4~", ExtendedKey + 79},
    {"\x1b[5~", ExtendedKey + 73},
    {"\x1b[6~", ExtendedKey + 81},
    {"\x1b[2~", ExtendedKey + 82},
    {"\x1b[3~", ExtendedKey + 83},
    {"\x1bOP", ExtendedKey + 59},
    {"\x1b[15~", ExtendedKey + 63},
    {"\x1b[21~", ExtendedKey + 68},
    {"\x1b[23~", ExtendedKey + 133},
    {"\x1b[24;2~", ExtendedKey + 134},
    {"\r", 13},
    {"\x1bOM", 13},
    {"a", 'a'},
    {"\x03", 3},
};

// Feeds bytes, checking what holds for each single byte, and collects the keys.
void Feed(KeyDecoder& decoder, const unsigned char* bytes, size_t count, std::vector<int>& keys,
          int& previous) {
    for (size_t i = 0; i < count; ++i) {
        unsigned char byte = bytes[i];
        bool wasPending = DecoderPending(decoder);
        int key = DecodeByte(decoder, byte);
        REQUIRE(key == NoKey || ValidKey(key));
        // Outside a sequence every byte but ESC and NUL is its own key.
        if (!wasPending && byte != 0x1B) REQUIRE(key == (byte == 0 ? NoKey : byte));
        // ESC always opens a sequence; an ESC right after a lone ESC gives that one as the Esc key.
        if (byte == 0x1B) {
            REQUIRE(DecoderPending(decoder));
            if (previous == 0x1B) REQUIRE(key == 27);
        }
        // A key from a sequence comes with the byte that closes it.
        if (key >= ExtendedKey) REQUIRE(!DecoderPending(decoder));
        if (key != NoKey) keys.push_back(key);
        previous = byte;
    }
}

int Timeout(KeyDecoder& decoder, std::vector<int>& keys, int previous) {
    int key = DecodeTimeout(decoder);
    REQUIRE(!DecoderPending(decoder));
    REQUIRE(key == NoKey || ValidKey(key));
    // A lone ESC the user typed is the Esc key once nothing follows it.
    if (previous == 0x1B) REQUIRE(key == 27);
    if (key != NoKey) keys.push_back(key);
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t splitCount = data[0] % 4;
    if (size < 2 + splitCount) return 0;
    const uint8_t* shares = data + 1;
    const KnownSequence& probe = Known[data[1 + splitCount] % (sizeof Known / sizeof Known[0])];
    const uint8_t* stream = data + 2 + splitCount;
    size_t length = size - 2 - splitCount;

    // The whole stream at once, then the time-out that ends the user's typing.
    KeyDecoder whole;
    std::vector<int> wholeKeys;
    int previous = -1;
    Feed(whole, stream, length, wholeKeys, previous);
    Timeout(whole, wholeKeys, previous);
    REQUIRE(wholeKeys.size() <= length + 1);

    // The same stream in pieces, as reads of different sizes deliver it, with no time-out between:
    // the decoder goes from one read to the next as a plain copy of its state.
    std::vector<size_t> cuts;
    for (size_t i = 0; i < splitCount; ++i) cuts.push_back(length * shares[i] / 255);
    std::sort(cuts.begin(), cuts.end());
    cuts.push_back(length);
    KeyDecoder carried;
    std::vector<int> pieceKeys;
    previous = -1;
    size_t from = 0;
    for (size_t cut : cuts) {
        KeyDecoder next;
        memcpy(&next, &carried, sizeof next);
        Feed(next, stream + from, cut - from, pieceKeys, previous);
        memcpy(&carried, &next, sizeof carried);
        from = cut;
    }
    Timeout(carried, pieceKeys, previous);
    REQUIRE(pieceKeys == wholeKeys);

    // After a time-out the decoder starts afresh: a known sequence is exactly its key.
    std::vector<int> probeKeys;
    previous = -1;
    Feed(carried, reinterpret_cast<const unsigned char*>(probe.bytes), strlen(probe.bytes),
         probeKeys, previous);
    REQUIRE(!DecoderPending(carried));
    REQUIRE(probeKeys.size() == 1 && probeKeys[0] == probe.key);
    return 0;
}
