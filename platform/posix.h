// What the POSIX platform files share among themselves.
#pragma once

#include "platform/dos.h"

// Not a system error: the list file exists but is not a regular file.
inline constexpr int NotRegularFile = -2;

inline bool IsAbsolute(const char* path) { return path[0] == PathSeparator; }

// Writes all of `bytes`, going on after interruptions and partial writes; 0 or the system error.
// Async-signal-safe, so the signal handlers use it too.
int WriteAll(int fd, const char* bytes, long length);

// From the signal handlers, with async-signal-safe calls only: puts the terminal back (modes,
// cursor, attributes, main screen), and removes a replacement list file still being written.
void RestoreTerminalForSignal();
void RemoveReplacementForSignal();

// The mark that the program has the terminal, for the shell function to repair the terminal of a
// program killed outright (SIGKILL) while it is left: set before raw mode, the alternate screen or
// a hidden cursor is first entered, cleared once all of them are given back. Clearing is also done
// from the signal handlers, so it must be async-signal-safe.
void MarkTerminalTaken();
void ClearTerminalMark();
