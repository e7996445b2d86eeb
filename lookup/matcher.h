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

// What a typed name asks for. A name that holds a separator (IsPathSeparator) and does not begin
// with one is a list of pieces: the last piece is matched against a directory's last name, each
// earlier one against the name just above the one the next piece matched, each cut to
// PatternCapacity bytes; empty pieces do not count. A name that begins with "./" keeps only the
// directories below the current one. Any other name is one piece, cut as the front end cuts it.
// The pattern points into the typed text, which must outlive it.
struct LookupPattern {
    NameText last;            // the last piece, cut and upper-cased
    const char* pieces = "";  // the typed text after "./": the earlier pieces, then the last
    int earlierLength = 0;    // the bytes of `pieces` before the last piece, separators included
    int lastTypedLength = 0;  // the last piece as typed, before its cut
    int pieceCount = 0;       // the pieces that count, the last included; 0 for "./" alone
    bool cut = false;         // some piece was cut, so that no name can equal what was typed
    bool separated = false;   // the typed name holds a separator
    bool below = false;       // it begins with "./": only directories below the current one
    // The current directory, as the system and as the user's shell name it, where `below` asks
    // for it: one or two paths, which SetHere fills in.
    const char* here[2] = {};
    int hereLength[2] = {};
    int hereCount = 0;
};
void ParsePattern(const char* typed, LookupPattern& pattern);
// Gives `below` the current directory: `physical` as the system reads it (nullptr when it
// could not be read) and `logical`, the shell's name of it (nullptr when it has none), which
// counts only where it is another path than `physical`.
void SetHere(LookupPattern& pattern, const char* physical, int physicalLength, const char* logical,
             int logicalLength);

// The second look, for last names that contain the name anywhere, is taken only for a name
// without separators whose first look found nothing.
enum class Look : uint8_t { Beginning, Containing };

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
// True when `pattern` stands, by the same rules, at some place of `name`.
bool ContainsPattern(const char* name, int nameLength, const char* pattern, int patternLength);

// True when the earlier pieces of `pattern` match the names above the last component of `path`,
// which begins at `component`; `whole` becomes false unless each is the whole of its piece.
bool EarlierPiecesMatch(const char* path, const char* component, const LookupPattern& pattern,
                        bool& whole);
// The name above the last `names` names of `path` (the parent of the names a pattern of that many
// pieces matched); false when there is none, or it is empty.
bool ParentName(const char* path, int length, int names, const char*& parent, int& parentLength);
// True when `path` lies below one of the pattern's current directories, in the case the
// system's names keep; the directory itself does not.
bool BelowHere(const char* path, int length, const LookupPattern& pattern);

// Fills `matches` with the entries of `dirs` that `pattern` stands for, by the first look and,
// where that finds none, by the second; gives the look that found them. When exactly one
// candidate's matched names each equal their pieces, that directory alone is the answer, unless a
// piece was cut from a longer one.
Look FindCandidates(const PathTable& dirs, const LookupPattern& pattern, MatchTable& matches);

// The candidates counted one path at a time, as the lookup meets the lines of the list: how many
// there are, how many of them are exact matches, and the numbers of the first candidate and of
// the last exact one.
struct CandidateCount {
    uint8_t count = 0;
    uint8_t exactCount = 0;
    int first = 0;
    int exact = 0;
};
// Counts path number `number` when `pattern` stands for it by `look`; true when it does.
bool CountCandidate(const char* path, int length, int number, const LookupPattern& pattern,
                    Look look, CandidateCount& counted);
// True when the first look counted nothing and the name may be looked for again by containing.
bool TakesSecondLook(const CandidateCount& counted, const LookupPattern& pattern);
// The number of the one directory the counted candidates come to, by the rule FindCandidates
// applies (the one exact match, else a lone candidate); 0 when they are none or several.
int OnlyCandidate(const CandidateCount& counted, const LookupPattern& pattern);
