// The directory that typed relative paths start from: on Windows the process's current directory,
// which cmd.exe keeps as the user typed it.
#include "platform/dos.h"

int GetTypedPathBase(char* buffer, int capacity, int& length) {
    return GetCurrentDir(buffer, capacity, length);
}
