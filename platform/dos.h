// Operating-system services: arguments, the current directory, the environment, directory
// listing, the list file's reading and replacement, the ways the program ends. Each system
// implements them in its own files (on Linux dos_posix.cpp, files_posix.cpp, fullpath_posix.cpp,
// pathcompare_posix.cpp, listing_linux.cpp, ownpath_linux.cpp and pathcheck_linux.cpp); nothing
// above this layer talks to the operating system directly.
//
// One convention throughout: an operation gives 0 or the system's error (a number as the system
// has it, only ever compared with the constants below or handed back to IoFailure), and its
// results come in out-parameters. Questions (is the directory writable, is standard output a
// terminal) answer true or false.
#pragma once

#include <cstdint>

// The shape of a path on this platform, from the platform's own pathshape.h: the separator
// (PathSeparator) and the bytes a typed path may separate its names with (IsPathSeparator), the
// length of a drive prefix (DrivePrefixLength), the longest path a PathString holds in bytes
// (PathCapacity), what makes a path absolute (IsAbsolutePath) and whether the system's names
// ignore the case of ASCII letters (PathsIgnoreCase).
// Every rule about roots, bare drives and last components is written in terms of these: a root
// is the drive prefix followed by one separator, and a bare drive is the prefix alone.
#include "pathshape.h"

// True for the names "." and "..", which stand for a directory itself and its parent rather than
// naming an entry; IsDotDot for ".." alone.
inline bool IsDotDot(const char* name, int length) {
    return length == 2 && name[0] == '.' && name[1] == '.';
}
inline bool IsDotOrDotDot(const char* name, int length) {
    return (length == 1 && name[0] == '.') || IsDotDot(name, length);
}

// True when `path` (`length` bytes) is absolute and holds no name "." or "..", the form in which a
// shell's own `cd` keeps $PWD: a value of another form was set by hand and may name another place
// than it seems to.
inline bool IsPlainAbsolutePath(const char* path, int length) {
    if (length == 0 || !IsAbsolutePath(path)) return false;
    int from = 0;
    for (int at = 0; at <= length; ++at) {
        if (at < length && path[at] != PathSeparator) continue;
        if (IsDotOrDotDot(path + from, at - from)) return false;
        from = at + 1;
    }
    return true;
}

// A file, directory or listing the system has open: wide enough for any system's handle.
using SystemHandle = intptr_t;
inline constexpr SystemHandle NoHandle = -1;

// System errors that the program's own code tells apart, as this system numbers them: the file or
// directory does not exist, there is not enough memory, and the program has no descriptor left
// for another open file or directory.
extern const int ErrorNotFound;
extern const int ErrorOutOfMemory;
extern const int ErrorTooManyOpen;
// Not the system's own: a file holds more than the program takes of it.
extern const int ErrorFileTooLarge;

// The reason for an error, in the program's own words where C libraries word it differently.
const char* ErrorReason(int error);

// How a change of directory reaches the shell the user started the program from: POSIX shells
// take it through a function of their own (`jx --init bash`), cmd.exe through a script (`jx --init
// cmd`). A system offers the shells of its family.
enum class ShellFamily : uint8_t { Posix, Cmd };
extern const ShellFamily SystemShells;

// The exit statuses of the run-time stop, in the numbering the program has always used. Each
// platform maps its system's errors onto them in one table of its own.
enum ErrorCode : int {
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    DiskReadError = 100,
    DiskWriteError = 101,
    WriteProtected = 150,
    OutOfMemory = 203,
};

// What a failing operation was doing; with the system's error it decides both the exit status and
// the wording of the plain reason written on standard error.
enum class FileOperation : uint8_t {
    Open,
    Read,
    Write,
    ChangeDirectory,
    CurrentDirectory,
    Lock,
    Reserve,
    ListDirectory,
    MakeDirectory,
    PlaceList,
    CheckDirectories,
};

// True for the operations on a directory, where a name that is not there is a missing path (3)
// rather than a missing file (2).
inline bool OperatesOnDirectory(FileOperation operation) {
    return operation == FileOperation::ChangeDirectory ||
           operation == FileOperation::CurrentDirectory ||
           operation == FileOperation::ListDirectory || operation == FileOperation::MakeDirectory ||
           operation == FileOperation::PlaceList;
}

