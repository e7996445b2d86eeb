#include "dirlist/listfile.h"

#include <charconv>
#include <climits>
#include <cstring>

#include "everyrun.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Its room lies among the objects every run writes (everyrun.h): a run uses only its first bytes.
JX_EVERY_RUN_NAME PathString ListFileName;

namespace {

// The reading's buffer. The bytes past its capacity let a line read last be ended by a NUL in
// place, and the search for line ends look at 64 bytes at a time wherever it stands. It starts on
// a page (cmake/everyrun.ld; 256 bytes at least without it), so that a block of 64 or 256 bytes
// never spans two pages.
constexpr long BufferCapacity = 64 * 1024;
constexpr int EndsBlock = 64;
// Runs of this many bytes, filled and starting at a multiple of it, are tested at once first.
constexpr int SkipBlock = 256;  // AnyLowByteIn256
alignas(SkipBlock) JX_EVERY_RUN_BUFFER char Buffer[BufferCapacity + EndsBlock];

// The first reads are small and go to the buffer's start, the rest of a line moved before them:
// a list of short paths has its 255 lines in some 16 KiB, and a page of memory costs more the
// first time it is touched than a read costs, so four reads of a page beat one of four pages.
// Longer lines make the reads grow to the buffer's room, at once where the lines read so far
// average more than a kilobyte. A read that would run a little way into a page of the buffer
// stops at that page instead (the rest of a line moved to the start would otherwise push every
// small read over it), when at least half of it is left.
constexpr long FirstReadSize = 4 * 1024;
constexpr int FirstReads = 4;
constexpr long PageBytes = 4 * 1024;
constexpr long long LongLineBytes = 1024;

// The reading in progress: Buffer[0, filled) holds the file's bytes up to readOffset, as they lie
// in it, except for a line cut to PathCapacity whose end came in a later read (its bytes past the
// capacity are dropped). A line that runs past the buffer's end is moved to its start first, so
// that every line lies whole in the buffer when its end is found.
struct Reader {
    TextFile file;
    long filled = 0;
    long position = 0;
    long long readOffset = 0;
    long long unread = -1;  // bytes of the file not read yet, when its size is known
    int reads = 0;
    int lines = 0;
    int linesMax = TableCapacity;
    ListFormat format = ListFormat::Plain;
    // The byte that ends a line besides CR and Ctrl-Z: LF where LF alone ends lines (on a system
    // whose names cannot hold one, or in a list written with LF alone), else CR once more.
    char otherEnd = LineFeedEndsLines ? LineFeed : CarriageReturn;
    // Whether the reads say where they start (a reading of a file opened before, from a line
    // within it), and whether the file is the reading's own, closed when it ends.
    bool positional = false;
    bool ownsFile = true;
    // Whether the reading began at the file's start, where a list written with LF alone is told.
    bool fromStart = true;
    // Where the last 64 bytes searched for line ends begin, and a bit for each of them that is
    // one: the next line's end is most often among them. Reset by every read.
    const char* endsAt = nullptr;
    uint64_t ends = 0;
    bool open = false;
    bool afterCarriageReturn = false;
    bool ended = false;
};
Reader Reading;

// True once the lines read average more than a kilobyte: the lines that count then run far past
// the first reads, which would only add calls.
bool LongLines(const Reader& reader) {
    return reader.reads > 0 && reader.lines * LongLineBytes < reader.readOffset;
}

// Reads more of the file to Buffer + filled and gives the count, which is 0 at its end.
long ReadMore(Reader& reader) {
    long room = BufferCapacity - reader.filled;
    int doublings = reader.reads < FirstReads ? 0 : reader.reads - FirstReads + 1;
    long size = doublings < 5 && !LongLines(reader) ? FirstReadSize << doublings : room;
    if (size > room) size = room;
    if (reader.unread >= 0 && reader.unread < size) size = static_cast<long>(reader.unread);
    if (size == 0) return 0;
    long pageEnd = (reader.filled + size) & ~(PageBytes - 1);
    if (pageEnd > reader.filled && pageEnd - reader.filled >= size / 2) {
        size = pageEnd - reader.filled;
    }
    long got = 0;
    int failure = reader.positional ? ReadBlockAt(reader.file, reader.readOffset,
                                                  Buffer + reader.filled, size, got)
                                    : ReadBlock(reader.file, Buffer + reader.filled, size, got);
    if (failure != 0) IoFailure(FileOperation::Read, ListFileName.text, failure);
    ++reader.reads;
    reader.endsAt = nullptr;
    reader.filled += got;
    reader.readOffset += got;
    if (reader.unread >= 0) reader.unread = got == 0 ? 0 : reader.unread - got;
    return got;
}

// Makes sure a byte is at hand between lines, starting the buffer afresh when all of it has been
// looked at; false at the physical end of the file.
bool ByteAtHand(Reader& reader) {
    if (reader.position < reader.filled) return true;
    reader.filled = reader.position = 0;
    return ReadMore(reader) > 0;
}

#if defined(__SSE2__)
using Bytes16 = __m128i;
Bytes16 Load16(const char* at) { return _mm_loadu_si128(reinterpret_cast<const Bytes16*>(at)); }

// 0xFF for each of the 16 bytes at `at` that is a CR, a Ctrl-Z or `other`.
Bytes16 LineEnds16(const char* at, char other) {
    Bytes16 bytes = Load16(at);
    Bytes16 ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(CarriageReturn)),
                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8(EndOfListFile)));
    return _mm_or_si128(ends, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(other)));
}
uint64_t Bits16(Bytes16 hits) { return static_cast<uint16_t>(_mm_movemask_epi8(hits)); }

