/*
 * Holds the texts of the usage screen and of --help, and sends each by its own route. The usage
 * table goes line by line through the console, which needs an open terminal, and the program ends
 * after it. The help goes in pieces to standard output, needs no terminal and returns to its
 * caller. It is cut where a run-time value or a system's own wording goes in, so the order of the
 * pieces and the line breaks at their ends belong together.
 */
#include "cli/usage.h"

#include "cli/shellinit.h"
#include "console/console.h"
#include "platform/dos.h"

namespace {

// Each line of the usage text, with the width of the field it is right-aligned in (0: none).
struct UsageLine {
    const char* text;
    // Counted in screen columns, not bytes. PutProgramText pads only while the field exceeds the
    // text's width, so a longer text is shown whole.
    int field;
};

// The 20 columns of the GUARANTEED line in a field of 45 get 25 blanks before them and end in
// column 45. The tree lines hold multi-byte characters, which PutProgramText reads as UTF-8
// whatever the locale.
constexpr UsageLine UsageText[] = {
    {ProgramVersion, 45},
    {"", 0},
    {"With JX.EXE in your dos path, directory changes have never been easier", 0},
    {"", 0},
    {"!!!! GUARANTEED !!!!", 45},
    {"", 0},
    {"Partial example of directory tree structure:", 0},
    {"C:\\ ─── TURBOC ───────┬─ FILES", 0},
    {"                      ├─ INCLUDE", 0},
    {"                      └─ LIB", 0},
    {"D:\\ ─── TURBOP ───────┬─ FILES", 0},
    {"                      ├─ INCLUDE", 0},
    {"                      └─ EXECUTE", 0},
    {"To move from any directory to:", 0},
    {"C:\\TURBOC\\LIB      simply type    jx lib", 0},
    {"D:\\TURBOP          simply type    jx turbo (window will show choices)", 0},
    {"", 0},
    {"To update the directory information append the /r directive.", 0},
};

// The help of --help, in the form of this system's commands. The list file's place and the exit
// statuses follow it.
constexpr const char* HelpText =
    "Usage: jx NAME [ANY]  change to the known directory whose last name begins\n"
    "                      with NAME; any second argument rebuilds the list first\n"
    "       jx /r          rebuild the list for the tree below the current directory\n";

// The root's line in this system's own spelling: cmd.exe takes "\" as it is, where a POSIX shell
// needs it quoted.
constexpr const char* RootLine =
    PathSeparator == '\\'
        ? "       jx \\           change to the root of the current drive (jx / too)\n"
        : "       jx /           change to the root (jx '\\' too)\n";

// Ends in 21 blanks and no line break, so that the shells' names from KnownShells start in the
// column of the descriptions. The limits quoted here are plain text tied to no constant: a changed
// limit must be changed here too.
constexpr const char* HelpAfterRootText =
    "       jx ..          change to the parent directory\n"
    "       jx             show the usage screen\n"
    "\n"
    "NAME matches the beginning of the last name of every known directory: ASCII\n"
    "letters in either case, '?' for any one character; its first 12 bytes count.\n"
    "One candidate, or one whose last name is NAME exactly, is changed to at once;\n"
    "2 to 22 open a window, where Up and Down move, Enter changes and Esc leaves.\n"
    "PARENT/NAME: the same, directly inside a directory whose name begins with\n"
    "PARENT (more parents may come first; each piece counts for 12 bytes);\n"
    "./NAME: only below the current directory. A NAME without / that no last\n"
    "name begins with is looked for inside last names. Past 22 candidates, a\n"
    "second line on a terminal's standard error names a parent to add.\n"
    "\n"
    "List commands:\n"
    "  --list [-0]        print the entries a lookup reads, in its order, one a line\n"
    "                     (on a terminal shown as the window shows them; -0 ends\n"
    "                     each with a NUL)\n"
    "  --add [DIR...]     add each DIR (default: the current directory) without a\n"
    "                     scan, after the entries there; - reads absolute paths\n"
    "                     from standard input, as in: zoxide query -l | jx --add -\n"
    "  --forget [DIR]     drop DIR (default: the current directory) and every entry\n"
    "                     below it\n"
    "  --clean            drop the entries that are no longer directories; a check\n"
    "                     with no answer within a second (a dead mount) keeps its\n"
    "                     entry\n"
    "\n"
    "Options:\n"
    "  --init SHELL       print the function that lets jx change your shell's\n"
    "                     directory, for SHELL one of:\n"
    "                     ";

// The leading line break ends the line of shell names; the end stays open for the list file's
// path.
constexpr const char* HelpOptionsText =
    "\n"
    "  --complete PREFIX  print the known last names beginning with PREFIX\n"
    "  --help, /?         print this help\n"
    "  --version          print the version\n"
    "\n"
    "List file: ";

// Between the list file's place and the skip list's.
constexpr const char* SkipListText =
    "\n"
    "Skip list: ";

// Stops in the middle of a sentence, which SkipListSeparatorText finishes on the next line.
constexpr const char* SkipListRulesText =
    "\n"
    "  A refresh neither stores nor enters a directory that a line of the skip list\n"
    "  matches: a shell pattern (*, ?, [...]) matched against the directory's last\n";

// The separator that makes a pattern one of the whole path, as this system writes it.
constexpr const char* SkipListSeparatorText =
    PathSeparator == '\\'
        ? "  name, or against its whole path when it holds a \\ (or /). Lines beginning\n"
          "  with # and empty lines are passed over.\n"
        : "  name, or against its whole path when it holds a /. Lines beginning with #\n"
          "  and empty lines are passed over.\n";

// Status 2 stands in both groups, a misused command line and a file not found; the "Runtime error"
// line tells them apart.
constexpr const char* ExitStatusText =
    "\n"
    "Exit status:\n"
    "  0      changed, left with Esc, or done\n"
    "  1      no such directory, more matches than the window shows, or no terminal\n"
    "         for it; --add refused a directory, --forget found nothing to forget\n"
    "  2      an unknown option, arguments a list command does not take, or --init\n"
    "         without a shell it knows\n"
    "  255    interrupted\n"
    "  other  a file or directory operation failed (the \"Runtime error NNN\" line):\n"
    "         2 file not found, 3 path not found, 5 access denied, 100 read error,\n"
    "         101 write error, 150 read-only file system, 203 out of memory\n";

}  // namespace

