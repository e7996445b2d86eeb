// Directory paths and the two tables of them: KnownDirs, the paths of the list file, and
// ScanDirs, the paths a tree scan found. The list commands, which scan nothing, use ScanDirs for
// the paths they work through: --add stages the paths it was given there, and --clean keeps there
// the ones its checks found gone.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/dos.h"

// A counted text of 0 to PathCapacity bytes, kept NUL-terminated so that it can go straight to a
// system call. Overflow policy: storing a longer text keeps its first PathCapacity bytes. A plain
// aggregate: a global one starts empty, a local one holds nothing until it is stored into, and
// neither costs a clearing of its whole capacity.
struct PathString {
    int length;
    char text[PathCapacity + 1];
};

void StorePath(PathString& path, const char* text, int length);

// An ASCII letter in upper case, any other byte as it is: how names compare where case is folded.
inline char FoldCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when the first `length` bytes of two paths are the same path: equal bytes, with ASCII
// letters folded where the system's names ignore case (PathsIgnoreCase).
inline bool SamePathBytes(const char* a, const char* b, int length) {
    if (!PathsIgnoreCase) return memcmp(a, b, static_cast<size_t>(length)) == 0;
    for (int i = 0; i < length; ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

// The bytes that shape the list file: a CR ends a line (an LF right after it belongs to the
// ending), and a Ctrl-Z ends the file wherever it stands. Where the system's names cannot hold an
// LF (LineFeedEndsLines, from pathshape.h), an LF alone ends a line too.
inline constexpr char CarriageReturn = '\r';
inline constexpr char LineFeed = '\n';
inline constexpr char EndOfListFile = 0x1A;

// True when a name can be stored in the list file: a CR in it would end its line there, and a
// Ctrl-Z the whole file, so that it would come back as other directories or none.
inline bool ListFileCanHold(const char* name, int length) {
    return memchr(name, CarriageReturn, static_cast<size_t>(length)) == nullptr &&
           memchr(name, EndOfListFile, static_cast<size_t>(length)) == nullptr &&
           (!LineFeedEndsLines || memchr(name, LineFeed, static_cast<size_t>(length)) == nullptr);
}

// A text holding a NUL byte names no directory, though the system would take the part before the
// NUL for one: such a list entry matches nothing and lies below no directory.
inline bool NamesAPath(const char* text, int length) {
    return memchr(text, '\0', static_cast<size_t>(length)) == nullptr;
}

// A table of up to TableCapacity paths, indexed from 1, with its count. The texts lie one after
// another in a pool big enough for every entry at full capacity, so the table can never run out of
// room, and a table of short paths touches only the memory its paths need.
// Overflow policy: adding to a full table is refused; an added text is cut to PathCapacity.
inline constexpr int TableCapacity = 255;

struct PathTable {
    uint8_t count = 0;
    uint32_t start[TableCapacity + 1] = {};
    uint16_t length[TableCapacity + 1] = {};
    uint32_t used = 0;
    char pool[TableCapacity * (PathCapacity + 1)] = {};
};

extern PathTable KnownDirs;
extern PathTable ScanDirs;

void ClearTable(PathTable& table);
// Adds a path at the end; false when the table is full.
bool AddEntry(PathTable& table, const char* text, int length);

inline const char* EntryText(const PathTable& table, int index) {
    return table.pool + table.start[index];
}
inline int EntryLength(const PathTable& table, int index) { return table.length[index]; }

// True when an entry of `table` is the same path as `text` (SamePathBytes: equal bytes, letters
// folded where the system's names ignore case).
bool TableHolds(const PathTable& table, const char* text, int length);

// Keeps the entries not marked in `drop` (indexed from 0, one for each entry) in their order;
// gives how many went.
int DropMarked(PathTable& table, const bool* drop);
// Turns the order of the entries around.
void ReverseTable(PathTable& table);

// Building an entry piece by piece, as the list-file reader does: BeginEntry opens a new, empty
// entry (false when the table is full), AppendToEntry adds bytes up to the capacity and drops the
// rest, and EndEntry closes it.
bool BeginEntry(PathTable& table);
void AppendToEntry(PathTable& table, const char* bytes, int length);
void EndEntry(PathTable& table);
