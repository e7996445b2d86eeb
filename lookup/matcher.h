// Which known directories the typed name stands for.
#pragma once

#include <cstdint>

#include "dirlist/dirtables.h"

// The name the user typed: the first argument cut to PatternCapacity bytes, its letters a-z
// upper-cased once it is known to be no shortcut; `cut` when the argument was longer.
inline constexpr int PatternCapacity = 12;
struct NameText {
    int length = 0;
    char text[PatternCapacity + 1] = {};
    bool cut = false;
};

// The typed argument as a pattern, cut to PatternCapacity bytes, as the front end takes it.
void CutPattern(const char* typed, NameText& pattern);
// Upper-cases the pattern's letters a-z.
void UpperCasePattern(NameText& pattern);

// The candidates: indices into the known directories in list-file order, their count, and the
// length of the widest candidate's full path.
struct MatchTable {
    uint8_t count = 0;
    uint8_t entries[TableCapacity + 1] = {};
    int widest = 0;
};
extern MatchTable MatchList;

// The part of a path after its last separator (the drive prefix never takes part). false when the
// path has none, as an empty line of a hand-edited list has none, or when it names no path (it
// holds a NUL); "/" has the empty one.
bool LastComponent(const char* path, int length, const char*& component, int& componentLength);

// True when the two texts are equal with ASCII letters folded, as the matcher compares names.
bool EqualFolded(const char* a, int aLength, const char* b, int bLength);

// True when `name` begins with `pattern`, "?" standing for any one byte, also where the name has
// ended; ASCII letters compare without regard to case. Adds 1 to exactCount when the two are
// equal.
bool MatchesPattern(const char* name, int nameLength, const char* pattern, int patternLength,
                    uint8_t& exactCount);

// Fills `matches` with the entries of `dirs` whose last component `pattern` stands for. When
// exactly one last component equals the pattern, that directory alone is the answer, unless the
// pattern was cut from a longer argument.
void FindCandidates(const PathTable& dirs, const NameText& pattern, MatchTable& matches);

// The candidates counted one path at a time, as the lookup meets the lines of the list: how many
// there are, how many of their last components equal the pattern, and the numbers of the first
// candidate and of the last exact one.
struct CandidateCount {
    uint8_t count = 0;
    uint8_t exactCount = 0;
    int first = 0;
    int exact = 0;
};
// Counts path number `number` when `pattern` stands for its last component; true when it does.
bool CountCandidate(const char* path, int length, int number, const NameText& pattern,
                    CandidateCount& counted);
// The number of the one directory the counted candidates come to, by the rule FindCandidates
// applies (the one exact match, else a lone candidate); 0 when they are none or several.
int OnlyCandidate(const CandidateCount& counted, const NameText& pattern);
