// What the tests of the shell functions share: one description of each shell (how its scripts
// are written, how it loads the function, how it is started and reports a status), finding the
// shells and jx's process, the terminal's modes, and a private jx with a home, temporary
// directory and start directory. A new shell is one entry in `Shells`; every shell test table is
// made from it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/support/testsupport.h"

namespace shells {

using namespace std::chrono_literals;

// A shell's program in the system's folders, else where `dotnet tool install --global` puts a
// .NET tool (pwsh) for this user or root.
inline std::string FindProgram(const std::string& name) {
    std::vector<std::string> dirs = {"/usr/local/bin", "/usr/bin", "/bin"};
    if (const char* home = getenv("HOME")) dirs.push_back(std::string(home) + "/.dotnet/tools");
    dirs.push_back("/root/.dotnet/tools");
    for (const std::string& dir : dirs) {
        std::string path = dir + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// What one jump recorded: jx's status, the shell's $PWD and the real current directory.
struct Record {
    int status = -1;
    std::string pwd;
    std::string physical;
};

// `stty -a` as written to `path` shows the modes a shell command needs: canonical input with
// echo, signals from the keyboard, CR read as NL.
inline void ExpectCookedModes(const std::string& path) {
    std::set<std::string> modes;
    std::istringstream words(ReadFile(path));
    for (std::string word; words >> word;) {
        modes.insert(word.back() == ';' ? word.substr(0, word.size() - 1) : word);
    }
    for (const char* mode : {"icanon", "echo", "isig", "icrnl"}) {
        EXPECT_EQ(modes.count(mode), 1u) << mode << " in " << ReadFile(path);
    }
}

// The process named jx (or `name`) in the shell's session.
inline pid_t FindJx(pid_t session, const std::string& name = "jx") {
    pid_t found = -1;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (struct dirent* entry = readdir(proc)) {
        char* end;
        long pid = strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        std::string stat = ReadFile("/proc/" + std::string(entry->d_name) + "/stat");
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long ppid, group, sessionId;
        if (!(rest >> state >> ppid >> group >> sessionId)) continue;
        if (stat.substr(open + 1, close - open - 1) == name && sessionId == session) {
            found = static_cast<pid_t>(pid);
        }
    }
    closedir(proc);
    return found;
}

// Whether `pid` waits for a lock (/proc/locks marks a blocked request with "->").
inline bool WaitsForLock(pid_t pid) {
    std::istringstream locks(ReadFile("/proc/locks"));
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string word, owner;
        words >> word >> word;
        if (word != "->") continue;
        words >> word >> word >> word >> owner;
        if (owner == std::to_string(pid)) return true;
    }
    return false;
}

// Whether the terminal that `pid` has as standard input is in raw mode.
inline bool TerminalRaw(pid_t pid) {
    int fd =
        open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct termios modes {};
    bool raw =
        tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ICANON) == 0 && (modes.c_lflag & ECHO) == 0;
    close(fd);
    return raw;
}

// Pumps the terminal until `done` holds. What `done` looks at writes nothing to the terminal, so
// it is asked again at least every 20 ms.
inline bool PollUntil(ptyterm::PtyTerm& term, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + ptyterm::kDefaultTimeout;
    while (!done()) {
        if (!term.running() || std::chrono::steady_clock::now() > deadline) return done();
        (void)term.waitFor(done, "a condition outside the terminal", 20ms);
    }
    return true;
}

// Every entry below `path` whose name is `name`.
inline void FindNamed(const std::string& path, const std::string& name,
                      std::vector<std::string>& found) {
    DIR* listing = opendir(path.c_str());
    if (listing == nullptr) return;
    while (struct dirent* entry = readdir(listing)) {
        std::string child = entry->d_name;
        if (child == "." || child == "..") continue;
        if (child == name) found.push_back(path + "/" + child);
        if (entry->d_type == DT_DIR) FindNamed(path + "/" + child, name, found);
    }
    closedir(listing);
}

inline std::vector<std::string> Entries(const std::string& path) {
    std::vector<std::string> names;
    DIR* listing = opendir(path.c_str());
    if (listing == nullptr) return names;
    while (struct dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
    return names;
}

// A private jx (bin/jx with its list bin/jx.dat), a home, config, data and temporary directory
// of the test's own, and the directory the shell starts in.
class ShellFixture {
  public:
    ShellFixture() {
        InstallJx(dir);
        for (const char* sub : {"home", "config", "data", "cache", "runtime", "tmp", "start"}) {
            MakeDirs(dir / sub);
        }
        chmod((dir / "runtime").c_str(), 0700);
    }

    // Writes the list (CR LF lines) and makes every directory in it.
    void List(const std::vector<std::string>& paths) { WriteList(dir, paths); }

    std::map<std::string, std::string> Env() const {
        return {{"PATH", dir / "bin:/usr/local/bin:/usr/bin:/bin"},
                {"HOME", dir / "home"},
                {"ZDOTDIR", dir / "home"},
                {"XDG_CONFIG_HOME", dir / "config"},
                {"XDG_DATA_HOME", dir / "data"},
                {"XDG_CACHE_HOME", dir / "cache"},
                {"XDG_STATE_HOME", dir / "data"},
                {"XDG_RUNTIME_DIR", dir / "runtime"},
                {"TMPDIR", dir / "tmp"},
                {"LANG", "C.UTF-8"},
                {"JXT_OUT", dir / "out"}};
    }

    static std::vector<std::string> Unset() {
        return {"BASH_ENV",        "ENV",     "CDPATH",        "LC_ALL", "JX_CHDIR_FILE",
                "JX_TEST_KEYWAIT", "XONSHRC", "PROMPT_COMMAND"};
    }

    // `argv` with @HOME@ standing for the home directory.
    std::vector<std::string> WithHome(const std::vector<std::string>& argv) const {
        std::vector<std::string> words;
        for (std::string word : argv) {
            if (size_t at = word.find("@HOME@"); at != std::string::npos) {
                word.replace(at, 6, dir / "home");
            }
            words.push_back(word);
        }
        return words;
    }

    std::string WriteScript(const std::string& text) const {
        WriteFile(dir / "script", text);
        return dir / "script";
    }

    std::vector<Record> Records() const {
        std::vector<Record> records;
        std::string out = ReadFile(dir / "out");
        std::vector<std::string> fields;
        for (size_t start = 0, nul; (nul = out.find('\0', start)) != std::string::npos;
             start = nul + 1) {
            fields.push_back(out.substr(start, nul - start));
        }
        for (size_t i = 0; i + 3 <= fields.size(); i += 3) {
            Record record;
            record.status = atoi(fields[i].c_str());
            record.pwd = fields[i + 1];
            record.physical = fields[i + 2];
            if (!record.physical.empty() && record.physical.back() == '\n') {
                record.physical.pop_back();
            }
            records.push_back(record);
        }
        return records;
    }

    std::vector<std::string> Pwned() const {
        std::vector<std::string> found;
        FindNamed(dir.path(), "pwned", found);
        return found;
    }

    TempDir dir;
};

// How a shell's scripts are written.
enum class Syntax { Sh, Fish, Tcsh, Elvish, Xonsh, PowerShell };

// A script run under the shell's strict options: its name in the tests and the command line
// (the script's path follows).
struct StrictMode {
    const char* name;
    std::vector<std::string> argv;
};

// Everything the tests need to know of one shell. In the command lines @HOME@ stands for the
// home directory; in `keep`, @CMD@ stands for the command whose status is kept.
struct ShellSpec {
    const char* name;  // the program, and the tests' name for the shell
    const char* init;  // the argument of `jx --init`
    Syntax syntax;
    // Loads the function as the README tells the user to, in the start-up file.
    const char* load;
    // Loads it in a script, where that differs (elvish: no line editor); else `load`.
    const char* scriptLoad;
    std::vector<std::string> script;   // a script without start-up files; its path follows
    std::vector<StrictMode> strict;    // scripts under the shell's strict options
    std::vector<std::string> session;  // interactive, reading `sessionRc` (and $ENV) only
    const char* sessionRc;             // that file, in the home directory
    std::vector<std::string> user;     // a new interactive shell, as a terminal starts it
    const char* rcFile;                // where install.sh adds its line, from the home directory
    // Appended to a start-up file after the function's line: the prompt "ready> " and nothing to
    // its right, and whatever `keep` and `record` need.
    const char* prompt;
    const char* keep;    // runs @CMD@ so that `record` can give its status
    const char* record;  // appends the status kept, $PWD and `pwd -P` to $JXT_OUT, NUL-ended
    const char* stty;    // writes `stty -a` to $JXT_STTY
    // A command killed by signal N has status signalBase + N (ksh93 and yash count from their own
    // bases), in a command substitution too.
    int signalBase;
    bool holdsAnyByte;   // false: the shell drops bytes invalid in the locale
    const char* wrapCd;  // script lines that break every ordinary cd
    const char* cdpath;  // script lines that set the shell's own cd path to @DECOY@ ("": CDPATH)
    // `cd -` with its status, $PWD and the old directory appended as a record ("": no cd -).
    const char* cdBack;
    const char* dirHook;  // a hook the shell runs on every change of directory ("": none)
    // The programs a jump through the function may run beside jx: none for every shell today.
    int helpers;
    // The shell waits for a jx stopped inside the function and takes it back when it is
    // continued (tcsh gives up the rest of its alias; elvish and xonsh are driven apart).
    bool waitsForStoppedJx;
    // A jump changes the shell process's own directory; PowerShell's location is its own, and
    // only the programs it starts are given it as their directory.
    bool jumpMovesTheProcess = true;
    // Lines of a script, after the function is loaded, that write each word its completion
    // offers after `jx --` to $JXT_OUT, one a line (nullptr: the shell completes nothing).
    const char* offeredOptions = nullptr;
};

inline void PrintTo(const ShellSpec& shell, std::ostream* os) { *os << shell.name; }

inline std::string ShellName(const testing::TestParamInfo<ShellSpec>& info) {
    return info.param.name;
}

inline constexpr const char* ShPrompt = "PS1='ready> '\n";
inline constexpr const char* ShRecord =
    R"rec(printf '%s\0%s\0' "$?" "$PWD" >>"$JXT_OUT"; /bin/pwd -P >>"$JXT_OUT"; printf '\0' >>"$JXT_OUT")rec";
inline constexpr const char* ShStty = "stty -a >\"$JXT_STTY\"";
inline constexpr const char* PosixLoad = "eval \"$(jx --init posix)\"";
inline constexpr const char* ShWrapCd =
    "cd() { echo BROKEN-FUNCTION; return 1; }\nalias cd='echo BROKEN-ALIAS'\n";
inline constexpr const char* ShCdBack =
    "cd - >/dev/null; s=$?; printf '%s\\0%s\\0%s\\n\\0' \"$s\" \"$PWD\" \"$OLDPWD\" "
    ">>\"$JXT_OUT\"\n";
// The function leaves jx's status in $LASTEXITCODE, as a program's; the location is written as a
// program started from there sees it.
inline constexpr const char* PwshRecord =
    "[IO.File]::AppendAllText($env:JXT_OUT, \"$LASTEXITCODE`0$($PWD.ProviderPath)`0\"); /bin/pwd -P "
    ">>$env:JXT_OUT; [IO.File]::AppendAllText($env:JXT_OUT, \"`0\")";
// elvish has no status variable: the command's exception is kept, and its exit status or 128 and
// its signal's number read from it. elvish reports a Ctrl-C that interrupted the command as the
// exception "interrupted", counted as 128 and SIGINT's number (-1: none of these).
inline constexpr const char* ElvishStatusOf =
    "fn status-of {|e| if (eq $e $ok) { put 0 } elif (has-key $e[reason] exit-status) {"
    " put $e[reason][exit-status] } elif (has-key $e[reason] signal-number) {"
    " put (+ 128 $e[reason][signal-number]) } elif (str:contains (to-string $e[reason]) interrupted) {"
    " put 130 } else { put -1 } }\n";

// The sh family's entry: the POSIX function, started as dash, ksh, mksh and yash are.
inline ShellSpec PosixShell(const char* name, std::vector<std::string> session, int signalBase,
                            const char* rcFile, bool holdsAnyByte = true) {
    return {.name = name,
            .init = "posix",
            .syntax = Syntax::Sh,
            .load = PosixLoad,
            .scriptLoad = nullptr,
            .script = {name},
            .strict = {{"ErrexitNounset", {name, "-eu"}}},
            .session = std::move(session),
            .sessionRc = "rc",
            .user = {name, "-i"},
            .rcFile = rcFile,
            .prompt = ShPrompt,
            .keep = "@CMD@",
            .record = ShRecord,
            .stty = ShStty,
            .signalBase = signalBase,
            .holdsAnyByte = holdsAnyByte,
            .wrapCd = ShWrapCd,
            .cdpath = "",
            .cdBack = ShCdBack,
            .dirHook = "",
            .helpers = 0,
            .waitsForStoppedJx = true};
}

// Every shell `jx --init` has a function for on this system.
inline const ShellSpec Shells[] = {
    {.name = "bash",
     .init = "bash",
     .syntax = Syntax::Sh,
     .load = "eval \"$(jx --init bash)\"",
     .scriptLoad = nullptr,
     .script = {"bash", "--norc", "--noprofile"},
     .strict = {{"ErrexitNounsetPipefail", {"bash", "--norc", "--noprofile", "-euo", "pipefail"}},
                {"PosixErrexitNounset", {"bash", "--norc", "--noprofile", "--posix", "-eu"}}},
     .session = {"bash", "--noprofile", "--rcfile", "@HOME@/rc", "-i"},
     .sessionRc = "rc",
     .user = {"bash", "-i"},
     .rcFile = ".bashrc",
     .prompt = ShPrompt,
     .keep = "@CMD@",
     .record = ShRecord,
     .stty = ShStty,
     .signalBase = 128,
     .holdsAnyByte = true,
     .wrapCd = "cd() { echo BROKEN-FUNCTION; return 1; }\nshopt -s expand_aliases\nalias cd='echo "
               "BROKEN-ALIAS'\n",
     .cdpath = "",
     .cdBack = ShCdBack,
     .dirHook = "",
     .helpers = 0,
     .waitsForStoppedJx = true,
     .offeredOptions = "COMP_WORDS=(jx --); COMP_CWORD=1\n_jx_complete jx -- jx\n"
                       "printf '%s\\n' \"${COMPREPLY[@]}\" >\"$JXT_OUT\"\n"},
    {.name = "zsh",
     .init = "zsh",
     .syntax = Syntax::Sh,
     .load = "eval \"$(jx --init zsh)\"",
     .scriptLoad = nullptr,
     .script = {"zsh", "-f"},
     .strict = {{"ErrexitNounsetPipefail", {"zsh", "-f", "-eu", "-o", "pipefail"}}},
     .session = {"zsh", "-i"},
     .sessionRc = ".zshrc",
     .user = {"zsh", "-i"},
     .rcFile = ".zshrc",
     .prompt = "PS1='ready> '\nRPS1=''\n",
     .keep = "@CMD@",
     .record = ShRecord,
     .stty = ShStty,
     .signalBase = 128,
     .holdsAnyByte = true,
     .wrapCd = ShWrapCd,
     .cdpath = "",
     .cdBack = ShCdBack,
     .dirHook = "chpwd() { print -r -- hook >>\"$JXT_OUT.hooks\" }\n",
     .helpers = 0,
     .waitsForStoppedJx = true,
     .offeredOptions = "compadd() { [[ $1 == -- ]] && shift; print -rl -- \"$@\" >>$JXT_OUT }\n"
                       "CURRENT=2 PREFIX=-- _jx\n"},
    {.name = "fish",
     .init = "fish",
     .syntax = Syntax::Fish,
     .load = "jx --init fish | source",
     .scriptLoad = nullptr,
     .script = {"fish", "--no-config"},
     .strict = {{"Private", {"fish", "--no-config", "--private"}}},
     .session = {"fish", "--no-config", "-i", "-C", "source @HOME@/rc.fish"},
     .sessionRc = "rc.fish",
     .user = {"fish", "-i"},
     .rcFile = ".config/fish/config.fish",
     .prompt = "function fish_prompt; echo -n 'ready> '; end\nfunction fish_right_prompt; end\n"
               "set -g fish_greeting\n",
     .keep = "@CMD@",
     .record =
         R"rec(printf '%s\0%s\0' $status "$PWD" >>$JXT_OUT; /bin/pwd -P >>$JXT_OUT; printf '\0' >>$JXT_OUT)rec",
     .stty = "stty -a >$JXT_STTY",
     .signalBase = 128,
     .holdsAnyByte = true,
     .wrapCd = "function cd; echo BROKEN-FUNCTION; return 1; end\n",
     .cdpath = "",
     // fish keeps no OLDPWD: its cd - goes back through dirprev, which the function fills, and
     // puts the directory it left last in dirnext.
     .cdBack = "cd -; printf '%s\\0%s\\0%s\\n\\0' $status \"$PWD\" $dirnext[-1] >>$JXT_OUT\n",
     .dirHook = "function __hook --on-variable PWD; echo hook >>$JXT_OUT.hooks; end\n",
     .helpers = 0,
     .waitsForStoppedJx = true,
     .offeredOptions = "complete -C 'jx --' | string replace -r '\\t.*' '' >$JXT_OUT\n"},
    // dash reads a start-up file only when ENV names one, which install.sh has ~/.profile set:
    // the new shell is a login shell, as the first one of a session is.
    [] {
        ShellSpec dash = PosixShell("dash", {"dash", "-i"}, 128, ".shrc");
        dash.user = {"dash", "-l", "-i"};
        return dash;
    }(),
    PosixShell("ksh", {"ksh", "-i"}, 256, ".kshrc"),
    PosixShell("mksh", {"mksh", "-i"}, 128, ".mkshrc"),
    PosixShell("yash", {"yash", "--rcfile=@HOME@/rc", "-i"}, 384, ".yashrc", false),
    {.name = "tcsh",
     .init = "tcsh",
     .syntax = Syntax::Tcsh,
     .load = "jx --init tcsh > ~/.jx.tcsh\nsource ~/.jx.tcsh",
     .scriptLoad = nullptr,
     .script = {"tcsh", "-f"},
     .strict = {},
     .session = {"tcsh"},
     .sessionRc = ".tcshrc",
     .user = {"tcsh", "-i"},
     .rcFile = ".tcshrc",
     .prompt = "set prompt = 'ready> '\nunset rprompt\n",
     .keep = "@CMD@",
     .record =
         R"rec(printf '%s\0%s\0' $status $cwd:q >> $JXT_OUT; /bin/pwd -P >> $JXT_OUT; printf '\0' >> $JXT_OUT)rec",
     .stty = "stty -a > $JXT_STTY",
     .signalBase = 128,
     .holdsAnyByte = true,
     .wrapCd = "alias cd 'echo BROKEN-ALIAS'\n",
     .cdpath = "set cdpath = ( @DECOY@ )\n",
     .cdBack = "cd - >& /dev/null; set s = $status; printf '%s\\0%s\\0%s\\n\\0' $s $cwd:q $owd:q "
               ">> $JXT_OUT\n",
     .dirHook = "",
     .helpers = 0,
     .waitsForStoppedJx = false},
    {.name = "elvish",
     .init = "elvish",
     .syntax = Syntax::Elvish,
     .load = "eval (jx --init elvish | slurp)",
     // A script has no line editor: a stand-in edit:add-var takes the function over (and the
     // declared jx~ would shadow the program, hence e:jx).
     .scriptLoad = "var jx~\nvar edit: = (ns [&add-var~={|name value| set jx~ = $value }])\n"
                   "eval (e:jx --init elvish | slurp)",
     .script = {"elvish", "-norc"},
     .strict = {},
     .session = {"elvish", "-rc", "@HOME@/rc.elv"},
     .sessionRc = "rc.elv",
     .user = {"elvish"},
     .rcFile = ".config/elvish/rc.elv",
     .prompt = "set edit:prompt = { put 'ready> ' }\nset edit:rprompt = { put '' }\n",
     .keep = "set e = ?(@CMD@)",
     .record =
         R"rec(print (to-string (status-of $e))"\x00"$pwd"\x00" >> $E:JXT_OUT; /bin/pwd -P >> $E:JXT_OUT; print "\x00" >> $E:JXT_OUT)rec",
     .stty = "stty -a > $E:JXT_STTY",
     .signalBase = 128,
     .holdsAnyByte = true,
     .wrapCd = "fn cd {|@a| echo BROKEN-FUNCTION }\n",
     .cdpath = "",
     .cdBack = "",
     .dirHook = "",
     .helpers = 0,
     .waitsForStoppedJx = false},
    // xonsh keeps each command's status in its history, None for one it could not finish.
    {.name = "xonsh",
     .init = "xonsh",
     .syntax = Syntax::Xonsh,
     .load = "exec(compile(__import__('subprocess').check_output(['jx', '--init', 'xonsh']), "
             "'jx', 'exec'))",
     .scriptLoad = nullptr,
     .script = {"xonsh", "--no-rc"},
     .strict = {},
     .session = {"xonsh", "--rc", "@HOME@/rc.xsh", "-i"},
     .sessionRc = "rc.xsh",
     .user = {"xonsh", "-i"},
     .rcFile = ".xonshrc",
     .prompt = "$PROMPT = 'ready> '\n$RIGHT_PROMPT = ''\n$BOTTOM_TOOLBAR = ''\n"
               "$UPDATE_COMPLETIONS_ON_KEYPRESS = False\n",
     .keep = "@CMD@",
     .record =
         R"rec(_s = __xonsh__.history[-1].rtn; _w = open($JXT_OUT, 'ab').write(str(-1 if _s is None else _s).encode() + b'\0' + os.fsencode($PWD) + b'\0'); ![/bin/pwd -P >> $JXT_OUT]; _w = open($JXT_OUT, 'ab').write(b'\0'))rec",
     .stty = "stty -a > $JXT_STTY",
     .signalBase = 128,
     .holdsAnyByte = true,
     .wrapCd = "aliases['cd'] = lambda args: print('BROKEN-ALIAS')\n",
     .cdpath = "$CDPATH = ['@DECOY@']\n",
     .cdBack =
         "cd -\nwith open($JXT_OUT, 'ab') as f: f.write(b'0\\0' + os.fsencode($PWD) + b'\\0' + "
         "os.fsencode($OLDPWD) + b'\\n\\0')\n",
     .dirHook = "",
     .helpers = 0,
     .waitsForStoppedJx = false},
};

// PowerShell 7 on this system, apart from `Shells`: its own tests (tests/pwsh_test.cpp) drive
// its function, and it takes part in the tables whose steps it can take (the install and the quick
// start). pwsh has no job control and reports a native command killed by signal N as 128 + N.
inline const ShellSpec PowerShells[] = {
    {.name = "pwsh",
     .init = "powershell",
     .syntax = Syntax::PowerShell,
     .load = "Invoke-Expression (& { (jx --init powershell | Out-String) })",
     .scriptLoad = nullptr,
     .script = {"pwsh", "-NoLogo", "-NoProfile", "-File"},
     .strict = {},
     .session = {"pwsh", "-NoLogo"},
     .sessionRc = ".config/powershell/Microsoft.PowerShell_profile.ps1",
     .user = {"pwsh", "-NoLogo"},
     .rcFile = ".config/powershell/Microsoft.PowerShell_profile.ps1",
     .prompt = "function prompt { 'ready> ' }\n",
     .keep = "@CMD@",
     .record = PwshRecord,
     .stty = "stty -a > $env:JXT_STTY",
     .signalBase = 128,
     .holdsAnyByte = false,
     .wrapCd = "",
     .cdpath = "",
     .cdBack = "",
     .dirHook = "",
     .helpers = 0,
     .waitsForStoppedJx = true,
     .jumpMovesTheProcess = false,
     .offeredOptions = "(TabExpansion2 -inputScript 'jx --' -cursorColumn 5).CompletionMatches | "
                       "ForEach-Object CompletionText | Out-File -Encoding utf8NoBOM "
                       "$env:JXT_OUT\n"},
};

// The entry of the shell named `name`.
inline const ShellSpec& NamedShell(const std::string& name) {
    for (const ShellSpec& shell : Shells) {
        if (name == shell.name) return shell;
    }
    for (const ShellSpec& shell : PowerShells) {
        if (name == shell.name) return shell;
    }
    ADD_FAILURE() << "no shell named " << name;
    return Shells[0];
}

// The entries that have a property.
inline std::vector<ShellSpec> ShellsWhere(bool (*has)(const ShellSpec&)) {
    std::vector<ShellSpec> chosen;
    for (const ShellSpec& shell : Shells) {
        if (has(shell)) chosen.push_back(shell);
    }
    return chosen;
}

// What every start-up file the tests write needs before its prompt: the helpers `record` uses.
inline std::string RecordSetUp(const ShellSpec& shell) {
    switch (shell.syntax) {
        case Syntax::Elvish: return std::string("use str\n") + ElvishStatusOf + "var e = $ok\n";
        case Syntax::Xonsh: return "import os\n";
        default: return "";
    }
}

// A start-up file that loads the function and sets the prompt.
inline std::string StartUpFile(const ShellSpec& shell) {
    return RecordSetUp(shell) + shell.load + "\n" + shell.prompt;
}

// `command` run so that its status is kept for `record`.
inline std::string Kept(const ShellSpec& shell, const std::string& command) {
    std::string line = shell.keep;
    line.replace(line.find("@CMD@"), 5, command);
    return line;
}

// A literal for `text` in the shell's language.
inline std::string Quote(Syntax syntax, const std::string& text) {
    std::string q;
    switch (syntax) {
        case Syntax::Sh:
            for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
            return "'" + q + "'";
        case Syntax::Fish:
            for (char c : text) {
                q += (c == '\'' || c == '\\') ? std::string("\\") + c : std::string(1, c);
            }
            return "'" + q + "'";
        case Syntax::Tcsh:
            for (char c : text) {
                if (c == '\'')
                    q += "'\\''";
                else if (c == '!')
                    q += "\\!";
                else if (c == '\n')
                    q += "\\\n";
                else
                    q += c;
            }
            return "'" + q + "'";
        case Syntax::Elvish:
            for (char c : text) q += c == '\'' ? std::string("''") : std::string(1, c);
            return "'" + q + "'";
        case Syntax::Xonsh: {
            char hex[8];
            for (unsigned char c : text) {
                snprintf(hex, sizeof hex, "\\x%02x", c);
                q += hex;
            }
            return "@(os.fsdecode(b'" + q + "'))";
        }
        case Syntax::PowerShell:
            for (char c : text) q += c == '\'' ? std::string("''") : std::string(1, c);
            return "'" + q + "'";
    }
    return text;
}

// Loads the function in a script, with what the script's records need.
inline std::string ScriptLoad(const ShellSpec& shell) {
    std::string load = shell.scriptLoad != nullptr ? shell.scriptLoad : shell.load;
    switch (shell.syntax) {
        case Syntax::Elvish: return load + "\nuse str\n" + ElvishStatusOf + "var e\nvar s\n";
        case Syntax::Xonsh: return "import os\n" + load + "\n";
        default: return load + "\n";
    }
}

// Runs `jx ARGUMENTS` in a script and appends its status, the shell's $PWD and the real current
// directory (from /bin/pwd -P, with its newline) to $JXT_OUT, each ended by a NUL.
inline std::string Jump(Syntax syntax, const std::vector<std::string>& arguments) {
    std::string call = "jx";
    for (const auto& argument : arguments) call += " " + Quote(syntax, argument);
    switch (syntax) {
        case Syntax::Sh:
            return call +
                   R"sh(; s=$?; printf '%s\0%s\0' "$s" "$PWD" >>"$JXT_OUT"; /bin/pwd -P >>"$JXT_OUT"; printf '\0' >>"$JXT_OUT")sh"
                   "\n";
        case Syntax::Fish:
            return call +
                   R"sh(; set s $status; printf '%s\0%s\0' $s "$PWD" >>$JXT_OUT; /bin/pwd -P >>$JXT_OUT; printf '\0' >>$JXT_OUT)sh"
                   "\n";
        case Syntax::Tcsh:
            return call +
                   R"sh(; set s = $status; printf '%s\0%s\0' $s $cwd:q >> $JXT_OUT; /bin/pwd -P >> $JXT_OUT; printf '\0' >> $JXT_OUT)sh"
                   "\n";
        case Syntax::Elvish:
            return "set e = ?(" + call +
                   R"sh()
set s = (status-of $e)
print (to-string $s)"\x00"$pwd"\x00" >> $E:JXT_OUT
/bin/pwd -P >> $E:JXT_OUT
print "\x00" >> $E:JXT_OUT)sh"
                   "\n";
        case Syntax::Xonsh:
            return "r = ![" + call +
                   R"sh(]
with open($JXT_OUT, 'ab') as f: f.write(str(r.returncode).encode() + b'\0' + os.fsencode($PWD) + b'\0')
![/bin/pwd -P >> $JXT_OUT]
with open($JXT_OUT, 'ab') as f: f.write(b'\0'))sh"
                   "\n";
        case Syntax::PowerShell: return call + "\n" + PwshRecord + "\n";
    }
    return "";
}

// A program's command line in a script.
inline std::string Command(Syntax syntax, const std::string& line) {
    return syntax == Syntax::Xonsh ? "![" + line + "]\n" : line + "\n";
}

}  // namespace shells
