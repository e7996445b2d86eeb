/*
 * Checks the skip list from pattern matching up to the question the tree scan asks of each
 * directory. The matcher is held both to a hand-written table and to the C library's fnmatch,
 * first on chosen cases and then on random ones. The parsing tests copy a file's bytes into a
 * SkipList's text buffer and call ParseSkipList on them, so no skip file is read from disk. That
 * order matters: the patterns are ranges of that buffer, so the bytes must be in place before the
 * parse and stay there while the patterns are used.
 */
#include "dirlist/skiplist.h"

#include <fnmatch.h>
#include <gtest/gtest.h>
#include <locale.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

bool Matches(const std::string& pattern, const std::string& text) {
    return MatchesShellPattern(pattern.data(), static_cast<int>(pattern.size()), text.data(),
                               static_cast<int>(text.size()));
}

// The C library's fnmatch for file names, in the C locale, in which the refresh runs: the
// reference the matcher is held to.
bool Reference(const std::string& pattern, const std::string& text) {
    // uselocale changes the locale of the calling thread only. The earlier one is put back before
    // freelocale, since a locale still in use must not be freed.
    locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    locale_t before = uselocale(c);
    // fnmatch gives 0 for a match; any other result, an error included, counts as no match.
    bool matched = fnmatch(pattern.c_str(), text.c_str(), FNM_PATHNAME) == 0;
    uselocale(before);
    freelocale(c);
    return matched;
}

struct MatchCase {
    const char* pattern;
    const char* text;
    bool matches;
};

// The cases a skip list is written with, and the edges of each kind of element.
TEST(ShellPattern, MatchesAsTheShellDoes) {
    // In "a*b*c" on "aXbYbZc" the first star takes "X" and the second "YbZ", so a star has to be
    // able to run past an earlier "b". A "]" standing first in a set is a member of it, a "[" that
    // is never closed stands for itself, and a pattern ending in a lone backslash matches nothing.
    const MatchCase cases[] = {
        {"node_modules", "node_modules", true},
        {"node_modules", "node_modules2", false},
        {"node_modules", "Node_modules", false},
        {"*.egg-info", "jx.egg-info", true},
        {"*.egg-info", "egg-info", false},
        {"build*", "build", true},
        {"build*", "build-release", true},
        {"?", "", false},
        {"?", "a", true},
        {"??", "a", false},
        {"*", "", true},
        {"**", "abc", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"[abc]x", "bx", true},
        {"[!abc]x", "bx", false},
        {"[^abc]x", "dx", true},
        {"[a-c]", "b", true},
        {"[a-c]", "d", false},
        {"[]a]", "]", true},
        {"[!]a]", "]", false},
        {"[a-]", "-", true},
        {"[[:digit:]]*", "2024-old", true},
        {"[[:digit:]]*", "old", false},
        {"[[:upper:][:digit:]]", "Q", true},
        {"[[:nosuch:]]", "a", false},
        {"[abc", "[abc", true},
        {"[abc", "a", false},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"[\\]]", "]", true},
        {"a\\", "a\\", false},
        // A separator is met only by a separator: "*", "?" and a set never take one.
        {"/home/*/build", "/home/ann/build", true},
        {"/home/*/build", "/home/ann/src/build", false},
        {"/home/*", "/home/ann/src", false},
        {"/home/?nn", "/home/ann", true},
        {"/home?ann", "/home/ann", false},
        {"/home[/]ann", "/home/ann", false},
        {"*/build", "/build", true},
        {"*build", "a/build", false},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(Matches(c.pattern, c.text), c.matches) << c.pattern << " on " << c.text;
        // The table itself is checked against fnmatch, so a wrong expectation shows up here and is
        // not mistaken for a fault of the matcher.
        EXPECT_EQ(Reference(c.pattern, c.text), c.matches)
            << "fnmatch: " << c.pattern << " on " << c.text;
    }
}

