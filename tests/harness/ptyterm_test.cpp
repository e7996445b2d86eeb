// Self-test of the pty harness, driving /bin/sh and printf instead of jx.
#include "ptyterm.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace ptyterm {
namespace {

// For sh's printf, which expands the octal escapes itself.
constexpr const char* kMarker = R"(\033]5379;key-wait\007)";

// The fields not named here keep their defaults, so the script inherits our environment and has
// stdout and stderr on the pty unless the caller changes the returned Options.
Options sh(const std::string& script) { return Options{.argv = {"/bin/sh", "-c", script}}; }

// printf's format is a fixed "%s", so `bytes` reach the terminal untouched.
Options show(const std::string& bytes) { return Options{.argv = {"printf", "%s", bytes}}; }

// Starts the program, pumps its output until it ends and requires status 0. An ASSERT_ in here
// returns from this helper alone, so callers wrap the call in ASSERT_NO_FATAL_FAILURE; without
// that a test would go on to check a screen the program may not have finished.
void runToExit(PtyTerm& t, const Options& o) {
    Result started = t.start(o);
    ASSERT_TRUE(started) << started;
    ExitStatus st = t.waitForExit();
    ASSERT_TRUE(st.exitedWith(0)) << st << "\n" << t.dump();
}

// A file that cannot be opened reads as an empty string, so the caller's comparison fails with a
// message instead of the test stopping here.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One screen check: `bytes` are printed on a 20x5 terminal. `name` becomes part of the GoogleTest
// name, so it has to be unique in the list and made of letters and digits.
struct ScreenCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;  // expected text of the first rows
    Pos cursor;
    bool cursorVisible;
};

class ScreenText : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenText, ReadsBackTextAndCursor) {
    const ScreenCase& c = GetParam();
    PtyTerm t(20, 5);
    ASSERT_NO_FATAL_FAILURE(runToExit(t, show(c.bytes)));
    // Rows past the end of `c.rows` are not compared; the index counts from 0 while screen rows
    // count from 1.
    for (size_t i = 0; i < c.rows.size(); ++i) {
        EXPECT_EQ(t.rowText(static_cast<int>(i) + 1), c.rows[i]) << "row " << i + 1 << "\n"
                                                                 << t.dump();
    }
    EXPECT_EQ(t.cursor(), c.cursor) << t.dump();
    EXPECT_EQ(t.cursorVisible(), c.cursorVisible);
}

