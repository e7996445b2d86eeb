/*
 * Decides which stored directories a typed name stands for by comparing it with the last component
 * of each path. The name is first cut into a fixed buffer; upper-casing it there does not affect
 * matching, which folds both sides. FindCandidates then walks the table, collects the entries that
 * match, and narrows them to one when a single component equals an uncut name.
 */
#include "lookup/matcher.h"

#include <cstring>

MatchTable MatchList;

void CutPattern(const char* typed, NameText& pattern) {
    // The bound makes typed[length] either the terminator or the first byte that did not fit: 13
    // typed bytes give length 12 and cut true.
    int length = static_cast<int>(strnlen(typed, PatternCapacity));
    memcpy(pattern.text, typed, static_cast<size_t>(length));
    pattern.text[length] = '\0';
    pattern.length = length;
    pattern.cut = typed[length] != '\0';
}

void UpperCasePattern(NameText& pattern) {
    for (int i = 0; i < pattern.length; ++i) pattern.text[i] = FoldCase(pattern.text[i]);
}

bool EqualFolded(const char* a, int aLength, const char* b, int bLength) {
    if (aLength != bLength) return false;
    for (int i = 0; i < aLength; ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

bool LastComponent(const char* path, int length, const char*& component, int& componentLength) {
    if (length < DrivePrefixLength + 1 || !NamesAPath(path, length)) return false;
    for (int i = length - 1; i >= DrivePrefixLength; --i) {
        if (path[i] == PathSeparator) {
            // Points into the caller's path, so it is valid only while that text is; a trailing
            // separator gives length 0.
            component = path + i + 1;
            componentLength = length - i - 1;
            return true;
        }
    }
    return false;
}

bool MatchesPattern(const char* name, int nameLength, const char* pattern, int patternLength,
                    uint8_t& exactCount) {
    if (EqualFolded(name, nameLength, pattern, patternLength)) {
        ++exactCount;
        return true;
    }
    for (int i = 0; i < patternLength; ++i) {
        // Must precede the length test, so that "ab?" accepts the name "ab".
        if (pattern[i] == '?') continue;
        if (i >= nameLength || FoldCase(name[i]) != FoldCase(pattern[i])) return false;
    }
    return true;
}

void FindCandidates(const PathTable& dirs, const NameText& pattern, MatchTable& matches) {
    matches.count = 0;
    matches.widest = 0;
    uint8_t exactCount = 0;
    int exactIndex = 0;
    for (int i = 1; i <= dirs.count; ++i) {
        const char* component;
        int componentLength;
        const char* path = EntryText(dirs, i);
        int length = EntryLength(dirs, i);
        if (!LastComponent(path, length, component, componentLength)) continue;
        uint8_t exactBefore = exactCount;
        if (!MatchesPattern(component, componentLength, pattern.text, pattern.length, exactCount)) {
            continue;
        }
        matches.entries[++matches.count] = static_cast<uint8_t>(i);
        // A changed count marks this match as exact; the last index kept is the sole one when the
        // count ends at 1.
        if (exactCount != exactBefore) exactIndex = i;
        if (length > matches.widest) matches.widest = length;
    }
    // A pattern cut short is not what the user typed, so a name equal to it is no exact match: the
    // whole of "projectalpha1" would otherwise jump to "projectalpha".
    if (exactCount == 1 && !pattern.cut) {
        matches.entries[1] = static_cast<uint8_t>(exactIndex);
        matches.count = 1;
    }
}