// Every byte that can end a line (CR, Ctrl-Z, and LF where it ends one) is a control character no
// higher than Ctrl-Z, and a path hardly holds any: a block with no such byte holds no line end. The
// test of a block is then one minimum and one compare for each 16 bytes, not three compares, as
// most blocks of a long line hold none; the exact ends are found only in a block that passes it.
static_assert(CarriageReturn <= EndOfListFile && LineFeed <= EndOfListFile && CarriageReturn > 0);
// 0xFF for each of `bytes` no higher than Ctrl-Z.
Bytes16 LowBytes(Bytes16 bytes) {
    return _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(EndOfListFile)), bytes);
}
Bytes16 LowBytes16(const char* at) { return LowBytes(Load16(at)); }

// For each of 16 places, the least of the four bytes at that place in the 64 bytes at `at`.
Bytes16 Least64(const char* at) {
    return _mm_min_epu8(_mm_min_epu8(Load16(at), Load16(at + 16)),
                        _mm_min_epu8(Load16(at + 32), Load16(at + 48)));
}

// True when one of the 256 bytes at `at` may end a line: their least byte is tested once, and it
// is found as a tree of minimums, whose branches the processor works out side by side, so that a
// long path is passed over at about the speed the buffer can be read from.
bool AnyLowByteIn256(const char* at) {
    Bytes16 least = _mm_min_epu8(_mm_min_epu8(Least64(at), Least64(at + 64)),
                                 _mm_min_epu8(Least64(at + 128), Least64(at + 192)));
    return _mm_movemask_epi8(LowBytes(least)) != 0;
}

// True when one of the 64 bytes at `at` may end a line.
bool AnyLineEndIn64(const char* at, char) {
    Bytes16 hits = _mm_or_si128(_mm_or_si128(LowBytes16(at), LowBytes16(at + 16)),
                                _mm_or_si128(LowBytes16(at + 32), LowBytes16(at + 48)));
    return _mm_movemask_epi8(hits) != 0;
}

// Bit i set when byte i of the 64 at `at` is a CR, a Ctrl-Z or `other`.
uint64_t LineEndsIn64(const char* at, char other) {
    return Bits16(LineEnds16(at, other)) | Bits16(LineEnds16(at + 16, other)) << 16 |
           Bits16(LineEnds16(at + 32, other)) << 32 | Bits16(LineEnds16(at + 48, other)) << 48;
}
#else
uint64_t LineEndsIn64(const char* at, char other) {
    uint64_t ends = 0;
    for (int i = 0; i < EndsBlock; ++i) {
        bool end = at[i] == CarriageReturn || at[i] == EndOfListFile || at[i] == other;
        ends |= uint64_t{end} << i;
    }
    return ends;
}
bool AnyLineEndIn64(const char* at, char other) { return LineEndsIn64(at, other) != 0; }
bool AnyLowByteIn256(const char* at) {
    unsigned char least = 0xFF;
    for (int i = 0; i < 256; ++i) {
        unsigned char byte = static_cast<unsigned char>(at[i]);
        least = byte < least ? byte : least;
    }
    return least <= EndOfListFile;
}
#endif

// Gives the first of `ends`, the line ends of the block at `block`, or `to` when that comes first.
const char* FirstEnd(const char* block, uint64_t ends, const char* to) {
    const char* end = block + __builtin_ctzll(ends);
    return end < to ? end : to;
}

