#include "lookup/matcher.h"

#include <cstring>

MatchTable MatchList;

namespace {

// The last component's place, without the test for a NUL.
bool FindLastComponent(const char* path, int length, const char*& component, int& componentLength) {
    for (int i = length - 1; i >= DrivePrefixLength; --i) {
        if (path[i] == PathSeparator) {
            component = path + i + 1;
            componentLength = length - i - 1;
            return true;
        }
    }
    return false;
}

}  // namespace

void CutPattern(const char* typed, NameText& pattern) {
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
    return NamesAPath(path, length) && FindLastComponent(path, length, component, componentLength);
}

bool MatchesPattern(const char* name, int nameLength, const char* pattern, int patternLength,
                    uint8_t& exactCount) {
    if (EqualFolded(name, nameLength, pattern, patternLength)) {
        ++exactCount;
        return true;
    }
    for (int i = 0; i < patternLength; ++i) {
        if (pattern[i] == '?') continue;
        if (i >= nameLength || FoldCase(name[i]) != FoldCase(pattern[i])) return false;
    }
    return true;
}

bool CountCandidate(const char* path, int length, int number, const NameText& pattern,
                    CandidateCount& counted) {
    // The test for a NUL reads the whole path, so it comes last: most paths fail before it.
    const char* component;
    int componentLength;
    uint8_t exact = 0;
    if (!FindLastComponent(path, length, component, componentLength) ||
        !MatchesPattern(component, componentLength, pattern.text, pattern.length, exact) ||
        !NamesAPath(path, length)) {
        return false;
    }
    if (++counted.count == 1) counted.first = number;
    if (exact != 0) {
        ++counted.exactCount;
        counted.exact = number;
    }
    return true;
}

// A pattern cut short is not what the user typed, so a name equal to it is no exact match: the
// whole of "projectalpha1" would otherwise jump to "projectalpha".
int OnlyCandidate(const CandidateCount& counted, const NameText& pattern) {
    if (counted.exactCount == 1 && !pattern.cut) return counted.exact;
    return counted.count == 1 ? counted.first : 0;
}

void FindCandidates(const PathTable& dirs, const NameText& pattern, MatchTable& matches) {
    matches.count = 0;
    matches.widest = 0;
    CandidateCount counted;
    for (int i = 1; i <= dirs.count; ++i) {
        int length = EntryLength(dirs, i);
        if (!CountCandidate(EntryText(dirs, i), length, i, pattern, counted)) continue;
        matches.entries[++matches.count] = static_cast<uint8_t>(i);
        if (length > matches.widest) matches.widest = length;
    }
    int only = OnlyCandidate(counted, pattern);
    if (only != 0) {
        matches.entries[1] = static_cast<uint8_t>(only);
        matches.count = 1;
    }
}
