#include "dirlist/treescan.h"

#include <cstring>

namespace {

// What the scan knows of each entry besides its path: the entry it was found in, whether it is
// stored but not listed (a mount point, or a directory whose link count proves it has no
// subdirectories), how many subdirectories its link count promises (-1: it does not say), and its
// listing, kept open while directories found in it are still to be opened from it.
struct ScanEntry {
    uint8_t parent;
    bool unlisted;
    int32_t subdirectories;
    SearchState listing;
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

// A CR would end the line in the list file and a Ctrl-Z the whole file.
bool ListFileCanHold(const char* name, int length) {
    return memchr(name, '\r', static_cast<size_t>(length)) == nullptr &&
           memchr(name, 0x1A, static_cast<size_t>(length)) == nullptr;
}

bool IsDotOrDotDot(const DirEntry& entry) {
    return entry.name[0] == '.' &&
           (entry.nameLength == 1 || (entry.nameLength == 2 && entry.name[1] == '.'));
}

struct ScanContext {
    uint64_t device;       // the file system the scan stays on
    bool linkCountsKnown;  // whether a link count is 2 plus the number of subdirectories
};

int PromisedSubdirectories(const DirFacts& facts, const ScanContext& context) {
    return context.linkCountsKnown && facts.linkCount >= 2 ? static_cast<int>(facts.linkCount - 2)
                                                           : -1;
}

void CloseListing(int index) {
    if (Scanned[index].listing.handle == NoHandle) return;
    CloseSearch(Scanned[index].listing);
    --OpenListings;
}

// Opens found[index] for listing: from its parent's listing when that is open, else by its path.
// Without a descriptor to spare, the listings kept for later are given up first.
int OpenListing(const PathTable& found, int index, int closedBelow) {
    ScanEntry& entry = Scanned[index];
    const ScanEntry& parent = Scanned[entry.parent];
    const char* path = EntryText(found, index);
    const char* name = path + EntryLength(found, entry.parent) + 1;
    int failure = parent.listing.handle != NoHandle
                      ? FindFirstEntryIn(parent.listing, name, path, entry.listing)
                      : FindFirstEntry(path, entry.listing);
    if (failure == ErrorTooManyOpen) {
        for (int i = closedBelow; i < index; ++i) CloseListing(i);
        failure = FindFirstEntry(path, entry.listing);
    }
    if (failure == 0) ++OpenListings;
    return failure;
}

// Adds the subdirectories of found[cursor], whose listing is open, to `found` until it is full or
// its link count says that all of them have been met. Gives 0, or the system error when the
// directory could not be listed to its end.
int ListDirectory(PathTable& found, int cursor, const ScanContext& context) {
    SearchState& search = Scanned[cursor].listing;
    search.wanted = TableCapacity - found.count;
    int promised = Scanned[cursor].subdirectories;
    int met = 0;
    int failure = 0;
    DirEntry entry;
    while (found.count < TableCapacity && met != promised) {
        failure = FindNextEntry(search, entry);
        if (failure != 0 || entry.name == nullptr) break;
        if (IsDotOrDotDot(entry)) continue;
        // Every subdirectory counts against the link count, those left out too.
        if (entry.kind == EntryKind::Directory) ++met;
        if (entry.kind == EntryKind::Unknown) promised = -1;
        if (entry.name[0] == '.') continue;
        if (entry.kind == EntryKind::Link || entry.kind == EntryKind::Other) continue;
        if (!ListFileCanHold(entry.name, entry.nameLength)) continue;
        int parentLength = EntryLength(found, cursor);
        // A path that would not fit is skipped rather than stored cut short, which would name
        // another directory or none.
        if (parentLength + 1 + entry.nameLength > PathCapacity) continue;
        DirFacts facts;
        if (EntryFacts(search, entry.name, facts) != 0 || facts.kind != EntryKind::Directory) {
            continue;
        }
        // The child's path is made in the table itself, from its parent's, which lies before it.
        BeginEntry(found);
        AppendToEntry(found, EntryText(found, cursor), parentLength);
        AppendToEntry(found, &PathSeparator, 1);
        AppendToEntry(found, entry.name, entry.nameLength);
        EndEntry(found);
        int subdirectories = PromisedSubdirectories(facts, context);
        Scanned[found.count] = {static_cast<uint8_t>(cursor),
                                facts.device != context.device || subdirectories == 0,
                                subdirectories, SearchState{}};
    }
    return failure;
}

// True when a directory found in found[index] (entries from `first` on) is still to be listed.
bool ListsLater(const PathTable& found, int first) {
    for (int i = first; i <= found.count; ++i) {
        if (!Scanned[i].unlisted) return true;
    }
    return false;
}

}  // namespace

int ScanTree(const PathString& start, PathTable& found) {
    ClearTable(found);
    // Every path of the scan begins with the start's, so a start the list file cannot hold gives
    // nothing to store; written, it would split into lines that name other directories or none.
    if (!ListFileCanHold(start.text, start.length)) return 0;
    bool root = IsRoot(start);
    // A root is kept as its bare drive, so that appending a separator and a name gives "/NAME".
    AddEntry(found, start.text, root ? DrivePrefixLength : start.length);
    ScanContext context{};
    DirFacts facts;
    Scanned[1] = {0, false, -1, SearchState{}};
    // When even the start's facts cannot be read, its listing fails too and says why.
    if (PathFacts(start.text, facts) == 0) {
        context.device = facts.device;
        context.linkCountsKnown = LinkCountCountsSubdirs(start.text);
        Scanned[1].subdirectories = PromisedSubdirectories(facts, context);
    }
    // A start that cannot be listed would leave its subtree to the prune with nothing in its place;
    // a directory further down that cannot be listed only adds nothing.
    OpenListings = 0;
    int failure = FindFirstEntry(start.text, Scanned[1].listing);
    if (failure != 0) return failure;
    ++OpenListings;
    failure = ListDirectory(found, 1, context);
    int closedBelow = 1;
    // Breadth first: the entries found in one directory stand together, and their parents come in
    // order, so once the cursor reaches a parent's children no listing before that parent is
    // needed again.
    for (int cursor = 2; failure == 0 && cursor <= found.count && found.count < TableCapacity;
         ++cursor) {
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