// What the run-time stop says the program could not do ("cannot open NAME"). The list is locked
// through the directory it lies in, where a system locks directories.
inline const char* OperationVerb(FileOperation operation) {
    switch (operation) {
        case FileOperation::Open: return "open";
        case FileOperation::Read: return "read";
        case FileOperation::Write: return "write";
        case FileOperation::ChangeDirectory: return "change to";
        case FileOperation::CurrentDirectory: return "read the current directory";
        case FileOperation::Lock: return "lock the directory of";
        case FileOperation::Reserve: return "reserve memory for the screen copy";
        case FileOperation::ListDirectory: return "list";
        case FileOperation::MakeDirectory: return "create the directory";
        case FileOperation::PlaceList: return "find a place for the list file";
        case FileOperation::CheckDirectories: return "check the directories of";
    }
    return "use";
}

// Start-up: records the arguments and sets the signal mask. The signals that end the program keep
// the handling they came with, almost always their default action, until CatchEndingSignals.
void StartProgram(int argc, char** argv);

// From here on a signal that ends the program first puts the terminal back and removes a list
// half written. The platform calls it before it opens the terminal or makes a replacement list,
// the two things a signal must undo; until then the signals keep their default action, which ends
// the program at once even inside a call that waits on a file system that does not answer.
// Idempotent.
void CatchEndingSignals();

// A change of directory that no shell function takes ends with a hint saying how to set one up;
// the front end, which knows the shells, hands over what the hint says, asked only when needed.
void SetHandOffHint(const char* (*hint)());

// Arguments as the shell split them. Argument(0) is the running executable's own full path, with
// no link in it (empty when the system cannot tell it). It is first asked for before any change of
// directory, since the name the program was started by may be relative to where it started.
int ArgumentCount();
const char* Argument(int n);

// The current directory in `buffer` (capacity `capacity` including the NUL) and its length; on
// an error `buffer` is empty.
int GetCurrentDir(char* buffer, int capacity, int& length);

// The directory that typed relative paths start from. On POSIX systems that is the shell's name
// of the current directory (ShellCurrentDir), or $PWD when it is a plain absolute path that names
// no directory any more while the system has no name left for the current one either (it was
// removed); else, and on Windows always, the system's name for it, as GetCurrentDir gives it.
int GetTypedPathBase(char* buffer, int capacity, int& length);

// Changes the process's directory with the whole path. A successful change is remembered and
// handed to the user's shell at exit.
int ChangeDir(const char* path);

// True when the current user may create files in `directory`.
bool DirectoryWritable(const char* directory);

// The value of an environment variable, or nullptr.
const char* EnvironmentValue(const char* name);

// Where this system's conventions keep a user's own data, most preferred first: place `n` (from
// 0) is the directory `base` names followed by `below`. `base` is nullptr where it is not set; a
// base that is not an absolute path does not count. false past the last place.
struct DataPlace {
    const char* base;
    const char* below;
};
bool UserDataPlace(int n, DataPlace& place);

// Creates `directory` and its missing parents, each for the user alone (0700 on POSIX).
int MakeDirectories(const char* directory);

// --- Directory listing -------------------------------------------------------------------------

enum class EntryKind : uint8_t { Unknown, Directory, Link, Other };

struct DirEntry {
    const char* name;  // NUL-terminated, valid until the next FindNextEntry; nullptr at the end
    int nameLength;
    EntryKind kind;  // Unknown when the file system does not say
    bool hidden;     // marked hidden by the system itself, apart from the name (Windows does)
};

// A directory open for listing. Several may be open at once, as a scan keeps a directory open
// while the directories found in it are still to be opened from it, but only the one opened last
// is read: they share one buffer. `wanted` is how many entries the reader can still use, so that
// the first read of a very wide directory does not go far past them (0: no limit).
struct SearchState {
    SystemHandle handle = NoHandle;
    int wanted = 0;
};

// Facts about one directory, read without following a link.
struct DirFacts {
    EntryKind kind;
    uint64_t device;
    uint64_t linkCount;
};

// Opens `directory` for listing (never through a symbolic link).
int FindFirstEntry(const char* directory, SearchState& state);
// Opens the directory `name` of the open listing `parent` for listing, never through a symbolic
// link, from the directory already open: a deep tree then costs each directory one step, not its
// whole path again. `path` is its full path, for a system that opens by path alone.
int FindFirstEntryIn(const SearchState& parent, const char* name, const char* path,
                     SearchState& state);
