#include "dirlist/listfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dirlist/wholelist.h"
#include "tests/support/faults.h"
#include "tests/support/testsupport.h"

namespace {

using Lines = std::vector<std::string>;

void UseListFile(const std::string& path) {
    StorePath(ListFileName, path.c_str(), static_cast<int>(path.size()));
}

Lines Entries(const PathTable& table) {
    Lines entries;
    for (int i = 1; i <= table.count; ++i) {
        entries.emplace_back(EntryText(table, i), static_cast<size_t>(EntryLength(table, i)));
    }
    return entries;
}

void Fill(PathTable& table, const Lines& entries) {
    ClearTable(table);
    for (const auto& entry : entries) {
        ASSERT_TRUE(AddEntry(table, entry.data(), static_cast<int>(entry.size())));
    }
}

std::string Joined(const Lines& lines) {
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    return bytes;
}

// Every line the line reader gives, cut ones as their first PathCapacity bytes.
Lines LinesRead() {
    Lines read;
    EXPECT_EQ(OpenDirList(), 0);
    for (ListLine line; NextDirListLine(line);)
        read.emplace_back(line.text, static_cast<size_t>(line.length));
    CloseDirList();
    return read;
}

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path << ": " << strerror(errno);
    return status.st_mode;
}

// --- Reading ---------------------------------------------------------------------------------

const std::string Full(PathCapacity, 'x');

struct ReadCase {
    const char* what;
    std::string bytes;
    Lines entries;
};

// The reader's rules on small files: what ends a line, what ends the file, what is kept.
TEST(ListFileRead, LinesEndAtCarriageReturnAndTheFileAtCtrlZ) {
    std::string lfOnly;
    Lines lfLines;
    for (int i = 0; i < 300; ++i) {
        lfLines.push_back("/lf/line" + std::to_string(i));
        lfOnly += lfLines.back() + "\n";
    }
    const ReadCase cases[] = {
        {"CR LF", "/a\r\n/b/c\r\n", {"/a", "/b/c"}},
        {"an LF in a line is an ordinary byte", "/a\n/b\r\n/c\r\n", {"/a\n/b", "/c"}},
        {"a list with no CR at all ends its lines at LF", "/a\n/b\n", {"/a", "/b"}},
        {"the same, its last line without one", "/a\n\n/b", {"/a", "", "/b"}},
        {"the same, longer than the capacity", lfOnly,
         Lines(lfLines.begin(), lfLines.begin() + 255)},
        {"a single line without a line end", "/a", {"/a"}},
        {"CR only", "/a\r/b\r/c\r", {"/a", "/b", "/c"}},
        {"Ctrl-Z in a line", "/a\r\n/b\x1a/c\r\n/d\r\n", {"/a", "/b"}},
        {"Ctrl-Z at a line's start", "/a\r\n\x1a/b\r\n", {"/a"}},
        {"Ctrl-Z between CR and LF", "/a\r\x1a\n/b\r\n", {"/a"}},
        {"an empty line is an empty entry", "/a\r\n\r\n/b\r\n", {"/a", "", "/b"}},
        {"only one LF after the CR is skipped", "/a\r\n\n/b\r\n", {"/a", "\n/b"}},
        {"CR CR LF", "/a\r\r\n/b\r\n", {"/a", "", "/b"}},
        {"an overlong line keeps its first bytes", Full + "tail\r\n/next\r\n", {Full, "/next"}},
        {"no line end at the end", "/a\r\n/b", {"/a", "/b"}},
        {"an empty file", "", {}},
        {"NUL bytes and invalid UTF-8",
         std::string("/a\0b\xff\xfe\xc3(\r\n", 10),
         {std::string("/a\0b\xff\xfe\xc3(", 8)}},
        // Control bytes below Ctrl-Z that end no line, alone, before an end and in a long line.
        {"a list of one byte, a control byte", "\x13", {"\x13"}},
        {"control bytes before the line end", "/a\t\x01\x19\r\n/b\r\n", {"/a\t\x01\x19", "/b"}},
        {"a control byte deep in a long line",
         std::string(100, 'x') + "\x02" + std::string(100, 'y') + "\r\n/c",
         {std::string(100, 'x') + "\x02" + std::string(100, 'y'), "/c"}},
    };
    TempDir dir;
    UseListFile(dir / "jx.dat");
    for (const auto& c : cases) {
        WriteFile(dir / "jx.dat", c.bytes);
        EXPECT_EQ(LinesRead(), c.entries) << c.what;
    }
}

