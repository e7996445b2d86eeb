#include "dirlist/wholelist.h"

#include <cstring>

#include "dirlist/listfile.h"
#include "everyrun.h"

// Set before any run's code starts: its file's handle says "none", which is not zero, so the list
// is initialized data, kept apart from the data every run touches (everyrun.h). A list built at
// start-up instead cost every run a page of memory.
JX_RARELY_USED_DATA constinit DirList WholeList{};

namespace {

// What the overflow warning offers for making room: every way the program has.
constexpr const char* RoomHint =
    "forget what you no longer need with jx --forget DIR or jx --clean, or delete its lines from ";

// A list in UTF-16 (as some editors save text) would be read as lines of other directories or
// none, and a rewrite would write UTF-8 lines into it.
[[noreturn]] void RefuseUtf16List() {
    WriteError("jx: ");
    WriteErrorName(ListFileName.text, ListFileName.length);
    WriteError(" is UTF-16 text, which jx neither reads nor writes: save it as UTF-8\n");
    ExitProgram(1);
}

void Load(DirList& list, PathTable& head, PathTable& tail, bool whole, const PathString* forget,
          void (*seeLater)(const char*, int, void*), void* context) {
    StartList(list, head, tail);
    ClearTable(head);
    list.forget = forget;
    int failure = whole ? OpenWholeList() : OpenDirList();
    if (failure != 0) IoFailure(FileOperation::Open, ListFileName.text, failure);
    if (DirListFormat() == ListFormat::Utf16) {
        CloseDirList();
        RefuseUtf16List();
    }
    list.byteOrderMark = DirListFormat() == ListFormat::Utf8WithMark;
    ListLine line;
    bool told = false;
    while (NextDirListLine(line)) {
        if (!told) list.lineFeedLines = !LineFeedEndsLines && DirListEndsLinesAtLineFeeds();
        told = true;
        if (head.count < TableCapacity) {
            AddEntry(head, line.text, line.length);
            if (line.cut) {
                list.cut[list.cutCount++] = {head.start[head.count], line.offset, line.size};
            }
            continue;
        }
        if (list.laterLines++ == 0) list.laterStart = line.offset;
        list.laterEnd = line.offset + line.size;
        if (line.cut) continue;
        if (forget != nullptr && InSubtree(*forget, line.text, line.length)) ++list.laterForgotten;
        if (seeLater != nullptr) seeLater(line.text, line.length, context);
    }
    // The lines the write copies from the file are read from the one loaded, whatever happens to
    // the name meanwhile.
    if (list.cutCount > 0 || list.laterLines > 0) {
        list.source = KeepDirListFile();
    } else {
        CloseDirList();
    }
}

const CutLine* CutLineOf(const DirList& list, int n) {
    if (n > list.head->count) return nullptr;
    uint32_t start = list.head->start[n];
    for (int k = 0; k < list.cutCount; ++k) {
        if (list.cut[k].start == start) return &list.cut[k];
    }
    return nullptr;
}

}  // namespace

void StartList(DirList& list, PathTable& head, PathTable& tail) {
    ReleaseList(list);
    list.head = &head;
    list.tail = &tail;
    list.cutCount = 0;
    list.laterLines = list.laterForgotten = 0;
    list.forget = nullptr;
    list.laterStart = list.laterEnd = 0;
    list.byteOrderMark = false;
    list.lineFeedLines = false;
}

void LoadListHead(DirList& list, PathTable& head, PathTable& tail) {
    Load(list, head, tail, false, nullptr, nullptr, nullptr);
}

void LoadWholeList(DirList& list, PathTable& head, PathTable& tail, const PathString* forget,
                   void (*seeLater)(const char* text, int length, void* context), void* context) {
    Load(list, head, tail, true, forget, seeLater, context);
}

int EntryCount(const DirList& list) { return list.head->count + list.tail->count; }

const char* ListEntry(const DirList& list, int n, int& length) {
    bool inHead = n <= list.head->count;
    const PathTable& table = inHead ? *list.head : *list.tail;
    int i = inHead ? n : n - list.head->count;
    length = EntryLength(table, i);
    return EntryText(table, i);
}

bool EntryIsCut(const DirList& list, int n) { return CutLineOf(list, n) != nullptr; }

bool AppendEntry(DirList& list, const char* text, int length) {
    return AddEntry(*list.tail, text, length);
}

int DropMarkedEntries(DirList& list, const bool* drop) {
    int headCount = list.head->count;
    return DropMarked(*list.head, drop) + DropMarked(*list.tail, drop + headCount);
}

int ListLineCount(const DirList& list) {
    return EntryCount(list) + list.laterLines - list.laterForgotten;
}

bool InSubtree(const PathString& top, const char* entry, int length) {
    if (length == 0 || !NamesAPath(entry, length)) return false;
    return PathWithin(top.text, top.length, entry, length);
}

void ReleaseList(DirList& list) {
    if (list.source.handle != NoHandle) CloseFile(list.source);
    list.source = TextFile{};
}

// --- Writing ---------------------------------------------------------------------------------

