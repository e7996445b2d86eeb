// A typed path made absolute as the system's own shell takes it: GetFullPathNameW, which reads
// "\dir" on the current drive, "D:dir" against the current directory of drive D:, "/" as "\", a
// server's path as it is, and drops the dots and blanks that end a name, as cmd.exe's cd does.
#include <windows.h>

#include "platform/dos.h"
#include "platform/win32.h"

TypedPathResolution ResolveTypedPath(const char* typed, char* path, int capacity, int& length) {
    length = 0;
    path[0] = '\0';
    static wchar_t wide[WidePathCapacity];
    static wchar_t full[WidePathCapacity];
    if (!ToWide(typed, wide, WidePathCapacity)) return TypedPathResolution::TooLong;
    DWORD units = GetFullPathNameW(wide, WidePathCapacity, full, nullptr);
    if (units == 0 || units >= WidePathCapacity) return TypedPathResolution::TooLong;
    // The list's form: the drive's letter in capitals, as the system names the current
    // directory, and no separator at the end but the root's.
    if (full[0] >= L'a' && full[0] <= L'z' && full[1] == L':') full[0] = full[0] - L'a' + L'A';
    int rootEnd = full[1] == L':' ? 3 : 0;
    while (static_cast<int>(units) > rootEnd && units > 1 && full[units - 1] == L'\\') --units;
    int converted = ToUtf8(full, static_cast<int>(units), path, capacity);
    if (converted < 0) return TypedPathResolution::TooLong;
    length = converted;
    return TypedPathResolution::Resolved;
}
