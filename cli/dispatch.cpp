#include "cli/dispatch.h"

#include <cstring>

#include "cli/shellinit.h"
#include "cli/usage.h"
#include "dirlist/listfile.h"
#include "dirlist/refresh.h"
#include "lookup/lookup.h"
#include "lookup/matcher.h"

NameText NamePattern;

namespace {

bool PatternIs(const char* text) {
    return NamePattern.length == static_cast<int>(strlen(text)) &&
           memcmp(NamePattern.text, text, static_cast<size_t>(NamePattern.length)) == 0;
}

void UpperCasePattern() {
    for (int i = 0; i < NamePattern.length; ++i) {
        char& c = NamePattern.text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
}

// The root is the drive prefix and one separator.
constexpr char RootPath[] = {PathSeparator, '\0'};

// Appends to `path`; false, with `path` as it was, when the text does not fit: a name cut short
// could name another file.
bool Append(PathString& path, const char* text, int length) {
    if (length > PathCapacity - path.length) return false;
    memcpy(path.text + path.length, text, static_cast<size_t>(length));
    path.length += length;
    path.text[path.length] = '\0';
    return true;
}

bool Append(PathString& path, const char* text) { return Append(path, text, static_cast<int>(strlen(text))); }

// `base`, `below` and `name` in `path`, when `base` is an absolute path and the whole fits.
// Separators at the end of `base` are dropped, so that a base of "/" gives no doubled one.
bool StoreUnder(PathString& path, const char* base, const char* below, const PathString& name) {
    if (base == nullptr || base[0] != PathSeparator) return false;
    int length = static_cast<int>(strlen(base));
    while (length > 0 && base[length - 1] == PathSeparator) --length;
    if (length > PathCapacity) return false;
    StorePath(path, base, length);
    return Append(path, below) && Append(path, name.text, name.length);
}

// Where the list of a system-wide install lives: the user's data directory. A value too long for
// the whole name is passed over, never cut.
bool StoreInDataDirectory(PathString& path, const PathString& name) {
    return StoreUnder(path, EnvironmentValue("XDG_DATA_HOME"), "/jx/", name) ||
           StoreUnder(path, EnvironmentValue("HOME"), "/.local/share/jx/", name);
}

// The list file's own name: the executable's with "dat" in place of its extension, or ".dat"
// appended when it has none; "jx.dat" when the executable is unknown.
void ListNameOf(const char* executableName, PathString& listName) {
    if (executableName[0] == '\0') executableName = "jx";
    int length = static_cast<int>(strlen(executableName));
    // A leading dot marks a hidden file, not an extension.
    const char* dot = strrchr(executableName, '.');
    if (dot == executableName) dot = nullptr;
    StorePath(listName, executableName, dot ? static_cast<int>(dot - executableName) + 1 : length);
    if (dot == nullptr) Append(listName, ".");
    Append(listName, "dat");
}

bool IsDotComponent(const char* start, const char* end) {
    return (end - start == 1 && start[0] == '.') || (end - start == 2 && start[0] == '.' && start[1] == '.');
}

// The parent the user's shell means: its path of the current directory ($PWD) without the last
// name, as `cd ..` takes it, when $PWD is a plain absolute path that names the current
// directory. false when there is none, or in the root.
bool LogicalParent(PathString& parent) {
    const char* pwd = EnvironmentValue("PWD");
    if (pwd == nullptr || pwd[0] != PathSeparator) return false;
    int length = static_cast<int>(strlen(pwd));
    if (length > PathCapacity) return false;
    for (const char* start = pwd; *start != '\0';) {
        const char* end = strchr(start, PathSeparator);
        if (end == nullptr) end = pwd + length;
        if (IsDotComponent(start, end)) return false;
        start = *end == '\0' ? end : end + 1;
    }
    if (!NamesCurrentDir(pwd)) return false;
    while (length > 0 && pwd[length - 1] == PathSeparator) --length;
    while (length > 0 && pwd[length - 1] != PathSeparator) --length;
    if (length == 0) return false;  // the root: its parent is itself
    while (length > 1 && pwd[length - 1] == PathSeparator) --length;
    StorePath(parent, pwd, length);
    return true;
}

// The known last names that begin with `prefix`, each once, one per line: what shell completion
// offers. Nothing is scanned and the terminal is not touched.
[[noreturn]] void PrintCompletions(const char* prefix) {
    BuildListFileName(Argument(0));
    LoadKnownDirs();
    int prefixLength = static_cast<int>(strlen(prefix));
    for (int i = 1; i <= KnownDirs.count; ++i) {
        const char* name;
        int length;
        if (!LastComponent(EntryText(KnownDirs, i), EntryLength(KnownDirs, i), name, length)) continue;
        if (length == 0 || memchr(name, '\n', static_cast<size_t>(length)) != nullptr) continue;
        if (length < prefixLength || !EqualFolded(name, prefixLength, prefix, prefixLength)) continue;
        bool seen = false;
        for (int j = 1; j < i && !seen; ++j) {
            const char* other;
            int otherLength;
            seen = LastComponent(EntryText(KnownDirs, j), EntryLength(KnownDirs, j), other, otherLength) &&
                   otherLength == length && memcmp(other, name, static_cast<size_t>(length)) == 0;
        }
        if (seen) continue;
        WriteOutput(name, length);
        WriteOutput("\n");
    }
    EndOutput();
}

// Arguments beginning with "--" belong to the front end and are read before anything else.
[[noreturn]] void RunFrontEndOption(const char* option) {
    if (strcmp(option, "--help") == 0) {
        BuildListFileName(Argument(0));
        PrintHelp(ListFileName.text);
        EndOutput();
    }
    if (strcmp(option, "--version") == 0) {
        WriteOutput(ProgramVersion);
        WriteOutput("\n");
        EndOutput();
    }
    if (strcmp(option, "--init") == 0) {
        if (!PrintShellInit(Argument(2))) {
            WriteError("jx: --init needs one of these shells: ");
            WriteError(KnownShells);
            WriteError("\n");
            ExitProgram(2);
        }
        EndOutput();
    }
    if (strcmp(option, "--complete") == 0) PrintCompletions(Argument(2));
    WriteError("jx: unknown option ");
    WriteErrorName(option, static_cast<long>(strlen(option)));
    WriteError(" (see jx --help)\n");
    ExitProgram(2);
}

}  // namespace

void BuildListFileName(const char* executable) {
    const char* slash = strrchr(executable, PathSeparator);
    PathString listName;
    ListNameOf(slash ? slash + 1 : executable, listName);
    // Beside an executable whose full path is known; never relative to the current directory.
    PathString beside;
    int directoryLength = slash ? static_cast<int>(slash - executable) + 1 : 0;
    StorePath(beside, executable, directoryLength);
    if (executable[0] != PathSeparator || directoryLength > PathCapacity || !Append(beside, listName.text, listName.length)) {
        StorePath(beside, "", 0);
    } else {
        PathString directory;
        StorePath(directory, executable, directoryLength == 1 ? 1 : directoryLength - 1);
        if (DirectoryWritable(directory.text)) {
            StorePath(ListFileName, beside.text, beside.length);
            return;
        }
    }
    // A system-wide install, or an executable the system could not name: the user's data
    // directory. Without one, a list beside the executable is still read; with neither, there is
    // no list.
    PathString data;
    const PathString& chosen = StoreInDataDirectory(data, listName) ? data : beside;
    StorePath(ListFileName, chosen.text, chosen.length);
}

void RunCommand() {
    if (ArgumentCount() >= 1 && strncmp(Argument(1), "--", 2) == 0) RunFrontEndOption(Argument(1));
    if (ArgumentCount() < 1) ShowUsage();
    BuildListFileName(Argument(0));
    if (ArgumentCount() > 1) RefreshDirList();
    const char* first = Argument(1);
    int length = static_cast<int>(strlen(first));
    if (length > PatternCapacity) length = PatternCapacity;
    memcpy(NamePattern.text, first, static_cast<size_t>(length));
    NamePattern.text[length] = '\0';
    NamePattern.length = length;
    NamePattern.cut = first[length] != '\0';
    if (PatternIs("\\") || PatternIs(RootPath)) {
        int systemError = 0;
        int code = ChangeDir(RootPath, &systemError);
        if (code != 0) IoFailure(code, FileOperation::ChangeDirectory, RootPath, systemError);
        ExitProgram(0);
    }
    if (PatternIs("..")) {
        PathString parent;
        if (!LogicalParent(parent) || ChangeDir(parent.text) != 0) ChangeDir("..");  // fails, unreported, in the root
        ExitProgram(0);
    }
    UpperCasePattern();
    if (PatternIs("/R")) {
        RefreshDirList();
        ExitProgram(0);
    }
    LookupAndChange();
    ExitProgram(0);
}
