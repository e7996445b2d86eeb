// Operating-system services for Windows: the arguments, the current drive and directory, the
// environment, Ctrl-C, the hand-off to cmd.exe and the ways the program ends. Names cross the
// boundary as UTF-16 and are UTF-8 everywhere above it. The files are in files_win32.cpp and
// listing_win32.cpp, the console in terminal_win32.cpp.
// shellapi.h needs the types windows.h declares.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "platform/win32.h"
#include "text/glyphs.h"

namespace {

// The arguments as UTF-8, one after another in a pool as large as the longest command line.
constexpr int ArgumentCapacity = 1024;
char ArgumentPool[3 * 32768];
const char* Arguments[ArgumentCapacity];
int ArgCount = 0;

char OwnPath[PathCapacity + 1];
bool OwnPathRead = false;

// The first failed write on standard output, for EndOutput.
int OutputFailure = 0;

// What the hint of a change of directory that no script takes says (SetHandOffHint).
const char* (*HandOffHint)() = nullptr;

// A successful change of directory, handed to cmd.exe at exit.
char HandOffPath[PathCapacity + 1];
bool HandOffPending = false;

// Two values, so that a caller may hold one while it asks for the next.
char EnvironmentBuffers[2][3 * WidePathCapacity];
int NextEnvironmentBuffer = 0;

// Ctrl-C, Ctrl-Break and the console window closing end the program with status 255 and no
// message, the console put back first; in the pick window Ctrl-C is a key instead. Runs on a
// thread of its own. The console gives Ctrl-C to the window as a key once processed input is off;
// a console that raises the event all the same (wine's does) has it queued as that key here.
BOOL WINAPI StopOnControl(DWORD type) {
    if (type == CTRL_C_EVENT && TerminalInRawMode()) {
        QueueCtrlCKey();
        return TRUE;
    }
    EndInterrupted();
}

void ReadArguments() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    int used = 0;
    for (int i = 0; wide != nullptr && i < count && i < ArgumentCapacity; ++i) {
        int length = ToUtf8(wide[i], static_cast<int>(wcslen(wide[i])), ArgumentPool + used,
                            static_cast<int>(sizeof ArgumentPool) - used);
        if (length < 0) break;
        Arguments[i] = ArgumentPool + used;
        used += length + 1;
        ArgCount = i + 1;
    }
    if (wide != nullptr) LocalFree(wide);
}

// A directory cannot be locked here: the lock is a file beside the list.
const char* Verb(FileOperation operation) {
    return operation == FileOperation::Lock ? "lock the list file" : OperationVerb(operation);
}

void WriteReason(FileOperation operation, int systemError) {
    WriteError(operation == FileOperation::PlaceList
                   ? "the program's own path is unknown, and LOCALAPPDATA names no directory"
                   : ErrorReason(systemError));
}

// The reader of a pipe on standard output went away (`jx --help | more` left early), as the
// system says it in its several ways.
bool ReaderGone(int error) {
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
           error == ERROR_PIPE_NOT_CONNECTED;
}

bool IsAscii(const char* text) {
    for (; *text != '\0'; ++text) {
        if (static_cast<unsigned char>(*text) >= 0x80) return false;
    }
    return true;
}

bool IsAscii(const char* text, long length) {
    for (long i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
}

void ReportHandOffFailure(const char* file, int systemError) {
    WriteError("jx: cannot hand the new directory to cmd.exe through ");
    WriteErrorName(file, static_cast<long>(strlen(file)));
    WriteError(": ");
    WriteReason(FileOperation::Write, systemError);
    WriteError("\n");
}

// Writes the hand-off file jx.cmd named; 0 or the system error. Only a file on a disk takes it.
int WriteHandOffFile(const char* file) {
    wchar_t wide[WidePathCapacity];
    if (!ToWide(file, wide, WidePathCapacity)) return ERROR_FILENAME_EXCED_RANGE;
    HANDLE handle = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    int failure = GetFileType(handle) == FILE_TYPE_DISK ? 0 : NotRegularFile;
    char text[PathCapacity + 16];
    bool switchToUtf8 = false;
    int length = HandOffText(HandOffPath, GetConsoleOutputCP(), text, switchToUtf8);
    if (failure == 0 && switchToUtf8) SetConsoleOutputCP(CP_UTF8);
    DWORD written = 0;
    if (failure == 0 && (!WriteFile(handle, text, static_cast<DWORD>(length), &written, nullptr) ||
                         written != static_cast<DWORD>(length))) {
        failure = static_cast<int>(GetLastError());
    }
    if (!CloseHandle(handle) && failure == 0) failure = static_cast<int>(GetLastError());
    return failure;
}

}  // namespace

