// What the terminal can take, as the environment describes it: the character set of the user's
// locale and whether the terminal's type addresses the cursor. console.cpp asks these once, when
// it chooses the character set; the per-platform file (termtype_posix.cpp) answers them.
#pragma once

// True when the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool LocaleIsUtf8();

// False when TERM is unset, empty or "dumb", or names a terminfo entry without cursor addressing;
// true for every other type, an unknown one included.
bool TerminalAddressesCursor();
