// ptyterm: runs a program with a pseudo-terminal as its controlling terminal
// and reads the resulting screen back through a terminal emulator (libvterm).
//
// Everything happens on the calling thread. The program's output is only read
// while one of the waiting calls runs (waitFor*, sendKeys, sendKey, resize), so
// the screen accessors show the screen as of the last such call.
//
// Coordinates are (column, row) counted from 1 at the top-left, the same way
// the program addresses the screen with CSI row;col H. A coordinate off the
// screen fails the current GoogleTest test and reads as a blank cell.
//
// Typical use:
//
//   ptyterm::PtyTerm term(80, 24);
//   ASSERT_TRUE(term.start({.argv = {"jx"}, .env = {{"JX_TEST_KEYWAIT", "1"}},
//                           .stdoutTo = ptyterm::Sink::pipe()}));
//   ASSERT_TRUE(term.waitForKeyWait()) << term.dump();
//   ASSERT_TRUE(term.sendKeys("\r"));
//   auto st = term.waitForExit();
//   ASSERT_TRUE(st.exitedWith(0)) << st.describe() << "\n" << term.dump();
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// libvterm's handles; only the implementation needs their definitions.
struct VTerm;
struct VTermScreen;
struct VTermState;

namespace ptyterm {

using Timeout = std::chrono::milliseconds;

// Long enough for a loaded CI machine, short enough that a stuck test fails
// with a message instead of hanging the whole suite.
inline constexpr Timeout kDefaultTimeout{10'000};

// Outcome of an operation that can fail; `message` says why, in words meant
// for a test failure report (it usually ends with a screen dump).
struct Result {
    bool ok = true;
    std::string message{};

    explicit operator bool() const { return ok; }
    static Result success() { return {}; }
    static Result failure(std::string why) { return {false, std::move(why)}; }
};
std::ostream& operator<<(std::ostream& os, const Result& r);

// Where the child's stdout or stderr goes.
struct Sink {
    enum class Kind {
        Terminal,  // the pty, like an interactive shell would arrange
        File,      // `path`, created or truncated
        Pipe,      // a pipe read by the harness: capturedStdout()/capturedStderr()
    };
    Kind kind = Kind::Terminal;
    std::string path{};

    static Sink terminal() { return {}; }
    static Sink file(std::string path) { return {Kind::File, std::move(path)}; }
    static Sink pipe() { return {Kind::Pipe, {}}; }
};

struct Options {
    // argv[0] is searched for in the child's PATH unless it contains a '/'.
    std::vector<std::string> argv{};
    // Environment of the child: start from ours (or from nothing with
    // cleanEnv), set TERM to `term` (unless `term` is empty), remove
    // `unsetEnv`, then apply `env` (adds or overrides).
    std::vector<std::pair<std::string, std::string>> env{};
    std::vector<std::string> unsetEnv{};
    bool cleanEnv = false;
    std::string term = "xterm-256color";
    std::string cwd{};  // empty: inherit ours
    // Terminal size for this run; 0 keeps the current size of the PtyTerm.
    int cols = 0;
    int rows = 0;
    Sink stdoutTo{};
    Sink stderrTo{};
};

// How the child ended, or that it had not ended within the timeout.
struct ExitStatus {
    bool timedOut = false;  // still running when the wait gave up
    bool exited = false;    // exit() / return from main
    int code = -1;          // valid when exited
    bool signaled = false;  // killed by a signal
    int signal = 0;         // valid when signaled

    bool exitedWith(int c) const { return exited && code == c; }
    bool killedBy(int sig) const { return signaled && signal == sig; }
    std::string describe() const;  // e.g. "exited with status 3"
};
std::ostream& operator<<(std::ostream& os, const ExitStatus& s);

// A cell colour explicitly set by the program; the terminal's default colours
// are represented by std::nullopt where a Color is returned.
struct Color {
    bool indexed = true;  // palette entry (SGR 30-37, 90-97, 38;5;n) or 24-bit RGB
    uint8_t index = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    static Color palette(uint8_t i) { return {true, i, 0, 0, 0}; }
    static Color rgb(uint8_t r, uint8_t g, uint8_t b) { return {false, 0, r, g, b}; }
    bool operator==(const Color&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Color& c);

struct Cell {
    // The base character followed by any combining characters; U+0020 for a
    // blank cell, empty for the right half of a wide character.
    std::u32string chars{};
    int width = 1;  // 2: left half of a wide character, 0: its right half
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
    bool strike = false;
    std::optional<Color> fg{};  // nullopt: default foreground
    std::optional<Color> bg{};  // nullopt: default background
};

struct Pos {
    int col = 1;
    int row = 1;
    bool operator==(const Pos&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Pos& p);

// Keys whose bytes depend on terminal modes (e.g. application cursor keys);
// sendKey() lets the emulator encode them the way a real terminal would.
enum class Key {
    Enter,
    Tab,
    Backspace,
    Escape,
    Up,
    Down,
    Left,
    Right,
    Insert,
    Delete,
    Home,
    End,
    PageUp,
    PageDown
};
enum Mod : unsigned { kNoMod = 0, kShift = 1, kAlt = 2, kCtrl = 4 };

// The UTF-8 bytes of `text`, as rowText gives them.
std::string toUtf8(std::u32string_view text);

class PtyTerm {
  public:
    explicit PtyTerm(int cols = 80, int rows = 24);
    // Kills (SIGKILL) and reaps a child that is still running.
    ~PtyTerm();
    PtyTerm(const PtyTerm&) = delete;
    PtyTerm& operator=(const PtyTerm&) = delete;

    // Interprets `bytes` as if they had been written to the terminal, without
    // recording them in output(). Use before start() to put the "user's
    // screen" and cursor in place; whatever the emulator would answer is
    // dropped.
    void feed(std::string_view bytes);

    // Spawns the program in a new session with the pty as its controlling
    // terminal and the window size already set. Fails (with the reason) if
    // the program cannot be found or executed, or cwd cannot be entered.
    // Only one program per PtyTerm.
    Result start(const Options& options);
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !reaped_; }

    // Queues bytes for the program's terminal input and waits until the pty
    // has accepted them (not until the program has read them).
    Result sendKeys(std::string_view bytes, Timeout timeout = kDefaultTimeout);
    Result sendKey(Key key, Mod mods = kNoMod, Timeout timeout = kDefaultTimeout);
    // Sends `sig` to the child; false if it has already been reaped.
    bool sendSignal(int sig);
    // Changes the window size (the child gets SIGWINCH) and the emulated screen.
    Result resize(int cols, int rows);

    // Waits for key-wait marker number N+1, where N is the number of earlier
    // successful calls: every marker is waited for exactly once, even if
    // several arrived together. The program writes the marker
    // (ESC ] 5379 ; key-wait BEL) just before blocking for a key.
    Result waitForKeyWait(Timeout timeout = kDefaultTimeout);
    int keyWaitCount() const { return keyWaits_; }
    // Pumps output until `done()` holds. Fails on timeout, or at once if the
    // program exits and its remaining output does not make `done()` true;
    // `what` names the condition in the failure message.
    Result waitFor(const std::function<bool()>& done, std::string_view what,
                   Timeout timeout = kDefaultTimeout);
    Result waitForText(std::string_view text, Timeout timeout = kDefaultTimeout);
    // Waits for the child to end, then reads all output it left behind.
    ExitStatus waitForExit(Timeout timeout = kDefaultTimeout);

    // Screen contents.
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    std::string rowText(int row, bool trimRight = true) const;  // UTF-8
    bool contains(std::string_view text) const;                 // on any one row
    Cell cell(int col, int row) const;
    char32_t charAt(int col, int row) const;  // U+0020 blank, 0 right half of wide
    bool isReverse(int col, int row) const { return cell(col, row).reverse; }
    bool isBold(int col, int row) const { return cell(col, row).bold; }
    Pos cursor() const;
    bool cursorVisible() const { return cursorVisible_; }
    bool altScreen() const { return altScreen_; }
    int bellCount() const { return bells_; }
    // The whole screen plus cursor and mode state, for failure messages.
    std::string dump() const;

    // Every byte the program wrote to the terminal, in order.
    const std::string& output() const { return output_; }
    size_t mark() const { return output_.size(); }
    std::string outputSince(size_t mark) const { return output_.substr(mark); }
    // What the program wrote to stdout/stderr redirected to Sink::pipe().
    const std::string& capturedStdout() const { return stdout_; }
    const std::string& capturedStderr() const { return stderr_; }

  private:
    friend struct VTermHooks;
    using Clock = std::chrono::steady_clock;

    bool checkCell(int col, int row) const;
    void pumpOnce(Clock::time_point deadline);
    void readMaster();
    void readPipe(int& fd, std::string& into);
    void flushInput();
    void tryReap();
    void drainAfterExit();
    std::string failure(std::string_view why) const;

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
    int cols_;
    int rows_;

    pid_t pid_ = -1;
    bool reaped_ = false;
    ExitStatus status_;
    int master_ = -1;
    bool masterClosed_ = false;  // slave side gone: reads give EIO
    int pidfd_ = -1;             // -1: poll waitpid on a short period instead
    int stdoutPipe_ = -1;
    int stderrPipe_ = -1;

    std::string output_;
    std::string unparsed_;  // output not yet given to libvterm (see readMaster)
    std::string stdout_;
    std::string stderr_;
    std::string pendingInput_;  // keys and emulator replies not yet written
    bool feeding_ = false;

    int keyWaits_ = 0;
    int keyWaitsTaken_ = 0;
    int bells_ = 0;
    bool cursorVisible_ = true;
    bool altScreen_ = false;
};

}  // namespace ptyterm
