// The controlling terminal on POSIX: /dev/tty, termios raw mode, poll for keys, and SIGWINCH and
// SIGCONT through a self-pipe so that a resize or a continue after a stop wakes the key wait.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"
#include "platform/posix.h"
#include "platform/terminal.h"

namespace {

int Tty = -1;
struct termios SavedModes;
struct termios RawModes;
// Set before raw mode is put in force and cleared only after the saved modes are back, so that a
// signal handler in between restores modes that may be raw.
volatile sig_atomic_t RawModeOn = 0;
volatile sig_atomic_t Taken = 0;
struct sigaction SuspendBefore;  // the suspend signal's handling while the terminal is not taken

// The signal handlers note what happened and wake the key wait through the pipe.
int WakePipe[2] = {-1, -1};
volatile sig_atomic_t Resized = 0;
volatile sig_atomic_t Continued = 0;

void Wake() {
    int saved = errno;
    char byte = 0;
    (void)!write(WakePipe[1], &byte, 1);
    errno = saved;
}

void NoteResize(int) {
    Resized = 1;
    Wake();
}

// A continue matters only while the program has the terminal: before, nothing is drawn yet;
// after, nothing is waited for.
void NoteContinue(int) {
    if (!Taken) return;
    Continued = 1;
    Wake();
}

// Resizes and continues are caught whatever the parent left: they end nothing, and the window
// needs them to keep its picture right.
void WatchTerminalSignals() {
    if (WakePipe[0] >= 0) return;
    if (pipe(WakePipe) != 0) return;
    for (int fd : WakePipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction note {};
    sigemptyset(&note.sa_mask);
    note.sa_flags = SA_RESTART;
    note.sa_handler = NoteResize;
    sigaction(SIGWINCH, &note, nullptr);
    note.sa_handler = NoteContinue;
    sigaction(SIGCONT, &note, nullptr);
}

// The key wait learns what woke it: a continue first, since the window is then drawn anew at
// whatever size the terminal has.
int TakeWakeUp() {
    char drained[16];
    while (read(WakePipe[0], drained, sizeof drained) > 0) {
    }
    if (Continued) {
        Continued = 0;
        Resized = 0;
        return KeysContinued;
    }
    Resized = 0;
    return KeysResized;
}

}  // namespace

TerminalState ShownState = {0, 0, 0, 0};

bool OpenTerminal() {
    if (Tty >= 0) return true;
    // What takes the terminal must be able to give it back when a signal ends the program.
    CatchEndingSignals();
    Tty = OpenAt(AT_FDCWD, "/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Watched from the start, so that a resize before the first key wait is not lost.
    if (Tty >= 0) WatchTerminalSignals();
    return Tty >= 0;
}

bool TerminalIsOpen() { return Tty >= 0; }

void WriteTerminal(const char* bytes, long length) { WriteAll(Tty, bytes, length); }

void HoldEndingSignals(bool hold) {
    sigset_t stops;
    EndingSignalSet(stops);
    sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &stops, nullptr);
}

void ReadTerminalSize(int& columns, int& rows) {
    struct winsize size {};
    if (Tty >= 0 && ioctl(Tty, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
        return;
    }
    columns = 80;
    rows = 25;
}

void TakeTerminal() {
    if (Taken) return;
    Taken = 1;
    MarkTerminalTaken(Tty);
    // Ctrl-Z is a key in raw mode; a suspend signal sent from outside is ignored the same way, so
    // that the window is never left stopped in raw mode. One ignored on entry stays ignored.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTSTP, &ignore, &SuspendBefore);
}

void GiveTerminalBack() {
    if (!Taken) return;
    sigaction(SIGTSTP, &SuspendBefore, nullptr);
    ClearTerminalMark();
    Taken = 0;
    // The terminal is the user's again: nothing is left for a signal to undo here.
    ReleaseEndingSignals();
}

void EnterRawMode() {
    if (Tty < 0 || RawModeOn) return;
    TakeTerminal();
    if (tcgetattr(Tty, &SavedModes) != 0) return;
    RawModes = SavedModes;
    RawModes.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    RawModes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    RawModes.c_cflag |= CS8;
    RawModes.c_cc[VMIN] = 1;
    RawModes.c_cc[VTIME] = 0;
    RawModeOn = 1;
    if (tcsetattr(Tty, TCSADRAIN, &RawModes) != 0) RawModeOn = 0;
}

void LeaveRawMode() {
    if (!RawModeOn) return;
    // TCSADRAIN, not TCSAFLUSH: keys typed ahead for the shell stay in the queue.
    tcsetattr(Tty, TCSADRAIN, &SavedModes);
    RawModeOn = 0;
}

void ResumeRawMode() {
    if (RawModeOn) tcsetattr(Tty, TCSADRAIN, &RawModes);
}

int ReadKeyBytes(unsigned char* buffer, int size, int milliseconds) {
    for (;;) {
        struct pollfd watch[2] = {{Tty, POLLIN, 0}, {WakePipe[0], POLLIN, 0}};
        int ready = poll(watch, WakePipe[0] >= 0 ? 2 : 1, milliseconds);
        if (ready < 0 && errno == EINTR) continue;
        // A wait that fails would fail again at once: ending is the only way not to spin.
        if (ready < 0) EndInterrupted();
        if (ready == 0) return 0;
        if (WakePipe[0] >= 0 && (watch[1].revents & POLLIN)) return TakeWakeUp();
        if (watch[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            ssize_t got = read(Tty, buffer, static_cast<size_t>(size));
            if (got > 0) return static_cast<int>(got);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // End of file or EIO means the terminal is gone (hung up or closed) and nothing more
            // will come, whatever the hang-up signal's handling is.
            EndInterrupted();
        }
    }
}

bool KeyInputReady() {
    struct pollfd watch = {Tty, POLLIN, 0};
    return poll(&watch, 1, 0) > 0 && (watch.revents & POLLIN);
}

// A terminal takes bytes; the functions of a cell console are never called on it.
bool TerminalTakesCells() { return false; }
void ReadTerminalCells(Cell*, int, int, int) {}
void RestoreTerminalCells() {}
void WriteTerminalCells(const Cell*, int, int, int, int, int) {}
void PlaceTerminalCursor(int, int) {}
void ShowTerminalCursor(bool) {}
int ReadKeyEvent(int) { return 0; }
void RestoreConsole(const char*) {}

void RestoreTerminalForSignal() {
    if (Tty < 0) return;
    // CAN goes first, as it ends any control sequence the interrupted write may have left half
    // sent; then the ASCII set is chosen, in case the write stopped inside a run of line
    // characters.
    WriteAll(Tty, "\x18\x1b(B", 4);
    if (ShownState.attributesSet) WriteAll(Tty, "\x1b[0m", 4);
    if (ShownState.alternateScreen) WriteAll(Tty, "\x1b[?1049l", 8);
    if (ShownState.cursorHidden) WriteAll(Tty, "\x1b[?25h", 6);
    if (ShownState.lineOpen) WriteAll(Tty, "\r\n", 2);
    if (RawModeOn) tcsetattr(Tty, TCSADRAIN, &SavedModes);
    if (Taken) ClearTerminalMark();
}
