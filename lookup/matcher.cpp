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

// Stores the first PatternCapacity bytes of a piece, and whether it was longer.
void StorePiece(const char* piece, int length, NameText& stored) {
    stored.cut = length > PatternCapacity;
    if (stored.cut) length = PatternCapacity;
    memcpy(stored.text, piece, static_cast<size_t>(length));
    stored.text[length] = '\0';
    stored.length = length;
}

bool HoldsSeparator(const char* typed) {
    for (const char* c = typed; *c != '\0'; ++c) {
        if (IsPathSeparator(*c)) return true;
    }
    return false;
}

// The name just above the one that begins after the separator at `above`: it lies between the
// separator before it and `above`. false when there is none, as the root has none above it.
bool NameAbove(const char* path, int above, int& start) {
    int at = above - 1;
    while (at >= DrivePrefixLength && path[at] != PathSeparator) --at;
    if (at < DrivePrefixLength) return false;
    start = at + 1;
    return true;
}

}  // namespace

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
    return NamesAPath(path, length) && FindLastComponent(path, length, component, componentLength);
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

void ParsePattern(const char* typed, LookupPattern& pattern) {
    pattern = LookupPattern{};
    pattern.pieces = typed;
    pattern.separated = HoldsSeparator(typed);
    // A name that begins with a separator keeps the one meaning it has always had: the root
    // ("/", or a backslash) and "/r" are commands, and any other is one piece, which no last name
    // can begin with.
    if (!pattern.separated || IsPathSeparator(typed[0])) {
        CutPattern(typed, pattern.last);
        UpperCasePattern(pattern.last);
        pattern.lastTypedLength = static_cast<int>(strlen(typed));
        pattern.pieceCount = 1;
        pattern.cut = pattern.last.cut;
        return;
    }
    if (typed[0] == '.' && IsPathSeparator(typed[1])) {
        pattern.below = true;
        pattern.pieces = typed + 2;
    }
    const char* pieces = pattern.pieces;
    int end = static_cast<int>(strlen(pieces));
    // Separators at the end separate no piece, as a shell's cd ignores them.
    while (end > 0 && IsPathSeparator(pieces[end - 1])) --end;
    for (int at = 0; at < end;) {
        int from = at;
        while (at < end && !IsPathSeparator(pieces[at])) ++at;
        if (at > from) {
            ++pattern.pieceCount;
            StorePiece(pieces + from, at - from, pattern.last);
            pattern.cut = pattern.cut || pattern.last.cut;
            pattern.earlierLength = from;
            pattern.lastTypedLength = at - from;
        }
        while (at < end && IsPathSeparator(pieces[at])) ++at;
    }
    if (pattern.pieceCount == 0) StorePiece("", 0, pattern.last);
    UpperCasePattern(pattern.last);
}

void SetHere(LookupPattern& pattern, const char* physical, int physicalLength, const char* logical,
             int logicalLength) {
    pattern.hereCount = 0;
    if (physical != nullptr && physicalLength > 0) {
        pattern.here[pattern.hereCount] = physical;
        pattern.hereLength[pattern.hereCount++] = physicalLength;
    }
    if (logical == nullptr || logicalLength == 0) return;
    bool same = pattern.hereCount == 1 && logicalLength == physicalLength &&
                memcmp(logical, physical, static_cast<size_t>(logicalLength)) == 0;
    if (!same) {
        pattern.here[pattern.hereCount] = logical;
        pattern.hereLength[pattern.hereCount++] = logicalLength;
    }
}

bool ContainsPattern(const char* name, int nameLength, const char* pattern, int patternLength) {
    for (int at = 0; at < nameLength; ++at) {
        int i = 0;
        while (i < patternLength &&
               (pattern[i] == '?' ||
                (at + i < nameLength && FoldCase(name[at + i]) == FoldCase(pattern[i])))) {
            ++i;
        }
        if (i == patternLength) return true;
    }
    return false;
}

bool EarlierPiecesMatch(const char* path, const char* component, const LookupPattern& pattern,
                        bool& whole) {
    const char* pieces = pattern.pieces;
    int end = pattern.earlierLength;
    int above = static_cast<int>(component - path) - 1;
    for (;;) {
        while (end > 0 && IsPathSeparator(pieces[end - 1])) --end;
        if (end == 0) return true;
        int from = end;
        while (from > 0 && !IsPathSeparator(pieces[from - 1])) --from;
        int start;
        if (!NameAbove(path, above, start)) return false;
        int pieceLength = end - from;
        bool cut = pieceLength > PatternCapacity;
        uint8_t exact = 0;
        if (!MatchesPattern(path + start, above - start, pieces + from,
                            cut ? PatternCapacity : pieceLength, exact)) {
            return false;
        }
        whole = whole && exact != 0 && !cut;
        above = start - 1;
        end = from;
    }
}