void MarkHandOffFile(bool consoleTaken, DWORD inputMode) {
    const char* file = EnvironmentValue("JX_CHDIR_FILE");
    wchar_t wide[WidePathCapacity];
    if (file == nullptr || file[0] == '\0' || !ToWide(file, wide, WidePathCapacity)) return;
    HANDLE handle = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    char mark[32];
    int length = consoleTaken ? snprintf(mark, sizeof mark, "*%lu\r\n", inputMode) : 0;
    DWORD written = 0;
    if (GetFileType(handle) == FILE_TYPE_DISK && length > 0) {
        WriteFile(handle, mark, static_cast<DWORD>(length), &written, nullptr);
    }
    CloseHandle(handle);
}

namespace {

// Hands the directory changed to over to jx.cmd through the file it names in JX_CHDIR_FILE.
// Without the script the path goes to standard output when that is not the console (for
// `for /f`), else a hint says how to set the script up. Gives the exit status to end with.
int HandOff(int status) {
    // cmd.exe would take anything else relative to where it stands.
    if (!IsAbsolutePath(HandOffPath)) {
        WriteError("jx: the system names the new directory ");
        WriteErrorName(HandOffPath, static_cast<long>(strlen(HandOffPath)));
        WriteError(", which is no absolute path, so it is not handed over\n");
        return status == 0 ? 1 : status;
    }
    const char* file = EnvironmentValue("JX_CHDIR_FILE");
    if (file != nullptr && file[0] != '\0') {
        int failure = WriteHandOffFile(file);
        if (failure == 0) return status;
        ReportHandOffFailure(file, failure);
        return status == 0 ? 1 : status;
    }
    if (!OutputIsTerminal()) {
        // A path with a substitute in it would name another directory or none.
        if (!OutputTakes(HandOffPath, static_cast<long>(strlen(HandOffPath)))) {
            WriteError("jx: ");
            WriteErrorName(HandOffPath, static_cast<long>(strlen(HandOffPath)));
            WriteError(
                " holds characters that the code page of standard output lacks; jx.cmd "
                "changes there, and so does this after chcp 65001\n");
            return status == 0 ? 1 : status;
        }
        WriteOutput(HandOffPath);
        WriteOutput("\n");
        if (ReaderGone(OutputFailure)) return DiskWriteError;
        if (OutputFailure != 0) IoFailure(FileOperation::Write, "standard output", OutputFailure);
        return status;
    }
    WriteError("jx: the cmd.exe script is not set up, so the prompt stays where it was; ");
    WriteError(HandOffHint != nullptr ? HandOffHint() : "see jx --help");
    WriteError("\n");
    return status == 0 ? 1 : status;
}

}  // namespace

const int ErrorNotFound = ERROR_FILE_NOT_FOUND;
const int ErrorOutOfMemory = ERROR_NOT_ENOUGH_MEMORY;
const int ErrorTooManyOpen = ERROR_TOO_MANY_OPEN_FILES;
const int ErrorFileTooLarge = ERROR_FILE_TOO_LARGE;

// The system's own words for an error, without their line end, in UTF-8; kept until the next call.
const char* ErrorReason(int error) {
    if (error == NotRegularFile) return "Not a regular file";
    static char text[1536];
    wchar_t wide[512];
    DWORD units = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(error), 0, wide, 512, nullptr);
    while (units > 0 && (wide[units - 1] == L'\r' || wide[units - 1] == L'\n' ||
                         wide[units - 1] == L'.' || wide[units - 1] == L' ')) {
        --units;
    }
    if (units == 0 || ToUtf8(wide, static_cast<int>(units), text, sizeof text) <= 0) {
        snprintf(text, sizeof text, "system error %d", error);
    }
    return text;
}
const ShellFamily SystemShells = ShellFamily::Cmd;

