#include "dirlist/refresh.h"

#include <cstring>

#include "dirlist/listfile.h"
#include "dirlist/treescan.h"

namespace {

// The current directory as the refresh read it: "/" in the root, "/home/ann" below it.
PathString RefreshedDir;

// The order the refresh writes in: the kept entries last to first, then the scan last found to
// first, without the bare drive a scan of a root starts with, which is no directory to go to.
void PutInWritingOrder(DirList& list) {
    ReverseTable(*list.head);
    PathTable& scan = *list.tail;
    ReverseTable(scan);
    if (scan.count >= 1 && EntryLength(scan, scan.count) == DrivePrefixLength) --scan.count;
}

}  // namespace

int PruneSubtree(DirList& list, const PathString& top) {
    static bool drop[2 * TableCapacity];
    int length;
    for (int n = 1; n <= EntryCount(list); ++n) {
        const char* text = ListEntry(list, n, length);
        drop[n - 1] = n <= list.head->count && !EntryIsCut(list, n) && InSubtree(top, text, length);
    }
    return DropMarkedEntries(list, drop);
}

void RefreshDirList() {
    // A current directory that cannot be read (removed under the shell) would prune every entry.
    int failure = GetCurrentDir(RefreshedDir.text, PathCapacity + 1, RefreshedDir.length);
    if (failure != 0) IoFailure(FileOperation::CurrentDirectory, "", failure);
    RequireListPlace();
    // An unreadable skip list would fill the list with what the user left out.
    LoadSkipList(ListFileName, SkipPatterns);
    failure = ScanTree(RefreshedDir, SkipPatterns, ScanDirs);
    if (failure != 0) IoFailure(FileOperation::ListDirectory, RefreshedDir.text, failure);
    // The scan runs unlocked; loading, pruning and writing are one step, so that a refresh that
    // waited merges into the list the one before it wrote.
    TakeListLock();
    // The scan is the list's tail, the entries that follow the kept ones. A list that exists but
    // cannot be read would be replaced by the scan alone, so that stops the refresh.
    LoadListHead(WholeList, KnownDirs, ScanDirs);
    PruneSubtree(WholeList, RefreshedDir);
    PutInWritingOrder(WholeList);
    int lines = WriteDirList(WholeList);
    UnlockListFile();
    if (lines > TableCapacity) WarnListOverflow(lines, true, ScanDirs.count);
}
