// Paths compared as Windows compares names: CompareStringOrdinal with case ignored, which folds
// every letter by the system's own table of upper cases, as the file systems do; "/" and "\" are
// one separator, and separators at the end do not count.
#include <windows.h>

#include "platform/dos.h"
#include "platform/win32.h"

namespace {

// A path as the comparison takes it: UTF-16, "/" made "\", no separator at the end. A text that
// is not UTF-8 is compared as it is, each byte a unit, so that it equals only itself.
struct ComparedPath {
    wchar_t units[PathCapacity + 1];
    int length;
};

void Prepare(const char* path, int length, ComparedPath& out) {
    int units = length == 0 ? 0
                            : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, length,
                                                  out.units, PathCapacity);
    if (units <= 0 && length > 0) {
        units = length < PathCapacity ? length : PathCapacity;
        for (int i = 0; i < units; ++i) out.units[i] = static_cast<unsigned char>(path[i]);
    }
    for (int i = 0; i < units; ++i) {
        if (out.units[i] == L'/') out.units[i] = L'\\';
    }
    while (units > 0 && out.units[units - 1] == L'\\') --units;
    out.length = units;
}

bool SameUnits(const wchar_t* a, const wchar_t* b, int length) {
    return length == 0 || CompareStringOrdinal(a, length, b, length, TRUE) == CSTR_EQUAL;
}

ComparedPath First, Second;

}  // namespace

bool SamePath(const char* a, int aLength, const char* b, int bLength) {
    Prepare(a, aLength, First);
    Prepare(b, bLength, Second);
    return First.length == Second.length && SameUnits(First.units, Second.units, First.length);
}

bool PathWithin(const char* top, int topLength, const char* entry, int entryLength) {
    Prepare(top, topLength, First);
    Prepare(entry, entryLength, Second);
    if (Second.length < First.length || !SameUnits(First.units, Second.units, First.length))
        return false;
    return Second.length == First.length || Second.units[First.length] == L'\\';
}
