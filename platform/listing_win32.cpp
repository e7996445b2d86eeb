// Directory listing on Windows: FindFirstFileExW and FindNextFileW, which give each name with its
// attributes, so that no entry is opened; and the facts about a directory the scan asks for.
#include <windows.h>

#include <cwchar>

#include "platform/dos.h"
#include "platform/win32.h"

namespace {

// The listing in progress (one is open at a time): the entry found last, and whether
// FindFirstFileExW's own entry still waits to be handed out.
WIN32_FIND_DATAW Found;
bool FoundPending = false;
char FoundName[3 * MAX_PATH + 1];
// The open listing's directory, for the mount-point test of one of its entries.
wchar_t ListedDirectory[WidePathCapacity];

// A symbolic link or a junction is never followed: one back up the tree would make the scan
// loop. A volume mount point carries the junction's tag too, but names a volume: Unknown here, so
// that EntryFacts looks closer.
EntryKind KindOf(const WIN32_FIND_DATAW& data) {
    DWORD attributes = data.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT ? EntryKind::Unknown
                                                              : EntryKind::Link;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Directory : EntryKind::Other;
}

bool IsVolumeMountPoint(const wchar_t* name) {
    wchar_t path[WidePathCapacity];
    wchar_t volume[64];
    int written = swprintf(path, WidePathCapacity, L"%ls\\%ls\\", ListedDirectory, name);
    return written > 0 && GetVolumeNameForVolumeMountPointW(path, volume, 64) != 0;
}

}  // namespace

int FindFirstEntry(const char* directory, SearchState& state) {
    CloseSearch(state);
    if (!ToWide(directory, ListedDirectory, WidePathCapacity)) return ERROR_FILENAME_EXCED_RANGE;
    // "C:\" ends in the separator already; "C:\DIR" does not.
    size_t length = wcslen(ListedDirectory);
    if (length > 0 &&
        (ListedDirectory[length - 1] == L'\\' || ListedDirectory[length - 1] == L'/')) {
        ListedDirectory[length - 1] = L'\0';
    }
    wchar_t pattern[WidePathCapacity];
    if (swprintf(pattern, WidePathCapacity, L"%ls\\*", ListedDirectory) < 0)
        return ERROR_FILENAME_EXCED_RANGE;
    HANDLE handle = FindFirstFileExW(pattern, FindExInfoBasic, &Found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (handle == INVALID_HANDLE_VALUE) {
        // The root of an empty drive has no entry at all, not even "." and "..".
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(error);
    }
    state.handle = reinterpret_cast<SystemHandle>(handle);
    FoundPending = true;
    return 0;
}

// A directory is opened by its path here: FindFirstFileExW takes no directory to start from.
int FindFirstEntryIn(const SearchState&, const char*, const char* path, SearchState& state) {
    return FindFirstEntry(path, state);
}

int FindNextEntry(SearchState& state, DirEntry& entry) {
    entry.name = nullptr;
    if (state.handle == NoHandle) return 0;
    if (!FoundPending && !FindNextFileW(Native(state.handle), &Found)) {
        DWORD error = GetLastError();
        return error == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(error);
    }
    FoundPending = false;
    int length = ToUtf8(Found.cFileName, static_cast<int>(wcslen(Found.cFileName)), FoundName,
                        sizeof FoundName);
    entry.name = FoundName;
    entry.nameLength = length > 0 ? length : 0;
    entry.kind = KindOf(Found);
    entry.hidden = (Found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    return 0;
}

void CloseSearch(SearchState& state) {
    if (state.handle != NoHandle) FindClose(Native(state.handle));
    state.handle = NoHandle;
}

// Facts about the entry just listed come from the listing itself; those of an entry listed
// before, from its path. Every directory reached without a reparse point is on the scan's own
// volume, device 0; a volume mount point is another device, stored and not entered.
int EntryFacts(const SearchState&, const char*, const char* path, DirFacts& facts) {
    if (path != nullptr) return PathFacts(path, facts);
    facts.kind = KindOf(Found);
    facts.device = 0;
    facts.linkCount = 0;
    if (facts.kind == EntryKind::Unknown) {
        bool volume = IsVolumeMountPoint(Found.cFileName);
        facts.kind = volume ? EntryKind::Directory : EntryKind::Link;
        facts.device = volume ? 1 : 0;
    }
    return 0;
}

int PathFacts(const char* path, DirFacts& facts) {
    wchar_t wide[WidePathCapacity];
    if (!ToWide(path, wide, WidePathCapacity)) return ERROR_FILENAME_EXCED_RANGE;
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
    facts.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::Link
                 : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? EntryKind::Directory
                                                             : EntryKind::Other;
    facts.device = 0;
    facts.linkCount = 0;
    return 0;
}

namespace {

// The volume and the file index of a directory: what tells one directory from another.
bool Identify(const wchar_t* path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return known;
}

}  // namespace

bool NamesCurrentDir(const char* path) {
    wchar_t wide[WidePathCapacity];
    BY_HANDLE_FILE_INFORMATION named, current;
    return ToWide(path, wide, WidePathCapacity) && Identify(wide, named) &&
           Identify(L".", current) && named.dwVolumeSerialNumber == current.dwVolumeSerialNumber &&
           named.nFileIndexHigh == current.nFileIndexHigh &&
           named.nFileIndexLow == current.nFileIndexLow;
}

// Windows keeps no count of subdirectories in a directory's links.
bool LinkCountCountsSubdirs(const char*) { return false; }
