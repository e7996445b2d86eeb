// The controlling terminal on POSIX: /dev/tty, termios raw mode, poll for keys, and SIGWINCH
// through a self-pipe so that a resize wakes the key wait.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal.h"
#include "platform/posix.h"

namespace {

int Tty = -1;
struct termios SavedModes;
volatile sig_atomic_t RawModeOn = 0;
int ResizePipe[2] = {-1, -1};

void NoteResize(int) {
    int saved = errno;
    char byte = 0;
    (void)!write(ResizePipe[1], &byte, 1);
    errno = saved;
}

void WatchResizes() {
    if (ResizePipe[0] >= 0) return;
    if (pipe(ResizePipe) != 0) return;
    for (int fd : ResizePipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction resize {};
    resize.sa_handler = NoteResize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &resize, nullptr);
}

}  // namespace

bool OpenTerminal() {
    if (Tty >= 0) return true;
    Tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Watched from the start, so that a resize before the first key wait is not lost.
    if (Tty >= 0) WatchResizes();
    return Tty >= 0;
}

bool TerminalIsOpen() { return Tty >= 0; }

void WriteTerminal(const char* bytes, long length) { WriteAll(Tty, bytes, length); }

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

void EnterRawMode() {
    if (Tty < 0 || RawModeOn) return;
    if (tcgetattr(Tty, &SavedModes) != 0) return;
    MarkTerminalTaken();
    struct termios raw = SavedModes;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                         ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(Tty, TCSADRAIN, &raw) == 0) RawModeOn = 1;
}

void LeaveRawMode() {
    if (!RawModeOn) return;
    // TCSADRAIN, not TCSAFLUSH: keys typed ahead for the shell stay in the queue.
    tcsetattr(Tty, TCSADRAIN, &SavedModes);
    RawModeOn = 0;
    ClearTerminalMark();
}

int ReadKeyBytes(unsigned char* buffer, int size, int milliseconds) {
    for (;;) {
        struct pollfd watch[2] = {{Tty, POLLIN, 0}, {ResizePipe[0], POLLIN, 0}};
        int ready = poll(watch, ResizePipe[0] >= 0 ? 2 : 1, milliseconds);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (ready == 0) return 0;
        if (ResizePipe[0] >= 0 && (watch[1].revents & POLLIN)) {
            char drained[16];
            while (read(ResizePipe[0], drained, sizeof drained) > 0) {
            }
            return -1;
        }
        if (watch[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t got = read(Tty, buffer, static_cast<size_t>(size));
            if (got > 0) return static_cast<int>(got);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // The terminal is gone (hung up): nothing more will come, so stop as on SIGHUP.
            raise(SIGHUP);
            return 0;
        }
    }
}

bool KeyBytesReady() {
    struct pollfd watch = {Tty, POLLIN, 0};
    return poll(&watch, 1, 0) > 0 && (watch.revents & POLLIN);
}

void RestoreTerminalForSignal() {
    if (Tty < 0) return;
    // CAN first: it ends any control sequence the interrupted write may have left half sent.
    WriteAll(Tty, "\x18", 1);
    if (ShownState.attributesSet) WriteAll(Tty, "\x1b[0m", 4);
    if (ShownState.alternateScreen) WriteAll(Tty, "\x1b[?1049l", 8);
    if (ShownState.cursorHidden) WriteAll(Tty, "\x1b[?25h", 6);
    if (ShownState.lineOpen) WriteAll(Tty, "\r\n", 2);
    if (RawModeOn) tcsetattr(Tty, TCSADRAIN, &SavedModes);
    ClearTerminalMark();
}
