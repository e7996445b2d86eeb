// The list commands' work on the list: directories added without a scan, a subtree forgotten,
// the entries that are no longer directories dropped. Each reads the whole list (WholeList),
// changes it and writes it through the refresh's writer under its lock, and only when something
// changed: a command that changes nothing writes nothing. Lines past the first TableCapacity are
// copied from the file (but for those --forget drops), never held. What they find, they say on
// standard error.
#pragma once

#include "dirlist/wholelist.h"

// The entries an --add adds after the list's lines.
extern PathTable AddedDirs;

// A check that an entry is a directory gets a second before it counts as unanswered (a file
// system that does not answer), and all the checks of one command five seconds; after three
// unanswered checks no more are made. The messages say these times in words.
inline constexpr CheckLimits DirectoryChecks = {1000, 5000, 3};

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
// could not hold it, passed over when `list` as loaded or `staged` holds it already, else added to
// `staged`. When `staged` is full, the paths in it are checked first and those that are no
// directories refused, so that only directories take its room.
void StageDirectory(const char* typed, int length, bool fromInput, const PathString& base,
                    const DirList& list, PathTable& staged, AddTally& tally);

// Refuses a directory the user named with `reason` on standard error, as StageDirectory does.
void RefuseDirectory(const char* typed, int length, const char* reason, AddTally& tally);

// Checks that each staged path is a directory (each check bounded in time), refuses the others
// with the reason, then, under the lock, adds those the list does not hold yet after its lines,
// in their order, and writes the list when any were added.
void AddStagedDirectories(PathTable& staged, AddTally& tally);

// --- Forgetting and cleaning -------------------------------------------------------------------

// Drops `top` and every entry below it (the refresh's subtree rule), lines past the first
// TableCapacity included, and says how many; gives that number.
int ForgetSubtree(const PathString& top);

// Drops the entries that are no longer directories (gone, a link that leads nowhere, a file) and
// the lines that name no path, empty ones included, and says how many. An entry whose check
// failed or went unanswered is kept and named; a line longer than a path may be is kept without a
// word, and the lines past the first TableCapacity are kept unchecked, which one line says.
void CleanList();
