// Checks of directories that a file system which does not answer cannot hold up. A call on a share
// whose server has gone waits for the network's time-outs, so each check runs on a thread of its
// own: the program waits for it at most the time given, then cancels its call and leaves it
// behind. A thread left behind holds nothing but its own slot, which is never used again, and ends
// with the process. The file system of a path is told by its name, which costs no call: its drive
// ("C:") or its share ("\\server\share").
#include <windows.h>

#include <cwchar>

#include "platform/dos.h"
#include "platform/win32.h"

namespace {

// One check: the path, what was found, and whether the thread has finished with the slot.
struct Check {
    wchar_t path[WidePathCapacity];
    DirAnswer answer;
    volatile LONG finished;
};

// A slot whose thread went unanswered stays taken; one more than the most unanswered checks a
// command allows is enough.
constexpr int SlotsMax = 8;
Check Slots[SlotsMax];
bool SlotLeftBehind[SlotsMax];

// Following links, as a change of directory does.
DirAnswer Look(const wchar_t* path) {
    HANDLE handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        switch (error) {
            // Nothing there, or a file on the way.
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:
            case ERROR_DIRECTORY:
            case ERROR_CANT_RESOLVE_FILENAME: return {DirState::Missing, static_cast<int>(error)};
            // A drive without its disk, a share that cannot be reached: the system cannot say.
            default: return {DirState::Failed, static_cast<int>(error)};
        }
    }
    BY_HANDLE_FILE_INFORMATION info;
    DirAnswer answer{DirState::Failed, 0};
    if (!GetFileInformationByHandle(handle, &info)) {
        answer.error = static_cast<int>(GetLastError());
    } else {
        bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        answer.state = directory ? DirState::Directory : DirState::NotDirectory;
    }
    CloseHandle(handle);
    return answer;
}

DWORD WINAPI RunCheck(void* slot) {
    Check& check = *static_cast<Check*>(slot);
    check.answer = Look(check.path);
    InterlockedExchange(&check.finished, 1);
    return 0;
}

// The length of the part of `path` that names its file system: "C:", or "\\server\share".
int FileSystemLength(const char* path) {
    if (!IsPathSeparator(path[0]) || !IsPathSeparator(path[1]))
        return path[0] != '\0' && path[1] == ':' ? 2 : 0;
    int separators = 0, at = 0;
    for (; path[at] != '\0'; ++at) {
        if (IsPathSeparator(path[at]) && ++separators == 4) break;
    }
    return at;
}

// True when `path` lies on the file system that `other` names the first `length` bytes of.
bool OnFileSystem(const char* path, const char* other, int length) {
    if (length == 0 || FileSystemLength(path) != length) return false;
    for (int i = 0; i < length; ++i) {
        char a = path[i], b = other[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
        if (a != b && !(IsPathSeparator(a) && IsPathSeparator(b))) return false;
    }
    return true;
}

// A slot no thread holds, or -1.
int FreeSlot() {
    for (int slot = 0; slot < SlotsMax; ++slot) {
        if (!SlotLeftBehind[slot]) return slot;
    }
    return -1;
}

// Checks one path on a thread of its own, for at most `milliseconds`.
DirAnswer CheckOne(const char* path, int milliseconds, bool& unanswered) {
    unanswered = false;
    int slot = FreeSlot();
    if (slot < 0) return {DirState::NotAsked, 0};
    Check& check = Slots[slot];
    if (!ToWide(path, check.path, WidePathCapacity))
        return {DirState::Missing, ERROR_FILENAME_EXCED_RANGE};
    check.finished = 0;
    HANDLE thread = CreateThread(nullptr, 64 * 1024, RunCheck, &check, 0, nullptr);
    if (thread == nullptr) return {DirState::Failed, static_cast<int>(GetLastError())};
    DWORD woken = WaitForSingleObject(thread, static_cast<DWORD>(milliseconds));
    if (woken != WAIT_OBJECT_0 && !check.finished) {
        CancelSynchronousIo(thread);
        CloseHandle(thread);
        SlotLeftBehind[slot] = true;
        unanswered = true;
        return {DirState::Unanswered, 0};
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return check.answer;
}

}  // namespace

int CheckDirectories(const char* const* paths, int count, const CheckLimits& limits,
                     DirAnswer* answers) {
    // The file systems that went unanswered, by the start of a path on them.
    const char* silent[SlotsMax];
    int silentLengths[SlotsMax];
    int unanswered = 0;
    int unansweredMax = limits.unansweredMax < SlotsMax - 1 ? limits.unansweredMax : SlotsMax - 1;
    ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(limits.totalMilliseconds);
    for (int i = 0; i < count; ++i) {
        ULONGLONG now = GetTickCount64();
        if (now >= end) {
            answers[i] = {DirState::OutOfTime, 0};
            continue;
        }
        bool asked = unanswered < unansweredMax;
        for (int j = 0; j < unanswered && asked; ++j)
            asked = !OnFileSystem(paths[i], silent[j], silentLengths[j]);
        if (!asked) {
            answers[i] = {DirState::NotAsked, 0};
            continue;
        }
        // A check gets its own time, or what is left of all the checks' time when that is less.
        ULONGLONG left = end - now;
        int milliseconds = left < static_cast<ULONGLONG>(limits.milliseconds)
                               ? static_cast<int>(left)
                               : limits.milliseconds;
        bool wentUnanswered = false;
        answers[i] = CheckOne(paths[i], milliseconds, wentUnanswered);
        if (wentUnanswered && GetTickCount64() >= end) {
            answers[i] = {DirState::OutOfTime, 0};
        } else if (wentUnanswered) {
            silent[unanswered] = paths[i];
            silentLengths[unanswered] = FileSystemLength(paths[i]);
            ++unanswered;
        }
    }
    return 0;
}
