#include "dirlist/treescan.h"

#include <cstring>

#include "dirlist/skiplist.h"

namespace {

// Entries stored but not listed: mount points, and directories whose link count proves they
// have no subdirectories.
bool Unlisted[TableCapacity + 1];

PathString ChildPath;

bool IsRoot(const PathString& path) {
    return path.length == DrivePrefixLength + 1 && path.text[DrivePrefixLength] == PathSeparator;
}

// A CR would end the line in the list file and a Ctrl-Z the whole file.
bool ListFileCanHold(const char* name, int length) {
    return memchr(name, '\r', static_cast<size_t>(length)) == nullptr &&
           memchr(name, 0x1A, static_cast<size_t>(length)) == nullptr;
}

struct ScanContext {
    uint64_t device;        // the file system the scan stays on
    bool linkCountsKnown;   // whether a link count of 2 means no subdirectories
    const SkipList* skips;  // directories neither stored nor entered
};

// Adds the subdirectories of found[cursor] to `found` until it is full. Gives 0, or the system
// error when the directory could not be listed to its end.
int ListDirectory(PathTable& found, int cursor, const char* directory, const ScanContext& context) {
    SearchState search;
    int failure = FindFirstEntry(directory, search);
    if (failure != 0) return failure;
    DirEntry entry;
    while (found.count < TableCapacity) {
        failure = FindNextEntry(search, entry);
        if (failure != 0 || entry.name == nullptr) break;
        if (entry.name[0] == '.' || entry.hidden) continue;
        if (entry.kind == EntryKind::Link || entry.kind == EntryKind::Other) continue;
        if (!ListFileCanHold(entry.name, entry.nameLength)) continue;
        int parentLength = EntryLength(found, cursor);
        // A path that would not fit is skipped rather than stored cut short, which would name
        // another directory or none.
        if (parentLength + 1 + entry.nameLength > PathCapacity) continue;
        if (SkippedByPattern(*context.skips, entry.name, entry.nameLength, EntryText(found, cursor),
                             parentLength)) {
            continue;
        }
        DirFacts facts;
        if (EntryFacts(search, entry.name, facts) != 0 || facts.kind != EntryKind::Directory) {
            continue;
        }
        memcpy(ChildPath.text, EntryText(found, cursor), static_cast<size_t>(parentLength));
        ChildPath.text[parentLength] = PathSeparator;
        memcpy(ChildPath.text + parentLength + 1, entry.name,
               static_cast<size_t>(entry.nameLength));
        AddEntry(found, ChildPath.text, parentLength + 1 + entry.nameLength);
        Unlisted[found.count] =
            facts.device != context.device || (context.linkCountsKnown && facts.linkCount == 2);
    }
    CloseSearch(search);
    return failure;
}

}  // namespace

int ScanTree(const PathString& start, const SkipList& skips, PathTable& found) {
    ClearTable(found);
    // Every path of the scan begins with the start's, so a start the list file cannot hold gives
    // nothing to store; written, it would split into lines that name other directories or none.
    if (!ListFileCanHold(start.text, start.length)) return 0;
    bool root = IsRoot(start);
    // A root is kept as its bare drive, so that appending a separator and a name gives "/NAME".
    AddEntry(found, start.text, root ? DrivePrefixLength : start.length);
    ScanContext context{};
    context.skips = &skips;
    DirFacts facts;
    // When even the start's facts cannot be read, its listing fails too and says why.
    if (PathFacts(start.text, facts) == 0) {
        context.device = facts.device;
        context.linkCountsKnown = LinkCountCountsSubdirs(start.text);
    }
    // A start that cannot be listed would leave its subtree to the prune with nothing in its place;
    // a directory further down that cannot be listed only adds nothing.
    int failure = ListDirectory(found, 1, start.text, context);
    if (failure != 0) return failure;
    for (int cursor = 2; cursor <= found.count && found.count < TableCapacity; ++cursor) {
        if (!Unlisted[cursor]) ListDirectory(found, cursor, EntryText(found, cursor), context);
    }
    return 0;
}
