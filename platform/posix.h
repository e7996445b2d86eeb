// What the POSIX platform files share among themselves.
#pragma once

#include "platform/dos.h"

// Not system errors: the list file exists but is not a regular file; it is a link that another
// user could have placed or changed (UnsafeLinkDetail says which entry on the way, and why).
inline constexpr int NotRegularFile = -2;
inline constexpr int UnsafeLink = -3;
extern char UnsafeLinkDetail[];

inline bool IsAbsolute(const char* path) { return path[0] == PathSeparator; }

// Writes all of `bytes`, going on after interruptions and partial writes; 0 or the system error.
// Async-signal-safe, so the signal handlers use it too.
int WriteAll(int fd, const char* bytes, long length);

// From the signal handlers, with async-signal-safe calls only: puts the terminal back (modes,
// cursor, attributes, main screen), and removes a replacement list file still being written.
void RestoreTerminalForSignal();
void RemoveReplacementForSignal();
