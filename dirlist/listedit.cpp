#include "dirlist/listedit.h"

#include <cstring>

#include "dirlist/listfile.h"
#include "dirlist/refresh.h"

PathTable AddedDirs;

namespace {

// Writes the list when it `changed` and warns when it is then longer than a lookup reads, or
// leaves it unwritten; either way the lock is let go.
void EndListChange(bool changed) {
    if (!changed) {
        ReleaseList(WholeList);
        UnlockListFile();
        return;
    }
    int lines = WriteDirList(WholeList);
    UnlockListFile();
    if (lines > TableCapacity) WarnListOverflow(lines, true, 0);
}

bool ListHolds(const DirList& list, const char* text, int length) {
    return TableHolds(*list.head, text, length) || TableHolds(*list.tail, text, length);
}

void WriteEntries(int count, const char* one, const char* many) {
    WriteErrorCount(count);
    WriteError(count == 1 ? one : many);
}

// Why a check found no directory, or gave no answer; nullptr for a directory.
const char* WhyNoDirectory(const DirAnswer& answer) {
    switch (answer.state) {
        case DirState::Directory: return nullptr;
        case DirState::NotDirectory: return "Not a directory";
        case DirState::Missing:
        case DirState::Failed: return ErrorReason(answer.error);
        case DirState::Unanswered: return "its file system did not answer within a second";
        case DirState::NotAsked: return "not checked, as a file system before it did not answer";
        case DirState::OutOfTime: return "not checked, as the checks took their five seconds";
    }
    return "not checked";
}

bool IsGone(const DirAnswer& answer) {
    return answer.state == DirState::Missing || answer.state == DirState::NotDirectory;
}

// The checks of one command: each entry's path and what was found there.
const char* CheckedPaths[TableCapacity];
DirAnswer Answers[TableCapacity];

void Check(int count) {
    int failure = CheckDirectories(CheckedPaths, count, DirectoryChecks, Answers);
    if (failure != 0) IoFailure(FileOperation::CheckDirectories, ListFileName.text, failure);
}

// True when the system can address every name of `path` (made absolute) by itself.
bool EveryNameAddressable(const PathString& path) {
    for (int at = DrivePrefixLength; at < path.length;) {
        const char* name = path.text + at;
        const char* separator = static_cast<const char*>(
            memchr(name, PathSeparator, static_cast<size_t>(path.length - at)));
        int length = separator != nullptr ? static_cast<int>(separator - name) : path.length - at;
        if (length > 0 && !NameAddressable(name, length)) return false;
        at += length + 1;
    }
    return true;
}

// How many of the staged paths, from the first, have been checked and found to be directories.
int StagedDirectories = 0;

// Checks the staged paths not checked yet, refuses those that are no directories and keeps the
// others in their order.
void CheckStaged(PathTable& staged, AddTally& tally) {
    int from = StagedDirectories + 1;
    for (int i = from; i <= staged.count; ++i) CheckedPaths[i - from] = EntryText(staged, i);
    Check(staged.count - StagedDirectories);
    static bool drop[TableCapacity];
    for (int i = 1; i <= staged.count; ++i) {
        drop[i - 1] = false;
        if (i < from) continue;
        const char* why = WhyNoDirectory(Answers[i - from]);
        if (why == nullptr) continue;
        RefuseDirectory(EntryText(staged, i), EntryLength(staged, i), why, tally);
        drop[i - 1] = true;
    }
    DropMarked(staged, drop);
    StagedDirectories = staged.count;
}

// Marks the staged paths that a line past the first TableCapacity holds already.
struct LaterHeld {
    const PathTable* staged;
    bool held[TableCapacity + 1];
};
LaterHeld HeldLater;

void NoteHeldLater(const char* text, int length, void* context) {
    LaterHeld& later = *static_cast<LaterHeld*>(context);
    for (int i = 1; i <= later.staged->count; ++i) {
        if (EntryLength(*later.staged, i) == length &&
            SamePath(EntryText(*later.staged, i), length, text, length)) {
            later.held[i] = true;
        }
    }
}

}  // namespace

