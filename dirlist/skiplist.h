// The skip list: directories a refresh neither stores nor enters, named by shell patterns in a
// plain text file beside the list file (jx.skip beside jx.dat).
#pragma once

#include "dirlist/dirtables.h"

// The patterns of the skip file, kept in the bytes the file was read into. One a line, LF or CR LF;
// blanks at either end are dropped, and so are separators at the end (every entry is a
// directory); an empty line or one beginning with "#" holds none. Overflow policy: a file longer
// than SkipFileCapacity bytes or with more than SkipPatternsMax patterns is refused whole, since
// a part of it would fill the list with what the user left out.
inline constexpr int SkipPatternsMax = 255;
inline constexpr int SkipFileCapacity = 64 * 1024;

struct SkipList {
    int count;
    int start[SkipPatternsMax];
    int length[SkipPatternsMax];
    // A pattern holding a separator is matched against the directory's whole path, any other
    // against its last name.
    bool wholePath[SkipPatternsMax];
    // A pattern without "*", "?", "[" or an escaping backslash is compared as a name, as most are.
    bool literal[SkipPatternsMax];
    char text[SkipFileCapacity];
};

extern SkipList SkipPatterns;

// The skip file of the list `listFile`: its name with the final "dat" replaced by "skip". false
// when that name would be longer than a path may be, so that no such file can exist.
bool SkipFileName(const PathString& listFile, PathString& name);

// Reads the skip file of `listFile` into `skips`. No skip file gives no patterns; one that cannot
// be read (a link that leads nowhere among them), or that is too large, stops the program with
// the reason.
void LoadSkipList(const PathString& listFile, SkipList& skips);

// Takes the patterns out of the first `length` bytes of skips.text; false when there are more
// than SkipPatternsMax.
bool ParseSkipList(SkipList& skips, int length);

// True when the directory `name`, found in the directory `parent`, matches a pattern.
bool SkippedByPattern(const SkipList& skips, const char* name, int nameLength, const char* parent,
                      int parentLength);

// Shell pattern matching as fnmatch does it with FNM_PATHNAME, byte by byte: "*" any run of bytes
// and "?" any one byte, neither matching a separator; "[...]" one byte of a set (ranges, classes
// such as [:digit:], "!" or "^" first to take the others; never a separator); a backslash takes
// the byte after it as itself, except where the backslash is the separator (Windows). Letters
// outside a set compare with ASCII letters folded where the system ignores case (PathsIgnoreCase).
// Where the separator is not "/", a "/" in a skip list line is read as the separator.
bool MatchesShellPattern(const char* pattern, int patternLength, const char* text, int textLength);
