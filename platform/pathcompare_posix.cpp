// Paths compared as POSIX systems compare names: byte for byte, each separator at the end aside.
#include <cstring>

#include "platform/dos.h"

namespace {

int WithoutEndSeparators(const char* path, int length) {
    while (length > 0 && path[length - 1] == PathSeparator) --length;
    return length;
}

}  // namespace

bool SamePath(const char* a, int aLength, const char* b, int bLength) {
    aLength = WithoutEndSeparators(a, aLength);
    bLength = WithoutEndSeparators(b, bLength);
    return aLength == bLength && memcmp(a, b, static_cast<size_t>(aLength)) == 0;
}

bool PathWithin(const char* top, int topLength, const char* entry, int entryLength) {
    topLength = WithoutEndSeparators(top, topLength);
    if (entryLength < topLength || memcmp(top, entry, static_cast<size_t>(topLength)) != 0)
        return false;
    return entryLength == topLength || entry[topLength] == PathSeparator;
}