bool AbsolutePath(const PathString& base, const char* typed, int length, PathString& path) {
    // Where the system has rules of its own (a drive's own current directory), they decide.
    switch (ResolveTypedPath(typed, path.text, PathCapacity + 1, path.length)) {
        case TypedPathResolution::Resolved: return true;
        case TypedPathResolution::TooLong: return false;
        case TypedPathResolution::Lexical: break;
    }
    // The drive prefix (none on POSIX systems) is the typed path's own when that is absolute, else
    // the base's, and ".." never takes it away.
    bool absolute = IsAbsolutePath(typed);
    memcpy(path.text, absolute ? typed : base.text, static_cast<size_t>(DrivePrefixLength));
    path.length = DrivePrefixLength;
    if (!absolute) {
        int kept = base.length;
        while (kept > DrivePrefixLength && base.text[kept - 1] == PathSeparator) --kept;
        memcpy(path.text, base.text, static_cast<size_t>(kept));
        path.length = kept;
    }
    for (int at = absolute ? DrivePrefixLength : 0; at < length;) {
        const char* name = typed + at;
        const char* separator =
            static_cast<const char*>(memchr(name, PathSeparator, static_cast<size_t>(length - at)));
        int nameLength = separator != nullptr ? static_cast<int>(separator - name) : length - at;
        at += nameLength + 1;
        if (nameLength == 0 || (IsDotOrDotDot(name, nameLength) && !IsDotDot(name, nameLength))) {
            continue;
        }
        if (IsDotDot(name, nameLength)) {
            while (path.length > DrivePrefixLength && path.text[path.length - 1] != PathSeparator) {
                --path.length;
            }
            if (path.length > DrivePrefixLength) --path.length;
            continue;
        }
        if (path.length + 1 + nameLength > PathCapacity) return false;
        path.text[path.length] = PathSeparator;
        memcpy(path.text + path.length + 1, name, static_cast<size_t>(nameLength));
        path.length += 1 + nameLength;
    }
    if (path.length == DrivePrefixLength) path.text[path.length++] = PathSeparator;
    path.text[path.length] = '\0';
    return true;
}

// Tells of one refused name and counts it. Directories that found no room are not told here; they
// are counted in tally.noRoom and reported together at the end of AddStagedDirectories.
void RefuseDirectory(const char* typed, int length, const char* reason, AddTally& tally) {
    WriteError("jx: cannot add ");
    WriteErrorName(typed, length);
    WriteError(": ");
    WriteError(reason);
    WriteError("\n");
    ++tally.refused;
}

void StageDirectory(const char* typed, int length, bool fromInput, const PathString& base,
                    const DirList& list, PathTable& staged, AddTally& tally) {
    if (staged.count == 0) StagedDirectories = 0;
    const char* refusal = nullptr;
    PathString path;
    if (!NamesAPath(typed, length)) {
        refusal = "a NUL byte is in no path";
    } else if (length == 0) {
        refusal = "an empty name is no directory";
    } else if (fromInput && !IsAbsolutePath(typed)) {
        refusal = "not an absolute path (those read from standard input must be)";
    } else if (!AbsolutePath(base, typed, length, path)) {
        refusal = "longer than a path may be";
    }
    if (refusal != nullptr) {
        RefuseDirectory(typed, length, refusal, tally);
        return;
    }
    if (!ListFileCanHold(path.text, path.length)) {
        refusal = "the list file cannot hold a name with a carriage return or a Ctrl-Z";
    } else if (!EveryNameAddressable(path)) {
        refusal =
            "the system cannot address a name in it (a device's name, or one ending in a "
            "dot or a blank)";
    } else if (PathUnits(path.text, path.length) > CurrentDirUnitsMax) {
        refusal = "longer than the system can change to";
    }
    if (refusal != nullptr) {
        RefuseDirectory(path.text, path.length, refusal, tally);
        return;
    }
    if (ListHolds(list, path.text, path.length) || TableHolds(staged, path.text, path.length)) {
        return;
    }
    // Refused paths give their room back: an import from another program's data names many
    // directories that are gone.
    if (staged.count == TableCapacity) CheckStaged(staged, tally);
    if (!AddEntry(staged, path.text, path.length)) ++tally.noRoom;
}

void AddStagedDirectories(PathTable& staged, AddTally& tally) {
    if (staged.count == 0) StagedDirectories = 0;
    CheckStaged(staged, tally);
    if (staged.count > 0) {
        // The list is read again under the lock: a refresh may have changed it meanwhile.
        TakeListLock();
        HeldLater.staged = &staged;
        memset(HeldLater.held, 0, sizeof HeldLater.held);
        ClearTable(AddedDirs);
        LoadWholeList(WholeList, KnownDirs, AddedDirs, nullptr, NoteHeldLater, &HeldLater);
        int added = 0;
        for (int i = 1; i <= staged.count; ++i) {
            const char* text = EntryText(staged, i);
            int length = EntryLength(staged, i);
            if (HeldLater.held[i] || ListHolds(WholeList, text, length)) continue;
            if (AppendEntry(WholeList, text, length)) {
                ++added;
            } else {
                ++tally.noRoom;
            }
        }
        EndListChange(added > 0);
    }
    if (tally.noRoom > 0) {
        WriteError("jx: ");
        WriteEntries(tally.noRoom, " directory was", " directories were");
        WriteError(" not added: one --add adds at most ");
        WriteErrorCount(TableCapacity);
        WriteError(" directories; add the others with another one\n");
    }
}