TEST(ListFileRead, AtMost255LinesAreRead) {
    TempDir dir;
    UseListFile(dir / "jx.dat");
    Lines lines;
    for (int i = 1; i <= 300; ++i) lines.push_back("/d/" + std::to_string(i));
    WriteFile(dir / "jx.dat", Joined(lines));
    EXPECT_EQ(LoadDirList(KnownDirs), 0);
    EXPECT_EQ(Entries(KnownDirs), Lines(lines.begin(), lines.begin() + 255));
}

// What the line reader tells of each line besides its text: how many bytes it has in the file
// and whether it was cut, so that a line longer than a path may be is never taken for the
// directory its first bytes name.
TEST(ListFileRead, ALineLongerThanTheCapacityIsToldCut) {
    TempDir dir;
    UseListFile(dir / "jx.dat");
    const std::string over = Full + "tail";
    WriteFile(dir / "jx.dat",
              "/a\r\n" + Full + "\r\n" + over + "\r\n" + over + "\r\n" + Full + "t");
    ASSERT_EQ(OpenWholeList(), 0);
    struct Seen {
        long long offset, size;
        bool cut;
    };
    std::vector<Seen> seen;
    for (ListLine line; NextDirListLine(line);) seen.push_back({line.offset, line.size, line.cut});
    CloseDirList();
    long long full = PathCapacity, longer = PathCapacity + 4;
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].size, 2);
    EXPECT_FALSE(seen[0].cut);
    EXPECT_EQ(seen[1].size, full);
    EXPECT_FALSE(seen[1].cut) << "a line of exactly the capacity is whole";
    EXPECT_EQ(seen[2].offset, 4 + full + 2);
    EXPECT_EQ(seen[2].size, longer);
    EXPECT_TRUE(seen[2].cut);
    EXPECT_EQ(seen[3].size, longer);
    EXPECT_TRUE(seen[3].cut);
    EXPECT_EQ(seen[4].size, full + 1) << "the last line, without a line end";
    EXPECT_TRUE(seen[4].cut) << "one byte more than the capacity is cut";
    // The lookup's table leaves cut lines out: they match nothing.
    EXPECT_EQ(LoadDirList(KnownDirs), 0);
    EXPECT_EQ(Entries(KnownDirs), (Lines{"/a", Full}));
}

// A byte order mark is passed over, and the lines are read after it; a list in UTF-16 has no
// lines at all, rather than lines of other directories.
TEST(ListFileRead, AByteOrderMarkIsPassedOverAndUtf16GivesNoLines) {
    const struct {
        const char* what;
        std::string bytes;
        ListFormat format;
        Lines entries;
    } cases[] = {
        {"plain", "/a\r\n", ListFormat::Plain, {"/a"}},
        {"UTF-8 with its mark", "\xEF\xBB\xBF/a\r\n/b\r\n", ListFormat::Utf8WithMark, {"/a", "/b"}},
        {"the mark alone", "\xEF\xBB\xBF", ListFormat::Utf8WithMark, {}},
        {"a mark cut short is bytes of a name",
         "\xEF\xBB/a\r\n",
         ListFormat::Plain,
         {"\xEF\xBB/a"}},
        {"UTF-16, little end first",
         std::string("\xFF\xFE/\0a\0\r\0\n\0", 10),
         ListFormat::Utf16,
         {}},
        {"UTF-16, big end first", std::string("\xFE\xFF\0/\0a\0\r\0\n", 10), ListFormat::Utf16, {}},
    };
    TempDir dir;
    UseListFile(dir / "jx.dat");
    for (const auto& c : cases) {
        WriteFile(dir / "jx.dat", c.bytes);
        ASSERT_EQ(OpenDirList(), 0) << c.what;
        EXPECT_EQ(DirListFormat(), c.format) << c.what;
        Lines read;
        for (ListLine line; NextDirListLine(line);)
            read.emplace_back(line.text, static_cast<size_t>(line.length));
        CloseDirList();
        EXPECT_EQ(read, c.entries) << c.what;
        EXPECT_EQ(LoadDirList(KnownDirs), 0) << c.what;
        EXPECT_EQ(Entries(KnownDirs), c.entries) << c.what;
    }
}

