// The refresh: the list rebuilt for the subtree below the current directory, every other entry
// kept.
#pragma once

#include "dirlist/dirtables.h"

// Scans the tree below the current directory into ScanDirs, loads the list into KnownDirs, drops
// the subtree's old entries and writes the list: the old entries kept, then the scan.
void RefreshDirList();

// Drops `top` and every entry below it from `dirs`, keeps the others in their order and sets
// the count to the number kept.
void PruneSubtree(PathTable& dirs, const PathString& top);
