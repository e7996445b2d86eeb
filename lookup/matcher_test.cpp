#include "lookup/matcher.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

void Known(const std::vector<std::string>& paths) {
    ClearTable(KnownDirs);
    for (const auto& path : paths) AddEntry(KnownDirs, path.data(), static_cast<int>(path.size()));
}

// The pattern for what the user typed, with `here` as the current directory's names for "./".
// The typed text is kept, as the pattern points into it.
struct Typed {
    std::string text;
    std::vector<std::string> here;
    LookupPattern pattern;
    Typed(std::string typed, std::vector<std::string> currentDirs = {})
        : text(std::move(typed)), here(std::move(currentDirs)) {
        ParsePattern(text.c_str(), pattern);
        const char* physical = here.empty() ? nullptr : here[0].c_str();
        int physicalLength = here.empty() ? 0 : static_cast<int>(here[0].size());
        const char* logical = here.size() < 2 ? nullptr : here[1].c_str();
        int logicalLength = here.size() < 2 ? 0 : static_cast<int>(here[1].size());
        SetHere(pattern, physical, physicalLength, logical, logicalLength);
    }
    Typed(const Typed&) = delete;
};

// The candidates for what the user typed.
Look FindFor(const std::string& text, const std::vector<std::string>& here = {}) {
    Typed typed(text, here);
    return FindCandidates(KnownDirs, typed.pattern, MatchList);
}

std::vector<std::string> Candidates() {
    std::vector<std::string> found;
    for (int i = 1; i <= MatchList.count; ++i) {
        int index = MatchList.entries[i];
        found.emplace_back(EntryText(KnownDirs, index), EntryLength(KnownDirs, index));
    }
    return found;
}

struct MatchCase {
    const char* pattern;
    std::vector<std::string> known;
    std::vector<std::string> expected;
    std::vector<std::string> here = {};  // the current directory, then the shell's name for it
};

class MatcherCases : public testing::TestWithParam<MatchCase> {};

TEST_P(MatcherCases, FindsTheCandidatesInListOrder) {
    const MatchCase& c = GetParam();
    Known(c.known);
    FindFor(c.pattern, c.here);
    EXPECT_EQ(Candidates(), c.expected) << "pattern " << c.pattern;
}

// Counted one path at a time, as the lookup meets the lines of the list, the candidates come to
// the same: the one directory where the table gives one, else none and as many candidates.
TEST_P(MatcherCases, CountedOneAtATimeTheyComeToTheSame) {
    const MatchCase& c = GetParam();
    Typed typed(c.pattern, c.here);
    const LookupPattern& pattern = typed.pattern;
    CandidateCount counted;
    for (Look look : {Look::Beginning, Look::Containing}) {
        if (look == Look::Containing && !TakesSecondLook(counted, pattern)) break;
        counted = CandidateCount{};
        for (size_t i = 0; i < c.known.size(); ++i) {
            CountCandidate(c.known[i].data(), static_cast<int>(c.known[i].size()),
                           static_cast<int>(i + 1), pattern, look, counted);
        }
    }
    int only = OnlyCandidate(counted, pattern);
    if (c.expected.size() == 1) {
        ASSERT_GT(only, 0) << "pattern " << c.pattern;
        EXPECT_EQ(c.known[static_cast<size_t>(only - 1)], c.expected[0]) << "pattern " << c.pattern;
    } else {
        EXPECT_EQ(only, 0) << "pattern " << c.pattern;
        EXPECT_EQ(counted.count, c.expected.size()) << "pattern " << c.pattern;
    }
}

const std::vector<std::string> Turbo = {"/turboc", "/turbop"};

