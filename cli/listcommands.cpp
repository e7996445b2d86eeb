#include "cli/listcommands.h"

#include <cstring>

#include "dirlist/listedit.h"
#include "dirlist/listfile.h"
#include "platform/dos.h"
#include "platform/terminal.h"
#include "text/glyphs.h"

namespace {

[[noreturn]] void ArgumentError(const char* text) {
    WriteError("jx: ");
    WriteError(text);
    WriteError(" (see jx --help)\n");
    ExitProgram(2);
}

// The directory that typed relative paths start from, the shell's current directory, read once
// when a command needs it.
PathString TypedPathBase;

const PathString& TypedPathBaseDir() {
    if (TypedPathBase.length > 0) return TypedPathBase;
    int failure = GetTypedPathBase(TypedPathBase.text, PathCapacity + 1, TypedPathBase.length);
    if (failure != 0) IoFailure(FileOperation::CurrentDirectory, "", failure);
    return TypedPathBase;
}

// --- jx --list ---------------------------------------------------------------------------------

// Standard output is gathered here, so that it goes out in few writes.
char Output[64 * 1024];
long OutputFilled = 0;

void FlushOutput() {
    if (OutputFilled > 0) WriteOutput(Output, OutputFilled);
    OutputFilled = 0;
}

void PutOutput(const char* bytes, long length) {
    while (length > 0) {
        if (OutputFilled == static_cast<long>(sizeof Output)) FlushOutput();
        long part = static_cast<long>(sizeof Output) - OutputFilled;
        if (part > length) part = length;
        memcpy(Output + OutputFilled, bytes, static_cast<size_t>(part));
        OutputFilled += part;
        bytes += part;
        length -= part;
    }
}

// Puts a name out as the window shows it: control bytes and malformed UTF-8 become visible
// substitutes in a UTF-8 locale, and every byte outside printable ASCII becomes "?" in any other.
void PutShown(const char* text, int length, Charset charset) {
    for (int position = 0; position < length;) {
        Glyph glyph = NextGlyphIn(charset, text, length, position);
        char bytes[4];
        if (charset == Charset::Utf8) {
            PutOutput(bytes, EncodeUtf8(glyph.codePoint, bytes));
        } else {
            bytes[0] = AsciiByte(glyph.codePoint);
            PutOutput(bytes, 1);
        }
        position += glyph.length;
    }
}

// The entries a lookup reads, in its order. On a terminal they are shown, one a line; elsewhere
// they go out as stored, each one record, so an entry holding the record's end is left out
// (and said so) rather than split into two that name other directories. A line longer than a
// path may be names no directory and is left out too.
[[noreturn]] void ListEntries() {
    bool nulEnded = ArgumentCount() == 2 && strcmp(Argument(2), "-0") == 0;
    if (ArgumentCount() > 1 && !nulEnded) ArgumentError("--list takes no argument but -0");
    ClearTable(AddedDirs);
    LoadWholeList(WholeList, KnownDirs, AddedDirs, nullptr, nullptr, nullptr);
    ReleaseList(WholeList);
    bool terminal = OutputIsTerminal();
    Charset charset = LocaleIsUtf8() ? Charset::Utf8 : Charset::Ascii;
    char end = nulEnded && !terminal ? '\0' : '\n';
    int leftOut = 0, cut = 0, notTaken = 0;
    for (int i = 1; i <= KnownDirs.count; ++i) {
        const char* text = EntryText(KnownDirs, i);
        int length = EntryLength(KnownDirs, i);
        if (EntryIsCut(WholeList, i)) {
            ++cut;
            continue;
        }
        if (terminal) {
            PutShown(text, length, charset);
        } else if (memchr(text, end, static_cast<size_t>(length)) != nullptr) {
            ++leftOut;
            continue;
        } else if (!OutputTakes(text, length)) {
            // A name shown with a substitute in it would name another directory or none.
            ++notTaken;
            continue;
        } else {
            PutOutput(text, length);
        }
        PutOutput(&end, 1);
    }
    FlushOutput();
    if (leftOut > 0) {
        WriteError("jx: ");
        WriteErrorCount(leftOut);
        WriteError(leftOut == 1 ? " entry holds" : " entries hold");
        WriteError(end == '\n'
                       ? " a line end and is not listed here; jx --list -0 lists every entry\n"
                       : " a NUL byte, which is in no path, and is not listed\n");
    }
    if (notTaken > 0) {
        WriteError("jx: ");
        WriteErrorCount(notTaken);
        WriteError(notTaken == 1 ? " entry holds characters that the code page of standard "
                                   "output lacks and is not listed"
                                 : " entries hold characters that the code page of standard "
                                   "output lacks and are not listed");
        WriteError("; after chcp 65001 every entry is\n");
    }
    if (cut > 0) {
        WriteError("jx: ");
        WriteErrorCount(cut);
        WriteError(cut == 1 ? " line is" : " lines are");
        WriteError(" longer than a path may be and not listed\n");
    }
    int lines = ListLineCount(WholeList);
    if (lines > TableCapacity) WarnListOverflow(lines, false, 0);
    EndOutput();
}

// --- jx --add ----------------------------------------------------------------------------------

void StageTyped(const char* typed, int length, bool fromInput, AddTally& tally) {
    // A relative name needs the current directory; an absolute one, or one read from standard
    // input (which must be absolute), does not.
    const PathString& base =
        fromInput || IsAbsolutePath(typed) ? TypedPathBase : TypedPathBaseDir();
    StageDirectory(typed, length, fromInput, base, WholeList, ScanDirs, tally);
}

// The paths of standard input, one a line (LF or CR LF); empty lines are passed over.
char Input[64 * 1024];
char Line[PathCapacity + 2];

void StageInputLine(int length, bool tooLong, AddTally& tally) {
    if (length > 0 && Line[length - 1] == '\r') --length;
    Line[length] = '\0';
    if (tooLong) {
        RefuseDirectory(Line, length, "longer than a path may be", tally);
    } else if (length > 0) {
        StageTyped(Line, length, true, tally);
    }
}

void StageInput(AddTally& tally) {
    int length = 0;
    bool tooLong = false;
    for (;;) {
        long got = 0;
        int failure = ReadStandardInput(Input, sizeof Input, got);
        if (failure != 0) IoFailure(FileOperation::Read, "standard input", failure);
        if (got == 0) break;
        for (const char* at = Input; at < Input + got;) {
            const char* newline =
                static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(Input + got - at)));
            const char* stop = newline != nullptr ? newline : Input + got;
            int part = static_cast<int>(stop - at);
            // One byte more than a path may hold is kept, so that a CR before the LF still fits.
            int room = PathCapacity + 1 - length;
            if (part > room) {
                tooLong = true;
                part = room;
            }
            memcpy(Line + length, at, static_cast<size_t>(part));
            length += part;
            at = stop;
            if (newline == nullptr) break;
            ++at;
            StageInputLine(length, tooLong, tally);
            length = 0;
            tooLong = false;
        }
    }
    if (length > 0 || tooLong) StageInputLine(length, tooLong, tally);
}

