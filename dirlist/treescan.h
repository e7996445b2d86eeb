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
