// The functions of `jx --init`, which carry jx's change of directory into the user's shell. The
// scripts themselves are the files of cli/shells/, embedded at build time; the table below names
// them, and the words they share (the shells, the options) are filled in from its tables.
//
// Every function but cmd.exe's starts one process a jump, jx, and makes no file: it runs jx in a
// command substitution (or the shell's own way of reading a pipe) with the pipe named in
// JX_CHDIR_FD, and jx writes its records there (docs/hacking.md, "The shell"): the status, the
// directory followed by "/." (which every cd takes as the directory itself, so that trailing
// newlines survive), and while it has the terminal a mark with the modes it found. A function that
// finds the mark last knows that jx died with the terminal taken (SIGKILL, a crash): it leaves the
// alternate screen, shows the cursor and runs stty with those modes, the one process of that path.
// jx runs in the shell's own process group, ignores Ctrl-Z, and a shell waits for a stopped jx
// until it is continued. Each changes directory with the shell's own cd, bypassing any alias or
// wrapper of cd, and runs silently under the strict options (set -eu, pipefail): a command that
// may fail is tested, so that jx's status is the function's.
#include "cli/shellinit.h"

#include <cstdio>
#include <cstring>

#include "platform/dos.h"

namespace {

// The scripts of cli/shells/, one constant each (BashScript, ZshScript...).
#include "cli/shellscripts.h"

// The options the completions offer, in the order of --help; fish shows the descriptions.
struct ShellOption {
    const char* word;
    const char* description;
};

constexpr ShellOption Options[] = {
    {"--list", "print the known directories"},
    {"--add", "add directories without a scan"},
    {"--forget", "drop a directory and those below it"},
    {"--clean", "drop what is no longer a directory"},
    {"--init", "print the shell function"},
    {"--complete", "print known names, for completion"},
    {"--help", "print the help"},
    {"--version", "print the version"},
};

struct ShellInit {
    const char* shell;  // the argument of --init
    ShellFamily family;
    const char* script;
};

// The shells of `jx --init`, in the order the help names them, with why each script looks as it
// does.
constexpr ShellInit Inits[] = {
    // `{ out=$(...) } 4>&1` keeps jx's standard output the function's (for the list commands,
    // --help, a pipe into less) while descriptor 3 is the substitution's pipe. exec makes the
    // substitution's subshell jx itself (bash forks again for `command jx` with redirections);
    // bash's exec never runs a function, so it finds the program. The completion offers the known
    // last names. The word typed so far is handed over without the backslashes that escape its
    // characters. Each name is quoted here for where it goes: with %q on a bare word, since
    // readline's own quoting leaves a name that begins with "$" broken; inside an opened quote,
    // escaped for that quote, which readline then closes. readline's file-name mode is never used:
    // it would add a slash to a name that happens to be a directory here.
    {"bash", ShellFamily::Posix, BashScript},
    // As bash's, with `command jx`: zsh's exec would run the function again, and zsh forks once for
    // `command jx`. zsh gives a command substitution that was stopped and continued the stop's
    // signal as its status, so the status comes from jx's record when it is there. A Ctrl-C while
    // jx waits outside its window reaches zsh too, which would abandon the function with status 1:
    // the function catches it for the time jx runs, then, with jx's status kept and the user's
    // own traps back, interrupts the shell itself, which abandons the command line as after any
    // command a Ctrl-C ended (a subshell exits with jx's status). The completion
    // registers itself now where compinit has run, else at the first prompt.
    {"zsh", ShellFamily::Posix, ZshScript},
    // A descriptor a block opens does not reach fish's command substitutions, so jx writes into a
    // pipe read by `read -z` in fish itself, the status from pipestatus. Interactive fish hands the
    // terminal to each job and back, which cost more than jx; so job control is off around jx, and
    // put back after it, or at the next prompt when a Ctrl-C cut the function short. The
    // completions fish makes from man pages are loaded at once and erased, so that jx's own
    // descriptions are shown. dirprev is kept as fish's cd keeps it, so that `cd -` and prevd
    // come back.
    {"fish", ShellFamily::Posix, FishScript},
    // One function for dash, ksh93, mksh and yash: no local. ksh93 and mksh run a function under
    // exec, and fork once for `command jx`; yash forks twice for that and never runs a function
    // under exec. yash keeps only characters valid in its locale, dropping the rest of a record
    // from the first invalid byte: a name it could not read to its end, or whose count of
    // characters from jx's record it does not hold, is refused rather than cut down to a
    // look-alike.
    {"posix", ShellFamily::Posix, PosixScript},
    // tcsh has aliases, not functions, no descriptor but the standard ones, and splits a command
    // substitution at every line end. So jx writes its records on standard output, in the
    // substitution, as tcsh commands on one line (JX_CHDIR_FD=tcsh): `set __jx_dir=(NAME);` with
    // every byte but a letter, a digit and _ . / - after a backslash and each newline as
    // $__jx_nl:q, which the alias runs with eval. The substitution's child sets the variable for jx
    // alone (one variable: each setenv costs tcsh a copy of the environment) and runs jx in its own
    // process, so a jump starts jx and nothing else; the arguments reach it through a variable,
    // which the child expands, since the parent would expand them once more inside the double
    // quotes. The list commands (an argument beginning with "--", and /?) write on standard output,
    // so they run as plain commands, through the same eval that reads the records. tcsh substitutes
    // a whole line before it runs any of it, so every variable is set first (an empty name for no
    // change: chdir with an empty word would go home), and the status is set with `set status`.
    // tcsh drops the output of a substitution that SIGINT ended and gives it status 1, as it gives
    // one that could not run; the output left as "-", which no record begins with, tells the alias
    // that jx died so: it reports 130, or, in an interactive tcsh that took the Ctrl-C too, tcsh
    // abandons the line with its 1 as for any command (an eval of anything then would swallow that
    // abandonment, so the records' eval gets an empty line). A mark left last (jx killed with the
    // terminal taken) runs sh for the repair, the one process of that path. What the alias cannot
    // do: a user's alias of chdir takes effect, and a failing chdir stops the alias with tcsh's
    // status 1.
    {"tcsh", ShellFamily::Posix, TcshScript},
    // Functions defined by eval'd code stay in its namespace, so the function is handed to the
    // interactive shell with edit:add-var. jx writes into a pipe from file:pipe on descriptor 3,
    // which elvish reads once jx has ended. A failed jx is raised again as the caller's exception.
    // cd runs in a namespace of its own, where only the builtin cd can be found. elvish has no job
    // control: a stopped jx keeps it waiting until jx is continued.
    {"elvish", ShellFamily::Posix, ElvishScript},
    // A callable alias, run on the main thread so that jx has the terminal. The pipe is passed to
    // jx with pass_fds and read in Python; the repair sets the modes of jx's record with termios.
    // The directory goes to xonsh's own cd, which keeps $PWD, $OLDPWD and the directory stack; a
    // name that is not a directory is never given to it, since its cd would then try the name as a
    // pattern under $CDPATH. It is loaded through Python's own subprocess rather than xonsh's
    // $(...), whose capture can cut a long output short on a busy machine. The wait for jx does not
    // end when jx is stopped.
    {"xonsh", ShellFamily::Posix, XonshScript},
    // cmd.exe runs no function, and no child can change its directory, so jx.cmd does the last
    // step: it names a file in a private temporary folder in JX_CHDIR_FILE, calls jx.exe by its
    // full path (the folder on PATH holds only jx.cmd, since .EXE comes before .CMD in PATHEXT),
    // reads the directory and the code page to put back (the file is UTF-8 for a name beyond
    // ASCII), and changes there on one line with endlocal, which expands the name before the
    // locals go. Delayed expansion is off while the name is handled, so that "!" is an ordinary
    // character; a caller that has it on expands the last line again, so "^" and "!" are escaped
    // for it then. The script is written in the code page cmd.exe reads it in, with "%" doubled in
    // the program's path.
    {"cmd", ShellFamily::Cmd, CmdScript},
    // PowerShell 7, on Linux and on Windows (jx.exe), under both names it goes by. pwsh cannot
    // give a child a descriptor of a chosen number, so the hand-off pipe is an inheritable one
    // made by .NET, named by its own number; on Windows a file made by .NET, as jx.exe takes no
    // pipe. The program is found on PATH once and kept, since a search of PATH costs pwsh more
    // than jx takes, and found again when that file is gone. The caller's location goes to jx in
    // PWD (pwsh leaves the variable as it started), so that `jx ..` takes the parent the user
    // sees. The name is read back as strict UTF-8, since a name that is not cannot be a
    // PowerShell string, and changed to with -LiteralPath, which takes [ ] * ` and $ as they are.
    // A plain function always leaves $? true, and an advanced one would take jx's own options for
    // PowerShell's common parameters; so a failed jx marks the function's pipeline failed, as a
    // failed program marks its own, through PowerShell's own members, and where those are missing
    // only $LASTEXITCODE tells.
    {"powershell", ShellFamily::Posix, PowershellScript},
    {"pwsh", ShellFamily::Posix, PowershellScript},
    {"powershell", ShellFamily::Cmd, PowershellScript},
    {"pwsh", ShellFamily::Cmd, PowershellScript},
};

// A script with its words filled in, written in one piece (cmd.exe's is converted to the
// console's code page whole).
struct Expansion {
    char text[16384 + 2 * PathCapacity];
    long length;
    bool overflow;
};
Expansion Expanded;

void Append(const char* text, long length) {
    if (Expanded.length + length > static_cast<long>(sizeof Expanded.text)) {
        Expanded.overflow = true;
        return;
    }
    memcpy(Expanded.text + Expanded.length, text, static_cast<size_t>(length));
    Expanded.length += length;
}

void Append(const char* text) { Append(text, static_cast<long>(strlen(text))); }

// The words a script asks for, each between two "@": SHELLS and OPTIONS (the lists, separated by
// blanks), OPTION and DESCRIPTION (a line holding them is repeated for every option, the option
// without its dashes), PROGRAM (this program's path, written for cmd.exe with "%" doubled). Any
// other "@" is the script's own.
constexpr const char* const Words[] = {"@SHELLS@", "@OPTIONS@", "@OPTION@", "@DESCRIPTION@",
                                       "@PROGRAM@"};

void AppendWord(int word, const ShellOption* option) {
    switch (word) {
        case 0: {
            bool first = true;
            for (const ShellInit& init : Inits) {
                if (init.family != SystemShells) continue;
                if (!first) Append(" ");
                Append(init.shell);
                first = false;
            }
            return;
        }
        case 1:
            for (const ShellOption& each : Options) {
                if (&each != &Options[0]) Append(" ");
                Append(each.word);
            }
            return;
        case 2: Append(option->word + 2); return;
        case 3: Append(option->description); return;
        default:
            for (const char* c = Argument(0); *c != '\0'; ++c) {
                if (*c == '%') Append("%");
                Append(c, 1);
            }
            return;
    }
}

// Appends the line from `line` to `end` (its line end included) with its words filled in.
void AppendLine(const char* line, const char* end, const ShellOption* option) {
    const char* run = line;
    for (const char* c = line; c < end; ++c) {
        if (*c != '@') continue;
        for (int word = 0; word < static_cast<int>(sizeof Words / sizeof Words[0]); ++word) {
            size_t length = strlen(Words[word]);
            if (static_cast<size_t>(end - c) < length || memcmp(c, Words[word], length) != 0) {
                continue;
            }
            Append(run, c - run);
            AppendWord(word, option);
            c += length - 1;
            run = c + 1;
            break;
        }
    }
    Append(run, end - run);
}

void Expand(const char* script) {
    Expanded.length = 0;
    Expanded.overflow = false;
    for (const char* line = script; *line != '\0';) {
        const char* end = strchr(line, '\n');
        end = end != nullptr ? end + 1 : line + strlen(line);
        const char* repeated = strstr(line, "@OPTION@");
        if (repeated != nullptr && repeated < end) {
            for (const ShellOption& option : Options) AppendLine(line, end, &option);
        } else {
            AppendLine(line, end, nullptr);
        }
        line = end;
    }
}

}  // namespace

