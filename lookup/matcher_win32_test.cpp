// The matcher with Windows paths, run under wine in CI: typed pieces separated by either slash,
// ".\" and "./", the drive prefix that no piece matches, and the current directory compared
// without regard to case, as the system compares names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dirlist/dirtables.h"
#include "lookup/matcher.h"

namespace {

struct WinCase {
    const char* typed;
    std::vector<std::string> known;
    std::vector<std::string> expected;
    const char* here;  // the current directory for ".\", or nullptr
};

std::vector<std::string> FindFor(const WinCase& c) {
    ClearTable(KnownDirs);
    for (const auto& path : c.known)
        AddEntry(KnownDirs, path.data(), static_cast<int>(path.size()));
    LookupPattern pattern;
    ParsePattern(c.typed, pattern);
    if (c.here != nullptr) {
        SetHere(pattern, c.here, static_cast<int>(strlen(c.here)), nullptr, 0);
    }
    FindCandidates(KnownDirs, pattern, MatchList);
    std::vector<std::string> found;
    for (int i = 1; i <= MatchList.count; ++i) {
        int index = MatchList.entries[i];
        found.emplace_back(EntryText(KnownDirs, index), EntryLength(KnownDirs, index));
    }
    return found;
}

TEST(MatcherOnWindows, PiecesAndBelowHere) {
    const std::vector<std::string> repos = {"C:\\r\\repo17\\src", "C:\\r\\repo1\\src",
                                            "D:\\repo17x\\srcy"};
    const WinCase cases[] = {
        {"repo17\\src", repos, {"C:\\r\\repo17\\src"}, nullptr},
        {"repo17/src", repos, {"C:\\r\\repo17\\src"}, nullptr},
        {"REPO17\\S", repos, {"C:\\r\\repo17\\src", "D:\\repo17x\\srcy"}, nullptr},
        // The drive prefix is no name: a piece above the root's names matches nothing.
        {"C:\\repo17x\\srcy", repos, {}, nullptr},
        {"r\\repo17x\\srcy", repos, {}, nullptr},
        // A name that begins with a separator keeps its old meaning.
        {"\\src", repos, {}, nullptr},
        {"/src", repos, {}, nullptr},
        // Below here, with either slash, in any case; not a sibling, not the directory itself.
        {".\\sr",
         {"c:\\WORK\\a\\src", "C:\\workx\\src", "C:\\src", "C:\\Work\\srcb"},
         {"c:\\WORK\\a\\src", "C:\\Work\\srcb"},
         "C:\\Work"},
        {"./src", {"c:\\work\\a\\src", "C:\\other\\src"}, {"c:\\work\\a\\src"}, "C:\\Work"},
        {".\\", {"C:\\", "C:\\a", "D:\\b"}, {"C:\\a"}, "C:\\"},
        {".\\a\\src", {"C:\\w\\a\\src", "C:\\w\\b\\src", "C:\\a\\src"}, {"C:\\w\\a\\src"}, "C:\\w"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindFor(c), c.expected) << c.typed;
    }
}

TEST(MatcherOnWindows, ParentNameStopsAtTheDrive) {
    const char* parent = nullptr;
    int length = 0;
    std::string path = "C:\\r\\repo17\\src";
    ASSERT_TRUE(ParentName(path.data(), static_cast<int>(path.size()), 1, parent, length));
    EXPECT_EQ(std::string(parent, static_cast<size_t>(length)), "repo17");
    ASSERT_TRUE(ParentName(path.data(), static_cast<int>(path.size()), 2, parent, length));
    EXPECT_EQ(std::string(parent, static_cast<size_t>(length)), "r");
    EXPECT_FALSE(ParentName(path.data(), static_cast<int>(path.size()), 3, parent, length));
}

}  // namespace