// The one table from system errors to the program's error codes. Windows keeps the DOS numbering
// for the classic errors, so most pass through; the drive's critical errors (write-protected 19
// to general failure 31) become 150 plus the critical-error number, as DOS reported them.
int DosErrorCode(int systemError, FileOperation operation) {
    switch (systemError) {
        case ERROR_FILE_NOT_FOUND:
            return OperatesOnDirectory(operation) ? PathNotFound : FileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
        case ERROR_FILENAME_EXCED_RANGE: return PathNotFound;
        case ERROR_TOO_MANY_OPEN_FILES: return TooManyOpenFiles;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case NotRegularFile: return AccessDenied;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return OutOfMemory;
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_DISK_FULL: return DiskWriteError;
        case ERROR_FILE_TOO_LARGE:
            return operation == FileOperation::Read ? DiskReadError : DiskWriteError;
        default:
            if (systemError >= ERROR_WRITE_PROTECT && systemError <= ERROR_GEN_FAILURE) {
                return WriteProtected + (systemError - ERROR_WRITE_PROTECT);
            }
            if (operation == FileOperation::Read) return DiskReadError;
            if (operation == FileOperation::Write) return DiskWriteError;
            return AccessDenied;
    }
}

int HandOffText(const char* path, unsigned codePage, char* out, bool& switchToUtf8) {
    int length = snprintf(out, PathCapacity + 16, "%s\r\n", path);
    switchToUtf8 = codePage != 0 && codePage != CP_UTF8 && !IsAscii(path);
    if (switchToUtf8)
        length += snprintf(out + length, PathCapacity + 16 - length, "%u\r\n", codePage);
    return length;
}

