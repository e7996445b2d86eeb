#include "dirlist/skiplist.h"

#include <cstring>

SkipList SkipPatterns;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A backslash escapes the byte after it, except where it is the separator (Windows): there a
// pattern writes a path as the system does.
constexpr bool BackslashEscapes = PathSeparator != '\\';

bool IsEscape(const char* p, const char* end) {
    return BackslashEscapes && *p == '\\' && end - p >= 2;
}

// True when the byte at `at` is escaped: an odd number of escaping backslashes stands right
// before it, after `start`. A pattern may end in a blank that way (`tr\ `).
bool Escaped(const char* start, const char* at) {
    if (!BackslashEscapes) return false;
    int backslashes = 0;
    while (at - backslashes > start && at[-backslashes - 1] == '\\') ++backslashes;
    return backslashes % 2 == 1;
}

// The classes of [:name:] in a bracket, as the C locale has them; false for a name it does not
// know.
bool ClassHolds(const char* name, int length, unsigned char c, bool& holds) {
    struct Class {
        const char* name;
        bool (*test)(unsigned char);
    };
    static constexpr Class Classes[] = {
        {"alnum",
         [](unsigned char b) {
             return (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
         }},
        {"alpha", [](unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }},
        {"blank", [](unsigned char b) { return b == ' ' || b == '\t'; }},
        {"cntrl", [](unsigned char b) { return b < 0x20 || b == 0x7F; }},
        {"digit", [](unsigned char b) { return b >= '0' && b <= '9'; }},
        {"graph", [](unsigned char b) { return b > 0x20 && b < 0x7F; }},
        {"lower", [](unsigned char b) { return b >= 'a' && b <= 'z'; }},
        {"print", [](unsigned char b) { return b >= 0x20 && b < 0x7F; }},
        {"punct",
         [](unsigned char b) {
             return b > 0x20 && b < 0x7F &&
                    !((b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z'));
         }},
        {"space", [](unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }},
        {"upper", [](unsigned char b) { return b >= 'A' && b <= 'Z'; }},
        {"xdigit",
         [](unsigned char b) {
             return (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'f');
         }},
    };
    for (const Class& each : Classes) {
        if (static_cast<int>(strlen(each.name)) == length &&
            memcmp(each.name, name, static_cast<size_t>(length)) == 0) {
            holds = each.test(c);
            return true;
        }
    }
    return false;
}

// What a "[" begins: a set, an ordinary byte (the set is never closed), or a pattern that
// matches nothing (a range without its end, as fnmatch has it).
enum class Bracket : uint8_t { Set, Ordinary, Invalid };

// The bracket expression whose "[" is just before `p`, against the byte `c`: `after` is where the
// pattern goes on and `matched` whether `c` is in the set.
Bracket MatchBracket(const char* p, const char* end, unsigned char c, const char*& after,
                     bool& matched) {
    bool negated = p < end && (*p == '!' || *p == '^');
    if (negated) ++p;
    bool found = false;
    for (bool first = true;; first = false) {
        if (p >= end) return Bracket::Ordinary;
        if (*p == ']' && !first) break;
        if (*p == '[' && end - p >= 2 && p[1] == ':') {
            const char* name = p + 2;
            const char* close = name;
            while (end - close >= 2 && !(close[0] == ':' && close[1] == ']')) ++close;
            // "[:" that no ":]" closes is an ordinary "[" of the set.
            if (end - close >= 2) {
                bool holds = false;
                if (!ClassHolds(name, static_cast<int>(close - name), c, holds)) {
                    return Bracket::Invalid;
                }
                found = found || holds;
                p = close + 2;
                continue;
            }
        }
        if (IsEscape(p, end)) ++p;
        auto low = static_cast<unsigned char>(*p++);
        auto high = low;
        if (end - p >= 1 && *p == '-' && (end - p < 2 || p[1] != ']')) {
            ++p;
            if (p >= end) return Bracket::Invalid;
            if (*p == '[' && end - p >= 2 && p[1] == ':') return Bracket::Invalid;
            if (IsEscape(p, end)) ++p;
            high = static_cast<unsigned char>(*p++);
        }
        found = found || (low <= c && c <= high);
    }
    after = p + 1;
    matched = found != negated;
    return Bracket::Set;
}

// Whether the one pattern element at `p` (not "*") matches the byte `c`; `next` is the element
// after it. An element that makes the whole pattern match nothing gives false.
bool ElementMatches(const char* p, const char* end, char c, const char*& next) {
    next = p + 1;
    switch (*p) {
        case '?': return c != PathSeparator;
        case '[': {
            bool matched = false;
            switch (MatchBracket(p + 1, end, static_cast<unsigned char>(c), next, matched)) {
                case Bracket::Set: return matched && c != PathSeparator;
                case Bracket::Invalid: return false;
                case Bracket::Ordinary: break;
            }
            next = p + 1;
            return c == '[';
        }
        case '\\':
            if (!BackslashEscapes) return c == *p;
            // A backslash at the very end escapes nothing: the pattern matches nothing.
            next = p + 2;
            return end - p >= 2 && c == p[1];
        default: return SamePathBytes(&c, p, 1);
    }
}

// The path of the directory `name` found in `parent`, for the patterns that match whole paths.
PathString WholePath;

}  // namespace

// The text is matched from the left; on a mismatch the last "*" takes one more byte and the rest
// of the pattern is tried again from there. A "*" never takes a separator, and each separator of
// the pattern must meet one of the text, so no "*" before a matched separator can help after it:
// one "*" to go back to is enough, and the time stays in proportion to the two lengths multiplied.
bool MatchesShellPattern(const char* pattern, int patternLength, const char* text, int textLength) {
    const char* p = pattern;
    const char* patternEnd = pattern + patternLength;
    const char* t = text;
    const char* textEnd = text + textLength;
    const char* starPattern = nullptr;
    const char* starText = nullptr;
    for (;;) {
        if (p < patternEnd && *p == '*') {
            while (p < patternEnd && *p == '*') ++p;
            starPattern = p;
            starText = t;
            continue;
        }
        if (p == patternEnd && t == textEnd) return true;
        const char* next;
        if (p < patternEnd && t < textEnd && ElementMatches(p, patternEnd, *t, next)) {
            if (*t == PathSeparator) starPattern = nullptr;
            p = next;
            ++t;
            continue;
        }
        if (starPattern == nullptr || starText == textEnd || *starText == PathSeparator) {
            return false;
        }
        p = starPattern;
        t = ++starText;
    }
}

bool SkipFileName(const PathString& listFile, PathString& name) {
    constexpr char Old[] = "dat";
    constexpr char New[] = "skip";
    int kept = listFile.length;
    if (kept >= 3 && memcmp(listFile.text + kept - 3, Old, 3) == 0) kept -= 3;
    if (kept + 4 > PathCapacity) return false;
    memcpy(name.text, listFile.text, static_cast<size_t>(kept));
    memcpy(name.text + kept, New, sizeof New);
    name.length = kept + 4;
    return true;
}

bool ParseSkipList(SkipList& skips, int length) {
    skips.count = 0;
    for (int start = 0; start < length;) {
        const char* line = skips.text + start;
        const char* newline =
            static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(length - start)));
        int end = newline != nullptr ? static_cast<int>(newline - skips.text) : length;
        int next = newline != nullptr ? end + 1 : length;
        int first = start;
        while (first < end && IsBlank(skips.text[first])) ++first;
        if (end > first && skips.text[end - 1] == '\r') --end;
        // Where the separator is another, the system takes "/" for it, and so do patterns.
        if (PathSeparator != '/') {
            for (int at = first; at < end; ++at) {
                if (skips.text[at] == '/') skips.text[at] = PathSeparator;
            }
        }
        while (end > first &&
               (IsBlank(skips.text[end - 1]) || skips.text[end - 1] == PathSeparator) &&
               !Escaped(skips.text + first, skips.text + end - 1)) {
            --end;
        }
        start = next;
        if (first == end || skips.text[first] == '#') continue;
        if (skips.count == SkipPatternsMax) return false;
        skips.start[skips.count] = first;
        skips.length[skips.count] = end - first;
        skips.wholePath[skips.count] =
            memchr(skips.text + first, PathSeparator, static_cast<size_t>(end - first)) != nullptr;
        skips.literal[skips.count] = true;
        for (int at = first; at < end; ++at) {
            if (strchr(BackslashEscapes ? "*?[\\" : "*?[", skips.text[at]) != nullptr) {
                skips.literal[skips.count] = false;
            }
        }
        ++skips.count;
    }
    return true;
}

