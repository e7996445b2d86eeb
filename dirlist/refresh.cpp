#include "dirlist/refresh.h"

#include <cerrno>
#include <cstring>

#include "dirlist/listfile.h"
#include "dirlist/treescan.h"

PathString CurrentDir;

namespace {

// True when `entry` is CurrentDir or lies below it. A sibling that merely begins with the same
// bytes ("/home/ann/srcx" beside "/home/ann/src") is not below it, nor is an entry that names no
// path: it is kept as an empty line is.
bool InCurrentSubtree(const char* entry, int length) {
    int m = CurrentDir.length;
    if (length < m || memcmp(entry, CurrentDir.text, static_cast<size_t>(m)) != 0) return false;
    if (!NamesAPath(entry, length)) return false;
    if (length == m) return true;
    return CurrentDir.text[m - 1] == PathSeparator || entry[m] == PathSeparator;
}

void StopOn(int systemError, FileOperation operation, const char* name) {
    IoFailure(DosErrorCode(systemError, operation), operation, name, systemError);
}

// The directory that holds the list file, created when it is missing (a list kept in the user's
// data directory may not have one yet). One that cannot be made stops the refresh with its cause.
void MakeListDirectory() {
    const char* slash = strrchr(ListFileName.text, PathSeparator);
    if (slash == nullptr || slash == ListFileName.text) return;
    PathString directory;
    StorePath(directory, ListFileName.text, static_cast<int>(slash - ListFileName.text));
    int systemError = MakeDirectories(directory.text);
    if (systemError != 0) StopOn(systemError, FileOperation::MakeDirectory, directory.text);
}

}  // namespace

void PruneKnownDirs(int& count) {
    int kept = 0;
    for (int i = 1; i <= count; ++i) {
        if (InCurrentSubtree(EntryText(KnownDirs, i), EntryLength(KnownDirs, i))) continue;
        ++kept;
        KnownDirs.start[kept] = KnownDirs.start[i];
        KnownDirs.length[kept] = KnownDirs.length[i];
    }
    count = kept;
    KnownDirs.count = static_cast<uint8_t>(kept);
}

void RefreshDirList() {
    int length = 0, systemError = 0;
    // A current directory that cannot be read (removed under the shell) would prune every entry.
    if (!GetCurrentDir(CurrentDir.text, PathCapacity + 1, length, systemError)) {
        StopOn(systemError, FileOperation::CurrentDirectory, "");
    }
    CurrentDir.length = length;
    // Without a place for the list (neither the program's own path nor a data directory is known)
    // there is nowhere to write it; the current directory is no place for it.
    if (ListFileName.length == 0) StopOn(ENOENT, FileOperation::PlaceList, "");
    systemError = ScanTree();
    if (systemError != 0) StopOn(systemError, FileOperation::ListDirectory, CurrentDir.text);
    int scanned = ScanDirs.count;
    MakeListDirectory();
    // The scan runs unlocked; loading, pruning and writing are one step, so that a refresh that
    // waited merges into the list the one before it wrote.
    systemError = LockListFile(ListFileName.text);
    if (systemError != 0) StopOn(systemError, FileOperation::Lock, ListFileName.text);
    // A list that exists but cannot be read would be replaced by the scan alone.
    systemError = LoadKnownDirs();
    if (systemError != 0) StopOn(systemError, FileOperation::Open, ListFileName.text);
    int kept = KnownDirs.count;
    PruneKnownDirs(kept);
    int lines = WriteDirList(kept, scanned);
    UnlockListFile();
    if (lines > TableCapacity) WarnListOverflow(lines);
}