// The next entry, "." and ".." included, in `entry`; at the end of the listing, or on an error,
// `entry.name` is nullptr. The directory stays open until CloseSearch.
int FindNextEntry(SearchState& state, DirEntry& entry);
void CloseSearch(SearchState& state);
// Facts about the entry `name` of the open listing `state`, whenever they are asked for while it
// is open: from the directory already open. `path` is the entry's full path, for a system that
// reads facts by path; nullptr for the entry FindNextEntry gave last, whose facts such a system
// has from the listing itself.
int EntryFacts(const SearchState& state, const char* name, const char* path, DirFacts& facts);
// Facts about a path.
int PathFacts(const char* path, DirFacts& facts);
// True when `path` names the current directory (the same directory, whatever way leads there).
bool NamesCurrentDir(const char* path);

// The current directory as the user's shell names it, which after a `cd` through a link is
// another path than the system's: $PWD when it is a plain absolute path (IsPlainAbsolutePath) of
// at most PathCapacity bytes that names the current directory, with its length in `length`;
// else nullptr.
inline const char* ShellCurrentDir(int& length) {
    const char* pwd = EnvironmentValue("PWD");
    if (pwd == nullptr) return nullptr;
    length = 0;
    while (length <= PathCapacity && pwd[length] != '\0') ++length;
    if (length > PathCapacity || !IsPlainAbsolutePath(pwd, length)) return nullptr;
    return NamesCurrentDir(pwd) ? pwd : nullptr;
}

// Paths compared as the system compares names, without a call to the system: byte for byte on
// POSIX; on Windows with the case of every letter ignored and "/" taken for "\". A separator at
// the end of either path does not count. SamePath: `a` and `b` name the same place. PathWithin:
// `entry` is `top` or lies below it (a sibling that merely begins with the same letters does not).
bool SamePath(const char* a, int aLength, const char* b, int bLength);
bool PathWithin(const char* top, int topLength, const char* entry, int entryLength);

// A path the user typed (NUL-terminated), made absolute by the system's own rules where it has
// them (Windows: the current drive's root for "\dir", drive D:'s current directory for "D:dir",
// "/" for "\", as cmd.exe's cd takes a path), into `path` (capacity `capacity` bytes with the
// NUL) in the list's form: Resolved. TooLong when it does not fit or is not text; Lexical where
// the system has no such rules (POSIX), and the caller makes the path absolute itself.
enum class TypedPathResolution : uint8_t { Resolved, TooLong, Lexical };
TypedPathResolution ResolveTypedPath(const char* typed, char* path, int capacity, int& length);
// True when the file system holding `path` keeps the classic link count, so that a directory with
// a link count of 2 is known to have no subdirectories.
bool LinkCountCountsSubdirs(const char* path);

// --- Checks that a mount which does not answer cannot hold up ----------------------------------

// What a check found at a path, following links as a change of directory does.
enum class DirState : uint8_t {
    Directory,
    Missing,       // nothing there, a link that leads nowhere, or a file on the way
    NotDirectory,  // something else: a file, a device
    Failed,        // the system could not say (no permission, an input/output error): `error`
    Unanswered,    // no answer in the time given: a file system that does not answer
    NotAsked,      // not checked, since a check before it went unanswered (see CheckDirectories)
    OutOfTime,     // not checked, or not answered, before the time of all the checks ran out
};
struct DirAnswer {
    DirState state;
    int error;
};

// How long the checks of one command may take: each path at most `milliseconds`, all of them
// together at most `totalMilliseconds`; and after `unansweredMax` paths went unanswered no more
// are asked.
struct CheckLimits {
    int milliseconds;
    int totalMilliseconds;
    int unansweredMax;
};

// Checks whether each of `count` paths names a directory, away from the program (a helper process,
// or a thread where a thread can be left behind), so that a file system that does not answer (a
// server gone) can hold up neither the program nor its exit. After a path goes unanswered, the
// later paths on its file system (by the system's table of mounts) or below it are not asked. When
// no helper can be started (the system has no process to spare), the paths are checked in the
// program itself, without a bound. Gives 0, or the system's error when the checks could not be
// made at all.
int CheckDirectories(const char* const* paths, int count, const CheckLimits& limits,
                     DirAnswer* answers);

