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

void Append(PathString& path, const char* text, int length) {
    int room = PathCapacity - path.length;
    if (length > room) length = room;
    memcpy(path.text + path.length, text, static_cast<size_t>(length));
    path.length += length;
    path.text[path.length] = '\0';
}

void Append(PathString& path, const char* text) { Append(path, text, static_cast<int>(strlen(text))); }

// Where the list of a system-wide install lives: the user's data directory.
bool DataDirectory(PathString& directory) {
    const char* data = EnvironmentValue("XDG_DATA_HOME");
    if (data != nullptr && data[0] == PathSeparator) {
        StorePath(directory, data, static_cast<int>(strlen(data)));
        return true;
    }
    const char* home = EnvironmentValue("HOME");
    if (home == nullptr || home[0] != PathSeparator) return false;
    StorePath(directory, home, static_cast<int>(strlen(home)));
    Append(directory, "/.local/share");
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
    ExitProgram(0);
}

// Arguments beginning with "--" belong to the front end and are read before anything else.
[[noreturn]] void RunFrontEndOption(const char* option) {
    if (strcmp(option, "--help") == 0) {
        BuildListFileName(Argument(0));
        PrintHelp(ListFileName.text);
        ExitProgram(0);
    }
    if (strcmp(option, "--version") == 0) {
        WriteOutput(ProgramVersion);
        WriteOutput("\n");
        ExitProgram(0);
    }
    if (strcmp(option, "--init") == 0) {
        if (!PrintShellInit(Argument(2))) {
            WriteError("jx: --init needs one of these shells: ");
            WriteError(KnownShells);
            WriteError("\n");
            ExitProgram(2);
        }
        ExitProgram(0);
    }
    if (strcmp(option, "--complete") == 0) PrintCompletions(Argument(2));
    WriteError("jx: unknown option ");
    WriteErrorName(option, static_cast<long>(strlen(option)));
    WriteError(" (see jx --help)\n");
    ExitProgram(2);
}

}  // namespace

void BuildListFileName(const char* executable) {
    int length = static_cast<int>(strlen(executable));
    const char* slash = strrchr(executable, PathSeparator);
    const char* name = slash ? slash + 1 : executable;
    // A leading dot marks a hidden file, not an extension.
    const char* dot = strrchr(name, '.');
    if (dot == name) dot = nullptr;
    int kept = dot ? static_cast<int>(dot - executable) + 1 : length;
    StorePath(ListFileName, executable, kept);
    if (dot == nullptr && length > 0) Append(ListFileName, ".");
    Append(ListFileName, "dat");

    if (slash == nullptr) return;
    PathString directory;
    StorePath(directory, executable, slash == executable ? 1 : static_cast<int>(slash - executable));
    if (DirectoryWritable(directory.text)) return;
    PathString data;
    if (!DataDirectory(data)) return;
    const char* fileName = ListFileName.text + (slash - executable) + 1;
    PathString listName;
    StorePath(listName, fileName, static_cast<int>(strlen(fileName)));
    StorePath(ListFileName, data.text, data.length);
    Append(ListFileName, "/jx/");
    Append(ListFileName, listName.text, listName.length);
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
    if (PatternIs("\\") || PatternIs(RootPath)) {
        int systemError = 0;
        int code = ChangeDir(RootPath, &systemError);
        if (code != 0) IoFailure(code, FileOperation::ChangeDirectory, RootPath, systemError);
        ExitProgram(0);
    }
    if (PatternIs("..")) {
        ChangeDir("..");  // fails, unreported, in the root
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
