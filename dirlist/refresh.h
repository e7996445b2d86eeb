// The refresh: the list rebuilt for the subtree below the current directory, every other entry
// kept.
#pragma once

#include "dirlist/dirtables.h"

// The current directory as the refresh read it: "/" in the root, "/home/ann" below it.
extern PathString CurrentDir;

void RefreshDirList();

// Drops CurrentDir and every entry below it from KnownDirs entries 1 to count, keeps the others
// in their order, and sets count to the number kept.
void PruneKnownDirs(int& count);
