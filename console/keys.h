// Turns the bytes a terminal sends into keys. Cursor and function keys arrive as escape
// sequences (CSI "ESC [" or SS3 "ESC O"); each becomes one key value, ExtendedKey plus the key's
// PC scan code. A sequence split across reads is still one key; a lone ESC is the Esc key once
// nothing follows within a short wait.
#pragma once

#include <cstdint>

#include "platform/terminal.h"

// A key is one value: a character code 1-255, or ExtendedKey plus the PC scan code of a key that
// has no character (platform/terminal.h). These are the keys the program acts on.
inline constexpr int EnterKey = 13;
inline constexpr int EscKey = 27;
inline constexpr int UpKey = ExtendedKey + PcScan::Up;
inline constexpr int DownKey = ExtendedKey + PcScan::Down;

// NoKey stands for no key: the bytes so far make none, or none yet.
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