// The first line end (CR, Ctrl-Z or the reader's other end) in [from, to), or `to`. Most bytes of a
// list are neither, so the bytes are looked at 64 at a time, in blocks that begin at multiples of
// 64 from the buffer's start, and the ends of the block an end is found in kept as bits: a line of
// a usual length then ends in the block the line before it ended in, or in the next one, whose
// ends are worked out at once. Past that, the line is a long one: each block is tested before its
// ends are worked out, and runs of 256 bytes with no byte that can end a line are passed over
// whole. What lies past `to` in the last block may be anything: an end found there is none.
// Nothing past that block is looked at, so the search never touches a page of the buffer that no
// read has filled.
const char* LineEnd(Reader& reader, const char* from, const char* to) {
    const char* block = Buffer + ((from - Buffer) & ~long{EndsBlock - 1});
    uint64_t after = ~uint64_t{0} << (from - block);
    if (reader.endsAt == block) {
        if ((reader.ends & after) != 0) return FirstEnd(block, reader.ends & after, to);
        block += EndsBlock;
        after = ~uint64_t{0};
    }
    if (block >= to) return to;
    reader.endsAt = block;
    reader.ends = LineEndsIn64(block, reader.otherEnd);
    if ((reader.ends & after) != 0) return FirstEnd(block, reader.ends & after, to);
    for (block += EndsBlock; block < to; block += EndsBlock) {
        if (((block - Buffer) & (SkipBlock - 1)) == 0) {
            while (to - block >= SkipBlock && !AnyLowByteIn256(block)) block += SkipBlock;
            if (block >= to) break;
        }
        if (!AnyLineEndIn64(block, reader.otherEnd)) continue;
        reader.endsAt = block;
        reader.ends = LineEndsIn64(block, reader.otherEnd);
        if (reader.ends != 0) return FirstEnd(block, reader.ends, to);
    }
    return to;
}

// Gives where the line being read ends: at its line end, or at the file's physical end. Its bytes
// from `start` lie in the buffer; when its end is not there yet, its first PathCapacity bytes are
// moved to the buffer's start (what lies past them is dropped) and the reading goes on after them.
// `start` follows the move.
long FindLineEnd(Reader& reader, long& start) {
    long searched = start;
    for (;;) {
        const char* stop = LineEnd(reader, Buffer + searched, Buffer + reader.filled);
        if (stop < Buffer + reader.filled) return stop - Buffer;
        long kept = reader.filled - start;
        if (kept > PathCapacity) kept = PathCapacity;
        memmove(Buffer, Buffer + start, static_cast<size_t>(kept));
        reader.filled = kept;
        start = 0;
        searched = kept;
        if (ReadMore(reader) == 0) return reader.filled;
    }
}

bool EndReading(Reader& reader) {
    reader.ended = true;
    return false;
}

// Starts the reading again from the file's first line, with LF alone ending lines.
void ReadAgainWithLineFeeds(Reader& reader) {
    long long first = reader.format == ListFormat::Utf8WithMark ? 3 : 0;
    reader.positional = true;
    reader.readOffset = first;
    reader.unread = reader.file.size < 0 ? -1 : reader.file.size - first;
    reader.filled = reader.position = 0;
    reader.reads = reader.lines = 0;
    reader.endsAt = nullptr;
    reader.afterCarriageReturn = reader.ended = false;
    reader.otherEnd = LineFeed;
}

// Tells a list that is not plain UTF-8 by its first bytes, which are then at hand: the UTF-8
// byte order mark some editors put first is passed over, and a list in UTF-16 gives no lines.
void ReadFormat(Reader& reader) {
    if (!ByteAtHand(reader)) return;
    const unsigned char* first = reinterpret_cast<const unsigned char*>(Buffer);
    if (reader.filled >= 3 && first[0] == 0xEF && first[1] == 0xBB && first[2] == 0xBF) {
        reader.format = ListFormat::Utf8WithMark;
        reader.position = 3;
    } else if (reader.filled >= 2 &&
               ((first[0] == 0xFF && first[1] == 0xFE) || (first[0] == 0xFE && first[1] == 0xFF))) {
        reader.format = ListFormat::Utf16;
        reader.ended = true;
    }
}

// Starts a reading of the list file that stops after `linesMax` lines.
int OpenLines(int linesMax) {
    CloseDirList();
    Reading = Reader{};
    Reading.linesMax = linesMax;
    int failure = OpenForReading(Reading.file, ListFileName.text);
    if (failure != 0) return failure == ErrorNotFound ? 0 : failure;
    Reading.open = true;
    Reading.unread = Reading.file.size;
    ReadFormat(Reading);
    return 0;
}

}  // namespace

int OpenDirList() { return OpenLines(TableCapacity); }

int OpenWholeList() { return OpenLines(INT_MAX); }

ListFormat DirListFormat() { return Reading.format; }

bool DirListEndsLinesAtLineFeeds() { return Reading.otherEnd == LineFeed; }

