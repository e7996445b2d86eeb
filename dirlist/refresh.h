// The refresh: the list rebuilt for the subtree below the current directory, every other entry
// kept.
#pragma once

#include "dirlist/wholelist.h"

// Scans the tree below the current directory into ScanDirs, loads the list's first lines into
// KnownDirs, drops the subtree's old entries and writes the list: the old entries kept, last to
// first, then the scan, last found to first.
void RefreshDirList();

// Drops every entry of the list's head at or below `top` (InSubtree) but a cut line, and keeps
// the others in their order; gives how many went. The tail is what the caller added.
int PruneSubtree(DirList& list, const PathString& top);
