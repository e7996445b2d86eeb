#include "dirlist/refresh.h"

#include <cstring>

#include "dirlist/listfile.h"
#include "dirlist/treescan.h"

namespace {

// The current directory as the refresh read it: "/" in the root, "/home/ann" below it.
PathString CurrentDir;

// True when `entry` is `top` or lies below it, as the system compares names. A sibling that
// merely begins with the same bytes ("/home/ann/srcx" beside "/home/ann/src") is not below it,
// nor is an entry that names no path: it is kept as an empty line is.
bool InSubtree(const PathString& top, const char* entry, int length) {
    if (length == 0 || !NamesAPath(entry, length)) return false;
    return PathWithin(top.text, top.length, entry, length);
}

// What the scan left out, as the system could not reach it.
ScanLeftOut LeftOut;

// Says how many directories were left out for one reason, and where the first one was found.
void WarnLeftOut(int count, const char* one, const char* many, const PathString& firstIn) {
    if (count == 0) return;
    WriteError("jx: left out ");
    WriteErrorCount(count);
    WriteError(count == 1 ? one : many);
    WriteError(", the first in ");
    WriteErrorName(firstIn.text, firstIn.length);
    // The root stands as its bare drive in the scan.
    if (firstIn.length == DrivePrefixLength) WriteError(&PathSeparator, 1);
    WriteError("\n");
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
    // An unreadable skip list would fill the list with what the user left out.
    LoadSkipList(ListFileName, SkipPatterns);
    failure = ScanTree(CurrentDir, SkipPatterns, ScanDirs, LeftOut);
    if (failure != 0) IoFailure(FileOperation::ListDirectory, CurrentDir.text, failure);
    // The scan runs unlocked; loading, pruning and writing are one step, so that a refresh that
    // waited merges into the list the one before it wrote.
    TakeListLock();
    // A list that exists but cannot be read would be replaced by the scan alone.
    failure = LoadDirList(KnownDirs);
    if (failure != 0) IoFailure(FileOperation::Open, ListFileName.text, failure);
    PruneSubtree(KnownDirs, CurrentDir);
    int lines = WriteDirList(KnownDirs, KnownDirs.count, ScanDirs, ScanDirs.count);
    UnlockListFile();
    if (lines > TableCapacity) WarnListOverflow(lines);
    WarnLeftOut(LeftOut.tooLong, " directory whose path is longer than the system can change to",
                " directories whose paths are longer than the system can change to",
                LeftOut.firstTooLongIn);
    WarnLeftOut(LeftOut.unaddressable,
                " directory whose name the system cannot address (a device's name, or one "
                "ending in a dot or a blank)",
                " directories whose names the system cannot address (a device's name, or one "
                "ending in a dot or a blank)",
                LeftOut.firstUnaddressableIn);
}
