// The list-file reader on any bytes, checked against a plain reading of the same bytes, and the
// writer checked by reading back what it wrote.
//
// Input: one header byte, then the file's bytes.
//   header & 7       1: the file starts with a long run of 'a' that ends (header >> 4) bytes
//                       before the reader's 64 KiB buffer boundary, so the boundary falls
//                       inside the first bytes of the input
//                    2: the file starts with 17 lines of 4100 bytes (each longer than a path may
//                       be), so the boundary falls inside a long line and the rewrite is larger
//                       than one write buffer
//                    otherwise the file is the bytes as they are
//   header & 8       also rewrite the list: the first (header >> 4) entries as kept entries and
//                    the rest as scanned ones, then read it back
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "dirlist/dirtables.h"
#include "dirlist/listfile.h"

namespace {

constexpr unsigned char CR = 0x0D;
constexpr unsigned char LF = 0x0A;
constexpr unsigned char CtrlZ = 0x1A;
constexpr int ReaderBuffer = 64 * 1024;

int MemoryFile = -1;
std::string MemoryFileName;
std::string RewriteDirectory;
std::string RewriteName;

// The reading the list file's format describes, written as plainly as possible: lines end at CR
// (an LF right after it belongs to the ending), Ctrl-Z ends the file, an entry keeps at most
// PathCapacity bytes, at most TableCapacity lines count.
std::vector<std::string> ReferenceRead(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t position = 0;
    while (lines.size() < static_cast<size_t>(TableCapacity) && position < bytes.size() &&
           static_cast<unsigned char>(bytes[position]) != CtrlZ) {
        std::string line;
        while (position < bytes.size()) {
            auto byte = static_cast<unsigned char>(bytes[position]);
            if (byte == CR || byte == CtrlZ) break;
            if (line.size() < static_cast<size_t>(PathCapacity)) {
                line.push_back(static_cast<char>(byte));
            }
            ++position;
        }
        lines.push_back(line);
        if (position >= bytes.size() || static_cast<unsigned char>(bytes[position]) == CtrlZ) break;
        ++position;
        if (position < bytes.size() && static_cast<unsigned char>(bytes[position]) == LF) {
            ++position;
        }
    }
    return lines;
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

// Rewrites the list from the table just read and reads the result back: the kept entries come
// back last to first, then the scanned ones last to first without the bare drive first in line.
void CheckRewrite(const std::vector<std::string>& loaded, size_t kept) {
    if (kept > loaded.size()) kept = loaded.size();
    ClearTable(ScanDirs);
    for (size_t i = kept; i < loaded.size(); ++i) {
        REQUIRE(AddEntry(ScanDirs, loaded[i].data(), static_cast<int>(loaded[i].size())));
    }
    int scanned = ScanDirs.count;
    std::vector<std::string> expected(loaded.rbegin() + static_cast<long>(loaded.size() - kept),
                                      loaded.rend());
    for (int i = scanned; i >= 1; --i) {
        if (i == 1 && EntryLength(ScanDirs, 1) == DrivePrefixLength) break;
        expected.emplace_back(EntryText(ScanDirs, i),
                              static_cast<size_t>(EntryLength(ScanDirs, i)));
    }

    UseListFile(RewriteName);
    WriteDirList(KnownDirs, static_cast<int>(kept), ScanDirs, scanned);

    std::string written;
    int fd = open(RewriteName.c_str(), O_RDONLY | O_CLOEXEC);
    REQUIRE(fd >= 0);
    char block[65536];
    for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) {
        written.append(block, static_cast<size_t>(n));
    }
    close(fd);
    // Every line is the entry and CR LF, nothing else.
    std::string lines;
    for (const auto& entry : expected) lines += entry + "\r\n";
    REQUIRE(written == lines);
    REQUIRE(access((RewriteName + ".new").c_str(), F_OK) != 0);

    REQUIRE(LoadDirList(KnownDirs) == 0);
    REQUIRE(TableEntries(KnownDirs) == expected);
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
        case 1: bytes.assign(ReaderBuffer - (header >> 4), 'a'); break;
        case 2:
            for (int i = 0; i < 17; ++i) {
                bytes += std::string(4100, static_cast<char>('a' + i)) + "\r\n";
            }
            break;
        default: break;
    }
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);

    REQUIRE(ftruncate(MemoryFile, 0) == 0);
    WriteAll(MemoryFile, bytes);
    UseListFile(MemoryFileName);
    REQUIRE(LoadDirList(KnownDirs) == 0);
    std::vector<std::string> read = TableEntries(KnownDirs);
    REQUIRE(read == ReferenceRead(bytes));

    if (header & 8) CheckRewrite(read, header >> 4);
    return 0;
}
