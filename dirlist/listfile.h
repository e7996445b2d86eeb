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

// Fills `dirs` with the first lines of the list file (at most TableCapacity). A list file that
// cannot be opened gives an empty table; the result is then the system error of the open (0 when
// it loaded, or when there simply is no list file yet), which the lookup ignores and the refresh
// does not. A read failure after a successful open stops the program.
int LoadDirList(PathTable& dirs);
// The same for the list commands, which keep every line a refresh writes: the first
// TableCapacity lines into `head`, up to TableCapacity more after them into `rest`.
int LoadWholeList(PathTable& head, PathTable& rest);

// Rewrites the list file from entries keptCount down to 1 of `kept`, then entries scannedCount
// down to the first of `scanned`, leaving out the bare drive a scan of a root starts with. The
// old file is replaced only once the new one is complete; a failure stops the program with the
// old list untouched. Gives the number of lines written.
int WriteDirList(const PathTable& kept, int keptCount, const PathTable& scanned, int scannedCount);

// Takes the lock that serializes the rewrites of the list, first making the list's directory
// when it is missing; either failing stops the program with its cause. UnlockListFile lets go.
void TakeListLock();

// Writes a number on standard error.
void WriteErrorCount(int value);

// Says on standard error, in one line, that a list of `lines` lines holds directories past the
// ones a lookup reads, that the next refresh drops them, and how to make room.
void WarnListOverflow(int lines);