void StartProgram(int, char**) {
    ReadArguments();
    SetConsoleCtrlHandler(StopOnControl, TRUE);
    // A failing drive reports an error to the program instead of a dialog box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

// The console's control handler is set at start-up: one call, and a Ctrl-C reaches it on a thread
// of its own, so there is nothing to hold back.
void CatchEndingSignals() {}

void SetHandOffHint(const char* (*hint)()) { HandOffHint = hint; }

int ArgumentCount() { return ArgCount > 0 ? ArgCount - 1 : 0; }

const char* Argument(int n) {
    if (n != 0) return n < ArgCount ? Arguments[n] : "";
    if (!OwnPathRead) {
        OwnPathRead = true;
        wchar_t wide[WidePathCapacity];
        DWORD units = GetModuleFileNameW(nullptr, wide, WidePathCapacity);
        int length = (units > 0 && units < WidePathCapacity)
                         ? ToUtf8(wide, static_cast<int>(units), OwnPath, sizeof OwnPath)
                         : -1;
        OwnPath[length > 0 ? length : 0] = '\0';
    }
    return OwnPath;
}

int GetCurrentDir(char* buffer, int capacity, int& length) {
    wchar_t wide[WidePathCapacity];
    DWORD units = GetCurrentDirectoryW(WidePathCapacity, wide);
    length = 0;
    buffer[0] = '\0';
    if (units == 0) return static_cast<int>(GetLastError());
    int converted =
        units < WidePathCapacity ? ToUtf8(wide, static_cast<int>(units), buffer, capacity) : -1;
    if (converted < 0) {
        buffer[0] = '\0';
        return ERROR_FILENAME_EXCED_RANGE;
    }
    length = converted;
    return 0;
}

// One current directory per process, drive included, so a path on another drive changes the
// drive too; "\" is the root of the current drive and ".." the parent, as the system reads them.
// A change by a full path is always handed on, as the user named it; a relative one ("\", "..")
// only when it moved. What is handed on is the directory as the system now names it.
int ChangeDir(const char* path) {
    char before[PathCapacity + 1];
    int beforeLength = 0;
    if (GetCurrentDir(before, sizeof before, beforeLength) != 0) before[0] = '\0';
    wchar_t wide[WidePathCapacity];
    if (!ToWide(path, wide, WidePathCapacity)) return ERROR_FILENAME_EXCED_RANGE;
    if (!SetCurrentDirectoryW(wide)) return static_cast<int>(GetLastError());
    int length = 0;
    if (GetCurrentDir(HandOffPath, sizeof HandOffPath, length) == 0) {
        HandOffPending = HandOffPending || IsAbsolutePath(path) || strcmp(before, HandOffPath) != 0;
    }
    return 0;
}

// The system's own access check: a directory the user may not add files to refuses an open that
// asks for that right. (The read-only attribute of a folder says nothing about it.)
bool DirectoryWritable(const char* directory) {
    wchar_t wide[WidePathCapacity];
    if (!ToWide(directory, wide, WidePathCapacity)) return false;
    HANDLE handle =
        CreateFileW(wide, FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    return true;
}

const char* EnvironmentValue(const char* name) {
    wchar_t wideName[256];
    if (!ToWide(name, wideName, 256)) return nullptr;
    wchar_t value[WidePathCapacity];
    DWORD units = GetEnvironmentVariableW(wideName, value, WidePathCapacity);
    if (units == 0 || units >= WidePathCapacity) return nullptr;
    char* buffer = EnvironmentBuffers[NextEnvironmentBuffer];
    NextEnvironmentBuffer = 1 - NextEnvironmentBuffer;
    if (ToUtf8(value, static_cast<int>(units), buffer, sizeof EnvironmentBuffers[0]) < 0)
        return nullptr;
    return buffer;
}

// A user's own data that stays on this machine: %LOCALAPPDATA%, else the same place below the
// user's profile.
bool UserDataPlace(int n, DataPlace& place) {
    if (n == 0) place = {EnvironmentValue("LOCALAPPDATA"), ""};
    if (n == 1) place = {EnvironmentValue("USERPROFILE"), "\\AppData\\Local"};
    return n == 0 || n == 1;
}

int MakeDirectories(const char* directory) {
    wchar_t path[WidePathCapacity];
    if (!ToWide(directory, path, WidePathCapacity)) return ERROR_FILENAME_EXCED_RANGE;
    // Most of the time the directory is there already: one call finds that out.
    if (CreateDirectoryW(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return 0;
    if (GetLastError() != ERROR_PATH_NOT_FOUND) return static_cast<int>(GetLastError());
    // Each parent in turn, past the drive's root, or past the server and share of "\\server\share".
    wchar_t* p = path + 3;
    if (IsPathSeparator(directory[0])) {
        int separators = 0;
        for (p = path; *p != L'\0' && separators < 4; ++p) separators += *p == L'\\' || *p == L'/';
    }
    for (; *p != L'\0'; ++p) {
        if (*p != L'\\' && *p != L'/') continue;
        wchar_t kept = *p;
        *p = L'\0';
        if (!CreateDirectoryW(path, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            return static_cast<int>(GetLastError());
        }
        *p = kept;
    }
    if (CreateDirectoryW(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return 0;
    return static_cast<int>(GetLastError());
}

bool ToWide(const char* text, wchar_t* out, int capacity) {
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, capacity);
    if (units == 0) {
        out[0] = L'\0';
        return false;
    }
    return true;
}

int ToUtf8(const wchar_t* text, int units, char* out, int capacity) {
    if (units == 0) {
        out[0] = '\0';
        return 0;
    }
    int length = WideCharToMultiByte(CP_UTF8, 0, text, units, out, capacity - 1, nullptr, nullptr);
    if (length <= 0) {
        out[0] = '\0';
        return -1;
    }
    out[length] = '\0';
    return length;
}

namespace {

// Whether the last byte written to a file or a pipe on standard output (0) or error (1) was a CR.
bool EndedInCarriageReturn[2] = {false, false};

// The start of a UTF-8 sequence that one write to a file or a pipe ended in, kept for the next
// write to that stream (0 output, 1 error), which ends the sequence.
char OpenSequence[2][4];
int OpenSequenceLength[2] = {0, 0};

int WriteBytes(HANDLE handle, const char* bytes, long length) {
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes, static_cast<DWORD>(length), &written, nullptr)) {
            return static_cast<int>(GetLastError());
        }
        bytes += written;
        length -= static_cast<long>(written);
    }
    return 0;
}

// The length of the whole UTF-8 sequences at the start of `length` bytes: a sequence cut at the
// end is left for the next write.
long WholeSequences(const char* text, long length) {
    long start = length;
    for (int back = 1; back <= 3 && back <= length; ++back) {
        unsigned char byte = static_cast<unsigned char>(text[length - back]);
        if ((byte & 0xC0) == 0x80) continue;
        int need = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        start = need > back ? length - back : length;
        break;
    }
    return start;
}

// The bytes of UTF-8 text converted in one go: at most ConversionPiece, ending where a sequence
// ends when one ends within them. A piece is never empty, so that every round makes progress.
constexpr long ConversionPiece = 4096;
long NextPiece(const char* text, long length) {
    long piece = length < ConversionPiece ? length : ConversionPiece;
    while (piece < length && piece > 1 && (static_cast<unsigned char>(text[piece]) & 0xC0) == 0x80)
        --piece;
    return piece;
}

// Converts UTF-8 to `codePage` a piece at a time, each piece ending on a whole sequence; a
// character the code page lacks becomes "?" (or the code page's own default).
int WriteConverted(HANDLE handle, UINT codePage, const char* text, long length) {
    while (length > 0) {
        long piece = NextPiece(text, length);
        wchar_t wide[ConversionPiece];
        char bytes[4 * ConversionPiece];
        int units =
            MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(piece), wide, ConversionPiece);
        int count = units > 0 ? WideCharToMultiByte(codePage, 0, wide, units, bytes, sizeof bytes,
                                                    nullptr, nullptr)
                              : 0;
        int failure = WriteBytes(handle, bytes, count);
        if (failure != 0) return failure;
        text += piece;
        length -= piece;
    }
    return 0;
}

// Writes UTF-8 text to a file or a pipe of stream `stream` in the code page text takes there.
int WriteText(int stream, HANDLE handle, const char* text, long length) {
    UINT codePage = TextCodePage();
    if (codePage == CP_UTF8) return WriteBytes(handle, text, length);
    char* open = OpenSequence[stream];
    int& openLength = OpenSequenceLength[stream];
    // A sequence begun by the last write is ended by the first bytes of this one.
    while (openLength > 0 && length > 0 && openLength < 4 &&
           (static_cast<unsigned char>(*text) & 0xC0) == 0x80) {
        open[openLength++] = *text++;
        --length;
    }
    if (openLength > 0) {
        // Still short of its end: the next write may bring it.
        if (length == 0 && WholeSequences(open, openLength) == 0) return 0;
        int failure = WriteConverted(handle, codePage, open, openLength);
        openLength = 0;
        if (failure != 0) return failure;
    }
    long whole = WholeSequences(text, length);
    for (long i = whole; i < length; ++i) open[openLength++] = text[i];
    return WriteConverted(handle, codePage, text, whole);
}

}  // namespace

UINT TextCodePage() {
    UINT codePage = GetConsoleOutputCP();
    return codePage != 0 ? codePage : GetOEMCP();
}

// A console takes characters, not bytes: the text is converted a piece at a time, each piece
// ending on a whole UTF-8 sequence.
int WriteConsoleText(HANDLE handle, const char* text, long length) {
    while (length > 0) {
        long piece = NextPiece(text, length);
        wchar_t wide[ConversionPiece];
        int units =
            MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(piece), wide, ConversionPiece);
        DWORD written = 0;
        if (units > 0 &&
            !WriteConsoleW(handle, wide, static_cast<DWORD>(units), &written, nullptr)) {
            return static_cast<int>(GetLastError());
        }
        text += piece;
        length -= piece;
    }
    return 0;
}

// Lines end in CR LF in a file or a pipe, as Windows text does (and as cmd.exe wants of a
// script): a line feed that no CR precedes gets one. The text goes in the code page cmd.exe's
// tools read there, so that `type` and `findstr` show it as the console does.
int WriteStandard(DWORD which, const char* text, long length) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) return WriteConsoleText(handle, text, length);
    int stream = which == STD_OUTPUT_HANDLE ? 0 : 1;
    bool& afterCr = EndedInCarriageReturn[stream];
    long start = 0;
    for (long i = 0; i < length; ++i) {
        if (text[i] != '\n' || (i > 0 ? text[i - 1] == '\r' : afterCr)) continue;
        int failure = WriteText(stream, handle, text + start, i - start);
        if (failure == 0) failure = WriteBytes(handle, "\r", 1);
        if (failure != 0) return failure;
        start = i;
    }
    if (length > 0) afterCr = text[length - 1] == '\r';
    return WriteText(stream, handle, text + start, length - start);
}

