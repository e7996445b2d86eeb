// Operating-system services for Windows: reading the list file, replacing it whole with its
// attributes kept, and the lock file that serializes its rewrites.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "platform/dos.h"
#include "platform/terminal.h"
#include "platform/win32.h"

namespace {

// The replacement list file being written; the control handler removes it.
wchar_t ReplacementName[WidePathCapacity];
wchar_t TargetName[WidePathCapacity];
volatile LONG ReplacementActive = 0;
DWORD TargetAttributes = 0;

HANDLE LockHandle = INVALID_HANDLE_VALUE;

SystemHandle Held(HANDLE handle) { return reinterpret_cast<SystemHandle>(handle); }

// What the list's readers and the rewrite share: readers allow deletion, so that a rewrite can
// replace the file under them, and the control handler can remove a replacement still open.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

void RemoveReplacementForSignal() {
    if (ReplacementActive) DeleteFileW(ReplacementName);
}

int OpenForReading(TextFile& file, const char* name) {
    wchar_t wide[WidePathCapacity];
    if (!ToWide(name, wide, WidePathCapacity)) return ERROR_FILENAME_EXCED_RANGE;
    HANDLE handle = CreateFileW(wide, GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A list whose folder is missing is as absent as a missing list.
        DWORD error = GetLastError();
        return static_cast<int>(error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error);
    }
    // A device (CON, NUL, a pipe) in the list file's place is never read.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return NotRegularFile;
    }
    file.handle = Held(handle);
    LARGE_INTEGER size;
    file.size = GetFileSizeEx(handle, &size) && size.QuadPart > 0 ? size.QuadPart : -1;
    return 0;
}

int ReadBlock(TextFile& file, char* buffer, long size, long& got) {
    DWORD count = 0;
    got = 0;
    if (!ReadFile(Native(file.handle), buffer, static_cast<DWORD>(size), &count, nullptr)) {
        return static_cast<int>(GetLastError());
    }
    got = static_cast<long>(count);
    return 0;
}

// A handle opened for plain reads reads at the offset an OVERLAPPED names, and waits for it.
int ReadBlockAt(TextFile& file, long long offset, char* buffer, long size, long& got) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    DWORD count = 0;
    got = 0;
    if (!ReadFile(Native(file.handle), buffer, static_cast<DWORD>(size), &count, &at)) {
        DWORD error = GetLastError();
        return error == ERROR_HANDLE_EOF ? 0 : static_cast<int>(error);
    }
    got = static_cast<long>(count);
    return 0;
}

