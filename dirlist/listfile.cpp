#include "dirlist/listfile.h"

#include <cerrno>

PathString ListFileName;

namespace {

constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';
constexpr char EndOfFile = 0x1A;  // Ctrl-Z ends the file wherever it stands

// One buffer serves both directions: the list file is read and written by separate steps.
char Buffer[64 * 1024];

// The reader walks the file a buffer at a time.
struct Reader {
    TextFile file;
    long filled = 0;
    long position = 0;
    bool ended = false;  // physical end or Ctrl-Z
};

// The next byte without taking it; false at the end of the file.
bool Peek(Reader& reader, char& byte) {
    if (reader.ended) return false;
    if (reader.position >= reader.filled) {
        int systemError = 0;
        long got = ReadBlock(reader.file, Buffer, sizeof Buffer, systemError);
        if (got < 0) {
            IoFailure(DosErrorCode(systemError, FileOperation::Read), FileOperation::Read,
                      ListFileName.text, systemError);
        }
        reader.filled = got;
        reader.position = 0;
        if (got == 0) {
            reader.ended = true;
            return false;
        }
    }
    byte = Buffer[reader.position];
    if (byte == EndOfFile) {
        reader.ended = true;
        return false;
    }
    return true;
}

// Reads one line into a new KnownDirs entry: the bytes up to the first CR or Ctrl-Z, at most
// PathCapacity of them; the rest of the line is skipped through the CR and one LF after it. An LF
// alone is an ordinary byte.
void ReadLine(Reader& reader) {
    BeginEntry(KnownDirs);
    char byte;
    while (Peek(reader, byte) && byte != CarriageReturn) {
        AppendToEntry(KnownDirs, byte);
        ++reader.position;
    }
    EndEntry(KnownDirs);
    if (reader.ended) return;
    ++reader.position;  // the CR
    if (Peek(reader, byte) && byte == LineFeed) ++reader.position;
}

struct Writer {
    TextFile file;
    long filled = 0;
};

[[noreturn]] void WriteFailure(Writer& writer, int systemError) {
    AbandonReplacement(writer.file);
    IoFailure(DosErrorCode(systemError, FileOperation::Write), FileOperation::Write,
              ListFileName.text, systemError);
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

int LoadKnownDirs() {
    ClearTable(KnownDirs);
    Reader reader;
    int systemError = 0;
    if (!OpenForReading(reader.file, ListFileName.text, systemError)) {
        return systemError == ENOENT ? 0 : systemError;
    }
    while (KnownDirs.count < TableCapacity) {
        char byte;
        if (!Peek(reader, byte)) break;
        ReadLine(reader);
    }
    CloseFile(reader.file);
    return 0;
}

void WriteDirList(int kept, int scanned) {
    Writer writer;
    int failure = BeginReplacement(writer.file, ListFileName.text);
    if (failure != 0) {
        IoFailure(DosErrorCode(failure, FileOperation::Write), FileOperation::Write,
                  ListFileName.text, failure);
    }
    for (int i = kept; i >= 1; --i) EmitLine(writer, EntryText(KnownDirs, i), EntryLength(KnownDirs, i));
    // A scan of a root starts with the bare drive, which is no directory to jump to.
    int first = (scanned >= 1 && EntryLength(ScanDirs, 1) == DrivePrefixLength) ? 2 : 1;
    for (int i = scanned; i >= first; --i) EmitLine(writer, EntryText(ScanDirs, i), EntryLength(ScanDirs, i));
    if (writer.filled > 0) {
        failure = WriteBlock(writer.file, Buffer, writer.filled);
        if (failure != 0) WriteFailure(writer, failure);
    }
    failure = CommitReplacement(writer.file);
    if (failure != 0) WriteFailure(writer, failure);
}