// 255 entries at full capacity, the most the table ever holds.
TEST(ListFileRead, TheTableHolds255FullEntries) {
    TempDir dir;
    UseListFile(dir / "jx.dat");
    Lines lines;
    for (int i = 0; i < 256; ++i)
        lines.push_back(std::string(PathCapacity, static_cast<char>('a' + i % 26)));
    WriteFile(dir / "jx.dat", Joined(lines));
    EXPECT_EQ(LoadDirList(KnownDirs), 0);
    EXPECT_EQ(Entries(KnownDirs), Lines(lines.begin(), lines.begin() + 255));
}

TEST(ListFileRead, AMissingFileIsAnEmptyList) {
    TempDir dir;
    UseListFile(dir / "jx.dat");
    Fill(KnownDirs, {"/stale"});
    EXPECT_EQ(LoadDirList(KnownDirs), 0);
    EXPECT_EQ(KnownDirs.count, 0);
}

// A lookup ignores the result and sees no entries; a refresh stops on the result.
TEST(ListFileRead, AListFileThatIsNoRegularFileIsEmptyWithAnError) {
    TempDir dir;
    MakeDirs(dir / "directory.dat");
    ASSERT_EQ(mkfifo((dir / "fifo.dat").c_str(), 0644), 0);
    for (const char* name : {"directory.dat", "fifo.dat"}) {
        UseListFile(dir / name);
        Fill(KnownDirs, {"/stale"});
        EXPECT_NE(LoadDirList(KnownDirs), 0) << name;  // a FIFO must not make it wait either
        EXPECT_EQ(KnownDirs.count, 0) << name;
    }
}

// A long line is searched in runs of bytes at a time: its end, a Ctrl-Z or a control byte that
// ends nothing is found at every place in such a run, whatever line comes before it.
TEST(ListFileRead, ALongLineEndsWhereverItsEndFalls) {
    TempDir dir;
    UseListFile(dir / "jx.dat");
    for (int before : {0, 1, 63, 200}) {
        std::string first =
            before == 0 ? "" : "/" + std::string(static_cast<size_t>(before - 1), 'b');
        std::string head = before == 0 ? "" : first + "\r\n";
        std::string headLf = before == 0 ? "" : first + "\n";
        Lines ahead = before == 0 ? Lines{} : Lines{first};
        for (int length = 250; length <= 800; ++length) {
            std::string line(static_cast<size_t>(length), 'x');
            Lines ended = ahead, stopped = ahead, passed = ahead;
            ended.insert(ended.end(), {line, "/next"});
            stopped.push_back(line);
            std::string inner = line + "\x02" + line;
            passed.insert(passed.end(), {inner, "/next"});
            const ReadCase cases[] = {
                {"a CR", head + line + "\r\n/next\r\n", ended},
                {"a Ctrl-Z", head + line + "\x1a/next\r\n", stopped},
                {"a control byte that ends nothing", head + inner + "\r\n/next\r\n", passed},
                {"an LF, in a list written with LF alone", headLf + line + "\n/next\n", ended},
            };
            for (const auto& c : cases) {
                WriteFile(dir / "jx.dat", c.bytes);
                ASSERT_EQ(LinesRead(), c.entries)
                    << c.what << " after " << length << " bytes, " << before << " before the line";
            }
        }
    }
}