[[noreturn]] void AddDirectories() {
    // The list as it stands, so that what it holds already is neither checked nor staged.
    ClearTable(AddedDirs);
    LoadWholeList(WholeList, KnownDirs, AddedDirs, nullptr, nullptr, nullptr);
    ReleaseList(WholeList);
    ClearTable(ScanDirs);
    AddTally tally;
    if (ArgumentCount() < 2) StageTyped(".", 1, false, tally);
    for (int n = 2; n <= ArgumentCount(); ++n) {
        const char* typed = Argument(n);
        if (strcmp(typed, "-") == 0) {
            StageInput(tally);
        } else {
            StageTyped(typed, static_cast<int>(strlen(typed)), false, tally);
        }
    }
    AddStagedDirectories(ScanDirs, tally);
    ExitProgram(tally.refused + tally.noRoom > 0 ? 1 : 0);
}

// --- jx --forget, jx --clean -------------------------------------------------------------------

[[noreturn]] void Forget() {
    if (ArgumentCount() > 2) ArgumentError("--forget takes one directory at most");
    PathString top;
    if (ArgumentCount() < 2) {
        top = TypedPathBaseDir();
    } else {
        const char* typed = Argument(2);
        int length = static_cast<int>(strlen(typed));
        if (length == 0) ArgumentError("--forget takes a directory, not an empty name");
        if (!AbsolutePath(IsAbsolutePath(typed) ? TypedPathBase : TypedPathBaseDir(), typed, length,
                          top)) {
            WriteError("jx: cannot forget ");
            WriteErrorName(typed, length);
            WriteError(": longer than a path may be\n");
            ExitProgram(1);
        }
    }
    ExitProgram(ForgetSubtree(top) > 0 ? 0 : 1);
}

[[noreturn]] void Clean() {
    if (ArgumentCount() > 1) ArgumentError("--clean takes no argument");
    CleanList();
    ExitProgram(0);
}

struct ListCommand {
    const char* option;
    void (*run)();
};

constexpr ListCommand ListCommands[] = {
    {"--list", ListEntries},
    {"--add", AddDirectories},
    {"--forget", Forget},
    {"--clean", Clean},
};

}  // namespace

bool IsListCommand(const char* option) {
    for (const ListCommand& command : ListCommands) {
        if (strcmp(option, command.option) == 0) return true;
    }
    return false;
}

void RunListCommand(const char* option) {
    BuildListFileName(Argument(0));
    for (const ListCommand& command : ListCommands) {
        if (strcmp(option, command.option) == 0) command.run();
    }
    ExitProgram(2);
}
