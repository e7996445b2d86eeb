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

// The candidates for what the user typed, taken as the front end takes it: cut to its capacity
// and upper-cased.
void FindFor(const std::string& typed) {
    NameText pattern;
    CutPattern(typed.c_str(), pattern);
    UpperCasePattern(pattern);
    FindCandidates(KnownDirs, pattern, MatchList);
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
};

class MatcherCases : public testing::TestWithParam<MatchCase> {};

TEST_P(MatcherCases, FindsTheCandidatesInListOrder) {
    const MatchCase& c = GetParam();
    Known(c.known);
    FindFor(c.pattern);
    EXPECT_EQ(Candidates(), c.expected) << "pattern " << c.pattern;
}

const std::vector<std::string> Turbo = {"/turboc", "/turbop"};

// A case is named by its place in the table and its pattern: "3_tAnyrboc" for "t?rboc".
std::string MatchCaseName(const testing::TestParamInfo<MatchCase>& info) {
    std::string name = std::to_string(info.index) + "_";
    for (const char* c = info.param.pattern; *c != '\0'; ++c) {
        bool plain =
            (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        name += plain ? std::string(1, *c) : *c == '?' ? "Any" : "_";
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
        MatchCase{"projectalpha", {"/projectalpha", "/projectalpha1"}, {"/projectalpha"}}),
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
