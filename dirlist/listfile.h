// The list file: one full directory path per line, each line ended by CR LF.
#pragma once

#include "dirlist/dirtables.h"

// The list file's full name, derived from the executable's own path at start-up; empty when the
// list has no known place.
extern PathString ListFileName;

// Sets ListFileName from the executable's own path: "dat" in place of its extension, or ".dat"
// appended when it has none. When the user cannot write the executable's directory (a
// system-wide install), the list lives in the user's data directory with the same name.
void BuildListFileName(const char* executable);

// Fills `dirs` with the first TableCapacity lines of the list file but those longer than
// PathCapacity, which name no directory the program could reach and so match nothing.
// A list file that cannot be opened gives an empty table; the result is then the system error of
// the open (0 when it loaded, or when there simply is no list file yet), which the lookup ignores
// and the refresh does not. A read failure after a successful open stops the program.
int LoadDirList(PathTable& dirs);

// How the list file's bytes are to be taken: plain UTF-8, UTF-8 after the byte order mark some
// editors write first (passed over when read, written again when the list is rewritten), or
// UTF-16, which the program neither reads nor writes.
enum class ListFormat : uint8_t { Plain, Utf8WithMark, Utf16 };

// The list file read one line at a time, for a reader that needs no table: the lookup of one
// candidate looks at each line once and keeps none. One reading at a time. OpenDirList gives what
// LoadDirList gives; a list that cannot be opened, or one in UTF-16, has no lines. Reading stops
// after TableCapacity lines, before any byte past them is read; OpenWholeList reads every line.
// A read failure stops the program.
struct ListLine {
    const char* text;  // its bytes up to its end, at most PathCapacity of them; not
    int length;        // NUL-terminated, and valid until the next line is read
    int number;        // from 1
    long long offset;  // where it begins in the file
    long long size;    // how many bytes it has in the file before its end
    bool cut;          // whether it is longer than PathCapacity, so that `text` is not all of it
};
int OpenDirList();
int OpenWholeList();
// The format of the list being read, known once it is open.
ListFormat DirListFormat();
// True when the reading takes an LF alone as the end of a line: on a system whose names cannot
// hold one, and in a list that holds no CR at all, which another tool or an editor wrote with LF
// alone (its first line, running to the end, is read again so).
bool DirListEndsLinesAtLineFeeds();
bool NextDirListLine(ListLine& line);
// The text of a line read before, NUL-terminated, from the buffer or read again from the file
// when the buffer has moved on. It ends the reading: no line is read after it.
const char* DirListLineText(const ListLine& line);
void CloseDirList();
// Ends the reading but leaves its file open, for the caller to read from and close.
TextFile KeepDirListFile();
// Reads the lines of `file`, open before, from `offset` on (which must be where a line begins),
// with LF alone ending lines when `lineFeeds`, without taking the file over: CloseDirList leaves
// it open.
void ReadLinesFrom(const TextFile& file, long long offset, bool lineFeeds);

// Stops the program when the list has no place (neither the program's own path nor a data
// directory is known).
void RequireListPlace();

// Takes the lock that serializes the rewrites of the list, first making the list's directory
// when it is missing; either failing stops the program with its cause. UnlockListFile lets go.
void TakeListLock();

// Writes a number on standard error.
void WriteErrorCount(int value);