// A case is named by its place in the table and its pattern: "3_tAnyrboc" for "t?rboc".
std::string MatchCaseName(const testing::TestParamInfo<MatchCase>& info) {
    std::string name = std::to_string(info.index) + "_";
    for (const char* c = info.param.pattern; *c != '\0'; ++c) {
        bool plain =
            (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        name += plain ? std::string(1, *c) : *c == '?' ? "Any" : *c == '/' ? "Sep" : "_";
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MatcherCases,
    testing::Values(
        // One exact last component wins over every name that only begins with the pattern.
        MatchCase{"lib", {"/turboc/lib", "/library"}, {"/turboc/lib"}},
        // Two exact ones: every candidate stays, in list order.
        MatchCase{"lib",
                  {"/turboc/lib", "/turbop/lib", "/library"},
                  {"/turboc/lib", "/turbop/lib", "/library"}},
        MatchCase{"turbo", Turbo, Turbo}, MatchCase{"t?rboc", Turbo, {"/turboc"}},
        // "?" also stands where the name has ended; a real byte there does not.
        MatchCase{"turboc?", Turbo, {"/turboc"}}, MatchCase{"turbocx", Turbo, {}},
        // "?" takes every entry with a last component, the root's empty one included.
        MatchCase{"?", {"/", "/a", "", "/b/c"}, {"/", "/a", "/b/c"}},
        MatchCase{"inc", {"/turboc/include", "/turboc/lib"}, {"/turboc/include"}},
        // Case is folded both ways: lower, mixed and upper case names all answer.
        MatchCase{"lib", {"/x/Libs", "/y/LIBS", "/z/libz"}, {"/x/Libs", "/y/LIBS", "/z/libz"}},
        MatchCase{"lib", {"/x/Lib", "/y/library"}, {"/x/Lib"}},
        MatchCase{"LiB", {"/x/lib"}, {"/x/lib"}},
        // A "?" in the pattern makes no exact match unless a name really holds one.
        MatchCase{"li?", {"/turboc/lib", "/library"}, {"/turboc/lib", "/library"}},
        MatchCase{"li?", {"/a/li?", "/library"}, {"/a/li?"}},
        // Only the last component counts.
        MatchCase{"turboc", {"/turboc/lib"}, {}},
        // An empty line of a hand-edited list and a path without a separator match nothing.
        MatchCase{"x", {"", "x", "/x"}, {"/x"}},
        // Bytes beyond ASCII are compared exactly, not folded.
        MatchCase{"\xc3\xa9t\xc3\xa9",
                  {"/\xc3\xa9t\xc3\xa9", "/\xc3\x89t\xc3\xa9"},
                  {"/\xc3\xa9t\xc3\xa9"}},
        // A name ending in a blank is a name like any other.
        MatchCase{"a ", {"/a ", "/a"}, {"/a "}},
        // An entry holding a NUL names no path, whatever comes before or after the NUL.
        MatchCase{"lib",
                  {std::string("/t/lib\0x", 8), std::string("/t\0/lib", 7), "/u/libs"},
                  {"/u/libs"}},
        MatchCase{"?", {std::string("/a\0", 3), "/b"}, {"/b"}},
        // A name cut to 12 bytes claims no exact match; one of 12 bytes does.
        MatchCase{"projectalpha1",
                  {"/projectalpha", "/projectalpha1", "/projectbeta"},
                  {"/projectalpha", "/projectalpha1"}},
        MatchCase{"projectalpha", {"/projectalpha", "/projectalpha1"}, {"/projectalpha"}},

        // Pieces: each earlier piece begins the name just above the one the next piece matched.
        MatchCase{"repo1/src",
                  {"/r/repo1/src", "/r/repo10/src", "/r/repo1/srcx", "/r/repo2/src", "/r/src"},
                  {"/r/repo1/src"}},
        MatchCase{"repo1/sr",
                  {"/r/repo1/src", "/r/repo10/srv", "/r/repo1/x/src", "/r/rep/src", "/repo1"},
                  {"/r/repo1/src", "/r/repo10/srv"}},
        MatchCase{"a/b/c",
                  {"/a/b/cd", "/x/b/c", "/a/x/c", "/ab/bc/cd", "/b/c", "/a/b/c/d"},
                  {"/a/b/cd", "/ab/bc/cd"}},
        // "?" in a piece stands for one byte of that name, never for a separator.
        MatchCase{"re?o1/s",
                  {"/r/repo1/src", "/r/rexo10/s", "/r/repo1/x/s", "/r/rpo1/s", "/r/repo2/s"},
                  {"/r/repo1/src", "/r/rexo10/s"}},
        MatchCase{"a?b", {"/a/b", "/axb"}, {"/axb"}},
        MatchCase{"a?/b", {"/a/x/b", "/ax/b"}, {"/ax/b"}},
        // A piece above the root's names matches nothing.
        MatchCase{"x/a/b", {"/a/b", "/x/a/b"}, {"/x/a/b"}},
        // Pieces compare as names do, without regard to the case of ASCII letters.
        MatchCase{"REPO/Src", {"/r/repo/src", "/r/Repo/SRC"}, {"/r/repo/src", "/r/Repo/SRC"}},
        // Empty pieces do not count, as a shell's cd ignores them.
        MatchCase{"a//b", {"/a/b", "/a/c/b"}, {"/a/b"}},
        MatchCase{"a/b/", {"/a/b", "/a/c/b"}, {"/a/b"}},
        MatchCase{"a/b//", {"/a/bc", "/x/b"}, {"/a/bc"}},
        // With pieces, the one candidate whose every name is the whole of its piece wins; two
        // such leave every candidate.
        MatchCase{"lib/x", {"/library/x", "/lib/x", "/lib/xy"}, {"/lib/x"}},
        MatchCase{"lib/x",
                  {"/a/lib/x", "/b/lib/x", "/library/x"},
                  {"/a/lib/x", "/b/lib/x", "/library/x"}},
        // Each piece is cut to 12 bytes, and a cut piece makes no exact match.
        MatchCase{"abcdefghijklmnop/src",
                  {"/abcdefghijkl/src", "/abcdefghijklXYZ/src", "/abcdefghijk/src"},
                  {"/abcdefghijkl/src", "/abcdefghijklXYZ/src"}},
        MatchCase{"x/abcdefghijklmnop",
                  {"/x/abcdefghijkl", "/x/abcdefghijklq", "/y/abcdefghijkl"},
                  {"/x/abcdefghijkl", "/x/abcdefghijklq"}},
        // A name that begins with a separator keeps its old meaning: one piece, which no last
        // name begins with.
        MatchCase{"/x", {"/x", "/a/x"}, {}}, MatchCase{"/a/x", {"/a/x"}, {}},

        // Below here: only what lies below the current directory, not the directory itself nor
        // a sibling that begins with its bytes.
        MatchCase{
            "./sr",
            {"/home/u/src", "/home/u/a/srcb", "/home/usr", "/other/src", "/home/u/", "/home/sr"},
            {"/home/u/src", "/home/u/a/srcb"},
            {"/home/u"}},
        MatchCase{"./u", {"/home/u", "/home/u/under"}, {"/home/u/under"}, {"/home/u"}},
        MatchCase{"./",
                  {"/home/u/a", "/home/u", "/home/u/a/b", "/home/v"},
                  {"/home/u/a", "/home/u/a/b"},
                  {"/home/u"}},
        MatchCase{".//a", {"/h/ab", "/a"}, {"/h/ab"}, {"/h"}},
        // Below the root is everything but the root.
        MatchCase{"./", {"/", "/a", "/b/c"}, {"/a", "/b/c"}, {"/"}},
        // The shell's name for the current directory counts as well as the system's, as one
        // reached through a link has both.
        MatchCase{"./s",
                  {"/data/u/s1", "/home/u/s2", "/x/s3"},
                  {"/data/u/s1", "/home/u/s2"},
                  {"/data/u", "/home/u"}},
        // Names on this system keep their case.
        MatchCase{"./src", {"/home/U/src"}, {}, {"/home/u"}},
        // Pieces and "./" together; the exact rule holds among what lies below.
        MatchCase{"./repo1/src",
                  {"/h/repo1/src", "/h/repo10/src", "/other/repo1/src"},
                  {"/h/repo1/src"},
                  {"/h"}},
        MatchCase{"./src", {"/h/a/src", "/h/b/srcx", "/src"}, {"/h/a/src"}, {"/h"}},
        // Without a current directory known, nothing lies below it.
        MatchCase{"./src", {"/h/src"}, {}, {}},
        // A sibling whose name begins with the current one's lies beside it, however deep.
        MatchCase{"./src", {"/home/ux/src", "/home/u/src"}, {"/home/u/src"}, {"/home/u"}},
        // The current directory written with separators at its end is still itself.
        MatchCase{"./", {"/home/u/", "/home/u//", "/home/u/a"}, {"/home/u/a"}, {"/home/u"}},
        // Only "./" asks for what lies below: a name that merely begins with a dot is a piece.
        MatchCase{".config/nvim",
                  {"/home/u/.config/nvim", "/home/u/onfig/nvim"},
                  {"/home/u/.config/nvim"},
                  {"/home/u/x"}},

        // The second look: when no last name begins with a bare name, those that contain it
        // are the candidates, by the same rules of case and "?".
        MatchCase{"alp", {"/x/proj-alpha", "/x/beta"}, {"/x/proj-alpha"}},
        MatchCase{"ALP", {"/x/proj-alpha"}, {"/x/proj-alpha"}},
        MatchCase{
            "lpha", {"/x/proj-alpha", "/y/alphabet", "/z/beta"}, {"/x/proj-alpha", "/y/alphabet"}},
        MatchCase{"?ph", {"/x/proj-alpha", "/y/beta"}, {"/x/proj-alpha"}},
        MatchCase{"ha?", {"/x/proj-alpha", "/y/beta"}, {"/x/proj-alpha"}},
        // A name some last name begins with takes no second look.
        MatchCase{"alp", {"/x/alpine", "/x/proj-alpha"}, {"/x/alpine"}},
        // Nor does a name with a separator.
        MatchCase{"x/alp", {"/x/proj-alpha"}, {}},
        MatchCase{"./alp", {"/h/proj-alpha"}, {}, {"/h"}},
        // Only last names count, and the bytes must stand together.
        MatchCase{"oj-b", {"/proj-a/b", "/proj-alpha"}, {}}, MatchCase{"abc", {"/xaxbxc"}, {}}),
    MatchCaseName);

TEST(Matcher, WidestIsTakenOverFullPaths) {
    Known({"/a/lib", "/turboc/lib", "/libx"});
    FindFor("lib");
    // Two exact matches, so all three stay; the widest full path is /turboc/lib.
    ASSERT_EQ(MatchList.count, 3);
    EXPECT_EQ(MatchList.widest, 11);
}

TEST(Matcher, ExactMatchDecidesBeforeTheWindowLimitIsTested) {
    std::vector<std::string> many;
    for (int i = 0; i < 30; ++i) many.push_back("/d/lib" + std::to_string(i));
    many.push_back("/deep/lib");
    Known(many);
    FindFor("lib");
    EXPECT_EQ(Candidates(), std::vector<std::string>{"/deep/lib"});
    // Widest stays as computed over every candidate.
    EXPECT_EQ(MatchList.widest, 9);
}

TEST(Matcher, AFullTableOfCandidates) {
    std::vector<std::string> all;
    for (int i = 0; i < TableCapacity; ++i) all.push_back("/n" + std::to_string(i));
    Known(all);
    FindFor("n");
    EXPECT_EQ(MatchList.count, TableCapacity);
    EXPECT_EQ(MatchList.entries[TableCapacity], TableCapacity);
}

struct ComponentCase {
    std::string path;
    bool has;
    std::string component;
};

TEST(Matcher, LastComponent) {
    const ComponentCase cases[] = {
        {"/usr", true, "usr"},
        {"/", true, ""},
        {"/a/b/", true, ""},
        {"/home/ann/src", true, "src"},
        {"", false, ""},
        {"name", false, ""},
        {std::string("/a\0/b", 5), false, ""},
    };
    for (const auto& c : cases) {
        const char* component = nullptr;
        int length = -1;
        bool has = LastComponent(c.path.data(), static_cast<int>(c.path.size()), component, length);
        EXPECT_EQ(has, c.has) << c.path;
        if (has) {
            EXPECT_EQ(std::string(component, static_cast<size_t>(length)), c.component) << c.path;
        }
    }
}

}  // namespace
