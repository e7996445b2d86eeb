// What the POSIX platform files share among themselves.
#pragma once

#include <fcntl.h>
#include <signal.h>

#include "platform/dos.h"

// The one table from system errors to the exit statuses (dos_posix.cpp).
int DosErrorCode(int systemError, FileOperation operation);

// Not system errors: the list file exists but is not a regular file; it is a link that another
// user could have placed or changed (UnsafeLinkDetail says which entry on the way, and why).
inline constexpr int NotRegularFile = -2;
inline constexpr int UnsafeLink = -3;
// Not a system error either: the descriptor the shell function names is not a pipe.
inline constexpr int NotPipe = -4;
extern char UnsafeLinkDetail[];

// A handle as the POSIX calls take it: a file descriptor.
inline int Fd(SystemHandle handle) { return static_cast<int>(handle); }

// Opens as open() does, but through openat: a C library may follow open() with O_CLOEXEC by a
// second system call that sets the flag again for kernels older than the flag (musl does), and
// openat has no such fallback. Every file the platform opens goes through here.
inline int OpenAt(int directory, const char* name, int flags, mode_t mode = 0) {
    return openat(directory, name, flags, mode);
}

// The running executable's own full path, with no link in it: the name it was started by where
// that serves as it is, else written into `room` (PATH_MAX bytes); empty when the system cannot
// tell it (ownpath_linux.cpp).
const char* ReadOwnPath(char* room);

// Writes all of `bytes`, going on after interruptions and partial writes; 0 or the system error.
// Async-signal-safe, so the signal handlers use it too.
int WriteAll(int fd, const char* bytes, long length);

// Puts the terminal back through the console's restore, when the console was opened: what the
// program's ordinary ways of ending call first.
void RestoreTerminal();

// From the signal handlers, with async-signal-safe calls only: puts the terminal back (modes,
// cursor, attributes, main screen), and removes a replacement list file still being written.
void RestoreTerminalForSignal();
void RemoveReplacementForSignal();

// The terminal is gone (or its key wait fails): puts the terminal back where it still exists,
// removes a replacement list file still being written, and ends with status 255 and no message.
// A signal ends the program by itself instead, after the same restore. Async-signal-safe.
[[noreturn]] void EndInterrupted();
// Gives the ending signals that CatchEndingSignals caught their default action back, unless a new
// list is being written (the terminal's give-back calls it).
void ReleaseEndingSignals();
// True while a replacement list file is being written (files_posix.cpp).
bool ReplacementInProgress();
// The signals that end the program, which it catches to put the terminal back first.
void EndingSignalSet(sigset_t& signals);

// The mark that the program has the terminal, for the shell function to repair the terminal of a
// program killed outright (SIGKILL) while it is left (with the modes of `terminal` as they were):
// set before raw mode, the alternate screen or a hidden cursor is first entered, cleared once all
// of them are given back. Clearing is also done from the signal handlers, so it must be
// async-signal-safe.
void MarkTerminalTaken(int terminal);
void ClearTerminalMark();