// The reader's reads end where its buffer takes them (four of a page first, then twice as much
// each time, then the rest of its room), so the ends of lines must come out the same wherever they
// fall: a CR LF pair on every byte around where the first reads end, after short lines and after
// one line cut to the capacity. Each file is longer than the buffer, so that it is read in parts.
TEST(ListFileRead, LineEndsComeOutTheSameWhereverAReadEnds) {
    TempDir dir;
    UseListFile(dir / "jx.dat");
    for (long boundary : {4096L, 8192L, 16384L, 24576L, 40960L, 73728L}) {
        for (long at = boundary - 3; at <= boundary + 3; ++at) {
            for (bool cut : {false, true}) {
                Lines lines;
                std::string bytes;
                // Short lines up to a filler line whose CR lands on `at`; or one line to it.
                while (!cut && static_cast<long>(bytes.size()) + 40 < at - 10) {
                    lines.push_back("/short/" + std::to_string(lines.size()));
                    bytes += lines.back() + "\r\n";
                }
                std::string filler(static_cast<size_t>(at - static_cast<long>(bytes.size())), 'f');
                lines.push_back(filler.substr(0, PathCapacity));
                bytes += filler + "\r\n";
                for (int i = 0; i < 200; ++i) {
                    lines.push_back("/after/" + std::string(400, 'a') + std::to_string(i));
                    bytes += lines.back() + "\r\n";
                }
                if (lines.size() > 255) lines.resize(255);
                WriteFile(dir / "jx.dat", bytes);
                EXPECT_EQ(LinesRead(), lines) << "CR at " << at << (cut ? " after a cut line" : "");
            }
        }
    }
}

// Each line as the line reader gives it: where it begins in the file, and, asked for after the
// reading has gone past it, its text whole, from the buffer or read again from the file once the
// buffer has moved on.
TEST(ListFileRead, ALineReadBeforeIsGivenBackWhole) {
    struct Case {
        const char* what;
        Lines lines;
    };
    Lines shortLines, longLines, overlong;
    for (int i = 0; i < 255; ++i) shortLines.push_back("/s/" + std::to_string(i));
    for (int i = 0; i < 255; ++i)
        longLines.push_back("/" + std::string(3995, static_cast<char>('a' + i % 26)) +
                            std::to_string(1000 + i));
    for (int i = 0; i < 20; ++i)
        overlong.push_back(std::to_string(i) + std::string(PathCapacity + 500, 'o'));
    const Case cases[] = {{"255 short lines", shortLines},
                          {"255 lines of 4,000 bytes", longLines},
                          {"lines longer than the capacity", overlong}};
    TempDir dir;
    UseListFile(dir / "jx.dat");
    for (const auto& c : cases) {
        WriteFile(dir / "jx.dat", Joined(c.lines));
        size_t count = c.lines.size();
        for (size_t k : {size_t{0}, size_t{1}, count / 2, count - 2, count - 1}) {
            ASSERT_EQ(OpenDirList(), 0);
            std::vector<ListLine> read;
            for (ListLine line; NextDirListLine(line);) read.push_back(line);
            ASSERT_EQ(read.size(), count) << c.what;
            long long offset = 0;
            for (size_t i = 0; i < k; ++i) offset += static_cast<long long>(c.lines[i].size()) + 2;
            EXPECT_EQ(read[k].offset, offset) << c.what << ", line " << k + 1;
            EXPECT_EQ(read[k].number, static_cast<int>(k + 1)) << c.what;
            EXPECT_EQ(std::string(DirListLineText(read[k])), c.lines[k].substr(0, PathCapacity))
                << c.what << ", line " << k + 1;
            CloseDirList();
        }
    }
}