// Patterns and texts made of the bytes that mean something to a pattern: the matcher agrees with
// fnmatch on every one of them.
TEST(ShellPattern, AgreesWithFnmatchOnMadeUpPatterns) {
    // With a fixed seed the generator gives the same sequence on each run, so a disagreement can
    // be met again.
    std::mt19937 random(20261224);
    const std::string patternBytes = "ab/*?[]!^-\\:";
    const std::string textBytes = "ab/-]![\\";
    // Single random bytes would hardly ever spell a class such as "[:alpha:]", so about one draw
    // in eight adds a whole piece.
    const std::vector<std::string> pieces = {"[:alpha:]", "[:digit:]", "[:punct:]", "a-b", "]"};
    int disagreements = 0;
    // ADD_FAILURE does not end the test, so the loop stops itself at ten disagreements to keep the
    // output readable.
    for (int round = 0; round < 200000 && disagreements < 10; ++round) {
        std::string pattern, text;
        // Zero to six elements, so the empty pattern is tried too; the text below gets zero to
        // five bytes.
        for (int n = static_cast<int>(random() % 7); n > 0; --n) {
            if (random() % 8 == 0) {
                pattern += pieces[random() % pieces.size()];
            } else {
                pattern += patternBytes[random() % patternBytes.size()];
            }
        }
        for (int n = static_cast<int>(random() % 6); n > 0; --n) {
            text += textBytes[random() % textBytes.size()];
        }
        // An escaped separator is left out: fnmatch takes it as a separator, except after a "*",
        // where it never matches; a skip pattern has no cause to escape one.
        if (pattern.find("\\/") != std::string::npos) continue;
        bool mine = Matches(pattern, text), theirs = Reference(pattern, text);
        if (mine != theirs) {
            ++disagreements;
            ADD_FAILURE() << "pattern \"" << pattern << "\" on \"" << text << "\": " << mine
                          << ", fnmatch " << theirs;
        }
    }
}

// A long run of stars against a text that almost matches takes no time to refuse.
TEST(ShellPattern, ManyStarsStayCheap) {
    std::string pattern;
    for (int i = 0; i < 100; ++i) pattern += "*a";
    pattern += "b";
    // All hundred "*a" pairs can be met in many ways and only the final "b" fails. A matcher that
    // tried every split between the stars would not finish; no time is measured, so that would
    // show as a test that hangs.
    EXPECT_FALSE(Matches(pattern, std::string(4000, 'a')));
    // One way to match: the first 99 pairs take one "a" each, the last star takes 100 more, and
    // its "a" and the "b" take the rest.
    EXPECT_TRUE(Matches(pattern, std::string(200, 'a') + "b"));
}

struct ParseCase {
    const char* name;
    std::string file;
    std::vector<std::string> patterns;
    std::vector<bool> wholePath;
};

// Copies each pattern out by its start and length, so that nothing depends on a terminator after
// it.
std::vector<std::string> Patterns(const SkipList& skips) {
    std::vector<std::string> patterns;
    for (int i = 0; i < skips.count; ++i) {
        patterns.emplace_back(skips.text + skips.start[i], static_cast<size_t>(skips.length[i]));
    }
    return patterns;
}

TEST(SkipFile, LinesBecomePatterns) {
    const ParseCase cases[] = {
        {"empty", "", {}, {}},
        {"lf lines", "node_modules\ntarget\n", {"node_modules", "target"}, {false, false}},
        {"cr lf lines, no last end",
         "node_modules\r\ntarget",
         {"node_modules", "target"},
         {false, false}},
        {"comments and blank lines",
         "# build trees\n\n  \t\n  # indented\nbuild\n",
         {"build"},
         {false}},
        {"blanks around", "  dist \t\n", {"dist"}, {false}},
        {"a slash at the end",
         "node_modules/\n/home/ann/src/*/vendor//\n/\n",
         {"node_modules", "/home/ann/src/*/vendor"},
         {false, true}},
        {"a path pattern", "*/generated\n", {"*/generated"}, {true}},
        {"a hash inside", "a#b\n", {"a#b"}, {false}},
        {"an escaped blank at the end", "tr\\ \n", {"tr\\ "}, {false}},
        {"blanks after an escaped blank", "tr\\  \t\r\n", {"tr\\ "}, {false}},
        {"an escaped backslash before a blank", "tr\\\\ \n", {"tr\\\\"}, {false}},
    };
    // Static because the text buffer alone takes 64 KiB of stack otherwise. It is reused from case
    // to case, so each parse must start its count afresh and heed the length it is given, not the
    // older bytes beyond it.
    static SkipList skips;
    for (const ParseCase& c : cases) {
        memcpy(skips.text, c.file.data(), c.file.size());
        ASSERT_TRUE(ParseSkipList(skips, static_cast<int>(c.file.size()))) << c.name;
        EXPECT_EQ(Patterns(skips), c.patterns) << c.name;
        // Bounded by both sizes, since a failed EXPECT_EQ above does not stop the test and the
        // counts may differ.
        for (int i = 0; i < skips.count && i < static_cast<int>(c.wholePath.size()); ++i) {
            EXPECT_EQ(skips.wholePath[i], c.wholePath[i]) << c.name << " " << i;
        }
    }
}