void ReadLinesFrom(const TextFile& file, long long offset, bool lineFeeds) {
    CloseDirList();
    Reading = Reader{};
    Reading.fromStart = false;
    if (lineFeeds) Reading.otherEnd = LineFeed;
    Reading.linesMax = INT_MAX;
    Reading.file = file;
    Reading.open = true;
    Reading.positional = true;
    Reading.ownsFile = false;
    Reading.readOffset = offset;
    Reading.unread = file.size < 0 ? -1 : (file.size > offset ? file.size - offset : 0);
}

TextFile KeepDirListFile() {
    TextFile file = Reading.file;
    Reading.ownsFile = false;
    CloseDirList();
    return file;
}

// Each line is the bytes up to the first CR or Ctrl-Z (or LF, where that ends a line), at most
// PathCapacity of them; the rest of the line is skipped through the CR and one LF after it. A
// Ctrl-Z ends the file. A line is found whole before it is given, and nothing past the last line
// that counts is read.
bool NextDirListLine(ListLine& line) {
    Reader& reader = Reading;
    if (!reader.open || reader.ended || reader.lines == reader.linesMax) return false;
    if (reader.afterCarriageReturn) {
        if (!ByteAtHand(reader)) return EndReading(reader);
        if (Buffer[reader.position] == LineFeed) ++reader.position;
        reader.afterCarriageReturn = false;
    }
    if (!ByteAtHand(reader) || Buffer[reader.position] == EndOfListFile) return EndReading(reader);
    long start = reader.position;
    line.offset = reader.readOffset - (reader.filled - start);
    long stop = FindLineEnd(reader, start);
    long length = stop - start;
    line.text = Buffer + start;
    line.length = static_cast<int>(length < PathCapacity ? length : PathCapacity);
    line.number = ++reader.lines;
    // The buffer's last byte is the file's byte before readOffset, whatever was moved before it.
    line.size = reader.readOffset - (reader.filled - stop) - line.offset;
    line.cut = line.size > PathCapacity;
    reader.position = stop;
    if (stop == reader.filled || Buffer[stop] == EndOfListFile) {
        reader.ended = true;
        // A first line that runs to the end of the list and holds an LF means that the list holds
        // no CR at all, which ends every line the program writes: it was written with LF alone,
        // by another tool or an editor, and is read again so.
        if (line.number == 1 && reader.fromStart && reader.otherEnd != LineFeed &&
            memchr(line.text, LineFeed, static_cast<size_t>(line.length)) != nullptr) {
            ReadAgainWithLineFeeds(reader);
            return NextDirListLine(line);
        }
    } else {
        reader.afterCarriageReturn = Buffer[stop] == CarriageReturn;
        ++reader.position;
    }
    return true;
}

const char* DirListLineText(const ListLine& line) {
    Reader& reader = Reading;
    reader.ended = true;
    // A cut line moved to the buffer's start lies before what the buffer holds as in the file, so
    // it is read again too.
    long long held = reader.readOffset - reader.filled;
    if (line.offset >= held && line.offset + line.length <= reader.readOffset) {
        char* text = Buffer + (line.offset - held);
        text[line.length] = '\0';
        return text;
    }
    long got = 0;
    int failure = ReadBlockAt(reader.file, line.offset, Buffer, line.length, got);
    if (failure != 0) IoFailure(FileOperation::Read, ListFileName.text, failure);
    Buffer[got] = '\0';
    return Buffer;
}

void CloseDirList() {
    if (Reading.open && Reading.ownsFile) CloseFile(Reading.file);
    Reading.open = false;
}

int LoadDirList(PathTable& dirs) {
    ClearTable(dirs);
    int failure = OpenDirList();
    if (failure != 0) return failure;
    ListLine line;
    while (NextDirListLine(line)) {
        if (!line.cut) AddEntry(dirs, line.text, line.length);
    }
    CloseDirList();
    return 0;
}

void RequireListPlace() {
    // Without a place for the list (neither the program's own path nor a data directory is known)
    // there is nowhere to write it; the current directory is no place for it.
    if (ListFileName.length == 0) IoFailure(FileOperation::PlaceList, "", ErrorNotFound);
}

void TakeListLock() {
    RequireListPlace();
    // A list kept in the user's data directory may not have its directory yet.
    const char* slash = strrchr(ListFileName.text, PathSeparator);
    if (slash != nullptr && slash != ListFileName.text) {
        PathString directory;
        StorePath(directory, ListFileName.text, static_cast<int>(slash - ListFileName.text));
        int failure = MakeDirectories(directory.text);
        if (failure != 0) IoFailure(FileOperation::MakeDirectory, directory.text, failure);
    }
    int failure = LockListFile(ListFileName.text);
    if (failure != 0) IoFailure(FileOperation::Lock, ListFileName.text, failure);
}

void WriteErrorCount(int value) {
    char digits[16];
    std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    WriteError(digits, end.ptr - digits);
}