// A list may go on far past the lines that count: the reading stops after the 255th, never
// looking at a byte past it. Past them here lies a hole of a terabyte, which reads as NUL bytes
// without end: a reader that went on would not come back.
TEST(ListFileRead, NothingPastThe255thLineIsRead) {
    TempDir dir;
    std::string list = dir / "jx.dat";
    UseListFile(list);
    Lines lines;
    for (int i = 1; i <= 255; ++i) lines.push_back("/d/" + std::to_string(i));
    WriteFile(list, Joined(lines));
    ASSERT_EQ(truncate(list.c_str(), (1LL << 40)), 0) << strerror(errno);
    EXPECT_EQ(LoadDirList(KnownDirs), 0);
    EXPECT_EQ(Entries(KnownDirs), lines);
    ASSERT_EQ(OpenDirList(), 0);
    int count = 0;
    for (ListLine line; NextDirListLine(line);) ++count;
    CloseDirList();
    EXPECT_EQ(count, 255);
}

// --- Writing ---------------------------------------------------------------------------------

class ListFileWrite : public testing::Test {
  protected:
    void SetUp() override { UseListFile(list); }
    std::string Write(const Lines& head, const Lines& tail) {
        Fill(KnownDirs, head);
        Fill(ScanDirs, tail);
        StartList(WholeList, KnownDirs, ScanDirs);
        WriteDirList(WholeList);
        EXPECT_TRUE(ReplacementsBeside(list).empty());
        return ReadFile(list);
    }
    TempDir dir;
    std::string list = dir / "jx.dat";
};

