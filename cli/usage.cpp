#include "cli/usage.h"

#include <cstring>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/glyphs.h"

namespace {

// Each line of the usage text, with the width of the field it is right-aligned in (0: none).
struct UsageLine {
    const char* text;
    int field;
};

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

constexpr const char* OptionsText =
    "\n"
    "Usage: jx NAME      change to the known directory whose last name begins with NAME\n"
    "       jx /r        rebuild the list for the tree below the current directory\n"
    "       jx NAME /r   rebuild first, then change\n"
    "       jx /  jx \\   change to the root;   jx ..   change to the parent\n"
    "\n"
    "In the window: Up and Down move, Enter changes, Esc leaves.\n"
    "\n"
    "Options:\n"
    "  --init SHELL       print the shell function that lets jx change your shell's directory\n"
    "                     (bash, zsh, fish, posix, tcsh, elvish, xonsh)\n"
    "  --complete PREFIX  print the known last names beginning with PREFIX, for completion\n"
    "  --help             print this text\n"
    "  --version          print the version\n";

}  // namespace

void ShowUsage() {
    if (!OpenConsole()) {
        WriteError("jx: no terminal to show the usage screen on (see jx --help)\n");
        ExitProgram(1);
    }
    ClearScreen();
    for (const UsageLine& line : UsageText) {
        PutTextRight(line.text, line.field);
        NewLine();
    }
    ExitProgram(0);
}

void PrintHelp() {
    for (const UsageLine& line : UsageText) {
        for (int blanks = line.field - TextWidth(line.text, static_cast<int>(strlen(line.text))); blanks > 0; --blanks) WriteOutput(" ");
        WriteOutput(line.text);
        WriteOutput("\n");
    }
    WriteOutput(OptionsText);
}