// --- The list file -----------------------------------------------------------------------------

struct TextFile {
    SystemHandle handle = NoHandle;
    long long size = -1;  // its size when it was opened for reading; -1 when the system cannot say
};

// Opens a regular file for reading; a directory, a FIFO or a device is never read (an error of
// its own, which IoFailure words as "Not a regular file").
int OpenForReading(TextFile& file, const char* name);
// Reads up to `size` bytes; `got` is the count, 0 at the end.
int ReadBlock(TextFile& file, char* buffer, long size, long& got);
// Reads up to `size` bytes from `offset` on, wherever the reading stands.
int ReadBlockAt(TextFile& file, long long offset, char* buffer, long size, long& got);
void CloseFile(TextFile& file);
// Reads up to `size` bytes of standard input; `got` is the count, 0 at its end.
int ReadStandardInput(char* buffer, long size, long& got);

// The list file is never rewritten in place: a replacement is written beside it and renamed over
// it once it is complete and on the disk, so that the old list survives any failure whole.
// BeginReplacement follows a symbolic link to the file it names, but only a link that no other
// user (root aside) could have placed or changed, nor any directory on its way: another user's
// link would make the rewrite land on a file of theirs choosing. The replacement is made beside
// the file under a name of this run's own, never over anything already there (something found at
// that name stops the rewrite), and only that file is ever removed. It takes the old file's
// permission bits (and owner where possible) when it is committed.
int BeginReplacement(TextFile& file, const char* name);
int WriteBlock(TextFile& file, const char* data, long size);
// Flushes the replacement to the disk, renames it over the file and flushes the directory, so that
// the rename reaches the disk too.
int CommitReplacement(TextFile& file);
// Closes and removes the replacement.
void AbandonReplacement(TextFile& file);

// An advisory lock that serializes the rewrites of one list file, taken on the directory the
// rewrite happens in (a link's target's), with the same care about links. On NFS it holds on one
// machine only.
int LockListFile(const char* name);
void UnlockListFile();

// --- Ending the program ------------------------------------------------------------------------

// Ends the program: puts the terminal back as it was found, hands a changed directory to the
// user's shell, and exits with `status`. A hand-off that fails is reported on standard error and
// ends the program with status 1 where `status` was 0.
[[noreturn]] void ExitProgram(int status);

// The run-time stop for `error` met while doing `operation` on `name`: "Runtime error NNN at
// 0000:0000." on standard output when that is a terminal (else on standard error, so that
// `d=$(jx NAME /r)` never takes it for a directory), one plain line naming `name` and the
// system's reason on standard error, and the exit status NNN that the platform's table gives for
// the error and the operation.
[[noreturn]] void IoFailure(FileOperation operation, const char* name, int error);

// Writes text to standard output or standard error. Standard output is written at once; what goes
// to standard error leaves in one write when a line ends (POSIX), so that a message is one write.
// WriteOutput gives 0 or the system error, and keeps the first failure for EndOutput.
int WriteOutput(const char* text, long length);
void WriteError(const char* text, long length);
int WriteOutput(const char* text);
void WriteError(const char* text);
// Writes text that the system's command interpreter is to read as a script, in the encoding it
// reads scripts in (UTF-8 on POSIX systems; on Windows, the console's code page when the output is
// a file or a pipe). false, with nothing written, when a character of it has no place there.
bool WriteScriptText(const char* text, long length);
// Ends a command whose result is what it printed: status 0 when standard output took all of it,
// else the run-time stop for the failed write, as the standard tools fail on a full disk. A reader
// that went away (a closed pipe, `jx --help | head`) ends it without a message.
[[noreturn]] void EndOutput();
// Writes a name on standard error with its control bytes and malformed UTF-8 shown as "?" (and,
// outside a UTF-8 locale, every byte outside printable ASCII), so that a hostile name cannot steer
// the user's terminal.
void WriteErrorName(const char* name, long length);
// True when standard output is a terminal; ErrorIsTerminal, when standard error is.
bool OutputIsTerminal();
// True when standard output carries `text` exactly: a terminal takes any text, and so does a file
// or a pipe but on Windows, where it takes what the code page of text there has.
bool OutputTakes(const char* text, long length);
bool ErrorIsTerminal();