// --- Ending the program ------------------------------------------------------------------------

void EndInterrupted() {
    // The main thread may be in the middle of a write whose end the restore must know.
    HoldEndingSignals(true);
    RestoreTerminalForSignal();
    RemoveReplacementForSignal();
    ExitProcess(255);
}

void ExitProgram(int status) {
    RestoreTerminal();
    if (HandOffPending) status = HandOff(status);
    ExitProcess(static_cast<UINT>(status));
}

void IoFailure(FileOperation operation, const char* name, int systemError) {
    RestoreTerminal();
    int code = DosErrorCode(systemError, operation);
    char line[64];
    int length = snprintf(line, sizeof line, "Runtime error %03d at 0000:0000.\n", code % 1000);
    // Where the output is taken as a result, as in `for /f %d in ('jx NAME /r')`, the line would
    // pass for a directory: it goes to the screen only.
    WriteStandard(OutputIsTerminal() ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, line, length);
    WriteError("jx: cannot ");
    WriteError(Verb(operation));
    if (name != nullptr && name[0] != '\0') {
        WriteError(" ");
        WriteErrorName(name, static_cast<long>(strlen(name)));
    }
    WriteError(": ");
    WriteReason(operation, systemError);
    WriteError("\n");
    ExitProcess(static_cast<UINT>(code));
}

