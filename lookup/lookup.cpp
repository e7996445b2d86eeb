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

// True when a shell takes `name` as it is, unquoted: the hint shows it so.
bool TypedAsItIs(const char* name, int length) {
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c >= 0x80 || strchr("._-+,@%=:^~", c) != nullptr;
        if (!plain || c == '\0') return false;
    }
    return true;
}

// The candidate of MatchList whose parent narrows the most: the one fewest candidates share,
// among those a shell takes unquoted when there are any. 0 when no candidate has a parent.
int NarrowingCandidate(int names) {
    int best = 0, bestShared = 0;
    bool bestPlain = false;
    for (int i = 1; i <= MatchList.count; ++i) {
        int index = MatchList.entries[i];
        const char* parent;
        int length;
        if (!ParentName(EntryText(KnownDirs, index), EntryLength(KnownDirs, index), names, parent,
                        length)) {
            continue;
        }
        int shared = 0;
        for (int j = 1; j <= MatchList.count; ++j) {
            int other = MatchList.entries[j];
            const char* otherParent;
            int otherLength;
            shared += ParentName(EntryText(KnownDirs, other), EntryLength(KnownDirs, other), names,
                                 otherParent, otherLength) &&
                      EqualFolded(parent, length, otherParent, otherLength);
        }
        bool plain = TypedAsItIs(parent, length);
        if (best == 0 || (plain && !bestPlain) || (plain == bestPlain && shared < bestShared)) {
            best = index;
            bestShared = shared;
            bestPlain = plain;
        }
    }
    return best;
}

// Says on standard error how to narrow the candidates: the typed name with a real parent of one
// of them before its pieces. A name found by containing, or "./" alone, takes that candidate's
// last name in full, as pieces are matched by their beginnings.
void SuggestParent(const LookupPattern& pattern, Look look) {
    int names = pattern.pieceCount > 0 ? pattern.pieceCount : 1;
    int index = NarrowingCandidate(names);
    if (index == 0) return;
    const char* path = EntryText(KnownDirs, index);
    int length = EntryLength(KnownDirs, index);
    const char* parent;
    int parentLength;
    ParentName(path, length, names, parent, parentLength);
    const char separator[] = {PathSeparator, '\0'};
    WriteError("jx: narrow it with a parent: jx ");
    if (pattern.below) WriteErrorName(pattern.pieces - 2, 2);
    WriteErrorName(parent, parentLength);
    WriteError(separator);
    if (look == Look::Beginning && pattern.lastTypedLength > 0) {
        WriteErrorName(pattern.pieces, pattern.earlierLength + pattern.lastTypedLength);
    } else {
        const char* name;
        int nameLength;
        LastComponent(path, length, name, nameLength);
        WriteErrorName(pattern.pieces, pattern.earlierLength);
        WriteErrorName(name, nameLength);
    }
    WriteError("\n");
}

// More candidates than the window shows. The message stays as it always was; a second line on a
// terminal's standard error, where the user reads it, says how to narrow them.
[[noreturn]] void ReportTooMany(const LookupPattern& pattern) {
    if (!ErrorIsTerminal()) ErrorExit(TooManyMatchesMessage);
    LoadDirList(KnownDirs);
    Look look = FindCandidates(KnownDirs, pattern, MatchList);
    ShowMessage(TooManyMatchesMessage);
    SuggestParent(pattern, look);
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
