#include "dirlist/treescan.h"

#include <cstring>

#include "dirlist/skiplist.h"

namespace {

// What the scan knows of each entry besides its path: the entry it was found in; whether its facts
// (file system, link count) have been read, which is put off until the scan comes to list it, so
// that the many it never comes to cost nothing; whether it is stored but not listed (a mount
// point, or a directory whose link count proves it has no subdirectories); how many subdirectories
// its link count promises (-1: it does not say); and its listing's handle, kept open while the
// directories found in it are still to be opened from it. Each entry is set in full when it is
// stored, so the table needs no setting up at start.
struct ScanEntry {
    uint8_t parent;
    bool factsKnown;
    bool unlisted;
    int32_t subdirectories;
    SystemHandle listing;
};
ScanEntry Scanned[TableCapacity + 1];

// A directory is opened from its parent's listing, which is kept open until its last child has
// been opened. Past this many kept listings, or when the system has no descriptor to spare, a
// directory is opened by its whole path instead.
constexpr int KeptListingsMax = 64;
int OpenListings = 0;

bool IsRoot(const PathString& path) {
    return path.length == DrivePrefixLength + 1 && path.text[DrivePrefixLength] == PathSeparator;
}

struct ScanContext {
    uint64_t device;        // the file system the scan stays on
    bool linkCountsKnown;   // whether a link count is 2 plus the number of subdirectories
    const SkipList* skips;  // directories neither stored nor entered
    ScanLeftOut* leftOut;   // the directories the system could not reach
};

// Counts a directory of found[cursor] that is left out, keeping where the first one was.
void CountLeftOut(const PathTable& found, int cursor, int& count, PathString& firstIn) {
    if (count++ == 0) StorePath(firstIn, EntryText(found, cursor), EntryLength(found, cursor));
}

SearchState Listing(int index) { return SearchState{Scanned[index].listing}; }

void NoteFacts(ScanEntry& entry, const DirFacts& facts, const ScanContext& context) {
    entry.factsKnown = true;
    entry.subdirectories = context.linkCountsKnown && facts.linkCount >= 2
                               ? static_cast<int>(facts.linkCount - 2)
                               : -1;
    entry.unlisted = facts.kind != EntryKind::Directory || facts.device != context.device ||
                     entry.subdirectories == 0;
}

void CloseListing(int index) {
    if (Scanned[index].listing == NoHandle) return;
    SearchState listing = Listing(index);
    CloseSearch(listing);
    Scanned[index].listing = NoHandle;
    --OpenListings;
}

// The name of found[index] in its parent: its path past the parent's and a separator.
const char* NameInParent(const PathTable& found, int index) {
    return EntryText(found, index) + EntryLength(found, Scanned[index].parent) + 1;
}

// Reads the facts of found[index] that were put off: from its parent's listing when that is open,
// else by its path. One that cannot be read is not listed.
void ReadPutOffFacts(const PathTable& found, int index, const ScanContext& context) {
    ScanEntry& entry = Scanned[index];
    if (entry.factsKnown) return;
    DirFacts facts;
    int failure = entry.parent != 0 && Scanned[entry.parent].listing != NoHandle
                      ? EntryFacts(Listing(entry.parent), NameInParent(found, index),
                                   EntryText(found, index), facts)
                      : PathFacts(EntryText(found, index), facts);
    if (failure == 0) {
        NoteFacts(entry, facts, context);
    } else {
        entry.factsKnown = entry.unlisted = true;
    }
}

// Opens found[index] for listing: from its parent's listing when that is open, else by its path.
// Without a descriptor to spare, the listings kept for later are given up first.
int OpenListing(const PathTable& found, int index, int closedBelow) {
    ScanEntry& entry = Scanned[index];
    const char* path = EntryText(found, index);
    SearchState opened;
    int failure =
        Scanned[entry.parent].listing != NoHandle
            ? FindFirstEntryIn(Listing(entry.parent), NameInParent(found, index), path, opened)
            : FindFirstEntry(path, opened);
    if (failure == ErrorTooManyOpen) {
        for (int i = closedBelow; i < index; ++i) CloseListing(i);
        failure = FindFirstEntry(path, opened);
    }
    if (failure != 0) return failure;
    entry.listing = opened.handle;
    ++OpenListings;
    return 0;
}

// Stores `entry` of the listing of found[cursor] as a child of it. Its facts are read now when the
// listing gives no type, or while no child of this listing has yet shown that its entries can be
// reached at all (a directory that may be listed but not entered gives names whose facts fail);
// else they are put off. False when it is left out.
bool StoreChild(PathTable& found, int cursor, const DirEntry& entry, bool& reachable,
                const ScanContext& context) {
    ScanEntry child{static_cast<uint8_t>(cursor), false, false, -1, NoHandle};
    if (entry.kind == EntryKind::Unknown || !reachable) {
        DirFacts facts;
        if (EntryFacts(Listing(cursor), entry.name, nullptr, facts) != 0 ||
            facts.kind != EntryKind::Directory) {
            return false;
        }
        reachable = true;
        NoteFacts(child, facts, context);
    }
    // The child's path is made in the table itself, from its parent's, which lies before it.
    BeginEntry(found);
    AppendToEntry(found, EntryText(found, cursor), EntryLength(found, cursor));
    AppendToEntry(found, &PathSeparator, 1);
    AppendToEntry(found, entry.name, entry.nameLength);
    EndEntry(found);
    Scanned[found.count] = child;
    return true;
}

// Adds the subdirectories of found[cursor], whose listing is open, to `found` until it is full or
// its link count says that all of them have been met. Gives 0, or the system error when the
// directory could not be listed to its end.
int ListDirectory(PathTable& found, int cursor, const ScanContext& context) {
    SearchState search{Scanned[cursor].listing, TableCapacity - found.count};
    int promised = Scanned[cursor].subdirectories;
    int met = 0;
    bool reachable = false;
    int failure = 0;
    DirEntry entry;
    while (found.count < TableCapacity && met != promised) {
        failure = FindNextEntry(search, entry);
        if (failure != 0 || entry.name == nullptr) break;
        if (IsDotOrDotDot(entry.name, entry.nameLength)) continue;
        // Every subdirectory counts against the link count, those left out too.
        if (entry.kind == EntryKind::Directory) ++met;
        if (entry.kind == EntryKind::Unknown) promised = -1;
        if (entry.name[0] == '.' || entry.hidden) continue;
        if (entry.kind == EntryKind::Link || entry.kind == EntryKind::Other) continue;
        if (!ListFileCanHold(entry.name, entry.nameLength)) continue;
        int parentLength = EntryLength(found, cursor);
        if (SkippedByPattern(*context.skips, entry.name, entry.nameLength, EntryText(found, cursor),
                             parentLength)) {
            continue;
        }
        // A directory the system cannot make current by its path would be a jump that fails, and
        // a path that would not fit is skipped rather than stored cut short, which would name
        // another directory or none. Those known to be directories are counted, to be told.
        bool directory = entry.kind == EntryKind::Directory;
        ScanLeftOut& leftOut = *context.leftOut;
        if (!NameAddressable(entry.name, entry.nameLength)) {
            if (directory) {
                CountLeftOut(found, cursor, leftOut.unaddressable, leftOut.firstUnaddressableIn);
            }
            continue;
        }
        if (parentLength + 1 + entry.nameLength > PathCapacity ||
            PathUnits(EntryText(found, cursor), parentLength) + 1 +
                    PathUnits(entry.name, entry.nameLength) >
                CurrentDirUnitsMax) {
            if (directory) CountLeftOut(found, cursor, leftOut.tooLong, leftOut.firstTooLongIn);
            continue;
        }
        StoreChild(found, cursor, entry, reachable, context);
    }
    return failure;
}

// True when a directory found in a listing (entries from `first` on) may still be listed.
bool ListsLater(const PathTable& found, int first) {
    for (int i = first; i <= found.count; ++i) {
        if (!Scanned[i].unlisted) return true;
    }
    return false;
}

}  // namespace