namespace {

constexpr long WriteCapacity = 64 * 1024;
char WriteBuffer[WriteCapacity];
char CompareBuffer[WriteCapacity];

constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr long ByteOrderMarkLength = 3;
constexpr char LineEnd[] = "\r\n";

struct Writer {
    TextFile file;
    long filled = 0;
};

[[noreturn]] void WriteFailure(Writer& writer, FileOperation operation, int systemError) {
    AbandonReplacement(writer.file);
    IoFailure(operation, ListFileName.text, systemError);
}

void Flush(Writer& writer) {
    if (writer.filled == 0) return;
    int failure = WriteBlock(writer.file, WriteBuffer, writer.filled);
    if (failure != 0) WriteFailure(writer, FileOperation::Write, failure);
    writer.filled = 0;
}

void Emit(Writer& writer, const char* bytes, long length) {
    while (length > 0) {
        if (writer.filled == WriteCapacity) Flush(writer);
        long room = WriteCapacity - writer.filled;
        long part = length < room ? length : room;
        memcpy(WriteBuffer + writer.filled, bytes, static_cast<size_t>(part));
        writer.filled += part;
        bytes += part;
        length -= part;
    }
}

// Copies the loaded file's bytes from `from` to `to` as they are. A file cut short meanwhile
// gives what it still holds.
void CopyBytes(Writer& writer, const DirList& list, long long from, long long to) {
    TextFile source = list.source;
    while (from < to) {
        if (writer.filled == WriteCapacity) Flush(writer);
        long room = WriteCapacity - writer.filled;
        long part = to - from < room ? static_cast<long>(to - from) : room;
        long got = 0;
        int failure = ReadBlockAt(source, from, WriteBuffer + writer.filled, part, got);
        if (failure != 0) WriteFailure(writer, FileOperation::Read, failure);
        if (got == 0) break;
        writer.filled += got;
        from += got;
    }
}

// How many bytes end the line whose text ends at `at` in the loaded file: a CR and the LF after
// it, a CR alone, an LF where that ends a line, or none (the file's end or its Ctrl-Z).
int LineEndingAt(Writer& writer, const DirList& list, long long at) {
    char bytes[2];
    long got = 0;
    TextFile source = list.source;
    int failure = ReadBlockAt(source, at, bytes, 2, got);
    if (failure != 0) WriteFailure(writer, FileOperation::Read, failure);
    if (got >= 1 && bytes[0] == CarriageReturn) return got == 2 && bytes[1] == LineFeed ? 2 : 1;
    return got >= 1 && LineFeedEndsLines && bytes[0] == LineFeed ? 1 : 0;
}

// Copies the lines from `from` to the end of the text of the last of them, `textEnd`, with that
// line's own ending, or CR LF where it has none.
void CopyLines(Writer& writer, const DirList& list, long long from, long long textEnd) {
    int ending = LineEndingAt(writer, list, textEnd);
    CopyBytes(writer, list, from, textEnd + ending);
    if (ending == 0) Emit(writer, LineEnd, 2);
}

// Copies the later lines but those at or below `list.forget`, each run of kept lines as it is;
// in a list written with LF alone, each line with CR LF, as the other lines now end.
void CopyKeptLaterLines(Writer& writer, const DirList& list) {
    ReadLinesFrom(list.source, list.laterStart, list.lineFeedLines);
    long long runStart = -1, runEnd = 0;
    ListLine line;
    while (NextDirListLine(line)) {
        if (list.lineFeedLines) {
            bool forgotten = list.forget != nullptr && !line.cut &&
                             InSubtree(*list.forget, line.text, line.length);
            if (!forgotten) {
                CopyBytes(writer, list, line.offset, line.offset + line.size);
                Emit(writer, LineEnd, 2);
            }
            continue;
        }
        if (!line.cut && InSubtree(*list.forget, line.text, line.length)) {
            // The run ends where this line begins, its last line's ending included.
            if (runStart >= 0) CopyBytes(writer, list, runStart, line.offset);
            runStart = -1;
            continue;
        }
        if (runStart < 0) runStart = line.offset;
        runEnd = line.offset + line.size;
    }
    CloseDirList();
    if (runStart >= 0) CopyLines(writer, list, runStart, runEnd);
}

// The list file read back a buffer at a time, to be compared with what a rewrite would write.
struct Comparison {
    TextFile file;
    long filled = 0;
    long position = 0;
};

// Reads the file's next block; false at its end.
bool NextBlock(Comparison& comparison) {
    long got = 0;
    int failure = ReadBlock(comparison.file, CompareBuffer, WriteCapacity, got);
    if (failure != 0) IoFailure(FileOperation::Read, ListFileName.text, failure);
    comparison.filled = got;
    comparison.position = 0;
    return got > 0;
}

// True when the `length` bytes at `a` and `b` are the same: eight at a time, as a C library's
// memcmp may take them one by one (musl's does), and a list to compare can be a megabyte.
bool SameBytes(const char* a, const char* b, long length) {
    for (; length >= 8; a += 8, b += 8, length -= 8) {
        uint64_t x, y;
        memcpy(&x, a, 8);
        memcpy(&y, b, 8);
        if (x != y) return false;
    }
    return memcmp(a, b, static_cast<size_t>(length)) == 0;
}

// True when the file's next bytes are `bytes`.
bool ComesNext(Comparison& comparison, const char* bytes, long length) {
    while (length > 0) {
        if (comparison.position == comparison.filled && !NextBlock(comparison)) return false;
        long part = comparison.filled - comparison.position;
        if (part > length) part = length;
        if (!SameBytes(CompareBuffer + comparison.position, bytes, part)) return false;
        comparison.position += part;
        bytes += part;
        length -= part;
    }
    return true;
}

bool AtEnd(Comparison& comparison) {
    return comparison.position == comparison.filled && !NextBlock(comparison);
}

// True when the list file holds exactly the list's entries, each ended by CR LF, after the byte
// order mark when it has one, and nothing after them; a file of another size is told at once.
// Only a list without lines to copy is compared: one with them is written only when it changed.
bool ListFileHolds(const DirList& list) {
    long long size = list.byteOrderMark ? ByteOrderMarkLength : 0;
    int length;
    for (int n = 1; n <= EntryCount(list); ++n) {
        ListEntry(list, n, length);
        size += length + 2;
    }
    Comparison comparison;
    if (OpenForReading(comparison.file, ListFileName.text) != 0) return false;
    bool same = comparison.file.size < 0 || comparison.file.size == size;
    if (same && list.byteOrderMark)
        same = ComesNext(comparison, ByteOrderMark, ByteOrderMarkLength);
    for (int n = 1; same && n <= EntryCount(list); ++n) {
        const char* text = ListEntry(list, n, length);
        same = ComesNext(comparison, text, length) && ComesNext(comparison, LineEnd, 2);
    }
    same = same && AtEnd(comparison);
    CloseFile(comparison.file);
    return same;
}

}  // namespace

