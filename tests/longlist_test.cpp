// Lists at the edge of what is read, on the built binary: entries of 4,000 bytes, lines longer
// than a path may be, a list that goes on far past the 255 lines a lookup reads, and lists in
// the forms other programs write.
#include <unistd.h>
#include <climits>

#include <algorithm>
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

// A list command keeps every line past the first 255 exactly as it is, however many there are
// and whatever they hold: an empty line and a two-byte one at the end, one longer than a path
// may be, one ended by a CR alone, one holding a NUL. --forget drops the lines of its subtree
// there too, and the others stay byte for byte.
TEST(LongList, ListCommandsKeepEveryLinePast255AsItIs) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    std::string list = dir / "bin/jx.dat";
    std::string live = dir / "live", gone = dir / "gone";
    MakeDirs(live);
    MakeDirs(dir / "work/new");
    std::vector<std::string> head;
    for (int i = 0; i < 254; ++i) head.push_back(live);
    head.push_back(gone);
    std::string later;
    for (int i = 256; i <= 1000; ++i) later += "/p/d" + std::to_string(i) + "\r\n";
    later += std::string("/p/nul\0byte\r\n", 13) + "/" + std::string(PATH_MAX + 10, 'o') +
             "\r\n/p/bare-cr\r/forgot/me\r\n/forgot/me/too\r\nD:\r\n\r\n";
    const std::string kept = later.substr(0, later.find("/forgot/me"));
    const std::string old = ListBytes(head) + later;
    const struct {
        std::vector<std::string> arguments;
        std::string bytes;
    } cases[] = {
        {{"--forget", "/forgot/me"}, ListBytes(head) + kept + "D:\r\n\r\n"},
        {{"--clean"}, ListBytes(std::vector<std::string>(head.begin(), head.end() - 1)) + later},
        {{"--add", "new"}, old + dir / "work/new" + "\r\n"},
    };
    for (const auto& c : cases) {
        WriteFile(list, old);
        RunResult run = ::Run(
            [&] {
                std::vector<std::string> argv = {jx};
                argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
                return argv;
            }(),
            {.directory = dir / "work"});
        EXPECT_EQ(run.status, 0) << c.arguments[0] << ": " << run.err;
        std::string now = ReadFile(list);
        EXPECT_EQ(now.size(), c.bytes.size()) << c.arguments[0];
        EXPECT_TRUE(now == c.bytes)
            << c.arguments[0] << ": the lines differ from byte "
            << std::mismatch(now.begin(), now.end(), c.bytes.begin(), c.bytes.end()).first -
                   now.begin();
    }
}

// A line longer than a path may be names no directory the program could reach, even when its
// first bytes name one: it matches nothing, and every command that rewrites the list, the
// refresh of the directory its first bytes name included, writes it back as it was.
TEST(LongList, ALineLongerThanAPathMatchesNothingAndIsKept) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    std::string list = dir / "bin/jx.dat";
    std::string deep = dir / "d";
    while (deep.size() + 200 < static_cast<size_t>(PATH_MAX - 1))
        deep += "/" + std::string(199, 'x');
    deep += "/" + std::string(static_cast<size_t>(PATH_MAX - 1) - deep.size() - 1, 't');
    ASSERT_EQ(deep.size(), static_cast<size_t>(PATH_MAX - 1));
    MakeDirs(deep);
    const std::string line = deep + "/more-than-a-path-holds";
    MakeDirs(dir / "other");
    const std::string old = ListBytes({dir / "other", line});
    WriteFile(list, old);
    RunResult lookup = ::Run({jx, "ttt"});
    EXPECT_EQ(lookup.status, 1) << lookup.out;
    EXPECT_EQ(lookup.out, "");
    const std::vector<std::vector<std::string>> commands = {
        {"--forget", dir / "other"}, {"--clean"}, {"--forget", deep}, {"/r"}};
    std::string rest = ListBytes({line});
    for (const auto& command : commands) {
        WriteFile(list, old);
        std::vector<std::string> argv = {jx};
        argv.insert(argv.end(), command.begin(), command.end());
        RunResult run = ::Run(argv, {.directory = deep});
        std::string now = ReadFile(list);
        EXPECT_NE(now.find(rest), std::string::npos) << command[0] << " " << run.err;
    }
    WriteFile(list, old);
    RunResult shown = ::Run({jx, "--list"});
    EXPECT_EQ(shown.out, dir / "other" + "\n");
    EXPECT_EQ(shown.err, "jx: 1 line is longer than a path may be and not listed\n");
}

