// The list file as the commands that rewrite it hold it, the refresh and the list commands: one
// type from the load to the write.
#pragma once

#include "dirlist/dirtables.h"

// A line among the first TableCapacity that is longer than PathCapacity. It names no directory the
// program could reach, so its entry (its first PathCapacity bytes) matches nothing and lies below
// no directory, and the rewrite copies the whole line from the file as it was. `start` is its
// entry's place in the head table's pool, which stays with the entry wherever it moves.
struct CutLine {
    uint32_t start;
    long long offset;
    long long size;
};

// The list in the order its lines are written: `head`, the first TableCapacity lines (what a
// lookup reads); then the later lines, which stay in the file and are copied from it (the list
// commands keep them, the refresh drops them); then `tail`, the entries added after
// every other line. Entries are counted from 1 over the head and then the tail.
struct DirList {
    PathTable* head;
    PathTable* tail;
    int cutCount;
    CutLine cut[TableCapacity];
    // The later lines: how many, how many of them lie at or below `forget` (which the write
    // leaves out), and where they lie in the file, from the first one's start to the last one's
    // end (its line end not included).
    int laterLines;
    int laterForgotten;
    const PathString* forget;
    long long laterStart;
    long long laterEnd;
    bool byteOrderMark;
    // Whether LF alone ended the loaded list's lines where the system's names may hold one (a
    // list written by another tool): the write then ends each later line with CR LF as well.
    bool lineFeedLines;
    // The list file as it was loaded, kept open while lines are still to be copied from it.
    TextFile source;
};

extern DirList WholeList;

// Makes `list` the entries of `head` and then `tail` alone, as a list that no file gave: no
// line is copied from one, and no byte order mark written.
void StartList(DirList& list, PathTable& head, PathTable& tail);

// Loads the first TableCapacity lines of the list file into `head`; `tail`, as it stands, holds
// the entries to follow every line. Lines after the head are not read, and the write drops them,
// as the refresh does. A list that exists but cannot be read, or one in UTF-16, stops the program
// with the reason.
void LoadListHead(DirList& list, PathTable& head, PathTable& tail);

// Loads the list as LoadListHead does and goes on through the lines after the head, counting
// them, and those at or below `forget` when that is not nullptr; `seeLater` (when not nullptr)
// is shown each of them that is not cut, with `context`.
void LoadWholeList(DirList& list, PathTable& head, PathTable& tail, const PathString* forget,
                   void (*seeLater)(const char* text, int length, void* context), void* context);

// The entries of the head and the tail, counted from 1.
int EntryCount(const DirList& list);
const char* ListEntry(const DirList& list, int n, int& length);
// True when entry `n` is a line longer than PathCapacity (see CutLine).
bool EntryIsCut(const DirList& list, int n);
// Adds an entry after every line of the list; false when the tail is full.
bool AppendEntry(DirList& list, const char* text, int length);
// Drops the entries marked in `drop` (indexed from 0, one for each entry); gives how many went.
int DropMarkedEntries(DirList& list, const bool* drop);
// How many lines the write writes.
int ListLineCount(const DirList& list);

// True when `entry` is `top` or lies below it, in the case the system's names keep. A sibling that
// merely begins with the same bytes ("/home/ann/srcx" beside "/home/ann/src") is not below it, nor
// is an entry that names no path: it is kept as an empty line is.
bool InSubtree(const PathString& top, const char* entry, int length);

// Writes the list's lines in their order, after the byte order mark when the loaded list had one.
// Each entry ends with CR LF; the later lines and the cut ones are copied from the loaded file,
// the later ones with their own line ends (with CR LF where LF alone ended the loaded list's
// lines). The old file is replaced only once the new one is complete; a failure stops the
// program with the old list untouched. When the list has no later and no cut lines and the file
// already holds exactly those bytes, nothing is written and its time stamps stay as they were.
// Gives the number of lines.
int WriteDirList(DirList& list);

// Closes the loaded file when it is still open.
void ReleaseList(DirList& list);

// Says on standard error, in one line, that a list of `lines` lines holds directories past the
// ones a lookup reads, and how to make room. `written` tells a list just written from one that
// was only read; `scanned` is how many of the lines a refresh just found (0 for the list
// commands), which are then the ones past the first TableCapacity.
void WarnListOverflow(int lines, bool written, int scanned);