const char* KnownShells() {
    static char names[128];
    if (names[0] != '\0') return names;
    int length = 0;
    for (const ShellInit& init : Inits) {
        if (init.family != SystemShells) continue;
        // A second name of a script (pwsh beside powershell) is taken but not listed.
        if (&init != Inits && init.script == (&init - 1)->script) continue;
        length += snprintf(names + length, sizeof names - static_cast<size_t>(length), "%s%s",
                           length > 0 ? ", " : "", init.shell);
    }
    return names;
}

// The script whole, or nothing: a script that cannot name the program would run something else.
bool PrintShellInit(const char* shell) {
    for (const ShellInit& init : Inits) {
        if (init.family != SystemShells || strcmp(shell, init.shell) != 0) continue;
        Expand(init.script);
        bool namesProgram = strstr(init.script, "@PROGRAM@") != nullptr;
        if (!Expanded.overflow && !(namesProgram && Argument(0)[0] == '\0') &&
            WriteScriptText(Expanded.text, Expanded.length)) {
            return true;
        }
        const char* program = Argument(0);
        WriteError("jx: no script can call this program by its path ");
        WriteErrorName(program, static_cast<long>(strlen(program)));
        WriteError(
            ", whose characters the console's code page lacks; move it to a folder with a "
            "plainer name\n");
        ExitProgram(1);
    }
    return false;
}