namespace {

// Standard input from a file or a pipe, read in the code page of text there and handed on as
// UTF-8: what was read (a lead byte whose second byte is still to come held back) and what it
// made, given out as the reader asks.
constexpr int RawCapacity = 16 * 1024;
char RawInput[RawCapacity];
char ConvertedInput[3 * RawCapacity];
long ConvertedStart = 0, ConvertedEnd = 0;
int HeldBytes = 0;
bool InputBegun = false, InputEnded = false;
UINT InputCodePage = CP_UTF8;

// Reads into RawInput after what is held there; 0 or the system error, `got` 0 at the end. A
// pipe's writer gone is its end.
int ReadRaw(HANDLE input, long& got) {
    DWORD count = 0;
    got = 0;
    if (!ReadFile(input, RawInput + HeldBytes, static_cast<DWORD>(RawCapacity - HeldBytes), &count,
                  nullptr)) {
        DWORD error = GetLastError();
        return error == ERROR_BROKEN_PIPE ? 0 : static_cast<int>(error);
    }
    got = static_cast<long>(count);
    return 0;
}

// The first bytes decide: text that begins with the UTF-8 byte order mark is UTF-8, the mark
// dropped; any other is in the code page of text.
int BeginInput(HANDLE input) {
    InputBegun = true;
    InputEnded = false;
    HeldBytes = 0;
    ConvertedStart = ConvertedEnd = 0;
    InputCodePage = TextCodePage();
    while (HeldBytes < 3) {
        long got = 0;
        int failure = ReadRaw(input, got);
        if (failure != 0) return failure;
        if (got == 0) break;
        HeldBytes += static_cast<int>(got);
    }
    if (HeldBytes >= 3 && memcmp(RawInput, "\xEF\xBB\xBF", 3) == 0) {
        InputCodePage = CP_UTF8;
        HeldBytes -= 3;
        memmove(RawInput, RawInput + 3, static_cast<size_t>(HeldBytes));
    }
    return 0;
}

// How many of the `length` bytes read make whole characters of the code page: a lead byte at
// the end waits for its second byte.
long WholeCharacters(long length) {
    if (InputCodePage == CP_UTF8 || InputEnded) return length;
    long at = 0;
    while (at < length) {
        long size = IsDBCSLeadByteEx(InputCodePage, static_cast<BYTE>(RawInput[at])) ? 2 : 1;
        if (at + size > length) break;
        at += size;
    }
    return at;
}

// Reads and converts the next piece of the input into ConvertedInput.
int ConvertMoreInput(HANDLE input) {
    long got = 0;
    int failure = ReadRaw(input, got);
    if (failure != 0) return failure;
    if (got == 0) InputEnded = true;
    long length = HeldBytes + got;
    long whole = WholeCharacters(length);
    ConvertedStart = 0;
    if (InputCodePage == CP_UTF8) {
        memcpy(ConvertedInput, RawInput, static_cast<size_t>(whole));
        ConvertedEnd = whole;
    } else {
        static wchar_t wide[RawCapacity];
        int units = whole > 0 ? MultiByteToWideChar(InputCodePage, 0, RawInput,
                                                    static_cast<int>(whole), wide, RawCapacity)
                              : 0;
        int bytes = units > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, units, ConvertedInput,
                                                    sizeof ConvertedInput, nullptr, nullptr)
                              : 0;
        ConvertedEnd = bytes > 0 ? bytes : 0;
    }
    HeldBytes = static_cast<int>(length - whole);
    memmove(RawInput, RawInput + whole, static_cast<size_t>(HeldBytes));
    return 0;
}

}  // namespace

// Standard input as UTF-8: from a console, the characters typed (what a console reads as bytes
// is in its code page); from a file or a pipe, its text in the code page cmd.exe's tools write
// there, or UTF-8 after a byte order mark.
int ReadStandardInput(char* buffer, long size, long& got) {
    got = 0;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode)) {
        wchar_t wide[1024];
        DWORD units = 0;
        DWORD room = static_cast<DWORD>(size / 3 < 1024 ? size / 3 : 1024);
        if (!ReadConsoleW(input, wide, room, &units, nullptr))
            return static_cast<int>(GetLastError());
        // Ctrl-Z at the start of a line ends the input, as it ends a console's file.
        if (units > 0 && wide[0] == 0x1A) return 0;
        int length = units > 0
                         ? WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), buffer,
                                               static_cast<int>(size), nullptr, nullptr)
                         : 0;
        got = length > 0 ? length : 0;
        return 0;
    }
    // Past the end, a read begins anew, as standard input may be another by then.
    if (!InputBegun || (InputEnded && ConvertedStart == ConvertedEnd)) {
        int failure = BeginInput(input);
        if (failure != 0) return failure;
    }
    while (ConvertedStart == ConvertedEnd && !InputEnded) {
        int failure = ConvertMoreInput(input);
        if (failure != 0) return failure;
    }
    long count = ConvertedEnd - ConvertedStart < size ? ConvertedEnd - ConvertedStart : size;
    memcpy(buffer, ConvertedInput + ConvertedStart, static_cast<size_t>(count));
    ConvertedStart += count;
    got = count;
    return 0;
}

void CloseFile(TextFile& file) {
    if (file.handle != NoHandle) CloseHandle(Native(file.handle));
    file.handle = NoHandle;
    file.size = -1;
}