// A list written with LF alone (by another tool, or an editor set so) holds no CR at all, which
// ends every line jx writes: its lines are read as lines, found by a lookup, and a refresh or a
// list command writes every one back, ended by CR LF, rather than one line made of them all.
TEST(LongList, AListOfLineFeedLinesIsReadAsLines) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    std::string list = dir / "bin/jx.dat";
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) paths.push_back(dir / ("pr/dir" + std::to_string(i)));
    for (const auto& path : paths) MakeDirs(path);
    std::string lines;
    for (const auto& path : paths) lines += path + "\n";
    MakeDirs(dir / "tree/sub");
    WriteFile(list, lines + dir / "pr/gone" + "\n");
    RunResult jump = ::Run({jx, "dir27"});
    EXPECT_EQ(jump.status, 0) << jump.err;
    EXPECT_EQ(jump.out, paths[27] + "\n");
    RunResult clean = ::Run({jx, "--clean"});
    EXPECT_EQ(clean.err, "jx: dropped 1 entry that is no longer a directory\n");
    EXPECT_EQ(ReadFile(list), ListBytes(paths));
    WriteFile(list, lines);
    RunResult refresh = ::Run({jx, "/r"}, {.directory = dir / "tree"});
    EXPECT_EQ(refresh.status, 0) << refresh.err;
    std::vector<std::string> kept(paths.rbegin(), paths.rend());
    EXPECT_EQ(ReadFile(list), ListBytes(kept) + ListBytes({dir / "tree/sub", dir / "tree"}));
    // Past the first 255 lines too, each line stays a line.
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i) many.push_back("/p/n" + std::to_string(i));
    std::string manyLines;
    for (const auto& path : many) manyLines += path + "\n";
    WriteFile(list, manyLines);
    RunResult forget = ::Run({jx, "--forget", "/p/n299"});
    EXPECT_EQ(forget.status, 0) << forget.err;
    many.pop_back();
    EXPECT_EQ(ReadFile(list), ListBytes(many));
}

// A list saved by an editor that puts the UTF-8 byte order mark first: the mark is passed over,
// so the first entry is found, and kept when the list is rewritten. A list in UTF-16 is refused
// with the reason, and nothing is written into it.
TEST(LongList, AByteOrderMarkIsKeptAndUtf16IsRefused) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    std::string list = dir / "bin/jx.dat";
    MakeDirs(dir / "first");
    MakeDirs(dir / "tree/sub");
    WriteFile(list, "\xEF\xBB\xBF" + ListBytes({dir / "first"}));
    RunResult jump = ::Run({jx, "first"});
    EXPECT_EQ(jump.status, 0) << jump.err;
    EXPECT_EQ(jump.out, dir / "first" + "\n");
    ASSERT_EQ(::Run({jx, "/r"}, {.directory = dir / "tree"}).status, 0);
    EXPECT_EQ(ReadFile(list),
              "\xEF\xBB\xBF" + ListBytes({dir / "first", dir / "tree/sub", dir / "tree"}));

    const std::string utf16("\xFF\xFE/\0a\0\r\0\n\0", 10);
    for (const std::vector<std::string>& command : {std::vector<std::string>{"/r"},
                                                    {"--add", "sub"},
                                                    {"--forget", "/a"},
                                                    {"--clean"},
                                                    {"--list"}}) {
        WriteFile(list, utf16);
        std::vector<std::string> argv = {jx};
        argv.insert(argv.end(), command.begin(), command.end());
        RunResult run = ::Run(argv, {.directory = dir / "tree"});
        EXPECT_EQ(run.status, 1) << command[0];
        EXPECT_EQ(run.err, "jx: " + list +
                               " is UTF-16 text, which jx neither reads nor writes: save it as "
                               "UTF-8\n")
            << command[0];
        EXPECT_EQ(ReadFile(list), utf16) << command[0];
    }
}

}  // namespace
