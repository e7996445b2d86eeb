// The list commands' work on the list: directories added without a scan, a subtree forgotten,
// the entries that are no longer directories dropped. Each reads every line a refresh writes,
// changes the tables and writes the list through the refresh's writer under its lock, and only
// when something changed: a command that changes nothing writes nothing. What they find, they say
// on standard error.
#pragma once

#include "dirlist/dirtables.h"

// The list file's lines after the first TableCapacity, which no lookup reads: the list commands
// keep them (a refresh writes up to twice TableCapacity lines), so that dropping entries brings
// them within reach.
extern PathTable LaterDirs;

// A check that an entry is a directory gets this long before it counts as unanswered (a file
// system that does not answer); after this many unanswered checks no more are made.
inline constexpr int DirectoryCheckMilliseconds = 1000;
inline constexpr int UnansweredChecksMax = 3;

// Loads the whole list into `head` and `rest` (LoadWholeList); a list that exists but cannot be
// read stops the program.
void LoadList(PathTable& head, PathTable& rest);

// `typed` (NUL-terminated, `length` bytes) made absolute as the shell's cd takes a path: by the
// system's own rules where it has them (ResolveTypedPath: Windows), else lexically against
// `base`, the current directory, doubled separators, "." and separators at the end dropped, and
// ".." taking the name before it away. false when the result would be longer than a path may be.
bool AbsolutePath(const PathString& base, const char* typed, int length, PathString& path);

// --- Adding ----------------------------------------------------------------------------------

// What an --add turned away: refused (not a directory, a name the list cannot hold) and left
// for want of room.
struct AddTally {
    int refused = 0;
    int noRoom = 0;
};

// Takes one directory the user named: made absolute against `base` (one from standard input,
// `fromInput`, must be absolute already), refused with the reason on standard error when the list
// could not hold it, passed over when the list as loaded (`head`, `rest`) or `staged` holds it
// already, else added to `staged`.
void StageDirectory(const char* typed, int length, bool fromInput, const PathString& base,
                    const PathTable& head, const PathTable& rest, PathTable& staged,
                    AddTally& tally);

// Refuses a directory the user named with `reason` on standard error, as StageDirectory does.
void RefuseDirectory(const char* typed, int length, const char* reason, AddTally& tally);

// Checks that each staged path is a directory (each check bounded in time), refuses the others
// with the reason, then, under the lock, adds those the list does not hold yet after its entries,
// in their order, and writes the list when any were added.
void AddStagedDirectories(const PathTable& staged, PathTable& head, PathTable& rest,
                          AddTally& tally);

// --- Forgetting and cleaning -------------------------------------------------------------------

// Drops `top` and every entry below it (the refresh's subtree rule) and says how many; gives that
// number.
int ForgetSubtree(const PathString& top, PathTable& head, PathTable& rest);

// Drops the entries that are no longer directories (gone, a link that leads nowhere, a file, a
// line that names no path) and says how many; an entry whose check failed or went unanswered is
// kept and named.
void CleanList(PathTable& head, PathTable& rest);