TEST(SkipFile, MoreThanItsCapacityOfPatternsIsRefused) {
    static SkipList skips;
    std::string file;
    // The comment lines double the number of lines to 510 but not the patterns, which shows that
    // only patterns count against the limit. The file stays far below SkipFileCapacity.
    for (int i = 0; i < SkipPatternsMax; ++i) file += "p" + std::to_string(i) + "\n# a comment\n";
    memcpy(skips.text, file.data(), file.size());
    EXPECT_TRUE(ParseSkipList(skips, static_cast<int>(file.size())));
    EXPECT_EQ(skips.count, SkipPatternsMax);
    file += "one-too-many\n";
    memcpy(skips.text, file.data(), file.size());
    EXPECT_FALSE(ParseSkipList(skips, static_cast<int>(file.size())));
}

TEST(SkipFile, NamedAfterTheListFile) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/ann/.local/bin/jx.dat", "/home/ann/.local/bin/jx.skip"},
        {"/opt/go.dat", "/opt/go.skip"},
        {"/data/jx/jx", "/data/jx/jxskip"},
    };
    for (const auto& [list, skip] : cases) {
        PathString listName, skipName;
        StorePath(listName, list.c_str(), static_cast<int>(list.size()));
        ASSERT_TRUE(SkipFileName(listName, skipName)) << list;
        EXPECT_EQ(std::string(skipName.text, static_cast<size_t>(skipName.length)), skip);
    }
    // One byte longer than the list's name, it may not fit where the list's name just does.
    std::string longest = "/" + std::string(PathCapacity - 5, 'x') + ".dat";
    PathString listName, skipName;
    // The name has 1 + (PathCapacity - 5) + 4 = PathCapacity bytes, so its skip file would need
    // PathCapacity + 1.
    StorePath(listName, longest.c_str(), static_cast<int>(longest.size()));
    EXPECT_FALSE(SkipFileName(listName, skipName));
}

// A name pattern meets every directory of that name, wherever it lies; a path pattern the
// directory's whole path, the root's children included.
TEST(SkipFile, NamePatternsAndPathPatterns) {
    static SkipList skips;
    const std::string file = "node_modules\n/srv/*/cache\n";
    memcpy(skips.text, file.data(), file.size());
    ASSERT_TRUE(ParseSkipList(skips, static_cast<int>(file.size())));
    struct Found {
        const char* parent;
        const char* name;
        bool skipped;
    };
    const Found cases[] = {
        {"/home/ann/src/web", "node_modules", true},
        {"", "node_modules", true},
        {"/home/ann/src/web", "node_modules_old", false},
        {"/srv/www", "cache", true},
        {"/srv/www/x", "cache", false},
        {"/home/srv/www", "cache", false},
        {"", "srv", false},
    };
    for (const Found& c : cases) {
        EXPECT_EQ(SkippedByPattern(skips, c.name, static_cast<int>(strlen(c.name)), c.parent,
                                   static_cast<int>(strlen(c.parent))),
                  c.skipped)
            << c.parent << "/" << c.name;
    }
    // Static storage starts zeroed, so this list has a count of 0 without being parsed and must
    // match nothing.
    static SkipList none;
    EXPECT_FALSE(SkippedByPattern(none, "node_modules", 12, "", 0));
}

}  // namespace
