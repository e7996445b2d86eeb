#include "lookup/here.h"

#include <cstring>

namespace {

// The current directory as the system reads it. A global, so that its page is touched only by
// the lookups that ask for it.
PathString PhysicalHere;

}  // namespace

void FindHere(LookupPattern& pattern) {
    const char* physical = nullptr;
    if (GetCurrentDir(PhysicalHere.text, PathCapacity + 1, PhysicalHere.length) == 0) {
        physical = PhysicalHere.text;
    }
    int physicalLength = physical != nullptr ? PhysicalHere.length : 0;
    // The usual case, $PWD the same path as the system's, costs no look at the file system.
    const char* logical = EnvironmentValue("PWD");
    int logicalLength = physicalLength;
    if (logical == nullptr || physical == nullptr || strcmp(logical, physical) != 0) {
        logical = ShellCurrentDir(logicalLength);
    }
    SetHere(pattern, physical, physicalLength, logical, logical != nullptr ? logicalLength : 0);
}
