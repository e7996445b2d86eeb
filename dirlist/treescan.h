// The breadth-first scan of the tree below a directory.
#pragma once

#include "dirlist/dirtables.h"
#include "dirlist/skiplist.h"

// Collects `start` and the directories below it into `found`, level by level, in the order the
// file system lists them, up to TableCapacity entries. Names beginning with "." and entries the
// system marks hidden are left out, links are neither stored nor followed, another file system is
// stored but not entered, and a name the list file could not hold (one with a CR or a Ctrl-Z) is
// left out with all below it; a start whose own path holds one gives an empty scan. A directory
// below the start that a pattern of `skips` matches is neither stored nor entered. Gives 0, or the
// system error when the start itself cannot be listed (a directory below it that cannot be listed
// adds nothing).
int ScanTree(const PathString& start, const SkipList& skips, PathTable& found);

// The directories a scan found and left out because the system could not reach them by their
// paths: one too long to be made current (PathUnits past CurrentDirUnitsMax), and one whose name
// the system cannot address (NameAddressable). Each kind is counted, and the directory the first
// was found in is kept, so that the refresh can say what it left out.
struct ScanLeftOut {
    int tooLong;
    int unaddressable;
    PathString firstTooLongIn;
    PathString firstUnaddressableIn;
};

// ScanTree, telling what it left out in `leftOut`.
int ScanTree(const PathString& start, const SkipList& skips, PathTable& found,
             ScanLeftOut& leftOut);