int WriteOutput(const char* text, long length) {
    int failure = WriteStandard(STD_OUTPUT_HANDLE, text, length);
    if (OutputFailure == 0) OutputFailure = failure;
    return failure;
}
void WriteError(const char* text, long length) { WriteStandard(STD_ERROR_HANDLE, text, length); }
int WriteOutput(const char* text) { return WriteOutput(text, static_cast<long>(strlen(text))); }
void WriteError(const char* text) { WriteError(text, static_cast<long>(strlen(text))); }

// A script for cmd.exe is read in the code page of text: it goes out only when every character
// of it has a place there.
bool WriteScriptText(const char* text, long length) {
    if (!OutputTakes(text, length)) return false;
    WriteOutput(text, length);
    return true;
}

void EndOutput() {
    if (OutputFailure == 0) ExitProgram(0);
    // A reader that went away (`jx --help | more` left early) ends the program silently.
    if (ReaderGone(OutputFailure)) ExitProgram(DiskWriteError);
    IoFailure(FileOperation::Write, "standard output", OutputFailure);
}

// Names go out as their characters, control characters and malformed UTF-8 as "?".
void WriteErrorName(const char* name, long length) {
    WriteShownText(Charset::Utf8, name, static_cast<int>(length), WriteError);
}

bool OutputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// Only valid UTF-8 whose every character the code page has, without a best fit in its place.
bool OutputTakes(const char* text, long length) {
    UINT codePage = TextCodePage();
    if (OutputIsTerminal() || IsAscii(text, length)) return true;
    static wchar_t wide[WidePathCapacity];
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length),
                                    wide, WidePathCapacity);
    if (units <= 0) return false;
    if (codePage == CP_UTF8) return true;
    BOOL lost = FALSE;
    int count = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, units, nullptr, 0,
                                    nullptr, &lost);
    return count > 0 && !lost;
}

bool ErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