void ShowUsage() {
    // This also settles the screen size and the character set, which the calls below depend on.
    if (!OpenConsole()) {
        WriteError("jx: no terminal to show the usage screen on (see jx --help)\n");
        ExitProgram(1);
    }
    // A terminal that cannot address the cursor is not cleared: the text goes out as plain lines.
    if (ConsoleAddressable()) ClearScreen();
    for (const UsageLine& line : UsageText) {
        PutProgramText(line.text, line.field);
        // Follows the last line too, so the cursor ends in column 1 and ComposeRestore adds no
        // further line end. On a cleared screen the 18 lines leave it on row 19; with 18 rows or
        // fewer the screen scrolls.
        NewLine();
    }
    ExitProgram(0);
}

void PrintHelp(const char* listFile, const char* skipFile) {
    WriteOutput(HelpText);
    WriteOutput(RootLine);
    WriteOutput(HelpAfterRootText);
    WriteOutput(KnownShells());
    WriteOutput(HelpOptionsText);
    WriteOutput(listFile);
    WriteOutput(SkipListText);
    WriteOutput(skipFile);
    // Ends the skip list's path; the line break that opens the next piece then makes an empty
    // line.
    WriteOutput("\n");
    WriteOutput(SkipListRulesText);
    WriteOutput(SkipListSeparatorText);
    WriteOutput(ExitStatusText);
}
