// Where "./" looks: the current directory, by the names the system and the user's shell give it.
#pragma once

#include "lookup/matcher.h"

// Gives a pattern the current directory as the system reads it and, where the user's shell
// names it by another path (through a link), that path too: $PWD when it is a plain absolute
// path that names the current directory, as the shell's own `cd` keeps it.
void FindHere(LookupPattern& pattern);
