// The list-file reader on any bytes, checked against a plain reading of the same bytes: the table
// it loads, and the lines its line reader gives, each with where it begins, its size and whether
// it was cut, one of them asked for again after the reading went past it. And the whole list's
// rewrite checked against the bytes it must write.
//
// Input: one header byte, then the file's bytes.
//   header & 7       1: the file starts with a long run of 'a' that ends ((header >> 6) & 3)
//                       bytes before a multiple of the reader's first reads (4 KiB times 1 to 4,
//                       by (header >> 4) & 3) and ends with a line of 70,000 bytes, so that it is
//                       read in parts and a read ends in the first bytes of the input
//                    2: the file starts with 17 lines of 4100 bytes (each longer than a path may
//                       be), so that reads end inside long lines and the rewrite is larger than
//                       one write buffer
//                    3: the file starts with 260 short lines, every other one below /a, so that
//                       the input's lines come after the first 255
//                    otherwise the file is the bytes as they are
//   header & 8       also rewrite the whole list with two entries added after it, and with the
//                    entries at or below /a forgotten when header & 16
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "dirlist/dirtables.h"
#include "dirlist/listfile.h"
#include "dirlist/refresh.h"
#include "dirlist/wholelist.h"

namespace {

constexpr unsigned char CR = 0x0D;
constexpr unsigned char LF = 0x0A;
constexpr unsigned char CtrlZ = 0x1A;
constexpr int FirstReadSize = 4 * 1024;

int MemoryFile = -1;
std::string MemoryFileName;
std::string RewriteDirectory;
std::string RewriteName;

// The reading the list file's format describes, written as plainly as possible: a UTF-8 byte
// order mark first is passed over and UTF-16 text gives no lines; lines end at CR (an LF right
// after it belongs to the ending), Ctrl-Z ends the file, an entry keeps at most PathCapacity bytes
// and one longer is cut; at most `linesMax` lines count. Each line with where it begins and how
// many bytes it has before its end.
struct ReferenceLine {
    std::string text;
    size_t offset;
    size_t size;
    bool cut;
};

bool MarkedUtf16(const std::string& bytes) {
    return bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                 (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

bool MarkedUtf8(const std::string& bytes) { return bytes.compare(0, 3, "\xEF\xBB\xBF") == 0; }

// The lines with CR and Ctrl-Z ending them, and LF too when `lineFeeds`; `ranToEnd` tells that the
// first line had no line end.
std::vector<ReferenceLine> SplitLines(const std::string& bytes, size_t linesMax, bool lineFeeds,
                                      bool& ranToEnd) {
    std::vector<ReferenceLine> lines;
    ranToEnd = false;
    if (MarkedUtf16(bytes)) return lines;
    size_t position = MarkedUtf8(bytes) ? 3 : 0;
    while (lines.size() < linesMax && position < bytes.size() &&
           static_cast<unsigned char>(bytes[position]) != CtrlZ) {
        ReferenceLine line{"", position, 0, false};
        while (position < bytes.size()) {
            auto byte = static_cast<unsigned char>(bytes[position]);
            if (byte == CR || byte == CtrlZ || (lineFeeds && byte == LF)) break;
            if (line.text.size() < static_cast<size_t>(PathCapacity)) {
                line.text.push_back(static_cast<char>(byte));
            }
            ++position;
        }
        line.size = position - line.offset;
        line.cut = line.size > static_cast<size_t>(PathCapacity);
        lines.push_back(line);
        if (position >= bytes.size() || static_cast<unsigned char>(bytes[position]) == CtrlZ) {
            ranToEnd = lines.size() == 1;
            break;
        }
        bool carriageReturn = static_cast<unsigned char>(bytes[position]) == CR;
        ++position;
        if (carriageReturn && position < bytes.size() &&
            static_cast<unsigned char>(bytes[position]) == LF) {
            ++position;
        }
    }
    return lines;
}

// A list whose first line runs to its end holding an LF has no CR at all: it was written with
// LF alone, and LF ends its lines.
std::vector<ReferenceLine> ReferenceLines(const std::string& bytes,
                                          size_t linesMax = static_cast<size_t>(TableCapacity)) {
    bool ranToEnd;
    std::vector<ReferenceLine> lines = SplitLines(bytes, linesMax, false, ranToEnd);
    if (ranToEnd && lines[0].text.find('\n') != std::string::npos) {
        lines = SplitLines(bytes, linesMax, true, ranToEnd);
    }
    return lines;
}

bool WrittenWithLineFeeds(const std::string& bytes) {
    bool ranToEnd;
    std::vector<ReferenceLine> lines = SplitLines(bytes, 1, false, ranToEnd);
    return ranToEnd && lines[0].text.find('\n') != std::string::npos;
}

// What the lookup's table holds: every line that is not cut.
std::vector<std::string> ReferenceRead(const std::string& bytes) {
    std::vector<std::string> texts;
    for (const auto& line : ReferenceLines(bytes)) {
        if (!line.cut) texts.push_back(line.text);
    }
    return texts;
}

// The line reader gives the reference's lines, where they begin and numbered from 1; line `pick`,
// asked for once the reading has gone on to the end, comes back whole.
void CheckLineReader(const std::string& bytes, size_t pick) {
    std::vector<ReferenceLine> reference = ReferenceLines(bytes);
    REQUIRE(OpenDirList() == 0);
    std::vector<ListLine> read;
    for (ListLine line; NextDirListLine(line);) {
        size_t n = read.size();
        REQUIRE(n < reference.size());
        REQUIRE(line.number == static_cast<int>(n + 1));
        REQUIRE(line.offset == static_cast<long long>(reference[n].offset));
        REQUIRE(line.size == static_cast<long long>(reference[n].size));
        REQUIRE(line.cut == reference[n].cut);
        REQUIRE(std::string(line.text, static_cast<size_t>(line.length)) == reference[n].text);
        read.push_back(line);
    }
    REQUIRE(read.size() == reference.size());
    if (!read.empty()) {
        size_t k = pick % read.size();
        const char* text = DirListLineText(read[k]);
        REQUIRE(std::string(text) == reference[k].text.substr(0, reference[k].text.find('\0')));
        REQUIRE(memcmp(text, reference[k].text.data(), reference[k].text.size()) == 0);
    }
    CloseDirList();
}

// What KnownDirs holds, after checking that every entry is laid out as the table promises.
std::vector<std::string> TableEntries(const PathTable& table) {
    std::vector<std::string> entries;
    REQUIRE(table.count <= TableCapacity);
    uint32_t end = 0;
    for (int i = 1; i <= table.count; ++i) {
        int length = EntryLength(table, i);
        REQUIRE(length >= 0 && length <= PathCapacity);
        // Entries lie one after another in the pool and never overlap.
        REQUIRE(table.start[i] >= end);
        end = table.start[i] + static_cast<uint32_t>(length) + 1;
        REQUIRE(end <= table.used);
        const char* text = EntryText(table, i);
        REQUIRE(text[length] == '\0');
        for (int j = 0; j < length; ++j) {
            REQUIRE(static_cast<unsigned char>(text[j]) != CR);
            REQUIRE(static_cast<unsigned char>(text[j]) != CtrlZ);
        }
        entries.emplace_back(text, static_cast<size_t>(length));
    }
    return entries;
}

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        REQUIRE(n > 0);
        done += static_cast<size_t>(n);
    }
}

void UseListFile(const std::string& name) {
    StorePath(ListFileName, name.data(), static_cast<int>(name.size()));
}

// True when the entry is "/a" or lies below it, as the forgetting the rewrite is checked with
// takes it: an entry holding a NUL names no path and lies below nothing.
bool BelowA(const std::string& text) {
    if (text.find('\0') != std::string::npos) return false;
    return text == "/a" || text.compare(0, 3, "/a/") == 0;
}

// Loads the whole list, drops the head's entries below /a when `forget` (and the later lines
// below it, as the write does), adds two entries after every line and rewrites it: every line
// comes back as it was, a cut one and the later ones byte for byte, after the byte order mark
// when the list had one.
void CheckRewrite(const std::string& bytes, bool forget) {
    std::vector<ReferenceLine> lines = ReferenceLines(bytes, bytes.size() + 1);
    std::string expected = MarkedUtf8(bytes) ? "\xEF\xBB\xBF" : "";
    size_t headCount = std::min(lines.size(), static_cast<size_t>(TableCapacity));
    for (size_t i = 0; i < headCount; ++i) {
        const ReferenceLine& line = lines[i];
        if (forget && !line.cut && BelowA(line.text)) continue;
        expected += (line.cut ? bytes.substr(line.offset, line.size) : line.text) + "\r\n";
    }
    // A run of kept later lines is copied through its last line's own ending; the last run, when
    // its last line has none, gets CR LF.
    size_t runStart = 0, runEnd = 0;
    bool inRun = false;
    bool lineFeeds = WrittenWithLineFeeds(bytes);
    for (size_t i = headCount; i < lines.size(); ++i) {
        const ReferenceLine& line = lines[i];
        // Each line of a list written with LF alone ends in CR LF, as the others now do.
        if (lineFeeds) {
            if (!(forget && !line.cut && BelowA(line.text))) {
                expected += bytes.substr(line.offset, line.size) + "\r\n";
            }
            continue;
        }
        if (forget && !line.cut && BelowA(line.text)) {
            if (inRun) expected += bytes.substr(runStart, line.offset - runStart);
            inRun = false;
            continue;
        }
        if (!inRun) runStart = line.offset;
        inRun = true;
        runEnd = line.offset + line.size;
    }
    if (inRun) {
        size_t ending = 0;
        if (runEnd < bytes.size() && static_cast<unsigned char>(bytes[runEnd]) == CR) {
            ending =
                runEnd + 1 < bytes.size() && static_cast<unsigned char>(bytes[runEnd + 1]) == LF
                    ? 2
                    : 1;
        }
        expected +=
            bytes.substr(runStart, runEnd + ending - runStart) + (ending == 0 ? "\r\n" : "");
    }
    expected += "/t1\r\n/t2\r\n";

    static PathString below;
    StorePath(below, "/a", 2);
    ClearTable(ScanDirs);
    LoadWholeList(WholeList, KnownDirs, ScanDirs, forget ? &below : nullptr, nullptr, nullptr);
    if (forget) PruneSubtree(WholeList, below);
    REQUIRE(AppendEntry(WholeList, "/t1", 3));
    REQUIRE(AppendEntry(WholeList, "/t2", 3));
    UseListFile(RewriteName);
    WriteDirList(WholeList);

    std::string written;
    int fd = open(RewriteName.c_str(), O_RDONLY | O_CLOEXEC);
    REQUIRE(fd >= 0);
    char block[65536];
    for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) {
        written.append(block, static_cast<size_t>(n));
    }
    close(fd);
    REQUIRE(written == expected);
    unlink(RewriteName.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The list is handed to the reader as a memory file under its /proc name: a real path for
    // open(), no disk in the loop.
    MemoryFile = memfd_create("jx-fuzz-list", MFD_CLOEXEC);
    if (MemoryFile < 0) {
        perror("memfd_create");
        abort();
    }
    MemoryFileName = "/proc/self/fd/" + std::to_string(MemoryFile);
    // Rewrites go to a private directory under TMPDIR (fuzz/run gives each target its own).
    const char* base = getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "/tmp";
    std::string pattern = std::string(base) + "/jx-fuzz-list-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    RewriteDirectory = buffer.data();
    RewriteName = RewriteDirectory + "/jx.dat";
    atexit([] {
        unlink(RewriteName.c_str());
        unlink((RewriteName + ".new").c_str());
        rmdir(RewriteDirectory.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    unsigned header = data[0];
    std::string bytes;
    switch (header & 7) {
        case 1:
            bytes.assign(static_cast<size_t>(FirstReadSize) * (1 + ((header >> 4) & 3)) -
                             ((header >> 6) & 3),
                         'a');
            break;
        case 2:
            for (int i = 0; i < 17; ++i) {
                bytes += std::string(4100, static_cast<char>('a' + i)) + "\r\n";
            }
            break;
        case 3:
            for (int i = 0; i < 260; ++i)
                bytes += (i % 2 ? "/a/" : "/b/") + std::to_string(i) + "\r\n";
            break;
        default: break;
    }
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((header & 7) == 1) bytes += "\r\n" + std::string(70000, 'z');

    REQUIRE(ftruncate(MemoryFile, 0) == 0);
    WriteAll(MemoryFile, bytes);
    UseListFile(MemoryFileName);
    REQUIRE(LoadDirList(KnownDirs) == 0);
    std::vector<std::string> read = TableEntries(KnownDirs);
    REQUIRE(read == ReferenceRead(bytes));
    CheckLineReader(bytes, size);

    if ((header & 8) && !MarkedUtf16(bytes)) CheckRewrite(bytes, (header & 16) != 0);
    return 0;
}
