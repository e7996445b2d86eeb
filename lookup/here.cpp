#include "lookup/here.h"

#include <cstring>

namespace {

// The current directory as the system reads it. A global, so that its page is touched only by
// the lookups that ask for it.
PathString PhysicalHere;

// True when `path` holds a name "." or "..": the shell's `cd` never leaves one in $PWD, so such
// a value was set by hand and may name another place than it seems to.
bool HoldsDotName(const char* path, int length) {
    int from = 0;
    for (int at = 0; at <= length; ++at) {
        if (at < length && path[at] != PathSeparator) continue;
        int n = at - from;
        if ((n == 1 && path[from] == '.') ||
            (n == 2 && path[from] == '.' && path[from + 1] == '.')) {
            return true;
        }
        from = at + 1;
    }
    return false;
}

}  // namespace

void FindHere(LookupPattern& pattern) {
    const char* physical = nullptr;
    if (GetCurrentDir(PhysicalHere.text, PathCapacity + 1, PhysicalHere.length) == 0) {
        physical = PhysicalHere.text;
    }
    int physicalLength = physical != nullptr ? PhysicalHere.length : 0;
    const char* logical = EnvironmentValue("PWD");
    int logicalLength = 0;
    if (logical != nullptr) {
        logicalLength = static_cast<int>(strnlen(logical, PathCapacity + 1));
        bool same = physical != nullptr && logicalLength == physicalLength &&
                    memcmp(logical, physical, static_cast<size_t>(physicalLength)) == 0;
        // The usual case, $PWD the same path, costs no look at the file system.
        bool plain = !same && logicalLength <= PathCapacity && IsAbsolutePath(logical) &&
                     !HoldsDotName(logical, logicalLength);
        if (!plain || !NamesCurrentDir(logical)) logical = nullptr;
    }
    SetHere(pattern, physical, physicalLength, logical, logical != nullptr ? logicalLength : 0);
}