int BeginReplacement(TextFile& file, const char* name) {
    if (!ToWide(name, TargetName, WidePathCapacity)) return ERROR_FILENAME_EXCED_RANGE;
    DWORD attributes = GetFileAttributesW(TargetName);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return static_cast<int>(error);
        attributes = 0;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return ERROR_ACCESS_DENIED;
    }
    // Read-only, hidden and system survive the rewrite, as the user set them; the archive bit
    // says the file changed.
    TargetAttributes =
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) |
        FILE_ATTRIBUTE_ARCHIVE;
    // The replacement has a name of this run's own, made with CREATE_NEW: nothing already there
    // (a user's own `jx.dat.new`, a replacement a killed run left) is taken over or removed, and
    // something found at this run's name was put there on purpose, so the rewrite stops.
    LARGE_INTEGER stamp{};
    QueryPerformanceCounter(&stamp);
    if (swprintf(ReplacementName, WidePathCapacity, L"%ls.new-%lu-%llx", TargetName,
                 GetCurrentProcessId(), static_cast<unsigned long long>(stamp.QuadPart)) < 0)
        return ERROR_FILENAME_EXCED_RANGE;
    // Held from the create until the mark, so that Ctrl-C in between neither leaves the new file
    // behind nor removes a file that this run did not create.
    HoldEndingSignals(true);
    HANDLE handle = CreateFileW(ReplacementName, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (error == 0) ReplacementActive = 1;
    HoldEndingSignals(false);
    if (error != 0) return static_cast<int>(error);
    file.handle = Held(handle);
    return 0;
}

int WriteBlock(TextFile& file, const char* data, long size) {
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(Native(file.handle), data, static_cast<DWORD>(size), &written, nullptr)) {
            return static_cast<int>(GetLastError());
        }
        data += written;
        size -= static_cast<long>(written);
    }
    return 0;
}

namespace {

// A reader holds the old list for a moment only; the rename is tried again for up to two seconds
// while one does. A read-only list cannot be replaced, so that bit is lifted for the rename and
// put back should it fail.
int ReplaceTarget() {
    DWORD old = GetFileAttributesW(TargetName);
    bool lifted =
        old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesW(TargetName, old & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    DWORD error = 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (MoveFileExW(ReplacementName, TargetName,
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 0;
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
        Sleep(50);
    }
    if (lifted) SetFileAttributesW(TargetName, old);
    return static_cast<int>(error);
}

}  // namespace

int CommitReplacement(TextFile& file) {
    HANDLE handle = Native(file.handle);
    if (!FlushFileBuffers(handle)) return static_cast<int>(GetLastError());
    file.handle = NoHandle;
    if (!CloseHandle(handle)) return static_cast<int>(GetLastError());
    int failure = ReplaceTarget();
    if (failure != 0) return failure;
    ReplacementActive = 0;
    SetFileAttributesW(TargetName, TargetAttributes);
    return 0;
}

void AbandonReplacement(TextFile& file) {
    CloseFile(file);
    if (ReplacementActive) DeleteFileW(ReplacementName);
    ReplacementActive = 0;
}

// A directory cannot be locked on Windows: the lock is a file beside the list, "<list>.lock",
// left in place (removing it would race with the next run), locked whole until the rewrite ends.
int LockListFile(const char* name) {
    wchar_t lockName[WidePathCapacity];
    if (!ToWide(name, lockName, WidePathCapacity) || wcslen(lockName) + 6 >= WidePathCapacity) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    wcscat(lockName, L".lock");
    LockHandle = CreateFileW(lockName, GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (LockHandle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    OVERLAPPED whole{};
    if (!LockFileEx(LockHandle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        DWORD error = GetLastError();
        CloseHandle(LockHandle);
        LockHandle = INVALID_HANDLE_VALUE;
        return static_cast<int>(error);
    }
    return 0;
}

void UnlockListFile() {
    if (LockHandle != INVALID_HANDLE_VALUE) CloseHandle(LockHandle);
    LockHandle = INVALID_HANDLE_VALUE;
}