// The writer writes what it is given in its order: the head's entries, then the tail's. Every
// entry is a line, an empty one too, and nothing is left out.
TEST_F(ListFileWrite, EntriesAreWrittenInTheirOrder) {
    struct Case {
        Lines head, tail;
        std::string bytes;
    } cases[] = {
        {{"/A", "/B", "/C"}, {"/S1", "/S1/S2"}, "/A\r\n/B\r\n/C\r\n/S1\r\n/S1/S2\r\n"},
        {{"/k"}, {"", "/a"}, "/k\r\n\r\n/a\r\n"},
        {{"", "/k"}, {}, "\r\n/k\r\n"},
        {{}, {""}, "\r\n"},
        {{}, {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Write(c.head, c.tail), c.bytes) << testing::PrintToString(c.head);
}

// Every byte but CR and Ctrl-Z may stand in a name, and every one is written back as it was.
TEST_F(ListFileWrite, WhatIsWrittenReadsBackExactly) {
    Lines scanned = {"/d",           std::string("/d/nul\0byte", 11),
                     "/d/new\nline", "/d/trailing ",
                     "/d/\xff\xfe",  "/d/" + std::string(PathCapacity - 3, 'z')};
    Write({}, scanned);
    EXPECT_EQ(LoadDirList(KnownDirs), 0);
    EXPECT_EQ(Entries(KnownDirs), scanned);
}

TEST_F(ListFileWrite, AListLargerThanTheBufferIsWrittenWhole) {
    Lines kept;
    for (int i = 0; i < 255; ++i)
        kept.push_back("/k" + std::to_string(i) + "/" + std::string(PathCapacity - 10, 'k'));
    EXPECT_EQ(Write(kept, {"/s"}), Joined(kept) + "/s\r\n");
}

TEST_F(ListFileWrite, PermissionBitsSurvive) {
    for (mode_t mode : {0444, 0640, 0604, 0600, 0755, 0666}) {
        WriteFile(list, "/old\r\n");
        ASSERT_EQ(chmod(list.c_str(), mode), 0);
        EXPECT_EQ(Write({}, {"/new"}), "/new\r\n") << std::oct << mode;
        EXPECT_EQ(ModeOf(list) & 07777, mode) << std::oct << mode;
    }
}

TEST_F(ListFileWrite, AMissingListIsCreatedUnderTheUmask) {
    for (mode_t mask : {022, 077}) {
        unlink(list.c_str());
        mode_t before = umask(mask);
        std::string bytes = Write({}, {"/new"});
        umask(before);
        EXPECT_EQ(bytes, "/new\r\n");
        EXPECT_EQ(ModeOf(list) & 07777, 0666 & ~mask) << std::oct << mask;
    }
}

// A list owned by another user (a root refresh of a user's list) keeps its owner.
TEST_F(ListFileWrite, TheOwnerSurvivesWhenPrivileged) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
    WriteFile(list, "/old\r\n");
    ASSERT_EQ(chown(list.c_str(), 65534, 65534), 0);
    Write({}, {"/new"});
    struct stat status {};
    ASSERT_EQ(stat(list.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
}

TEST_F(ListFileWrite, AListThatIsALinkStaysALink) {
    MakeDirs(dir / "real");
    struct Case {
        const char* target;  // as the link holds it
        std::string file;    // the file that gets the list
        bool exists;
    } cases[] = {
        {"real/list", dir / "real/list", true},
        {"real/list", dir / "real/list",
         false},  // a dangling link: the list is made where it points
        {nullptr, dir / "real/absolute", true},  // an absolute link
    };
    for (const auto& c : cases) {
        unlink(list.c_str());
        unlink(c.file.c_str());
        std::string target = c.target ? c.target : c.file;
        ASSERT_EQ(symlink(target.c_str(), list.c_str()), 0);
        if (c.exists) {
            WriteFile(c.file, "/old\r\n");
            chmod(c.file.c_str(), 0640);
        }
        Write({"/k"}, {"/s"});
        EXPECT_TRUE(S_ISLNK(ModeOf(list))) << target;
        EXPECT_EQ(ReadFile(c.file), "/k\r\n/s\r\n") << target;
        EXPECT_TRUE(ReplacementsBeside(c.file).empty()) << target;
        if (c.exists) {
            EXPECT_EQ(ModeOf(c.file) & 07777, 0640u) << target;
        }
    }
}

using ListFileWriteDeathTest = ListFileWrite;

TEST_F(ListFileWriteDeathTest, AListThatIsADirectoryStopsTheProgram) {
    MakeDirs(list);
    WriteFile(list + "/inside", "keep");
    Fill(KnownDirs, {"/k"});
    Fill(ScanDirs, {"/s"});
    StartList(WholeList, KnownDirs, ScanDirs);
    EXPECT_EXIT(
        WriteDirList(WholeList), testing::ExitedWithCode(5),
        "^Runtime error 005 at 0000:0000\\.\njx: cannot write .*/jx\\.dat: Is a directory\n$");
    EXPECT_EQ(ReadFile(list + "/inside"), "keep");
    EXPECT_TRUE(ReplacementsBeside(list).empty());
}

// The rewrite makes its replacement under a name of its own: a file of the user's named as the
// list and ".new", or a replacement a killed run left, is neither taken nor removed.
TEST_F(ListFileWrite, FilesBesideTheListSurviveTheRewrite) {
    WriteFile(list, "/old\r\n");
    WriteFile(list + ".new", "the user's own");
    WriteFile(list + ".new-1-1", "half a li");
    ClearTable(KnownDirs);
    Fill(ScanDirs, {"/new"});
    StartList(WholeList, KnownDirs, ScanDirs);
    WriteDirList(WholeList);
    EXPECT_EQ(ReadFile(list), "/new\r\n");
    EXPECT_EQ(ReadFile(list + ".new"), "the user's own");
    EXPECT_EQ(ReadFile(list + ".new-1-1"), "half a li");
    EXPECT_EQ(ReplacementsBeside(list), std::vector<std::string>{list + ".new-1-1"});
}

// The rewrite of a list in a directory the user may not write fails before anything is changed.
TEST_F(ListFileWriteDeathTest, ARefusedReplacementLeavesTheListAlone) {
    WriteFile(list, "/old\r\n");
    ASSERT_EQ(chmod(list.c_str(), 0666), 0);
    ClearTable(KnownDirs);
    Fill(ScanDirs, {"/s"});
    StartList(WholeList, KnownDirs, ScanDirs);
    // As root every directory is writable, so the write runs as nobody.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
            WriteDirList(WholeList);
        },
        testing::ExitedWithCode(5),
        "^Runtime error 005 at 0000:0000\\.\njx: cannot write .*/jx\\.dat: Permission denied\n$");
    EXPECT_EQ(ReadFile(list), "/old\r\n");
    EXPECT_TRUE(ReplacementsBeside(list).empty());
}

}  // namespace