// The cursor is where the next character would go. Overwritten: "abcdef" leaves column 7, CR goes
// to 1, XY to 3, and CSI 2C to 5. WrapsAtRightEdge: 22 letters on 20 columns put two on row 2, so
// column 3. Utf8: five narrow cells, a wide character in 6 and 7, "!" in 8, so column 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenText,
    ::testing::Values(
        // The tty turns \n into \r\n, as on a real terminal.
        ScreenCase{"Lines", "hello\nwor", {"hello", "wor"}, {4, 2}, true},
        ScreenCase{"Addressed", "\033[3;5HX\033[1;1H", {"", "", "    X"}, {1, 1}, true},
        ScreenCase{"Overwritten", "abcdef\rXY\033[2C", {"XYcdef"}, {5, 1}, true},
        ScreenCase{"WrapsAtRightEdge",
                   "abcdefghijklmnopqrstuv",
                   {"abcdefghijklmnopqrst", "uv"},
                   {3, 2},
                   true},
        ScreenCase{"Utf8",
                   "gr\xc3\xbc\xc3\x9f \xe7\x95\x8c!",
                   {"gr\xc3\xbc\xc3\x9f \xe7\x95\x8c!"},
                   {9, 1},
                   true},
        ScreenCase{"HiddenCursor", "\033[?25lx", {"x"}, {2, 1}, false},
        ScreenCase{"HiddenThenShown", "\033[?25l\033[?25h", {""}, {1, 1}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PtyTerm, ReportsTrailingBlanksOnlyWhenAsked) {
    PtyTerm t(10, 3);
    ASSERT_NO_FATAL_FAILURE(runToExit(t, show("ab  ")));
    EXPECT_EQ(t.rowText(1), "ab");
    // Untrimmed text runs to the full width of 10: "ab" and eight blanks, whether the program
    // wrote them or the cells were still empty.
    EXPECT_EQ(t.rowText(1, false), "ab        ");
    // The search runs over the untrimmed row; in the trimmed text "ab" this would not be found.
    EXPECT_TRUE(t.contains("b  "));
    EXPECT_FALSE(t.contains("abc"));
}

TEST(PtyTerm, WideCharacterTakesTwoCells) {
    PtyTerm t(10, 3);
    // The literal is split because a hex escape takes in every hex digit after it: "\x8cb" would
    // be read as one escape that swallows the b.
    ASSERT_NO_FATAL_FAILURE(runToExit(t, show("a\xe7\x95\x8c"
                                              "b")));
    EXPECT_EQ(t.charAt(1, 1), U'a');
    EXPECT_EQ(t.charAt(2, 1), U'\u754c');
    EXPECT_EQ(t.cell(2, 1).width, 2);
    // The right half reads as 0 rather than U+0020, which tells it apart from a blank cell.
    EXPECT_EQ(t.charAt(3, 1), 0u);
    EXPECT_EQ(t.cell(3, 1).width, 0);
    EXPECT_EQ(t.charAt(4, 1), U'b');
    EXPECT_EQ(t.cursor(), (Pos{5, 1}));
}

TEST(PtyTerm, CellsOffTheScreenFailTheTest) {
    PtyTerm t(10, 3);
    // EXPECT_NONFATAL_FAILURE passes when the statement raises exactly one non-fatal failure
    // containing the text. The three calls step just over an edge: column 11 of 10, row 0 where
    // counting starts at 1, and row 4 of 3.
    EXPECT_NONFATAL_FAILURE(t.cell(11, 1), "cell (11,1) is outside the 10x3 screen");
    EXPECT_NONFATAL_FAILURE(t.charAt(1, 0), "cell (1,0) is outside");
    EXPECT_NONFATAL_FAILURE(t.rowText(4), "outside the 10x3 screen");
}

TEST(PtyTerm, ReadsCellAttributes) {
    PtyTerm t(20, 3);
    // SGR settings last until changed or reset. F, P and G have no reset between them, so each
    // colour has to replace the foreground before it, while the resets elsewhere keep one letter's
    // attributes off the next.
    ASSERT_NO_FATAL_FAILURE(runToExit(
        t, show("N\033[7mR\033[0m\033[1mB\033[0m\033[31mF\033[38;5;200mP\033[38;2;1;2;3mG\033[0m"
                "\033[44mK\033[0m\033[1;7mX\033[0mN\a")));
    struct Expect {
        int col;
        char32_t ch;
        bool reverse, bold;
        std::optional<Color> fg, bg;
    };
    // SGR 31 is palette entry 1 and SGR 44 is background entry 4. The N at each end shows that
    // nothing is set before the first sequence or left over after the last reset.
    const Expect cases[] = {
        {1, U'N', false, false, {}, {}},
        {2, U'R', true, false, {}, {}},
        {3, U'B', false, true, {}, {}},
        {4, U'F', false, false, Color::palette(1), {}},
        {5, U'P', false, false, Color::palette(200), {}},
        {6, U'G', false, false, Color::rgb(1, 2, 3), {}},
        {7, U'K', false, false, {}, Color::palette(4)},
        {8, U'X', true, true, {}, {}},
        {9, U'N', false, false, {}, {}},
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE("column " + std::to_string(e.col));
        Cell c = t.cell(e.col, 1);
        EXPECT_EQ(t.charAt(e.col, 1), e.ch);
        EXPECT_EQ(t.isReverse(e.col, 1), e.reverse);
        EXPECT_EQ(t.isBold(e.col, 1), e.bold);
        EXPECT_EQ(c.fg, e.fg);
        EXPECT_EQ(c.bg, e.bg);
    }
    // The BEL at the end of the string is counted but fills no cell.
    EXPECT_EQ(t.bellCount(), 1);
}

TEST(PtyTerm, AlternateScreenRestoresTheUsersScreen) {
    PtyTerm t(30, 6);
    // What the user had on screen before running the program.
    t.feed("user$ ls\r\nfile1 file2\r\nuser$ ");
    // Two line ends lead to row 3, and the six characters of "user$ " leave the cursor in column
    // 7.
    ASSERT_EQ(t.cursor(), (Pos{7, 3}));
    EXPECT_EQ(t.output(), "") << "feed() is not program output";

    // `read x` holds the shell on the alternate screen while the test looks at it. kMarker goes
    // inside the still open single quotes of the first printf, which the next piece closes.
    ASSERT_TRUE(t.start(sh(std::string(R"(printf '\033[?1049h\033[2;3Halt-content)") + kMarker +
                           "'; read x; printf '\\033[?1049l'")));
    Result r = t.waitForKeyWait();
    ASSERT_TRUE(r) << r;
    EXPECT_TRUE(t.altScreen());
    EXPECT_EQ(t.rowText(1), "");
    EXPECT_EQ(t.rowText(2), "  alt-content");
    EXPECT_FALSE(t.contains("file1"));

    // The tty echoes this newline while the alternate screen is still showing, so it must not move
    // anything on the user's screen.
    ASSERT_TRUE(t.sendKeys("\n"));
    ExitStatus st = t.waitForExit();
    ASSERT_TRUE(st.exitedWith(0)) << st;
    EXPECT_FALSE(t.altScreen());
    EXPECT_EQ(t.rowText(1), "user$ ls");
    EXPECT_EQ(t.rowText(2), "file1 file2");
    EXPECT_EQ(t.rowText(3), "user$");
    EXPECT_FALSE(t.contains("alt-content"));
    // Mode 1049 saves the cursor on entry and restores it on leaving, so it is back behind the
    // prompt.
    EXPECT_EQ(t.cursor(), (Pos{7, 3}));
}

TEST(PtyTerm, WaitsForEachKeyWaitMarker) {
    PtyTerm t(40, 6);
    // Each `read` blocks right after its marker, so the screen cannot change between a successful
    // waitForKeyWait() and the next sendKeys().
    ASSERT_TRUE(t.start(sh(std::string("printf 'first") + kMarker +
                           "'; read x; printf 'got:%s\\n' \"$x\"; " + "printf '" + kMarker +
                           "'; read y; printf 'y:%s' \"$y\"")));
    Result r = t.waitForKeyWait();
    ASSERT_TRUE(r) << r;
    EXPECT_EQ(t.rowText(1), "first");
    // The marker takes no room on the screen: the cursor stands right after the five letters of
    // "first".
    EXPECT_EQ(t.cursor(), (Pos{6, 1}));

    // Taken before sendKeys(), which reads output itself and may already collect the echo.
    size_t mark = t.mark();
    ASSERT_TRUE(t.sendKeys("one\n"));
    r = t.waitForKeyWait();
    ASSERT_TRUE(r) << r;
    // The tty echoes the typed line, then the program answers.
    EXPECT_EQ(t.outputSince(mark), "one\r\ngot:one\r\n\033]5379;key-wait\a");
    // The echo lands at the cursor, directly behind "first", and the echoed newline puts the
    // answer on row 2.
    EXPECT_EQ(t.rowText(1), "firstone");
    EXPECT_EQ(t.rowText(2), "got:one");

    ASSERT_TRUE(t.sendKeys("two\n"));
    ExitStatus st = t.waitForExit();
    ASSERT_TRUE(st.exitedWith(0)) << st;
    EXPECT_TRUE(t.contains("y:two")) << t.dump();
    EXPECT_EQ(t.keyWaitCount(), 2);
}

TEST(PtyTerm, MarkersArrivingTogetherAreEachWaitedForOnce) {
    PtyTerm t(40, 6);
    ASSERT_TRUE(t.start(sh(std::string("printf '") + kMarker + kMarker + "'; read x")));
    // Both markers come from one printf and may be read together. The first call must use up one
    // and leave the other for the second call.
    ASSERT_TRUE(t.waitForKeyWait());
    ASSERT_TRUE(t.waitForKeyWait());
    ASSERT_TRUE(t.sendKeys("\n"));

    // A third marker never comes; the exit must end the wait early.
    auto started = std::chrono::steady_clock::now();
    Result r = t.waitForKeyWait();
    EXPECT_FALSE(r);
    // The default timeout is 10 seconds, so ending in under 5 shows that the wait stopped because
    // of the exit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Two waits have succeeded, so the failed one is number 3.
    EXPECT_NE(r.message.find("program ended while waiting for key-wait #3"), std::string::npos)
        << r;
    EXPECT_NE(r.message.find("exited with status 0"), std::string::npos) << r;
}

TEST(PtyTerm, CountsOnlyTheKeyWaitOsc) {
    PtyTerm t(20, 3);
    // No program is needed here: markers are counted as the emulator parses them, so feed() counts
    // them too.
    t.feed("\033]5379;key-wait\a");
    EXPECT_EQ(t.keyWaitCount(), 1);
    t.feed("\033]5379;key-wait\033\\");
    EXPECT_EQ(t.keyWaitCount(), 2) << "ST ends an OSC as well as BEL";
    // Three near misses: a longer payload, a window title, and a neighbouring OSC number.
    t.feed("\033]5379;key-waitX\a\033]2;title\a\033]5378;key-wait\a");
    EXPECT_EQ(t.keyWaitCount(), 2);
    EXPECT_EQ(t.rowText(1), "") << "OSC payloads must not reach the screen";
}

// The marker can be cut in two by read(); it must still count exactly once.
TEST(PtyTerm, CountsMarkerSplitAcrossReads) {
    struct Case {
        const char* first;  // written, then read by the harness on its own
        const char* second;
    };
    // The cuts fall inside the number, right after the first ESC, and between the ESC and
    // backslash of the closing ST. In the raw string `\\` stays two characters, which printf turns
    // into one backslash.
    const Case cases[] = {
        {R"(\033]53)", R"(79;key-wait\007)"},
        {R"(\033)", R"(]5379;key-wait\007)"},
        {R"(\033]5379;key-wait\033)", R"(\\)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        PtyTerm t(20, 3);
        // No echo: the typed newline would otherwise land inside the OSC.
        ASSERT_TRUE(t.start(sh(std::string("stty -echo; printf 'A") + c.first +
                               "'; read x; printf '" + c.second + "B'; read y")));
        ASSERT_TRUE(t.waitForText("A"));
        // The second half is held back by `read x` until the newline below, so the halves cannot
        // arrive in one read and nothing may be counted yet.
        ASSERT_EQ(t.keyWaitCount(), 0);
        ASSERT_TRUE(t.sendKeys("\n"));
        Result r = t.waitForKeyWait();
        EXPECT_TRUE(r) << r;
        // A and B side by side show that no byte of either half was printed as text.
        EXPECT_EQ(t.rowText(1), "AB");
        EXPECT_EQ(t.keyWaitCount(), 1);
        ASSERT_TRUE(t.sendKeys("\n"));
        EXPECT_TRUE(t.waitForExit().exitedWith(0));
    }
}

struct ExitCase {
    const char* name;
    std::string script;
    // Fields a case does not name keep their defaults, code -1 and signal 0, and the test compares
    // those as well.
    ExitStatus expected;
    std::string description;
};

class ExitStatuses : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitStatuses, AreReported) {
    const ExitCase& c = GetParam();
    PtyTerm t(20, 3);
    ASSERT_TRUE(t.start(sh(c.script)));
    ExitStatus st = t.waitForExit();
    EXPECT_EQ(st.timedOut, false);
    EXPECT_EQ(st.exited, c.expected.exited);
    EXPECT_EQ(st.code, c.expected.code);
    EXPECT_EQ(st.signaled, c.expected.signaled);
    EXPECT_EQ(st.signal, c.expected.signal);
    EXPECT_EQ(st.describe(), c.description);
    EXPECT_FALSE(t.running());
    EXPECT_FALSE(t.sendSignal(SIGTERM)) << "a reaped pid must not be signalled";
}

// `$$` is the shell's own pid, so these scripts end the shell itself by a signal and not a child
// of it, which the shell would report as an ordinary exit status.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatuses,
    ::testing::Values(
        ExitCase{"Zero", "exit 0", {.exited = true, .code = 0}, "exited with status 0"},
        ExitCase{"Three", "exit 3", {.exited = true, .code = 3}, "exited with status 3"},
        ExitCase{"Terminated",
                 "kill -TERM $$",
                 {.signaled = true, .signal = SIGTERM},
                 "killed by signal 15 (SIGTERM)"},
        ExitCase{"Killed",
                 "kill -KILL $$",
                 {.signaled = true, .signal = SIGKILL},
                 "killed by signal 9 (SIGKILL)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PtyTerm, SendSignalReachesTheChild) {
    PtyTerm t(20, 3);
    ASSERT_TRUE(t.start(sh(std::string("printf '") + kMarker + "'; read x")));
    ASSERT_GT(t.pid(), 0);
    // The marker shows that the shell has got as far as its script, so the signal meets the shell
    // blocked in `read`.
    ASSERT_TRUE(t.waitForKeyWait());
    EXPECT_TRUE(t.sendSignal(SIGTERM));
    EXPECT_TRUE(t.waitForExit().killedBy(SIGTERM));
}

TEST(PtyTerm, NeverEndingProgramTimesOutCleanly) {
    PtyTerm t(20, 3);
    ASSERT_TRUE(t.start(Options{.argv = {"sleep", "60"}}));

    // Giving up neither kills nor reaps the child: the same PtyTerm can still wait, signal it and
    // collect its real end below.
    ExitStatus st = t.waitForExit(Timeout(50));
    EXPECT_TRUE(st.timedOut);
    EXPECT_EQ(st.describe(), "still running");
    EXPECT_TRUE(t.running());

    Result r = t.waitForKeyWait(Timeout(50));
    EXPECT_FALSE(r);
    EXPECT_NE(r.message.find("timed out after 50 ms waiting for key-wait #1"), std::string::npos)
        << r;

    EXPECT_TRUE(t.sendSignal(SIGKILL));
    EXPECT_TRUE(t.waitForExit().killedBy(SIGKILL));
}

TEST(PtyTerm, StdoutToFileKeepsTheScreenOnTheTerminal) {
    // The pid in the name keeps test processes running side by side from writing the same file.
    std::string path = ::testing::TempDir() + "ptyterm_stdout_" + std::to_string(getpid());
    PtyTerm t(40, 4);
    // /dev/tty is the pty wherever stdout goes. `[ -t 1 ]` fails for the file, so "not a tty" is
    // written there, and stderr, left at its default, puts "err" right behind "on screen".
    Options o =
        sh("printf 'on screen' >/dev/tty; [ -t 1 ] || printf 'not a tty '; "
           "printf '/the/path\\n'; printf 'err' >&2");
    o.stdoutTo = Sink::file(path);
    ASSERT_NO_FATAL_FAILURE(runToExit(t, o));
    EXPECT_EQ(readFile(path), "not a tty /the/path\n");
    EXPECT_EQ(t.rowText(1), "on screenerr");
    EXPECT_FALSE(t.contains("/the/path"));
    ::unlink(path.c_str());
}

TEST(PtyTerm, PipesCaptureStdoutAndStderrSeparately) {
    PtyTerm t(40, 4);
    Options o = sh("printf out; printf err >&2; printf tty >/dev/tty");
    o.stdoutTo = Sink::pipe();
    o.stderrTo = Sink::pipe();
    ASSERT_NO_FATAL_FAILURE(runToExit(t, o));
    EXPECT_EQ(t.capturedStdout(), "out");
    EXPECT_EQ(t.capturedStderr(), "err");
    // Bytes that went into the pipes are not part of output(), which holds the pty's bytes.
    EXPECT_EQ(t.output(), "tty");
}

TEST(PtyTerm, KeepsEveryByteOfLargeOutput) {
    // More than a pipe or pty buffer holds: the program only finishes if the
    // harness keeps reading, and nothing may be lost after it exits.
    PtyTerm t(40, 4);
    // `yes` is cut off when `head` closes the pipe, but a pipeline's status is that of its last
    // command, so the shell still exits with 0.
    Options o = sh("yes | head -c 300000; yes y | head -n 20000 >/dev/tty");
    o.stdoutTo = Sink::pipe();
    ASSERT_NO_FATAL_FAILURE(runToExit(t, o));
    EXPECT_EQ(t.capturedStdout().size(), 300000u);
    // 20000 lines of two bytes grow to three each, 60000 in all; one lost read would show in the
    // sum.
    EXPECT_EQ(t.output().size(), 20000u * 3) << "each y\\n becomes y\\r\\n";
}

TEST(PtyTerm, EnvironmentAndWorkingDirectory) {
    PtyTerm t(40, 4);
    Options o{.argv = {"/usr/bin/env"},
              .env = {{"JX_TEST_KEYWAIT", "1"}, {"TERM", "vt100"}},
              .cleanEnv = true,
              .cwd = "/"};
    o.stdoutTo = Sink::pipe();
    ASSERT_NO_FATAL_FAILURE(runToExit(t, o));
    // The comparison fixes the order too: TERM is placed first and then overridden in place by
    // `env`, with the new variable after it.
    EXPECT_EQ(t.capturedStdout(), "TERM=vt100\nJX_TEST_KEYWAIT=1\n");

    PtyTerm t2(40, 4);
    ::setenv("PTYTERM_SELFTEST_INHERITED", "yes", 1);
    // `${HOME-unset}` gives the word "unset" when HOME does not exist, but nothing when it is
    // merely empty, so removing and blanking are told apart. TERM comes from the default in
    // Options.
    Options o2 =
        sh("printf '%s:%s:%s:' \"$PTYTERM_SELFTEST_INHERITED\" \"${HOME-unset}\" \"$TERM\"; "
           "pwd");
    o2.unsetEnv = {"HOME"};
    o2.cwd = "/tmp";
    ASSERT_NO_FATAL_FAILURE(runToExit(t2, o2));
    EXPECT_EQ(t2.rowText(1), "yes:unset:xterm-256color:/tmp") << t2.dump();
    ::unsetenv("PTYTERM_SELFTEST_INHERITED");
}

TEST(PtyTerm, StartFailuresAreReported) {
    struct Case {
        Options options;
        std::string expected;
    };
    const Case cases[] = {
        {{.argv = {}}, "empty argv"},
        {{.argv = {"no-such-program-ptyterm"}}, "no-such-program-ptyterm not found in PATH"},
        {{.argv = {"/no/such/program"}}, "could not execute /no/such/program: No such file"},
        {{.argv = {"/bin/sh"}, .cwd = "/no/such/dir"}, "could not chdir to /no/such/dir"},
    };
    for (const Case& c : cases) {
        // A fresh terminal for each case, as a PtyTerm takes one program.
        PtyTerm t;
        Result r = t.start(c.options);
        EXPECT_FALSE(r);
        EXPECT_NE(r.message.find(c.expected), std::string::npos) << r;
        // A failed start must not leave a child that counts as running.
        EXPECT_FALSE(t.running());
    }
}

TEST(PtyTerm, DrivingWithoutAProgramFails) {
    PtyTerm t;
    Result keys = t.sendKeys("x");
    EXPECT_FALSE(keys);
    EXPECT_NE(keys.message.find("no program started"), std::string::npos) << keys;
    EXPECT_FALSE(t.sendKey(Key::Enter));
    EXPECT_FALSE(t.waitForKeyWait(Timeout(10)));
    EXPECT_FALSE(t.sendSignal(SIGTERM));
    // With no program there is no exit to report, so the result is the same timedOut as for one
    // still running.
    EXPECT_TRUE(t.waitForExit(Timeout(10)).timedOut);
}

TEST(PtyTerm, AnswersTerminalQueries) {
    // The program asks where the cursor is and reads the terminal's reply.
    PtyTerm t(40, 4);
    // The reply has no newline, so without raw mode the tty would hold it back from `head`;
    // without -echo it would also appear on the screen. It is six bytes, ESC [ 3 ; 7 R, just what
    // `head -c 6` waits for.
    Options o = sh("stty raw -echo; printf '\\033[3;7H\\033[6n' >/dev/tty; head -c 6 | od -An -c");
    o.stdoutTo = Sink::pipe();
    ASSERT_NO_FATAL_FAILURE(runToExit(t, o));
    EXPECT_EQ(t.capturedStdout(), " 033   [   3   ;   7   R\n");
}

TEST(PtyTerm, SendKeyFollowsCursorKeyMode) {
    struct Case {
        const char* mode;
        Key key;
        int count;
        const char* bytes;  // as od -tx1 shows them
    };
    // `count` is the exact length of the key's encoding: with a larger number `head` would block
    // for more input, with a smaller one the end would be cut off.
    const Case cases[] = {
        {"\\033[?1l", Key::Up, 3, " 1b 5b 41\n"},  // normal: ESC [ A
        {"\\033[?1h", Key::Up, 3, " 1b 4f 41\n"},  // application: ESC O A
        {"\\033[?1h", Key::Enter, 1, " 0d\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        PtyTerm t(40, 4);
        // The mode change stands before the marker in the same output, so once waitForKeyWait()
        // returns the emulator has taken in the mode that sendKey() encodes by.
        Options o = sh(std::string("stty raw -echo; printf '") + c.mode + kMarker +
                       "' >/dev/tty; head -c " + std::to_string(c.count) + " | od -An -tx1");
        o.stdoutTo = Sink::pipe();
        ASSERT_TRUE(t.start(o));
        ASSERT_TRUE(t.waitForKeyWait());
        ASSERT_TRUE(t.sendKey(c.key));
        ExitStatus st = t.waitForExit();
        ASSERT_TRUE(st.exitedWith(0)) << st;
        EXPECT_EQ(t.capturedStdout(), c.bytes);
    }
}

TEST(PtyTerm, ResizeReachesTheProgramAndTheScreen) {
    PtyTerm t(40, 10);
    ASSERT_TRUE(t.start(sh(std::string("stty size; printf '") + kMarker +
                           "'; read x; stty size; printf '\\033[12;50HZ'")));
    ASSERT_TRUE(t.waitForKeyWait());
    // `stty size` prints rows before columns, the reverse of PtyTerm's argument order.
    EXPECT_EQ(t.rowText(1), "10 40");
    // Done before the newline that releases `read`, so the second `stty size` runs with the new
    // size in place.
    ASSERT_TRUE(t.resize(50, 12));
    ASSERT_TRUE(t.sendKeys("\n"));
    ASSERT_TRUE(t.waitForExit().exitedWith(0)) << t.dump();
    EXPECT_EQ(t.cols(), 50);
    EXPECT_EQ(t.rows(), 12);
    EXPECT_TRUE(t.contains("12 50")) << t.dump();
    // Column 50, row 12 lies outside the old 40x10 screen, so Z can stand there only if the
    // emulator grew along with the pty.
    EXPECT_EQ(t.charAt(50, 12), U'Z') << t.dump();
}

TEST(PtyTerm, DumpShowsScreenAndState) {
    PtyTerm t(20, 4);
    t.feed("top\r\n\033[7msecond\033[?25l");
    // The dump shows text without attributes, so the reverse video on "second" leaves no trace,
    // and the blank rows at the end are folded into one line.
    EXPECT_EQ(t.dump(),
              "screen 20x4, cursor (7,2) hidden, main screen, key-waits 0\n"
              " 1|top\n"
              " 2|second\n"
              "   (rows 3-4 blank)\n");
}

}  // namespace
}  // namespace ptyterm