int ScanTree(const PathString& start, const SkipList& skips, PathTable& found) {
    static ScanLeftOut ignored;
    return ScanTree(start, skips, found, ignored);
}

int ScanTree(const PathString& start, const SkipList& skips, PathTable& found,
             ScanLeftOut& leftOut) {
    ClearTable(found);
    leftOut.tooLong = leftOut.unaddressable = 0;
    // Every path of the scan begins with the start's, so a start the list file cannot hold gives
    // nothing to store; written, it would split into lines that name other directories or none.
    if (!ListFileCanHold(start.text, start.length)) return 0;
    bool root = IsRoot(start);
    // A root is kept as its bare drive, so that appending a separator and a name gives "/NAME".
    AddEntry(found, start.text, root ? DrivePrefixLength : start.length);
    ScanContext context{};
    context.skips = &skips;
    context.leftOut = &leftOut;
    DirFacts facts;
    Scanned[0] = Scanned[1] = {0, true, false, -1, NoHandle};
    // When even the start's facts cannot be read, its listing fails too and says why.
    if (PathFacts(start.text, facts) == 0) {
        context.device = facts.device;
        context.linkCountsKnown = LinkCountCountsSubdirs(start.text);
        NoteFacts(Scanned[1], facts, context);
        Scanned[1].unlisted = false;
    }
    // A start that cannot be listed would leave its subtree to the prune with nothing in its place;
    // a directory further down that cannot be listed only adds nothing.
    OpenListings = 0;
    SearchState opened;
    int failure = FindFirstEntry(start.text, opened);
    if (failure != 0) return failure;
    Scanned[1].listing = opened.handle;
    ++OpenListings;
    failure = ListDirectory(found, 1, context);
    int closedBelow = 1;
    // Breadth first: the entries found in one directory stand together, and their parents come in
    // order, so once the cursor reaches a parent's children no listing before that parent is
    // needed again.
    for (int cursor = 2; failure == 0 && cursor <= found.count && found.count < TableCapacity;
         ++cursor) {
        ReadPutOffFacts(found, cursor, context);
        if (Scanned[cursor].unlisted) continue;
        for (; closedBelow < Scanned[cursor].parent; ++closedBelow) CloseListing(closedBelow);
        if (OpenListing(found, cursor, closedBelow) != 0) continue;
        int first = found.count + 1;
        ListDirectory(found, cursor, context);
        if (!ListsLater(found, first) || OpenListings > KeptListingsMax) CloseListing(cursor);
    }
    for (int i = closedBelow; i <= found.count; ++i) CloseListing(i);
    return failure;
}