void LoadSkipList(const PathString& listFile, SkipList& skips) {
    skips.count = 0;
    PathString name;
    if (!SkipFileName(listFile, name)) return;
    TextFile file;
    int failure = OpenForReading(file, name.text);
    // No file is no skip list; a link that leads nowhere is a skip list that cannot be read, and
    // the refresh must not go on without the patterns it was meant to have.
    DirFacts facts;
    if (failure == ErrorNotFound && PathFacts(name.text, facts) == ErrorNotFound) return;
    if (failure != 0) IoFailure(FileOperation::Open, name.text, failure);
    long length = 0;
    for (long got = 1; got > 0 && length < SkipFileCapacity; length += got) {
        failure = ReadBlock(file, skips.text + length, SkipFileCapacity - length, got);
        if (failure != 0) IoFailure(FileOperation::Read, name.text, failure);
    }
    // A full buffer is a whole file only when nothing comes after it.
    char more;
    long extra = 0;
    if (length == SkipFileCapacity) failure = ReadBlock(file, &more, 1, extra);
    CloseFile(file);
    if (failure != 0) IoFailure(FileOperation::Read, name.text, failure);
    if (extra > 0 || !ParseSkipList(skips, static_cast<int>(length))) {
        IoFailure(FileOperation::Read, name.text, ErrorFileTooLarge);
    }
}

namespace {

bool PatternMatches(const SkipList& skips, int i, const char* text, int length) {
    const char* pattern = skips.text + skips.start[i];
    if (!skips.literal[i]) return MatchesShellPattern(pattern, skips.length[i], text, length);
    return skips.length[i] == length && SamePathBytes(pattern, text, length);
}

}  // namespace

bool SkippedByPattern(const SkipList& skips, const char* name, int nameLength, const char* parent,
                      int parentLength) {
    bool pathMade = false;
    for (int i = 0; i < skips.count; ++i) {
        if (!skips.wholePath[i]) {
            if (PatternMatches(skips, i, name, nameLength)) return true;
            continue;
        }
        if (!pathMade) {
            if (parentLength + 1 + nameLength > PathCapacity) return false;
            memcpy(WholePath.text, parent, static_cast<size_t>(parentLength));
            WholePath.text[parentLength] = PathSeparator;
            memcpy(WholePath.text + parentLength + 1, name, static_cast<size_t>(nameLength));
            WholePath.length = parentLength + 1 + nameLength;
            pathMade = true;
        }
        if (PatternMatches(skips, i, WholePath.text, WholePath.length)) return true;
    }
    return false;
}
