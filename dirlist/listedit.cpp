#include "dirlist/listedit.h"

#include <cstring>

#include "dirlist/listfile.h"
#include "dirlist/refresh.h"

PathTable LaterDirs;

namespace {

constexpr int WholeListCapacity = 2 * TableCapacity;

// The writer writes both of its tables from the last entry to the first; turned around first,
// they come out in their own order.
void Reverse(PathTable& table) {
    for (int low = 1, high = table.count; low < high; ++low, --high) {
        uint32_t start = table.start[low];
        uint16_t length = table.length[low];
        table.start[low] = table.start[high];
        table.length[low] = table.length[high];
        table.start[high] = start;
        table.length[high] = length;
    }
}

// Writes `head`, then `rest`, each in its order, lets go of the lock and warns when the list is
// longer than a lookup reads.
void WriteList(PathTable& head, PathTable& rest) {
    Reverse(head);
    Reverse(rest);
    int lines = WriteDirList(head, head.count, rest, rest.count);
    UnlockListFile();
    if (lines > TableCapacity) WarnListOverflow(lines);
}

// True when `table` holds the path, as the system compares names.
bool Holds(const PathTable& table, const char* text, int length) {
    for (int i = 1; i <= table.count; ++i) {
        if (SamePath(EntryText(table, i), EntryLength(table, i), text, length)) return true;
    }
    return false;
}

// Adds after the last line of the list: into `rest` once it has begun or `head` is full.
bool Append(PathTable& head, PathTable& rest, const char* text, int length) {
    if (rest.count == 0 && AddEntry(head, text, length)) return true;
    return AddEntry(rest, text, length);
}

// Keeps the entries not marked in `drop` (indexed from 0), in their order; gives how many went.
int DropMarked(PathTable& table, const bool* drop) {
    int kept = 0;
    for (int i = 1; i <= table.count; ++i) {
        if (drop[i - 1]) continue;
        ++kept;
        table.start[kept] = table.start[i];
        table.length[kept] = table.length[i];
    }
    int dropped = table.count - kept;
    table.count = static_cast<uint8_t>(kept);
    return dropped;
}

void WriteEntries(int count, const char* one, const char* many) {
    WriteErrorCount(count);
    WriteError(count == 1 ? one : many);
}

// Why a check found no directory, or gave no answer; nullptr for a directory.
const char* Doubt(const DirAnswer& answer) {
    switch (answer.state) {
        case DirState::Directory: return nullptr;
        case DirState::NotDirectory: return "Not a directory";
        case DirState::Missing:
        case DirState::Failed: return ErrorReason(answer.error);
        // DirectoryCheckMilliseconds is a second.
        case DirState::Unanswered: return "its file system did not answer within a second";
        case DirState::NotAsked: return "not checked, as a file system before it did not answer";
    }
    return "not checked";
}

// The checks of one command: each entry's path and what was found there.
const char* CheckedPaths[WholeListCapacity];
DirAnswer Answers[WholeListCapacity];

void Check(int count) {
    int failure = CheckDirectories(CheckedPaths, count, DirectoryCheckMilliseconds,
                                   UnansweredChecksMax, Answers);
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

}  // namespace

void LoadList(PathTable& head, PathTable& rest) {
    int failure = LoadWholeList(head, rest);
    if (failure != 0) IoFailure(FileOperation::Open, ListFileName.text, failure);
}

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
        if (nameLength == 0 || (nameLength == 1 && name[0] == '.')) continue;
        if (nameLength == 2 && name[0] == '.' && name[1] == '.') {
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

void RefuseDirectory(const char* typed, int length, const char* reason, AddTally& tally) {
    WriteError("jx: cannot add ");
    WriteErrorName(typed, length);
    WriteError(": ");
    WriteError(reason);
    WriteError("\n");
    ++tally.refused;
}

void StageDirectory(const char* typed, int length, bool fromInput, const PathString& base,
                    const PathTable& head, const PathTable& rest, PathTable& staged,
                    AddTally& tally) {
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
    if (memchr(path.text, '\r', static_cast<size_t>(path.length)) != nullptr) {
        refusal = "the list file cannot hold a name with a carriage return";
    } else if (memchr(path.text, 0x1A, static_cast<size_t>(path.length)) != nullptr) {
        refusal = "the list file cannot hold a name with a Ctrl-Z";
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
    if (Holds(head, path.text, path.length) || Holds(rest, path.text, path.length) ||
        Holds(staged, path.text, path.length)) {
        return;
    }
    if (!AddEntry(staged, path.text, path.length)) ++tally.noRoom;
}

void AddStagedDirectories(const PathTable& staged, PathTable& head, PathTable& rest,
                          AddTally& tally) {
    for (int i = 1; i <= staged.count; ++i) CheckedPaths[i - 1] = EntryText(staged, i);
    Check(staged.count);
    bool any = false;
    for (int i = 1; i <= staged.count; ++i) {
        const char* doubt = Doubt(Answers[i - 1]);
        if (doubt == nullptr) {
            any = true;
            continue;
        }
        RefuseDirectory(EntryText(staged, i), EntryLength(staged, i), doubt, tally);
    }
    if (any) {
        // The list is read again under the lock: a refresh may have changed it meanwhile.
        TakeListLock();
        LoadList(head, rest);
        int added = 0;
        for (int i = 1; i <= staged.count; ++i) {
            const char* text = EntryText(staged, i);
            int length = EntryLength(staged, i);
            if (Answers[i - 1].state != DirState::Directory || Holds(head, text, length) ||
                Holds(rest, text, length)) {
                continue;
            }
            if (Append(head, rest, text, length)) {
                ++added;
            } else {
                ++tally.noRoom;
            }
        }
        if (added > 0) {
            WriteList(head, rest);
        } else {
            UnlockListFile();
        }
    }
    if (tally.noRoom > 0) {
        WriteError("jx: ");
        WriteEntries(tally.noRoom, " directory was", " directories were");
        WriteError(" not added: the list holds at most ");
        WriteErrorCount(WholeListCapacity);
        WriteError(" lines, and one --add adds at most ");
        WriteErrorCount(TableCapacity);
        WriteError("\n");
    }
}

int ForgetSubtree(const PathString& top, PathTable& head, PathTable& rest) {
    TakeListLock();
    LoadList(head, rest);
    int before = head.count + rest.count;
    PruneSubtree(head, top);
    PruneSubtree(rest, top);
    int dropped = before - head.count - rest.count;
    if (dropped > 0) {
        WriteList(head, rest);
        WriteError("jx: forgot ");
        WriteEntries(dropped, " entry", " entries");
        WriteError(" at or below ");
    } else {
        UnlockListFile();
        WriteError("jx: nothing forgotten: no entry is at or below ");
    }
    WriteErrorName(top.text, top.length);
    WriteError("\n");
    return dropped;
}

void CleanList(PathTable& head, PathTable& rest) {
    TakeListLock();
    LoadList(head, rest);
    // The entries in one row, head first; a line that names no path is dropped without a check.
    static bool drop[WholeListCapacity];
    PathTable* tables[] = {&head, &rest};
    int asked = 0, row = 0;
    for (PathTable* table : tables) {
        for (int i = 1; i <= table->count; ++i, ++row) {
            bool path = EntryLength(*table, i) > 0 &&
                        NamesAPath(EntryText(*table, i), EntryLength(*table, i));
            drop[row] = !path;
            if (path) CheckedPaths[asked++] = EntryText(*table, i);
        }
    }
    Check(asked);
    int unchecked = 0;
    asked = 0;
    row = 0;
    for (PathTable* table : tables) {
        for (int i = 1; i <= table->count; ++i, ++row) {
            if (drop[row]) continue;
            const DirAnswer& answer = Answers[asked++];
            drop[row] = answer.state == DirState::Missing || answer.state == DirState::NotDirectory;
            if (answer.state == DirState::NotAsked) ++unchecked;
            if (answer.state != DirState::Unanswered && answer.state != DirState::Failed) continue;
            WriteError("jx: kept ");
            WriteErrorName(EntryText(*table, i), EntryLength(*table, i));
            WriteError(", which could not be checked: ");
            WriteError(Doubt(answer));
            WriteError("\n");
        }
    }
    if (unchecked > 0) {
        WriteError("jx: kept ");
        WriteEntries(unchecked, " more entry", " more entries");
        WriteError(" unchecked, as a file system before them did not answer\n");
    }
    int headCount = head.count;
    int dropped = DropMarked(head, drop);
    dropped += DropMarked(rest, drop + headCount);
    if (dropped > 0) {
        WriteList(head, rest);
        WriteError("jx: dropped ");
        WriteEntries(dropped, " entry that is no longer a directory\n",
                     " entries that are no longer directories\n");
    } else {
        UnlockListFile();
        WriteError("jx: nothing dropped: every entry checked is a directory\n");
    }
}
