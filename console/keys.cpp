#include "console/keys.h"

#include <climits>

namespace {

constexpr unsigned char Esc = 0x1B;

using namespace PcScan;

int Extended(int scan) { return ExtendedKey + scan; }

// The key named by a final byte that SS3 and CSI share: cursor keys, Home, End, F1-F4.
int LetterKey(unsigned char final) {
    switch (final) {
        case 'A': return Extended(Up);
        case 'B': return Extended(Down);
        case 'C': return Extended(Right);
        case 'D': return Extended(Left);
        case 'H': return Extended(Home);
        case 'F': return Extended(End);
        case 'P': return Extended(F1);
        case 'Q': return Extended(F2);
        case 'R': return Extended(F3);
        case 'S': return Extended(F4);
        case 'M': return EnterKey;  // keypad Enter in application mode
        default: return NoKey;
    }
}

// "ESC [ n ~" keys, by their first parameter.
int TildeKey(int number) {
    switch (number) {
        case 1:
        case 7: return Extended(Home);
        case 2: return Extended(Insert);
        case 3: return Extended(Delete);
        case 4:
        case 8: return Extended(End);
        case 5: return Extended(PageUp);
        case 6: return Extended(PageDown);
        case 11: return Extended(F1);
        case 12: return Extended(F2);
        case 13: return Extended(F3);
        case 14: return Extended(F4);
        case 15: return Extended(F5);
        case 17: return Extended(F6);
        case 18: return Extended(F7);
        case 19: return Extended(F8);
        case 20: return Extended(F9);
        case 21: return Extended(F10);
        case 23: return Extended(F11);
        case 24: return Extended(F12);
        default: return NoKey;
    }
}

// A complete CSI sequence, "ESC [" parameters final. Modifier parameters ("ESC [ 1 ; 5 A") do not
// change the key; private and intermediate forms name nothing the program knows.
int CsiKey(const KeyDecoder& decoder, unsigned char final) {
    int first = 0;
    bool digits = false;
    for (int i = 2; i < decoder.length; ++i) {
        unsigned char byte = decoder.sequence[i];
        if (byte >= '0' && byte <= '9') {
            if (first < 1000) first = first * 10 + (byte - '0');
            digits = true;
        } else if (byte == ';') {
            break;
        } else {
            return NoKey;
        }
    }
    if (final == '~') return digits ? TildeKey(first) : NoKey;
    return LetterKey(final);
}

void Reset(KeyDecoder& decoder) {
    decoder.length = 0;
    decoder.overlong = false;
}

}  // namespace

int DecodeByte(KeyDecoder& decoder, unsigned char byte) {
    if (!DecoderPending(decoder)) {
        if (byte == Esc) {
            decoder.sequence[0] = byte;
            decoder.length = 1;
            return NoKey;
        }
        return byte == 0 ? NoKey : byte;
    }
    // A control byte inside a sequence ends it: ESC starts a new one (the old one, if it was a
    // lone ESC, was the Esc key), anything else is a key of its own.
    if (byte < 0x20) {
        int lone = (decoder.length == 1 && !decoder.overlong) ? EscKey : NoKey;
        Reset(decoder);
        if (byte == Esc) {
            decoder.sequence[0] = byte;
            decoder.length = 1;
            return lone;
        }
        // Two keys at once cannot be given; the lone ESC wins and the control byte is dropped,
        // which is harmless because a control byte after ESC is never a key the window uses.
        if (lone != NoKey) return lone;
        return byte == 0 ? NoKey : byte;
    }
    if (decoder.length == 1) {
        if (byte == '[' || byte == 'O') {
            decoder.sequence[decoder.length++] = byte;
            return NoKey;
        }
        // ESC and a printable byte make a key pressed with Alt, which the program does not use.
        Reset(decoder);
        return NoKey;
    }
    if (decoder.sequence[1] == 'O') {
        Reset(decoder);
        return LetterKey(byte);
    }
    // A CSI sequence holds parameter and intermediate bytes, then one final byte from 40h to 7Eh.
    if (byte >= 0x40 && byte <= 0x7E) {
        int key = decoder.overlong ? NoKey : CsiKey(decoder, byte);
        Reset(decoder);
        return key;
    }
    if (byte >= 0x7F) {  // not part of any sequence: the sequence was malformed
        Reset(decoder);
        return NoKey;
    }
    if (decoder.length < static_cast<int>(sizeof decoder.sequence)) {
        decoder.sequence[decoder.length++] = byte;
    } else {
        decoder.overlong = true;
    }
    return NoKey;
}

int DecodeTimeout(KeyDecoder& decoder) {
    int key = (decoder.length == 1 && !decoder.overlong) ? EscKey : NoKey;
    Reset(decoder);
    return key;
}

int EscapeWaitFrom(const char* setting) {
    if (setting == nullptr || setting[0] == '\0') return EscapeWaitMilliseconds;
    int value = 0;
    for (const char* digit = setting; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') return EscapeWaitMilliseconds;
        // The test comes before the step, so that it holds where long is no wider than int.
        int next = *digit - '0';
        if (value > (INT_MAX - next) / 10) return EscapeWaitMilliseconds;
        value = value * 10 + next;
    }
    return value;
}