int ForgetSubtree(const PathString& top) {
    TakeListLock();
    ClearTable(AddedDirs);
    LoadWholeList(WholeList, KnownDirs, AddedDirs, &top, nullptr, nullptr);
    int dropped = PruneSubtree(WholeList, top) + WholeList.laterForgotten;
    EndListChange(dropped > 0);
    if (dropped > 0) {
        WriteError("jx: forgot ");
        WriteEntries(dropped, " entry", " entries");
        WriteError(" at or below ");
    } else {
        WriteError("jx: nothing forgotten: no entry is at or below ");
    }
    WriteErrorName(top.text, top.length);
    WriteError("\n");
    return dropped;
}

namespace {

// True for an entry a check can tell about. A cut line is kept as it is, and one that names no
// path is dropped without a check.
bool Checkable(const DirList& list, int n) {
    int length;
    const char* text = ListEntry(list, n, length);
    return !EntryIsCut(list, n) && length > 0 && NamesAPath(text, length);
}

// Checks the entries of the list as loaded, says which could not be checked, and keeps the paths
// found gone in `gone`.
void CheckEntries(const DirList& list, PathTable& gone) {
    int asked = 0, length;
    for (int n = 1; n <= EntryCount(list); ++n) {
        if (Checkable(list, n)) CheckedPaths[asked++] = ListEntry(list, n, length);
    }
    Check(asked);
    ClearTable(gone);
    for (int k = 0; k < asked; ++k) {
        const DirAnswer& answer = Answers[k];
        int pathLength = static_cast<int>(strlen(CheckedPaths[k]));
        if (IsGone(answer)) {
            AddEntry(gone, CheckedPaths[k], pathLength);
            continue;
        }
        if (answer.state == DirState::Directory) continue;
        WriteError("jx: kept ");
        WriteErrorName(CheckedPaths[k], pathLength);
        if (answer.state == DirState::NotAsked) {
            WriteError(" unchecked, as a file system before it did not answer\n");
            continue;
        }
        if (answer.state == DirState::OutOfTime) {
            WriteError(" unchecked, as the checks took their five seconds\n");
            continue;
        }
        WriteError(", which could not be checked: ");
        WriteError(WhyNoDirectory(answer));
        WriteError("\n");
    }
}

}  // namespace

void CleanList() {
    // The checks run without the lock, as they may take seconds on a slow mount and a refresh
    // would wait for them; the list is read again under it, and what the checks found gone is
    // dropped from it.
    ClearTable(AddedDirs);
    LoadWholeList(WholeList, KnownDirs, AddedDirs, nullptr, nullptr, nullptr);
    CheckEntries(WholeList, ScanDirs);
    ReleaseList(WholeList);
    TakeListLock();
    LoadWholeList(WholeList, KnownDirs, AddedDirs, nullptr, nullptr, nullptr);
    // A cut line is kept as it is; one that names no path goes without a check.
    static bool drop[2 * TableCapacity];
    int length;
    for (int n = 1; n <= EntryCount(WholeList); ++n) {
        const char* text = ListEntry(WholeList, n, length);
        drop[n - 1] = !EntryIsCut(WholeList, n) &&
                      (!Checkable(WholeList, n) || TableHolds(ScanDirs, text, length));
    }
    int dropped = DropMarkedEntries(WholeList, drop);
    if (WholeList.laterLines > 0) {
        WriteError("jx: kept the ");
        WriteEntries(WholeList.laterLines, " line", " lines");
        WriteError(" after the first ");
        WriteErrorCount(TableCapacity);
        WriteError(" unchecked, as no lookup reads them\n");
    }
    EndListChange(dropped > 0);
    if (dropped > 0) {
        WriteError("jx: dropped ");
        WriteEntries(dropped, " entry that is no longer a directory\n",
                     " entries that are no longer directories\n");
    } else {
        WriteError("jx: nothing dropped: every entry checked is a directory\n");
    }
}
