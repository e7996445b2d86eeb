#include "lookup/complete.h"

#include <cstring>

#include "dirlist/listfile.h"
#include "lookup/here.h"
#include "lookup/matcher.h"
#include "platform/dos.h"

namespace {

// The last name of entry `index` when it completes `pattern`: it begins with the last piece as
// typed, whole (a completion goes on from what was typed), and the rest of the pattern lets its
// directory through. An empty name, or one holding a line end, makes no line of the answer.
bool Completes(int index, const LookupPattern& pattern, const char*& name, int& length) {
    const char* path = EntryText(KnownDirs, index);
    int pathLength = EntryLength(KnownDirs, index);
    if (!LastComponent(path, pathLength, name, length)) return false;
    if (length == 0 || memchr(name, '\n', static_cast<size_t>(length)) != nullptr) return false;
    const char* typed = pattern.pieces + pattern.earlierLength;
    int typedLength = pattern.lastTypedLength;
    if (length < typedLength || !EqualFolded(name, typedLength, typed, typedLength)) return false;
    bool whole = true;
    if (pattern.earlierLength != 0 && !EarlierPiecesMatch(path, name, pattern, whole)) return false;
    return !pattern.below || BelowHere(path, pathLength, pattern);
}

// True when one of the first `count` entries of `offered` has the last name `name`.
bool Offered(const uint8_t* offered, int count, const char* name, int length) {
    for (int i = 0; i < count; ++i) {
        const char* other;
        int otherLength;
        LastComponent(EntryText(KnownDirs, offered[i]), EntryLength(KnownDirs, offered[i]), other,
                      otherLength);
        if (otherLength == length && memcmp(other, name, static_cast<size_t>(length)) == 0) {
            return true;
        }
    }
    return false;
}

// While a name is being typed, the piece to complete is what follows its last separator, and it
// is empty right after one: "repo1/" completes the names inside repo1, where a lookup would
// ignore the separator at the end.
void CompleteAfterLastSeparator(const char* prefix, LookupPattern& pattern) {
    if (!pattern.separated || IsPathSeparator(prefix[0])) return;
    int length = static_cast<int>(strlen(pattern.pieces));
    int start = length;
    while (start > 0 && !IsPathSeparator(pattern.pieces[start - 1])) --start;
    pattern.earlierLength = start;
    pattern.lastTypedLength = length - start;
}

}  // namespace

void PrintCompletions(const char* prefix) {
    BuildListFileName(Argument(0));
    LoadDirList(KnownDirs);
    LookupPattern pattern;
    ParsePattern(prefix, pattern);
    CompleteAfterLastSeparator(prefix, pattern);
    if (pattern.below) FindHere(pattern);
    // What the user typed before the last piece comes back in front of every name, so that the
    // shell puts each completion in the place of the whole word.
    const char* last = pattern.pieces + pattern.earlierLength;
    long kept = static_cast<long>(last - prefix);
    uint8_t offered[TableCapacity];
    int offeredCount = 0;
    for (int i = 1; i <= KnownDirs.count; ++i) {
        const char* name;
        int length;
        if (!Completes(i, pattern, name, length)) continue;
        // A name the output's code page cannot carry would complete to another directory.
        if (!OutputTakes(name, length)) continue;
        if (Offered(offered, offeredCount, name, length)) continue;
        offered[offeredCount++] = static_cast<uint8_t>(i);
        if (kept > 0) WriteOutput(prefix, kept);
        WriteOutput(name, length);
        WriteOutput("\n");
    }
    EndOutput();
}
