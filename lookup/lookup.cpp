#include "lookup/lookup.h"

#include <cstring>

#include "console/console.h"
#include "dirlist/listfile.h"
#include "lookup/here.h"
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

// Writes `message` where the cursor stands and ends its line, or on standard error without a
// terminal. The cursor has not moved since the lookup began (the pick window gives it back when
// it closes), so the message goes where it stood.
void ShowMessage(const char* message) {
    if (!OpenConsole()) {
        WriteError("jx: ");
        WriteError(message);
        WriteError("\n");
        return;
    }
    PutText(message);
    RestoreConsole();
}

}  // namespace

void ErrorExit(const char* message) {
    ShowMessage(message);
    ExitProgram(1);
}

namespace {

// True when a shell takes `text` as it is, unquoted: the hint shows it so.
bool TypedAsItIs(const char* text, int length) {
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c >= 0x80 || c == PathSeparator ||
                     (c != '\0' && strchr("._-+,@%=:^~", c) != nullptr);
        if (!plain) return false;
    }
    return true;
}

// Says on standard error how to narrow the candidates of MatchList: with one candidate's names
// from a real parent on, the first whose names a shell takes unquoted, else the first with a
// parent. Those names lead to that candidate alone, unless another one has them too.
void SuggestParent(const LookupPattern& pattern) {
    int names = pattern.pieceCount > 0 ? pattern.pieceCount : 1;
    const char* tail = nullptr;
    int tailLength = 0;
    for (int i = 1; i <= MatchList.count; ++i) {
        int index = MatchList.entries[i];
        const char* path = EntryText(KnownDirs, index);
        int length = EntryLength(KnownDirs, index);
        const char* parent;
        int parentLength;
        if (!ParentName(path, length, names, parent, parentLength)) continue;
        bool plain = TypedAsItIs(parent, static_cast<int>(path + length - parent));
        if (tail == nullptr || plain) {
            tail = parent;
            tailLength = static_cast<int>(path + length - parent);
        }
        if (plain) break;
    }
    if (tail == nullptr) return;
    WriteError("jx: narrow it with a parent: jx ");
    if (pattern.below) WriteErrorName(pattern.pieces - 2, 2);
    WriteErrorName(tail, tailLength);
    WriteError("\n");
}

// More candidates than the window shows. The message stays as it always was; a second line on a
// terminal's standard error, where the user reads it, says how to narrow them.
[[noreturn]] void ReportTooMany(const LookupPattern& pattern) {
    if (!ErrorIsTerminal()) ErrorExit(TooManyMatchesMessage);
    LoadDirList(KnownDirs);
    FindCandidates(KnownDirs, pattern, MatchList);
    ShowMessage(TooManyMatchesMessage);
    SuggestParent(pattern);
    ExitProgram(1);
}

// Between 2 and WindowRowsMax candidates: the user chooses in the window, which needs the table.
// The list is read again into it and matched anew, as it may have changed since it was streamed.
void ChooseInWindow(const LookupPattern& pattern) {
    LoadDirList(KnownDirs);
    FindCandidates(KnownDirs, pattern, MatchList);
    int n = MatchList.count;
    if (n == 0) ErrorExit(NoSuchDirectoryMessage);
    if (n == 1) {
        ChangeOrFail(MatchList.entries[1]);
        return;
    }
    if (n > WindowRowsMax) ReportTooMany(pattern);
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

// Matches every line of the list as it is read, keeping only where the first candidate and the
// exact one stand. The list stays open, so that their texts can still be read.
void StreamCandidates(const LookupPattern& pattern, Look look, CandidateCount& counted,
                      ListLine& first, ListLine& exact) {
    OpenDirList();
    counted = CandidateCount{};
    ListLine line;
    while (NextDirListLine(line)) {
        if (!CountCandidate(line.text, line.length, line.number, pattern, look, counted)) continue;
        if (counted.first == line.number) first = line;
        if (counted.exact == line.number) exact = line;
    }
}

}  // namespace

// The list is streamed: each line is matched as it is read and none is kept, only where the first
// candidate and the exact one stand. The one candidate is then changed to at once, nothing
// drawn and the terminal not touched; the table is filled only for the window. A second look,
// for last names that contain the name, reads the list once more, and only when the first found
// nothing.
void LookupAndChange(const char* typed) {
    LookupPattern pattern;
    ParsePattern(typed, pattern);
    if (pattern.below) FindHere(pattern);
    CandidateCount counted;
    ListLine first{}, exact{};
    StreamCandidates(pattern, Look::Beginning, counted, first, exact);
    if (TakesSecondLook(counted, pattern)) {
        CloseDirList();
        StreamCandidates(pattern, Look::Containing, counted, first, exact);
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
    if (counted.count > WindowRowsMax) ReportTooMany(pattern);
    ChooseInWindow(pattern);
}