bool ParentName(const char* path, int length, int names, const char*& parent, int& parentLength) {
    const char* component;
    int componentLength;
    if (!LastComponent(path, length, component, componentLength)) return false;
    int above = static_cast<int>(component - path) - 1;
    int start = 0;
    for (int n = 0; n < names; ++n) {
        if (!NameAbove(path, above, start)) return false;
        if (n + 1 < names) above = start - 1;
    }
    parent = path + start;
    parentLength = above - start;
    return parentLength > 0;
}

bool BelowHere(const char* path, int length, const LookupPattern& pattern) {
    for (int h = 0; h < pattern.hereCount; ++h) {
        const char* here = pattern.here[h];
        int m = pattern.hereLength[h];
        if (length <= m || !SamePathBytes(path, here, m)) continue;
        // A sibling that merely begins with the same bytes ("/home/ann/srcx" beside
        // "/home/ann/src") is not below it, nor is the directory itself written with a separator
        // at its end.
        if (here[m - 1] != PathSeparator && path[m] != PathSeparator) continue;
        int rest = m;
        while (rest < length && path[rest] == PathSeparator) ++rest;
        if (rest < length) return true;
    }
    return false;
}

bool CountCandidate(const char* path, int length, int number, const LookupPattern& pattern,
                    Look look, CandidateCount& counted) {
    // The test for a NUL reads the whole path, so it comes after the name's: most paths fail
    // before it. The earlier pieces and the current directory are asked only of a name that
    // matched.
    const char* component;
    int componentLength;
    uint8_t exact = 0;
    if (!FindLastComponent(path, length, component, componentLength)) return false;
    const NameText& last = pattern.last;
    bool named = look == Look::Beginning
                     ? MatchesPattern(component, componentLength, last.text, last.length, exact)
                     : ContainsPattern(component, componentLength, last.text, last.length);
    if (!named || !NamesAPath(path, length)) return false;
    bool whole = exact != 0;
    if (pattern.earlierLength != 0 && !EarlierPiecesMatch(path, component, pattern, whole)) {
        return false;
    }
    if (pattern.below && !BelowHere(path, length, pattern)) return false;
    if (++counted.count == 1) counted.first = number;
    if (whole) {
        ++counted.exactCount;
        counted.exact = number;
    }
    return true;
}

// A name with a separator says where its directory is, and "./" that it is close; only a bare
// name may have been meant as a piece from the middle of a last name.
bool TakesSecondLook(const CandidateCount& counted, const LookupPattern& pattern) {
    return counted.count == 0 && !pattern.separated;
}

// A piece cut short is not what the user typed, so a name equal to it is no exact match: the
// whole of "projectalpha1" would otherwise jump to "projectalpha".
int OnlyCandidate(const CandidateCount& counted, const LookupPattern& pattern) {
    if (counted.exactCount == 1 && !pattern.cut) return counted.exact;
    return counted.count == 1 ? counted.first : 0;
}

namespace {

void CollectCandidates(const PathTable& dirs, const LookupPattern& pattern, Look look,
                       MatchTable& matches, CandidateCount& counted) {
    matches.count = 0;
    matches.widest = 0;
    counted = CandidateCount{};
    for (int i = 1; i <= dirs.count; ++i) {
        int length = EntryLength(dirs, i);
        if (!CountCandidate(EntryText(dirs, i), length, i, pattern, look, counted)) continue;
        matches.entries[++matches.count] = static_cast<uint8_t>(i);
        if (length > matches.widest) matches.widest = length;
    }
}

}  // namespace

Look FindCandidates(const PathTable& dirs, const LookupPattern& pattern, MatchTable& matches) {
    CandidateCount counted;
    Look look = Look::Beginning;
    CollectCandidates(dirs, pattern, look, matches, counted);
    if (TakesSecondLook(counted, pattern)) {
        look = Look::Containing;
        CollectCandidates(dirs, pattern, look, matches, counted);
    }
    int only = OnlyCandidate(counted, pattern);
    if (only != 0) {
        matches.entries[1] = static_cast<uint8_t>(only);
        matches.count = 1;
    }
    return look;
}