int WriteDirList(DirList& list) {
    int lines = ListLineCount(list);
    // A rewrite that would change nothing costs a new file, two flushes to the disk and a rename,
    // and leaves the list's time stamps saying it changed.
    if (list.cutCount == 0 && list.laterLines == 0 && ListFileHolds(list)) return lines;
    Writer writer;
    int failure = BeginReplacement(writer.file, ListFileName.text);
    if (failure != 0) IoFailure(FileOperation::Write, ListFileName.text, failure);
    if (list.byteOrderMark) Emit(writer, ByteOrderMark, ByteOrderMarkLength);
    for (int n = 1; n <= list.head->count; ++n) {
        if (const CutLine* cut = CutLineOf(list, n)) {
            CopyBytes(writer, list, cut->offset, cut->offset + cut->size);
            Emit(writer, LineEnd, 2);
            continue;
        }
        Emit(writer, EntryText(*list.head, n), EntryLength(*list.head, n));
        Emit(writer, LineEnd, 2);
    }
    if (list.laterForgotten > 0 || (list.laterLines > 0 && list.lineFeedLines)) {
        CopyKeptLaterLines(writer, list);
    } else if (list.laterLines > 0) {
        CopyLines(writer, list, list.laterStart, list.laterEnd);
    }
    for (int i = 1; i <= list.tail->count; ++i) {
        Emit(writer, EntryText(*list.tail, i), EntryLength(*list.tail, i));
        Emit(writer, LineEnd, 2);
    }
    Flush(writer);
    failure = CommitReplacement(writer.file);
    if (failure != 0) WriteFailure(writer, FileOperation::Write, failure);
    ReleaseList(list);
    return lines;
}

void WarnListOverflow(int lines, bool written, int scanned) {
    int past = lines - TableCapacity;
    WriteError(written ? "jx: the list now has " : "jx: the list has ");
    WriteErrorCount(lines);
    WriteError(" lines and a lookup reads only the first ");
    WriteErrorCount(TableCapacity);
    if (scanned > 0) {
        // The refresh writes the entries it kept first, so what lands past the lines a lookup
        // reads is the end of its own scan, and the same refresh run again puts it there again.
        if (past == 1) {
            WriteError(
                ": one of the directories this refresh scanned lies past them, where no "
                "lookup finds it");
        } else {
            WriteError(": ");
            WriteErrorCount(past);
            WriteError(
                " of the directories this refresh scanned lie past them, where no lookup "
                "finds them");
        }
        WriteError("; to make room, ");
        WriteError(RoomHint);
        WriteErrorName(ListFileName.text, ListFileName.length);
        WriteError(", then refresh here again, or refresh further down, in a smaller tree\n");
        return;
    }
    WriteError(": the ");
    WriteErrorCount(past);
    WriteError(past == 1 ? " directory after those cannot be found, and the next refresh drops it"
                         : " directories after those cannot be found, and the next refresh drops "
                           "them");
    WriteError("; to make room, ");
    WriteError(RoomHint);
    WriteErrorName(ListFileName.text, ListFileName.length);
    WriteError("\n");
}