const char* ShellSetupLine() {
    if (SystemShells == ShellFamily::Cmd) {
        return "run 'jx --init cmd > jx.cmd' into a folder on PATH that does not hold jx.exe "
               "(scripts\\install.cmd does it)";
    }
    struct ShellLine {
        const char* shell;
        const char* line;
    };
    static constexpr ShellLine Lines[] = {
        {"bash", "add 'eval \"$(jx --init bash)\"' to ~/.bashrc"},
        {"zsh", "add 'eval \"$(jx --init zsh)\"' to ~/.zshrc"},
        {"fish", "add 'jx --init fish | source' to ~/.config/fish/config.fish"},
        {"tcsh", "run 'jx --init tcsh > ~/.jx.tcsh' and add 'source ~/.jx.tcsh' to ~/.tcshrc"},
        {"elvish", "add 'eval (jx --init elvish | slurp)' to ~/.config/elvish/rc.elv"},
        {"xonsh",
         "add \"exec(compile(__import__('subprocess').check_output(['jx', '--init', 'xonsh']), 'jx', 'exec'))\" to ~/.xonshrc"},
        {"dash", "add 'eval \"$(jx --init posix)\"' to the file ENV names"},
        {"ksh", "add 'eval \"$(jx --init posix)\"' to ~/.kshrc"},
        {"mksh", "add 'eval \"$(jx --init posix)\"' to ~/.mkshrc"},
        {"yash", "add 'eval \"$(jx --init posix)\"' to ~/.yashrc"},
        {"pwsh", "add 'Invoke-Expression (& { (jx --init powershell | Out-String) })' to $PROFILE"},
    };
    const char* shell = EnvironmentValue("SHELL");
    const char* name = shell ? strrchr(shell, PathSeparator) : nullptr;
    name = name ? name + 1 : (shell ? shell : "");
    for (const ShellLine& entry : Lines) {
        if (strcmp(name, entry.shell) == 0) return entry.line;
    }
    return Lines[0].line;
}
