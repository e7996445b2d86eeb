// Lists at the edge of what is read, on the built binary: entries of 4,000 bytes, and a list that
// goes on far past the 255 lines a lookup reads.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e.h"
#include "tests/support/testsupport.h"

namespace {

// 255 paths of 4,000 bytes each: the same leaves below one deep folder of 199-byte names, in
// list order.
std::vector<std::string> LongPaths(const TempDir& dir) {
    std::string deep = dir / "long";
    for (int level = 0; level < 19; ++level)
        deep += "/" + std::string(199, static_cast<char>('a' + level));
    std::vector<std::string> paths;
    for (int i = 0; i < 255; ++i) {
        std::string leaf = "leaf" + std::to_string(1000 + i);
        std::string path =
            deep + "/" + std::string(4000 - deep.size() - 2 - leaf.size(), 'p') + "/" + leaf;
        paths.push_back(path);
    }
    paths[199].replace(paths[199].size() - 8, 8, "quark199");
    return paths;
}

// With 4,000-byte entries the list is a megabyte and the reader's buffer has moved on long before
// its end: the one candidate is still changed to whole, and two candidates are both found.
TEST(LongList, EntriesOf4000BytesAreFoundWhole) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    std::vector<std::string> paths = LongPaths(dir);
    ASSERT_EQ(paths[199].size(), 4000u);
    WriteList(dir, paths);

    RunResult one = ::Run({jx, "quark"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, paths[199] + "\n");

    // Without a terminal two candidates are listed on standard error.
    RunResult two = ::Run({jx, "leaf100"});
    EXPECT_EQ(two.status, 1);
    EXPECT_NE(two.err.find(paths[0].substr(paths[0].size() - 40) + "\n"), std::string::npos)
        << two.err;
    EXPECT_NE(two.err.find(paths[1].substr(paths[1].size() - 40) + "\n"), std::string::npos)
        << two.err;
}

// Past the 255th line lies a hole of a terabyte, which reads as NUL bytes without end: every
// command that reads the list stops after the lines that count, never reading on into it.
TEST(LongList, NoCommandReadsPastThe255thLine) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    std::vector<std::string> paths;
    for (int i = 1; i <= 254; ++i) paths.push_back(dir / ("d/n" + std::to_string(i)));
    paths.push_back(dir / "d/quark");
    WriteList(dir, paths);
    MakeDirs(dir / "tree/sub");
    std::string list = dir / "bin/jx.dat";
    ASSERT_EQ(truncate(list.c_str(), 1LL << 40), 0) << strerror(errno);

    RunResult one = ::Run({jx, "quark"}, {.timeoutSeconds = 20});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, paths[254] + "\n");
    RunResult several = ::Run({jx, "n25?"}, {.timeoutSeconds = 20});
    EXPECT_EQ(several.status, 1) << several.err;
    EXPECT_NE(several.err.find(paths[24] + "\n"), std::string::npos) << several.err;
    RunResult completion = ::Run({jx, "--complete", "qu"}, {.timeoutSeconds = 20});
    EXPECT_EQ(completion.status, 0) << completion.err;
    EXPECT_EQ(completion.out, "quark\n");
    // The refresh writes the lines it read and its scan, and says that the list is past 255.
    RunResult refresh = ::Run({jx, "/r"}, {.directory = dir / "tree", .timeoutSeconds = 20});
    EXPECT_EQ(refresh.status, 0) << refresh.err;
    EXPECT_EQ(ListLines(ReadFile(list)).size(), 255u + 2u);
}

}  // namespace
