// The lookup command: from the typed name to a change of directory.
#pragma once

#include "lookup/matcher.h"

// The two messages of a failed lookup.
inline constexpr const char* NoSuchDirectoryMessage =
    "Error, no such directory.  Check again or run with /r directive.";
inline constexpr const char* TooManyMatchesMessage =
    "Error, there are more matches than can be displayed.";

// Finds the directories the typed name stands for (ParsePattern) in the list and changes to the
// one meant: at once for a single candidate, through the pick window for 2 to WindowRowsMax.
// Returns after a change or after Esc; ends the program through ErrorExit on an error.
void LookupAndChange(const char* typed);

// Writes `message` where the cursor stood when the lookup began, then ends with status 1.
[[noreturn]] void ErrorExit(const char* message);
