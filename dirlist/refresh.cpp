#include "dirlist/refresh.h"

#include <cstring>

#include "dirlist/listedit.h"
#include "dirlist/listfile.h"
#include "dirlist/treescan.h"

namespace {

// The current directory as the refresh read it: "/" in the root, "/home/ann" below it.
PathString RefreshedDir;

// Puts the list in the order the refresh writes it: the kept entries last to first, then the scan
// last found to first. The bare drive a scan of a root starts with is left out, as it is no
// directory to go to.
void PutInWritingOrder(DirList& list) {
    ReverseTable(*list.head);
    PathTable& scan = *list.tail;
    ReverseTable(scan);
    if (scan.count >= 1 && EntryLength(scan, scan.count) == DrivePrefixLength) --scan.count;
}

// The old entries of the subtree that the scan did not bring back: the refresh drops them, and
// those that are still directories are worth a word, as the user may have added them by hand or
// learned them in a refresh further down.
PathTable LeftOutDirs;

// The scan's paths by a hash of their bytes (folded as the system compares names), so that each
// old entry is looked up at once: a refresh of an unchanged tree compares every old entry of
// its subtree with the scan, and a plain search took a sixth of its time.
constexpr int ScanSlotsCount = 4 * (TableCapacity + 1);
uint16_t ScanSlots[ScanSlotsCount];

// Paths that SamePath takes for one must hash alike: where the system ignores case, the bytes
// beyond ASCII (letters it may fold) and a separator at the end are left out of the hash, and
// either separator counts as the system's own.
uint32_t PathHash(const char* text, int length) {
    uint32_t hash = 2166136261u;
    for (int i = 0; i < length; ++i) {
        char c = text[i];
        if (PathsIgnoreCase) {
            if (static_cast<unsigned char>(c) >= 0x80) continue;
            if (IsPathSeparator(c)) {
                if (i == length - 1) continue;
                c = PathSeparator;
            }
            c = FoldCase(c);
        }
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return hash;
}

// Fills ScanSlots with the entries of `scan` (each slot an index, 0 for none).
void HashScan(const PathTable& scan) {
    memset(ScanSlots, 0, sizeof ScanSlots);
    for (int i = 1; i <= scan.count; ++i) {
        uint32_t slot = PathHash(EntryText(scan, i), EntryLength(scan, i)) % ScanSlotsCount;
        while (ScanSlots[slot] != 0) slot = (slot + 1) % ScanSlotsCount;
        ScanSlots[slot] = static_cast<uint16_t>(i);
    }
}

bool ScanHolds(const PathTable& scan, const char* text, int length) {
    for (uint32_t slot = PathHash(text, length) % ScanSlotsCount; ScanSlots[slot] != 0;
         slot = (slot + 1) % ScanSlotsCount) {
        int i = ScanSlots[slot];
        if (SamePath(EntryText(scan, i), EntryLength(scan, i), text, length)) {
            return true;
        }
    }
    return false;
}

void NoteLeftOut(const DirList& list, const PathString& top) {
    ClearTable(LeftOutDirs);
    HashScan(*list.tail);
    int length;
    for (int n = 1; n <= list.head->count; ++n) {
        const char* text = ListEntry(list, n, length);
        if (EntryIsCut(list, n) || !InSubtree(top, text, length)) continue;
        if (!ScanHolds(*list.tail, text, length)) AddEntry(LeftOutDirs, text, length);
    }
}

// Why the scan of `top` left `path` out: a hidden name on its way, a name the skip list names, or
// neither (the scan was full, or a link or a mount point lies on the way).
enum class LeftOutBy : uint8_t { Hidden, SkipList, Other };

LeftOutBy WhyLeftOut(const PathString& top, const char* path, int length) {
    int at = top.length;
    while (at < length && path[at] == PathSeparator) ++at;
    while (at < length) {
        const char* name = path + at;
        const char* end =
            static_cast<const char*>(memchr(name, PathSeparator, static_cast<size_t>(length - at)));
        int nameLength = end != nullptr ? static_cast<int>(end - name) : length - at;
        if (name[0] == '.') return LeftOutBy::Hidden;
        // The parent's path without the separator, as the scan has it (a root's is its drive).
        if (SkippedByPattern(SkipPatterns, name, nameLength, path, at - 1)) {
            return LeftOutBy::SkipList;
        }
        at += nameLength + 1;
    }
    return LeftOutBy::Other;
}

void WritePart(int count, const char* what, bool& first) {
    if (count == 0) return;
    WriteError(first ? " (" : ", ");
    WriteErrorCount(count);
    WriteError(what);
    first = false;
}

// Says how many of the entries the refresh dropped without its scan bringing them back are still
// directories, and why the scan left them out. The checks run after the list is written and the
// lock let go, each bounded in time as --clean's are.
void ReportLeftOut(const PathString& top, bool scanFull) {
    static const char* paths[TableCapacity];
    static DirAnswer answers[TableCapacity];
    for (int i = 1; i <= LeftOutDirs.count; ++i) paths[i - 1] = EntryText(LeftOutDirs, i);
    if (LeftOutDirs.count == 0 ||
        CheckDirectories(paths, LeftOutDirs.count, DirectoryChecks, answers) != 0) {
        return;
    }
    int hidden = 0, skipped = 0, other = 0;
    for (int i = 1; i <= LeftOutDirs.count; ++i) {
        if (answers[i - 1].state != DirState::Directory) continue;
        LeftOutBy why = WhyLeftOut(top, EntryText(LeftOutDirs, i), EntryLength(LeftOutDirs, i));
        ++(why == LeftOutBy::Hidden ? hidden : why == LeftOutBy::SkipList ? skipped : other);
    }
    int count = hidden + skipped + other;
    if (count == 0) return;
    WriteError("jx: the refresh dropped ");
    WriteErrorCount(count);
    WriteError(count == 1 ? " entry that is still a directory"
                          : " entries that are still directories");
    WriteError(" and that its scan did not bring back");
    bool first = true;
    WritePart(other,
              scanFull ? " past the 255 directories a scan stores"
                       : " behind a link or another file system",
              first);
    WritePart(hidden, " hidden", first);
    WritePart(skipped, " named by the skip list", first);
    WriteError("); a refresh further down, or jx --add DIR, brings them back\n");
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
    failure = ScanTree(RefreshedDir, SkipPatterns, ScanDirs, LeftOut);
    if (failure != 0) IoFailure(FileOperation::ListDirectory, RefreshedDir.text, failure);
    // The scan runs unlocked; loading, pruning and writing are one step, so that a refresh that
    // waited merges into the list the one before it wrote.
    TakeListLock();
    // The scan is the list's tail, the entries that follow the kept ones. A list that exists but
    // cannot be read would be replaced by the scan alone, so that stops the refresh.
    LoadListHead(WholeList, KnownDirs, ScanDirs);
    bool scanFull = ScanDirs.count == TableCapacity;
    NoteLeftOut(WholeList, RefreshedDir);
    PruneSubtree(WholeList, RefreshedDir);
    PutInWritingOrder(WholeList);
    int lines = WriteDirList(WholeList);
    UnlockListFile();
    if (lines > TableCapacity) WarnListOverflow(lines, true, ScanDirs.count);
    ReportLeftOut(RefreshedDir, scanFull);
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
