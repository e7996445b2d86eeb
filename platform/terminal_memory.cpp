// The terminal device over a memory buffer: a UTF-8 terminal that addresses the cursor, whatever
// the environment of the run, with no keyboard and no signals.
#include "platform/terminal_memory.h"

#include "platform/terminal.h"

namespace {

std::string Captured;
int Columns = 80;
int Rows = 25;

}  // namespace

TerminalState ShownState = {0, 0, 0, 0};

std::string TakeCaptured() {
    std::string bytes;
    bytes.swap(Captured);
    return bytes;
}

void SetCapturedSize(int columns, int rows) {
    Columns = columns;
    Rows = rows;
}

bool OpenTerminal() { return true; }
bool TerminalIsOpen() { return true; }
void WriteTerminal(const char* bytes, long length) { Captured.append(bytes, static_cast<size_t>(length)); }
void ReadTerminalSize(int& columns, int& rows) {
    columns = Columns;
    rows = Rows;
}
void EnterRawMode() {}
void LeaveRawMode() {}
void ResumeRawMode() {}
// No signal ends a test and no one else shares its terminal: holding signals back and taking the
// terminal change nothing here, and the program's ends are the test's.
void HoldStopSignals(bool) {}
void TakeTerminal() {}
void GiveTerminalBack() {}
void SetTerminalRestore(void (*)()) {}
// No keyboard: a read that waited would wait forever.
int ReadKeyBytes(unsigned char*, int, int) { return 0; }
bool KeyBytesReady() { return false; }
bool LocaleIsUtf8() { return true; }
bool TerminalAddressesCursor() { return true; }
