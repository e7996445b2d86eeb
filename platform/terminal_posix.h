// What the POSIX services and the POSIX console share: the terminal must be put back from the
// signal handlers of dos_posix.cpp, using only async-signal-safe calls.
#pragma once

// Puts the terminal back (modes, cursor, attributes, main screen) with write and tcsetattr only.
void RestoreTerminalForSignal();
