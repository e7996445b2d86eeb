#include "dirlist/listfile.h"

#include <charconv>
#include <cstring>

PathString ListFileName;

namespace {

constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';
constexpr char EndOfFile = 0x1A;  // Ctrl-Z ends the file wherever it stands

// The overflow warning's words live in WarnListOverflow alone; RoomHint names every way of making
// room the program offers.
constexpr const char* RoomHint =
    "forget what you no longer need with jx --forget DIR or jx --clean, or delete its lines from ";

// One buffer serves both directions: the list file is read and written by separate steps.
char Buffer[64 * 1024];

// The reader walks the file a buffer at a time.
struct Reader {
    TextFile file;
    long filled = 0;
    long position = 0;
};

// Makes sure a byte is at hand; false at the physical end of the file.
bool Fill(Reader& reader) {
    if (reader.position < reader.filled) return true;
    long got = 0;
    int failure = ReadBlock(reader.file, Buffer, sizeof Buffer, got);
    if (failure != 0) IoFailure(FileOperation::Read, ListFileName.text, failure);
    reader.filled = got;
    reader.position = 0;
    return got > 0;
}

// The first CR or Ctrl-Z in [from, to), or `to`.
const char* LineEnd(const char* from, const char* to) {
    const char* cr =
        static_cast<const char*>(memchr(from, CarriageReturn, static_cast<size_t>(to - from)));
    const char* limit = cr ? cr : to;
    const char* eof =
        static_cast<const char*>(memchr(from, EndOfFile, static_cast<size_t>(limit - from)));
    return eof ? eof : limit;
}

// Where the reader stands between the lines of the file.
enum class LineState : uint8_t { BetweenLines, InLine, AfterCarriageReturn };

struct Writer {
    TextFile file;
    long filled = 0;
};

[[noreturn]] void WriteFailure(Writer& writer, int systemError) {
    AbandonReplacement(writer.file);
    IoFailure(FileOperation::Write, ListFileName.text, systemError);
}

void Emit(Writer& writer, const char* bytes, long length) {
    while (length > 0) {
        if (writer.filled == static_cast<long>(sizeof Buffer)) {
            int failure = WriteBlock(writer.file, Buffer, writer.filled);
            if (failure != 0) WriteFailure(writer, failure);
            writer.filled = 0;
        }
        long room = static_cast<long>(sizeof Buffer) - writer.filled;
        long part = length < room ? length : room;
        for (long i = 0; i < part; ++i) Buffer[writer.filled + i] = bytes[i];
        writer.filled += part;
        bytes += part;
        length -= part;
    }
}

void EmitLine(Writer& writer, const char* text, int length) {
    Emit(writer, text, length);
    Emit(writer, "\r\n", 2);
}

}  // namespace

namespace {

// Each line becomes an entry: the bytes up to the first CR or Ctrl-Z, at most PathCapacity of
// them; the rest of the line is skipped through the CR and one LF after it. An LF alone is an
// ordinary byte, and a Ctrl-Z ends the file. Whole runs of bytes are taken at a time. Once `dirs`
// is full the lines go on into `later`, when there is one.
int LoadLines(PathTable& dirs, PathTable* later) {
    ClearTable(dirs);
    if (later != nullptr) ClearTable(*later);
    PathTable* into = &dirs;
    Reader reader;
    int failure = OpenForReading(reader.file, ListFileName.text);
    if (failure != 0) return failure == ErrorNotFound ? 0 : failure;
    LineState state = LineState::BetweenLines;
    while (Fill(reader)) {
        const char* at = Buffer + reader.position;
        if (state == LineState::AfterCarriageReturn) {
            if (*at == LineFeed) ++reader.position;
            state = LineState::BetweenLines;
            continue;
        }
        if (state == LineState::BetweenLines) {
            if (into == &dirs && dirs.count == TableCapacity && later != nullptr) into = later;
            if (*at == EndOfFile || into->count == TableCapacity) break;
            BeginEntry(*into);
            state = LineState::InLine;
        }
        const char* end = Buffer + reader.filled;
        const char* stop = LineEnd(at, end);
        AppendToEntry(*into, at, static_cast<int>(stop - at));
        reader.position = stop - Buffer;
        if (stop == end) continue;  // the line goes on in the next block
        EndEntry(*into);
        if (*stop == EndOfFile) {
            state = LineState::BetweenLines;
            break;
        }
        ++reader.position;
        state = LineState::AfterCarriageReturn;
    }
    if (state == LineState::InLine) EndEntry(*into);
    CloseFile(reader.file);
    return 0;
}

}  // namespace

int LoadDirList(PathTable& dirs) { return LoadLines(dirs, nullptr); }

int LoadWholeList(PathTable& head, PathTable& rest) { return LoadLines(head, &rest); }

int WriteDirList(const PathTable& kept, int keptCount, const PathTable& scanned, int scannedCount) {
    Writer writer;
    int failure = BeginReplacement(writer.file, ListFileName.text);
    if (failure != 0) IoFailure(FileOperation::Write, ListFileName.text, failure);
    for (int i = keptCount; i >= 1; --i) EmitLine(writer, EntryText(kept, i), EntryLength(kept, i));
    // A scan of a root starts with the bare drive, which is no directory to jump to.
    int first = (scannedCount >= 1 && EntryLength(scanned, 1) == DrivePrefixLength) ? 2 : 1;
    for (int i = scannedCount; i >= first; --i) {
        EmitLine(writer, EntryText(scanned, i), EntryLength(scanned, i));
    }
    if (writer.filled > 0) {
        failure = WriteBlock(writer.file, Buffer, writer.filled);
        if (failure != 0) WriteFailure(writer, failure);
    }
    failure = CommitReplacement(writer.file);
    if (failure != 0) WriteFailure(writer, failure);
    return keptCount + (scannedCount >= first ? scannedCount - first + 1 : 0);
}

void TakeListLock() {
    // Without a place for the list (neither the program's own path nor a data directory is known)
    // there is nowhere to write it; the current directory is no place for it.
    if (ListFileName.length == 0) IoFailure(FileOperation::PlaceList, "", ErrorNotFound);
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

void WarnListOverflow(int lines) {
    WriteError("jx: the list now has ");
    WriteErrorCount(lines);
    WriteError(" lines and a lookup reads only the first ");
    WriteErrorCount(TableCapacity);
    WriteError(": the ");
    WriteErrorCount(lines - TableCapacity);
    WriteError(
        " directories after those cannot be found, and the next refresh drops them; to make room, ");
    WriteError(RoomHint);
    WriteErrorName(ListFileName.text, ListFileName.length);
    WriteError("\n");
}
