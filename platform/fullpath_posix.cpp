// POSIX has no resolution of a typed path of its own: its shells make a path absolute lexically,
// against the directory they name the current one, and so does the list commands' own code.
#include "platform/dos.h"

TypedPathResolution ResolveTypedPath(const char*, char*, int, int& length) {
    length = 0;
    return TypedPathResolution::Lexical;
}
