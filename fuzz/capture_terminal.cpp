// The console's terminal interface over a memory buffer, for the screen fuzz target.
#include "capture_terminal.h"

#include "platform/terminal.h"
#include "platform/termtype.h"

namespace {

std::string Captured;
int Columns = 80;
int Rows = 25;

}  // namespace

std::string TakeCaptured() {
    std::string bytes;
    bytes.swap(Captured);
    return bytes;
}

void SetCapturedSize(int columns, int rows) {
    Columns = columns;
    Rows = rows;
}

bool OpenTerminal() {
    return true;
}
bool TerminalIsOpen() {
    return true;
}
void WriteTerminal(const char* bytes, long length) {
    Captured.append(bytes, static_cast<size_t>(length));
}
void ReadTerminalSize(int& columns, int& rows) {
    columns = Columns;
    rows = Rows;
}
void EnterRawMode() {}
void LeaveRawMode() {}
void ResumeRawMode() {}
// No signal ends the target and no one else shares its terminal: holding signals back and taking
// the terminal change nothing here.
void HoldStopSignals(bool) {}
void TakeTerminal() {}
void GiveTerminalBack() {}
// No keyboard: the screen target never reads keys, and a read that waits would wait forever.
int ReadKeyBytes(unsigned char*, int, int) {
    return 0;
}
bool KeyBytesReady() {
    return false;
}
// A UTF-8 terminal that addresses the cursor, whatever the environment of the run.
bool LocaleIsUtf8() {
    return true;
}
bool TerminalAddressesCursor() {
    return true;
}
