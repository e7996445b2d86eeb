// The PowerShell function in an interactive pwsh with PSReadLine, in a terminal: the profile line
// the README gives, the jump, the window with real keys, awkward names, the status in
// $LASTEXITCODE and $?, the repair after jx is killed with its window open, the strict modes, and
// completion with a real Tab. pwsh starts slowly, so each test runs many steps in one session.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/shells.h"
#include "tests/support/testsupport.h"

namespace {

using namespace shells;

// pwsh on PATH, else where `dotnet tool install --global` puts it for this user or root.
std::string FindPwsh() {
    std::vector<std::string> places;
    if (const char* path = getenv("PATH")) {
        std::string dirs = path;
        for (size_t start = 0, colon;; start = colon + 1) {
            colon = dirs.find(':', start);
            std::string dir = dirs.substr(start, colon - start);
            if (!dir.empty()) places.push_back(dir + "/pwsh");
            if (colon == std::string::npos) break;
        }
    }
    if (const char* home = getenv("HOME"))
        places.push_back(std::string(home) + "/.dotnet/tools/pwsh");
    places.push_back("/root/.dotnet/tools/pwsh");
    for (const std::string& place : places) {
        if (access(place.c_str(), X_OK) == 0) return place;
    }
    return "";
}

// What one step recorded: $LASTEXITCODE and $? right after it, and the location PowerShell shows
// and the one a program it starts is given.
struct Step {
    std::string status;
    std::string succeeded;
    std::string location;
    std::string physical;
};

class Pwsh : public ShellFixture, public testing::Test {
  protected:
    void SetUp() override {
        pwsh = FindPwsh();
        if (pwsh.empty()) GTEST_SKIP() << "pwsh is not installed";
    }

    void TearDown() override {
        if (jx > 0) SignalOwnProcess(jx, SIGKILL);
    }

