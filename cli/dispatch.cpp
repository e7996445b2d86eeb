#include "cli/dispatch.h"

#include <cstring>

#include "cli/listcommands.h"
#include "cli/shellinit.h"
#include "cli/usage.h"
#include "dirlist/listfile.h"
#include "dirlist/refresh.h"
#include "dirlist/skiplist.h"
#include "everyrun.h"
#include "lookup/complete.h"
#include "lookup/lookup.h"
#include "lookup/matcher.h"
#include "platform/terminal.h"

namespace {

// The name the user typed, cut and upper-cased as the shortcuts compare it; every run writes it.
JX_EVERY_RUN_VALUES NameText NamePattern;

bool PatternIs(const char* text) {
    return NamePattern.length == static_cast<int>(strlen(text)) &&
           memcmp(NamePattern.text, text, static_cast<size_t>(NamePattern.length)) == 0;
}

// The root is the drive prefix and one separator.
constexpr char RootPath[] = {PathSeparator, '\0'};

// The parent the user's shell means: its name of the current directory (ShellCurrentDir) without
// the last name, as `cd ..` takes it. false when the shell's name is not usable, or in the root.
bool LogicalParent(PathString& parent) {
    int length = 0;
    const char* pwd = ShellCurrentDir(length);
    if (pwd == nullptr) return false;
    while (length > 0 && pwd[length - 1] == PathSeparator) --length;
    while (length > 0 && pwd[length - 1] != PathSeparator) --length;
    if (length == 0) return false;  // the root: its parent is itself
    while (length > 1 && pwd[length - 1] == PathSeparator) --length;
    StorePath(parent, pwd, length);
    return true;
}

// Apart from RunCommand, so that the parent's path is on the stack only on this way: every other
// command would touch a page of stack more for it.
[[gnu::noinline, noreturn]] void ChangeToParent() {
    PathString parent;
    if (!LogicalParent(parent) || ChangeDir(parent.text) != 0) {
        ChangeDir("..");  // fails, unreported, in the root
    }
    ExitProgram(0);
}

// Arguments beginning with "--" belong to the front end and are read before anything else. Apart
// from RunCommand, as ChangeToParent is, for the stack its --help uses.
[[gnu::noinline, noreturn]] void RunFrontEndOption(const char* option) {
    if (strcmp(option, "--help") == 0) {
        BuildListFileName(Argument(0));
        PathString skipFile;
        if (!SkipFileName(ListFileName, skipFile)) StorePath(skipFile, "", 0);
        PrintHelp(ListFileName.text, skipFile.text);
        EndOutput();
    }
    if (strcmp(option, "--version") == 0) {
        WriteOutput(ProgramVersion);
        WriteOutput("\n");
        WriteOutput(ProgramCopyright);
        WriteOutput("\n");
        EndOutput();
    }
    if (strcmp(option, "--init") == 0) {
        if (!PrintShellInit(Argument(2))) {
            WriteError("jx: --init needs one of these shells: ");
            WriteError(KnownShells());
            WriteError("\n");
            ExitProgram(2);
        }
        EndOutput();
    }
    if (strcmp(option, "--complete") == 0) PrintCompletions(Argument(2));
    // What jx.cmd runs after a jx killed with its window open.
    if (strcmp(option, "--restore-console") == 0) {
        RestoreConsole(Argument(2));
        ExitProgram(0);
    }
    if (IsListCommand(option)) RunListCommand(option);
    WriteError("jx: unknown option ");
    WriteErrorName(option, static_cast<long>(strlen(option)));
    WriteError(" (see jx --help)\n");
    ExitProgram(2);
}

}  // namespace

void RunCommand() {
    if (ArgumentCount() >= 1 && strncmp(Argument(1), "--", 2) == 0) RunFrontEndOption(Argument(1));
    // What a Windows user types first; no last name holds a "/", so no lookup is lost to it.
    if (ArgumentCount() == 1 && strcmp(Argument(1), "/?") == 0) RunFrontEndOption("--help");
    if (ArgumentCount() < 1) ShowUsage();
    BuildListFileName(Argument(0));
    if (ArgumentCount() > 1) RefreshDirList();
    CutPattern(Argument(1), NamePattern);
    if (PatternIs("\\") || PatternIs("/")) {
        int failure = ChangeDir(RootPath);
        if (failure != 0) IoFailure(FileOperation::ChangeDirectory, RootPath, failure);
        ExitProgram(0);
    }
    if (PatternIs("..")) ChangeToParent();
    UpperCasePattern(NamePattern);
    if (PatternIs("/R")) {
        RefreshDirList();
        ExitProgram(0);
    }
    LookupAndChange(Argument(1));
    ExitProgram(0);
}
