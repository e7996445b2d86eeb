// Turns the bytes a terminal sends into keys. Cursor and function keys arrive as escape
// sequences (CSI "ESC [" or SS3 "ESC O"); they become the code 0 followed by the key's PC scan
// code. A sequence split across reads is still one key; a lone ESC is the Esc key once nothing
// follows within a short wait.
#pragma once

#include <cstdint>

#include "platform/terminal.h"

// A decoded key: a character code 1-255, or ExtendedKey plus a scan code (platform/terminal.h).
inline constexpr int NoKey = -1;

// How long to wait for the rest of a sequence after ESC before taking it as the Esc key.
inline constexpr int EscapeWaitMilliseconds = 40;

// The wait after ESC as the ESCDELAY setting gives it (milliseconds, the curses convention):
// decimal digits only, at most the largest int; nullptr, an empty or a malformed value gives
// EscapeWaitMilliseconds.
int EscapeWaitFrom(const char* setting);

struct KeyDecoder {
    unsigned char sequence[16] = {};
    int length = 0;
    bool overlong = false;  // a sequence too long to keep, skipped to its final byte
};

// Feeds one byte. Gives a key when the byte completes one, or NoKey while a sequence is still
// open or when the bytes make no key the program knows.
int DecodeByte(KeyDecoder& decoder, unsigned char byte);

// The wait after a partial sequence ran out: gives the Esc key for a lone ESC, NoKey otherwise,
// and starts afresh.
int DecodeTimeout(KeyDecoder& decoder);

inline bool DecoderPending(const KeyDecoder& decoder) {
    return decoder.length > 0 || decoder.overlong;
}
