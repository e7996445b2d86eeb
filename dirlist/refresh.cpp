#include "dirlist/refresh.h"

#include <cstring>

#include "dirlist/listfile.h"
#include "dirlist/treescan.h"

namespace {

// The current directory as the refresh read it: "/" in the root, "/home/ann" below it.
PathString CurrentDir;

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether two runs of path bytes name the same, as the system compares names: where it ignores
// case, ASCII letters match in either case (the current directory keeps the case the user typed
// it in, while the scan stores each name as the disk has it).
bool SamePathBytes(const char* a, const char* b, int length) {
    if (!PathsIgnoreCase) return memcmp(a, b, static_cast<size_t>(length)) == 0;
    for (int i = 0; i < length; ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    }
    return true;
}

// True when `entry` is `top` or lies below it. A sibling that merely begins with the same bytes
// ("/home/ann/srcx" beside "/home/ann/src") is not below it, nor is an entry that names no path:
// it is kept as an empty line is.
bool InSubtree(const PathString& top, const char* entry, int length) {
    int m = top.length;
    if (length < m || !SamePathBytes(entry, top.text, m)) return false;
    if (!NamesAPath(entry, length)) return false;
    if (length == m) return true;
    return top.text[m - 1] == PathSeparator || entry[m] == PathSeparator;
}

// The directory that holds the list file, created when it is missing (a list kept in the user's
// data directory may not have one yet). One that cannot be made stops the refresh with its cause.
void MakeListDirectory() {
    const char* slash = strrchr(ListFileName.text, PathSeparator);
    if (slash == nullptr || slash - ListFileName.text == DrivePrefixLength) return;  // a root
    PathString directory;
    StorePath(directory, ListFileName.text, static_cast<int>(slash - ListFileName.text));
    int failure = MakeDirectories(directory.text);
    if (failure != 0) IoFailure(FileOperation::MakeDirectory, directory.text, failure);
}

}  // namespace

void PruneSubtree(PathTable& dirs, const PathString& top) {
    int kept = 0;
    for (int i = 1; i <= dirs.count; ++i) {
        if (InSubtree(top, EntryText(dirs, i), EntryLength(dirs, i))) continue;
        ++kept;
        dirs.start[kept] = dirs.start[i];
        dirs.length[kept] = dirs.length[i];
    }
    dirs.count = static_cast<uint8_t>(kept);
}

void RefreshDirList() {
    // A current directory that cannot be read (removed under the shell) would prune every entry.
    int failure = GetCurrentDir(CurrentDir.text, PathCapacity + 1, CurrentDir.length);
    if (failure != 0) IoFailure(FileOperation::CurrentDirectory, "", failure);
    // Without a place for the list (neither the program's own path nor a data directory is known)
    // there is nowhere to write it; the current directory is no place for it.
    if (ListFileName.length == 0) IoFailure(FileOperation::PlaceList, "", ErrorNotFound);
    failure = ScanTree(CurrentDir, ScanDirs);
    if (failure != 0) IoFailure(FileOperation::ListDirectory, CurrentDir.text, failure);
    MakeListDirectory();
    // The scan runs unlocked; loading, pruning and writing are one step, so that a refresh that
    // waited merges into the list the one before it wrote.
    failure = LockListFile(ListFileName.text);
    if (failure != 0) IoFailure(FileOperation::Lock, ListFileName.text, failure);
    // A list that exists but cannot be read would be replaced by the scan alone.
    failure = LoadDirList(KnownDirs);
    if (failure != 0) IoFailure(FileOperation::Open, ListFileName.text, failure);
    PruneSubtree(KnownDirs, CurrentDir);
    int lines = WriteDirList(KnownDirs, KnownDirs.count, ScanDirs, ScanDirs.count);
    UnlockListFile();
    if (lines > TableCapacity) WarnListOverflow(lines);
}