    // Starts pwsh with the profile the README gives: a prompt of "ready> ", `before` (the strict
    // modes, say), and the line that loads the function; under `tracer` when one is given.
    void Start(const std::string& before = "", const std::vector<std::string>& tracer = {}) {
        MakeDirs(dir / "config/powershell");
        WriteFile(dir / "config/powershell/Microsoft.PowerShell_profile.ps1",
                  NamedShell("pwsh").prompt + before + "\n" + NamedShell("pwsh").load + "\n");
        std::vector<std::pair<std::string, std::string>> env = {
            {"JX_TEST_KEYWAIT", "1"},
            {"POWERSHELL_TELEMETRY_OPTOUT", "1"},
            {"POWERSHELL_UPDATECHECK", "Off"},
            {"DOTNET_CLI_TELEMETRY_OPTOUT", "1"},
            {"DOTNET_NOLOGO", "1"},
            {"JXT_STTY", dir / "stty"}};
        for (const auto& entry : Env()) env.push_back(entry);
        std::vector<std::string> argv = tracer;
        argv.insert(argv.end(), {pwsh, "-NoLogo"});
        ASSERT_TRUE(
            term.start({.argv = argv, .env = env, .unsetEnv = Unset(), .cwd = dir / "start"}));
        ASSERT_TRUE(term.waitForText("ready>", ptyterm::Timeout(30'000))) << term.dump();
    }

    void Type(const std::string& line) { ASSERT_TRUE(term.sendKeys(line + "\r")); }

    // Waits for the prompt after `mark`.
    void AwaitPrompt(size_t mark) {
        ASSERT_TRUE(term.waitFor(
            [&] { return term.outputSince(mark).find("ready> ") != std::string::npos; },
            "the prompt"))
            << term.dump();
    }

    // `command` (a jump), then its status and the locations appended to the record file; gives
    // this step's record.
    Step Run(const std::string& command) {
        size_t mark = term.mark();
        Type(command + Record());
        Step step = Recorded();
        EXPECT_NO_FATAL_FAILURE(AwaitPrompt(mark));
        return step;
    }

    std::vector<Step> Steps() const {
        std::string out = ReadFile(dir / "out");
        std::vector<std::string> fields;
        for (size_t start = 0, nul; (nul = out.find('\0', start)) != std::string::npos;
             start = nul + 1) {
            fields.push_back(out.substr(start, nul - start));
        }
        std::vector<Step> all;
        for (size_t i = 0; i + 4 <= fields.size(); i += 4) {
            Step step{fields[i], fields[i + 1], fields[i + 2], fields[i + 3]};
            if (!step.physical.empty() && step.physical.back() == '\n') step.physical.pop_back();
            all.push_back(step);
        }
        return all;
    }

    // Opens the window with `command` and finds jx.
    void OpenWindow(const std::string& command) {
        Type(command);
        ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
        ASSERT_TRUE(term.altScreen());
        ASSERT_FALSE(term.cursorVisible());
        jx = FindJx(term.pid());
        ASSERT_GT(jx, 0);
    }

    // The step the window's command records once jx has ended.
    Step Recorded() {
        size_t count = ++steps;
        EXPECT_TRUE(PollUntil(term, [&] { return Steps().size() == count; })) << term.dump();
        jx = -1;
        std::vector<Step> all = Steps();
        return all.size() == count ? all.back() : Step{};
    }

    // What the window's command line records after jx.
    static std::string Record() {
        return "; $q = $?; $s = $LASTEXITCODE; [IO.File]::AppendAllText($env:JXT_OUT, "
               "\"$s`0$q`0$($PWD.ProviderPath)`0\"); /bin/pwd -P >>$env:JXT_OUT; "
               "[IO.File]::AppendAllText($env:JXT_OUT, \"`0\")";
    }

    // The line editor takes keys again and runs what it is given.
    void ExpectTheLineEditorWorks() {
        size_t mark = term.mark();
        Type("'edi' + 'tor' + (Get-Module PSReadLine).Name");
        EXPECT_TRUE(term.waitFor(
            [&] { return term.outputSince(mark).find("editorPSReadLine") != std::string::npos; },
            "the command's output"))
            << term.dump();
        EXPECT_NO_FATAL_FAILURE(AwaitPrompt(mark));
    }

    void ExpectTemporaryDirectoryEmpty() {
        std::vector<std::string> left;
        for (const std::string& name : Entries(dir / "tmp")) {
            // The .NET runtime's pipes and sockets, which live as long as pwsh does.
            bool runtime = false;
            for (const char* own : {"clr-debug-pipe-", "dotnet-diagnostic-", "CoreFxPipe_"}) {
                runtime = runtime || name.rfind(own, 0) == 0;
            }
            if (!runtime) left.push_back(name);
        }
        EXPECT_EQ(left, std::vector<std::string>{}) << "left behind in $TMPDIR";
    }

    std::string pwsh;
    ptyterm::PtyTerm term{80, 24};
    pid_t jx = -1;
    size_t steps = 0;
};

// The location after a jump is the one jx found, for PowerShell and for the programs it starts;
// `cd -` comes back; a failed lookup leaves the location and gives its status in both places.
TEST_F(Pwsh, JumpsGiveTheStatusAndComeBack) {
    List({dir / "t/lib1", dir / "u/doc", dir / "u/bad\xff"});
    ASSERT_NO_FATAL_FAILURE(Start());
    Step jumped = Run("jx doc");
    EXPECT_EQ(jumped.status, "0");
    EXPECT_EQ(jumped.succeeded, "True");
    EXPECT_EQ(jumped.location, dir / "u/doc");
    EXPECT_EQ(jumped.physical, dir / "u/doc");

    Step back = Run("cd -");
    EXPECT_EQ(back.location, dir / "start");

    Step missing = Run("jx nosuchname");
    EXPECT_EQ(missing.status, "1");
    EXPECT_EQ(missing.succeeded, "False");
    EXPECT_EQ(missing.location, dir / "start");
    EXPECT_TRUE(term.contains(NoSuchDirectory)) << term.dump();

    // A name that is not UTF-8 cannot be a PowerShell string: it is refused, not cut down.
    Step invalid = Run("jx bad");
    EXPECT_EQ(invalid.status, "1");
    EXPECT_EQ(invalid.succeeded, "False");
    EXPECT_EQ(invalid.location, dir / "start");
    EXPECT_EQ(invalid.physical, dir / "start");
    EXPECT_TRUE(term.contains("jx: PowerShell cannot hold the name of the directory found"))
        << term.dump();

    Step option = Run("jx --nosuchoption");
    EXPECT_EQ(option.status, "2");
    EXPECT_EQ(option.succeeded, "False");

    // From a location of another provider, jx starts in the last directory and the jump leaves
    // the provider.
    Step fromEnv =
        Run("Set-Location -LiteralPath '" + dir / "t/lib1" + "'; Set-Location Env:; jx ..");
    EXPECT_EQ(fromEnv.status, "0");
    EXPECT_EQ(fromEnv.location, dir / "t");

    // The program's kept path goes with its file: moved to another folder on PATH, jx is found
    // there; with none left, the status is that of a command not found.
    MakeDirs(dir / "moved");
    ASSERT_EQ(rename((dir / "bin/jx").c_str(), (dir / "moved/jx").c_str()), 0);
    ASSERT_EQ(rename((dir / "bin/jx.dat").c_str(), (dir / "moved/jx.dat").c_str()), 0);
    Step moved = Run("$env:PATH = '" + dir / "moved" + ":' + $env:PATH; jx doc");
    EXPECT_EQ(moved.status, "0");
    EXPECT_EQ(moved.location, dir / "u/doc");
    ASSERT_EQ(rename((dir / "moved/jx").c_str(), (dir / "jx-gone").c_str()), 0);
    Step gone = Run("jx doc");
    EXPECT_EQ(gone.status, "127");
    EXPECT_EQ(gone.succeeded, "False");
    EXPECT_TRUE(term.contains("jx: command not found")) << term.dump();
    ASSERT_EQ(rename((dir / "jx-gone").c_str(), (dir / "moved/jx").c_str()), 0);

    // `jx ..` takes the parent PowerShell shows, through a link.
    ASSERT_EQ(symlink((dir / "u/doc").c_str(), (dir / "link").c_str()), 0);
    Step parent = Run("Set-Location -LiteralPath '" + dir / "link" + "'; jx ..");
    EXPECT_EQ(parent.status, "0");
    EXPECT_EQ(parent.location, dir.path());
    ExpectTemporaryDirectoryEmpty();
}

// A directory gone between jx's answer and the change (another program removed it) fails the
// call as a failed jump does, with the location unchanged; a jx in its place hands it over.
TEST_F(Pwsh, AChangeThatFailsFailsTheCall) {
    List({dir / "u/doc"});
    ASSERT_NO_FATAL_FAILURE(Start());
    WriteFile(dir / "bin/jx.gone",
              "#!/bin/bash\nprintf '%s' '" + dir / "gone/doc." + "' >&\"$JX_CHDIR_FD\"\n");
    ASSERT_EQ(chmod((dir / "bin/jx.gone").c_str(), 0755), 0);
    ASSERT_EQ(rename((dir / "bin/jx.gone").c_str(), (dir / "bin/jx").c_str()), 0);
    Step failed = Run("jx doc");
    EXPECT_EQ(failed.status, "1");
    EXPECT_EQ(failed.succeeded, "False");
    EXPECT_EQ(failed.location, dir / "start");
    EXPECT_TRUE(term.contains("jx: ")) << term.dump();
}

// Names PowerShell would read otherwise, and names with a line end anywhere, reach the right
// directory, one session for all of them.
TEST_F(Pwsh, AwkwardNamesReachTheirDirectory) {
    struct Case {
        const char* name;
        const char* typed;  // the argument as typed at the prompt
    };
    const Case cases[] = {
        {"brackets [a]*?", "brack"},
        {"dollar $HOME and `tick", "dolla"},
        {"quotes ' and \"", "quot"},
        {"-leading dash", "-lead"},
        {" leading blank", "' leading'"},
        {"trailing blank ", "trailing"},
        {"line\nend", "line"},
        {"\nfirst line end", "\"`nfirst\""},
        {"last line end\n", "last"},
        {"Ärger 日本", "Ärg"},
        {"semi;colon&amp|pipe", "semi"},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) paths.push_back(dir / ("t/" + std::string(c.name)));
    List(paths);
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const Case& c : cases) {
        Step step = Run("Set-Location -LiteralPath '" + dir / "start" + "'; jx " + c.typed);
        EXPECT_EQ(step.status, "0") << c.typed;
        EXPECT_EQ(step.location, dir / ("t/" + std::string(c.name))) << c.typed;
        EXPECT_EQ(step.physical, dir / ("t/" + std::string(c.name))) << c.typed;
    }
    ExpectTemporaryDirectoryEmpty();
}

// The window in the terminal: Enter changes the location to the row chosen, Esc leaves it, and
// the function writes nothing of its own either way; the line editor works afterwards.
TEST_F(Pwsh, TheWindowTakesEnterAndEsc) {
    List({dir / "t/lib1", dir / "t/lib2"});
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenWindow("jx lib" + Record()));
    ASSERT_TRUE(term.sendKeys("\x1b[B\r"));
    Step picked = Recorded();
    EXPECT_EQ(picked.status, "0");
    EXPECT_EQ(picked.location, dir / "t/lib2");
    EXPECT_FALSE(term.altScreen()) << term.dump();
    EXPECT_TRUE(term.cursorVisible()) << term.dump();

    // What stands above the prompt is what the window must give back.
    ASSERT_TRUE(
        term.waitFor([&] { return term.rowText(term.cursor().row) == "ready>"; }, "the prompt"))
        << term.dump();
    std::vector<std::string> above;
    for (int row = 1; row < term.cursor().row; ++row) above.push_back(term.rowText(row));
    ASSERT_FALSE(above.empty()) << term.dump();
    ASSERT_NO_FATAL_FAILURE(OpenWindow("jx lib" + Record()));
    size_t mark = term.mark();
    ASSERT_TRUE(term.sendKey(ptyterm::Key::Escape));
    Step closed = Recorded();
    for (int row = 1; row <= static_cast<int>(above.size()); ++row) {
        EXPECT_EQ(term.rowText(row), above[static_cast<size_t>(row - 1)]) << term.dump();
    }
    EXPECT_EQ(closed.status, "0");
    EXPECT_EQ(closed.location, dir / "t/lib2");
    std::string afterEsc = term.outputSince(mark);
    EXPECT_EQ(afterEsc.find('\x18'), std::string::npos) << "the function repaired the terminal";
    size_t leave = afterEsc.find("\x1b[?1049l");
    EXPECT_NE(leave, std::string::npos);
    EXPECT_EQ(afterEsc.find("\x1b[?1049l", leave + 1), std::string::npos) << "left twice";
    EXPECT_FALSE(term.altScreen()) << term.dump();
    ASSERT_NO_FATAL_FAILURE(ExpectTheLineEditorWorks());
    ExpectTemporaryDirectoryEmpty();
}

// jx killed outright with its window open: the function gives the screen and the cursor back,
// the status is a death's, and the line editor works at the next prompt.
TEST_F(Pwsh, SigkillWithTheWindowOpenGivesTheTerminalBack) {
    List({dir / "t/lib1", dir / "t/lib2"});
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenWindow("jx lib" + Record() + "; stty -a >$env:JXT_STTY"));
    ASSERT_TRUE(TerminalRaw(jx));
    ASSERT_TRUE(SignalOwnProcess(jx, SIGKILL));
    Step killed = Recorded();
    EXPECT_EQ(killed.status, "137");
    EXPECT_EQ(killed.succeeded, "False");
    EXPECT_EQ(killed.location, dir / "start");
    ASSERT_TRUE(PollUntil(term, [&] { return !ReadFile(dir / "stty").empty(); })) << term.dump();
    ExpectCookedModes(dir / "stty");
    // The repair's bytes reach the terminal before stty runs, but the harness may not have read
    // them yet when the file appears.
    EXPECT_TRUE(PollUntil(term, [&] { return !term.altScreen() && term.cursorVisible(); }))
        << term.dump();
    ASSERT_NO_FATAL_FAILURE(ExpectTheLineEditorWorks());
    ExpectTemporaryDirectoryEmpty();
}

// Under the strictest settings the profile loads without a word, and every path of the function
// runs through: a jump, a failed lookup that the session survives, the window, the usage screen.
TEST_F(Pwsh, WorksUnderStrictModeAndStop) {
    List({dir / "t/lib1", dir / "t/lib2", dir / "u/doc"});
    ASSERT_NO_FATAL_FAILURE(
        Start("Set-StrictMode -Version Latest\n$ErrorActionPreference = 'Stop'"));
    Step jumped = Run("jx doc");
    EXPECT_EQ(jumped.status, "0");
    EXPECT_EQ(jumped.location, dir / "u/doc");
    Step missing = Run("jx nosuchname");
    EXPECT_EQ(missing.status, "1");
    EXPECT_EQ(missing.succeeded, "False");
    EXPECT_EQ(missing.location, dir / "u/doc");
    ASSERT_NO_FATAL_FAILURE(OpenWindow("jx lib" + Record()));
    ASSERT_TRUE(term.sendKeys("\r"));
    Step picked = Recorded();
    EXPECT_EQ(picked.status, "0");
    EXPECT_EQ(picked.location, dir / "t/lib1");
    ASSERT_NO_FATAL_FAILURE(ExpectTheLineEditorWorks());
    for (int row = 1; row <= term.rows(); ++row) {
        EXPECT_EQ(term.rowText(row).find("Exception"), std::string::npos) << term.dump();
        EXPECT_EQ(term.rowText(row).find("cannot be retrieved"), std::string::npos) << term.dump();
    }
    ExpectTemporaryDirectoryEmpty();
}

// What each system's jx hands over, read back by the function's reader: here records on the pipe
// and the directory after them, on Windows a line in a file and then the code page's line when
// jx.exe switched the console to UTF-8 (no pwsh runs under wine, so the Windows form is read
// here). A name that is not UTF-8 reads as none; a terminal taken and not given back asks for the
// repair.
TEST_F(Pwsh, ReadsTheHandOffOfEitherSystem) {
    WriteFile(dir / "read.ps1", R"ps(
Invoke-Expression (& { (jx --init powershell | Out-String) })
function Show([byte[]]$bytes, [bool]$windows) {
    $handed = __jx_read $bytes $windows
    $dir = if ($null -eq $handed.Dir) { '(none)' } else { "[$($handed.Dir)]" }
    "$dir $($handed.Page) $($handed.Taken)$(if ($handed.Mode) { " $($handed.Mode)" })"
}
$utf8 = [System.Text.Encoding]::UTF8
$modes = '500:5:bf:8a3b:3:1c:7f:15:4:0:1:0:11:13:1a:0:12:f:17:16:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0'
Show $utf8.GetBytes("C:\Users\a b`r`n") $true
Show $utf8.GetBytes("C:\Ärger 日本`r`n850`r`n") $true
Show $utf8.GetBytes("\\server\share\x`r`n") $true
Show $utf8.GetBytes("D:\`r`n") $true
Show ([byte[]](0x43, 0x3a, 0x5c, 0xff, 0x0d, 0x0a)) $true
Show ([byte[]]@()) $true
Show $utf8.GetBytes("*503`r`n") $true
Show $utf8.GetBytes("/t/line`nend`n.") $false
Show $utf8.GetBytes("/t/dot./.") $false
Show $utf8.GetBytes("/.") $false
Show $utf8.GetBytes("+$modes;-;=0;/t/a b.") $false
Show $utf8.GetBytes("~9;/t/Ärger 日本.") $false
Show ([byte[]](0x7e, 0x2d, 0x31, 0x3b, 0x2f, 0xff, 0x2e)) $false
Show $utf8.GetBytes("+$modes;") $false
Show $utf8.GetBytes("+$modes;-;=1;") $false
Show $utf8.GetBytes("/t/cut") $false
Show ([byte[]]@()) $false
)ps");
    std::map<std::string, std::string> env = Env();
    env["POWERSHELL_TELEMETRY_OPTOUT"] = "1";
    env["POWERSHELL_UPDATECHECK"] = "Off";
    RunResult run =
        ::Run({pwsh, "-NoLogo", "-NoProfile", "-NonInteractive", "-File", dir / "read.ps1"},
              {.directory = dir / "start", .env = env, .unsetEnv = Unset()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, R"([C:\Users\a b] 0 False
[C:\Ärger 日本] 850 False
[\\server\share\x] 0 False
[D:\] 0 False
(none) 0 False
[] 0 False
[] 0 True 503
[/t/line
end
] 0 False
[/t/dot.] 0 False
[/] 0 False
[/t/a b] 0 False
[/t/Ärger 日本] 0 False
(none) 0 False
[] 0 True
[] 0 False
[] 0 False
[] 0 False
)");
}

// What pwsh and its children have done so far that a jump must not add to, as strace's record
// shows it: each program started ("exec PATH", from a successful execve) and each file made in
// `temporary` ("made PATH", from an openat with O_CREAT that gave a descriptor).
std::vector<std::string> Events(const std::string& trace, const std::string& temporary) {
    std::vector<std::string> events;
    std::istringstream lines(ReadFile(trace));
    for (std::string line; std::getline(lines, line);) {
        size_t result = line.rfind(" = ");
        if (result == std::string::npos || line.compare(result + 3, 1, "-") == 0) continue;
        size_t call = line.find("execve(\"");
        if (call != std::string::npos) {
            size_t start = call + 8;
            events.push_back("exec " + line.substr(start, line.find('"', start) - start));
            continue;
        }
        call = line.find("openat(");
        size_t name = line.find('"', call);
        if (call == std::string::npos || name == std::string::npos ||
            line.find("O_CREAT", name) == std::string::npos) {
            continue;
        }
        std::string path = line.substr(name + 1, line.find('"', name + 1) - name - 1);
        if (path.rfind(temporary + "/", 0) == 0) events.push_back("made " + path);
    }
    return events;
}

// A call of the function starts one process, jx, and makes no temporary file, on every path: one
// candidate, no match, the window left with Esc, a list command, the usage screen.
TEST_F(Pwsh, AJumpStartsOneProcess) {
    std::string strace = FindProgram("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed";
    List({dir / "t/lib1", dir / "t/lib2", dir / "u/doc"});
    ASSERT_NO_FATAL_FAILURE(
        Start("", {strace, "-f", "-qq", "-e", "trace=execve,openat", "-o", dir / "trace"}));
    const std::string jx = dir / "bin/jx";
    struct Case {
        const char* line;
        bool window;
    };
    const Case cases[] = {
        {"jx doc", false},    {"jx nosuchname", false}, {"jx lib", true},
        {"jx --list", false}, {"jx /r", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> before = Events(dir / "trace", dir / "tmp");
        size_t mark = term.mark();
        ASSERT_NO_FATAL_FAILURE(Type(c.line));
        if (c.window) {
            ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
            ASSERT_TRUE(term.sendKey(ptyterm::Key::Escape));
        }
        ASSERT_NO_FATAL_FAILURE(AwaitPrompt(mark));
        std::vector<std::string> after = Events(dir / "trace", dir / "tmp");
        ASSERT_GE(after.size(), before.size());
        EXPECT_EQ(
            std::vector<std::string>(after.begin() + static_cast<long>(before.size()), after.end()),
            std::vector<std::string>{"exec " + jx})
            << c.line;
    }
}

// A real Tab at the prompt: a known name (quoted for PowerShell), an option, and a directory
// after --add and --forget; under the strict modes, where a completer's slip would offer nothing.
TEST_F(Pwsh, TabCompletesNamesOptionsAndDirectories) {
    List({dir / "t/alpha one", dir / "u/doc"});
    MakeDirs(dir / "start/subdir");
    // A file that sorts first: PowerShell's own completion, which offers files too, would give it.
    WriteFile(dir / "start/subd.txt", "");
    ASSERT_NO_FATAL_FAILURE(
        Start("Set-StrictMode -Version Latest\n$ErrorActionPreference = 'Stop'"));
    struct Case {
        const char* typed;
        const char* completed;
    };
    const Case cases[] = {
        {"jx alph", "jx 'alpha one'"},
        {"jx --ver", "jx --version"},
        {"jx --init pow", "jx --init powershell"},
        {"jx 'alph", "jx 'alpha one'"},
        {"jx --add subd", "jx --add ./subdir"},
        {"jx --forget subd", "jx --forget ./subdir"},
    };
    for (const Case& c : cases) {
        size_t mark = term.mark();
        ASSERT_TRUE(term.sendKeys(c.typed));
        ASSERT_TRUE(term.sendKey(ptyterm::Key::Tab));
        // The line being edited, not one before it.
        EXPECT_TRUE(term.waitFor(
            [&] { return term.rowText(term.cursor().row).find(c.completed) != std::string::npos; },
            c.completed))
            << term.dump();
        // Ctrl-C drops the line; the prompt comes again.
        ASSERT_TRUE(term.sendKeys("\x03"));
        ASSERT_NO_FATAL_FAILURE(AwaitPrompt(mark));
    }
    Step step = Run("jx alph\t");
    EXPECT_EQ(step.status, "0");
    EXPECT_EQ(step.location, dir / "t/alpha one");
}

}  // namespace
