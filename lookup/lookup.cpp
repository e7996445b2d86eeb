#include "lookup/lookup.h"

#include <cstring>

#include "console/console.h"
#include "dirlist/listfile.h"
#include "lookup/matcher.h"
#include "window/pickwindow.h"

namespace {

// Without a terminal, or on one that cannot address the cursor, the window cannot open: the
// candidates go to standard error instead, and nothing changes.
[[noreturn]] void ListCandidatesWithoutTerminal() {
    WriteError("jx: no terminal to choose in; the candidates are:\n");
    for (int i = 1; i <= MatchList.count; ++i) {
        int index = MatchList.entries[i];
        WriteErrorName(EntryText(KnownDirs, index), EntryLength(KnownDirs, index));
        WriteError("\n");
    }
    ExitProgram(1);
}

void ChangeOrFail(int index) {
    if (ChangeDir(EntryText(KnownDirs, index)) != 0) ErrorExit(NoSuchDirectoryMessage);
}

}  // namespace

void ErrorExit(const char* message) {
    // The cursor has not moved since the lookup began (the pick window gives it back when it
    // closes), so the message goes where it stands.
    if (!OpenConsole()) {
        WriteError("jx: ");
        WriteError(message);
        WriteError("\n");
        ExitProgram(1);
    }
    PutText(message);
    ExitProgram(1);
}

namespace {

// Between 2 and WindowRowsMax candidates: the user chooses in the window, which needs the table.
// The list is read again into it and matched anew, as it may have changed since it was streamed.
void ChooseInWindow(const NameText& pattern) {
    LoadDirList(KnownDirs);
    FindCandidates(KnownDirs, pattern, MatchList);
    int n = MatchList.count;
    if (n == 0) ErrorExit(NoSuchDirectoryMessage);
    if (n == 1) {
        ChangeOrFail(MatchList.entries[1]);
        return;
    }
    if (n > WindowRowsMax) ErrorExit(TooManyMatchesMessage);
    if (!OpenConsole() || !ConsoleAddressable()) ListCandidatesWithoutTerminal();
    WindowRow rows[WindowRowsMax];
    for (int i = 1; i <= n; ++i) {
        int index = MatchList.entries[i];
        rows[i - 1] = {EntryText(KnownDirs, index), EntryLength(KnownDirs, index)};
    }
    int row = PickDirectory(rows, n);
    if (row == PickNoMemory) IoFailure(FileOperation::Reserve, "", ErrorOutOfMemory);
    // The terminal goes back to the user before the change of directory: a change that hangs (a
    // mount that does not answer) leaves the screen the user's and Ctrl-C working, and a signal
    // then finds nothing left to undo.
    RestoreConsole();
    // The jump goes to the path exactly as stored: the window's padding is for display only.
    if (row != 0) ChangeOrFail(MatchList.entries[row]);
}

}  // namespace

// The list is streamed: each line is matched as it is read and none is kept, only where the first
// candidate and the exact one stand. The one candidate is then changed to at once, nothing
// drawn and the terminal not touched; the table is filled only for the window.
void LookupAndChange(const NameText& pattern) {
    OpenDirList();
    CandidateCount counted;
    ListLine line, first{}, exact{};
    while (NextDirListLine(line)) {
        // A line longer than a path may be names no directory the program could reach.
        if (line.cut || !CountCandidate(line.text, line.length, line.number, pattern, counted)) {
            continue;
        }
        if (counted.first == line.number) first = line;
        if (counted.exact == line.number) exact = line;
    }
    int only = OnlyCandidate(counted, pattern);
    if (only != 0) {
        const char* path = DirListLineText(only == exact.number ? exact : first);
        CloseDirList();
        if (ChangeDir(path) != 0) ErrorExit(NoSuchDirectoryMessage);
        return;
    }
    CloseDirList();
    if (counted.count == 0) ErrorExit(NoSuchDirectoryMessage);
    if (counted.count > WindowRowsMax) ErrorExit(TooManyMatchesMessage);
    ChooseInWindow(pattern);
}
