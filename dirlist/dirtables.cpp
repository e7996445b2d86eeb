/*
 * Keeps path texts one after another in a table's pool and finds them by start and length. An
 * entry is built by BeginEntry, AppendToEntry and EndEntry in that order, and AddEntry does it all
 * for a finished text. The building functions work on the entry at count, and used moves on only
 * in EndEntry, so one entry must be closed before the next is begun.
 */
#include "dirlist/dirtables.h"

#include <cstring>

PathTable KnownDirs;
PathTable ScanDirs;

void StorePath(PathString& path, const char* text, int length) {
    if (length > PathCapacity) length = PathCapacity;
    if (length < 0) length = 0;
    memmove(path.text, text, static_cast<size_t>(length));
    path.text[length] = '\0';
    path.length = length;
}

void ClearTable(PathTable& table) {
    table.count = 0;
    table.used = 0;
}

// After false, count still names the last entry, so the caller must not append. 255 is also the
// largest count a uint8_t holds.
bool BeginEntry(PathTable& table) {
    if (table.count >= TableCapacity) return false;
    ++table.count;
    table.start[table.count] = table.used;
    table.length[table.count] = 0;
    table.pool[table.used] = '\0';
    return true;
}

void AppendToEntry(PathTable& table, const char* bytes, int length) {
    uint16_t& kept = table.length[table.count];
    // With room for 3 bytes, a piece of 5 keeps its first 3 and later pieces add nothing.
    int room = PathCapacity - kept;
    if (length > room) length = room;
    if (length <= 0) return;
    memcpy(table.pool + table.start[table.count] + kept, bytes, static_cast<size_t>(length));
    kept = static_cast<uint16_t>(kept + length);
}

void EndEntry(PathTable& table) {
    table.pool[table.start[table.count] + table.length[table.count]] = '\0';
    table.used = table.start[table.count] + table.length[table.count] + 1;
}

bool AddEntry(PathTable& table, const char* text, int length) {
    if (!BeginEntry(table)) return false;
    if (length > PathCapacity) length = PathCapacity;
    // The text may lie in the same pool (a scan builds a child's path from its parent's), which
    // is always before the new entry, so a forward copy is safe.
    memmove(table.pool + table.start[table.count], text, static_cast<size_t>(length));
    table.length[table.count] = static_cast<uint16_t>(length);
    EndEntry(table);
    return true;
}

// kept never passes i, so moving entries down in place overwrites none still to be read: with the
// second of four marked, 3 goes to 2 and 4 to 3.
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

void ReverseTable(PathTable& table) {
    // With an odd count the middle entry stays where it is.
    for (int low = 1, high = table.count; low < high; ++low, --high) {
        uint32_t start = table.start[low];
        uint16_t length = table.length[low];
        table.start[low] = table.start[high];
        table.length[low] = table.length[high];
        table.start[high] = start;
        table.length[high] = length;
    }
}

bool TableHolds(const PathTable& table, const char* text, int length) {
    for (int i = 1; i <= table.count; ++i) {
        if (SamePath(EntryText(table, i), EntryLength(table, i), text, length)) {
            return true;
        }
    }
    return false;
}
