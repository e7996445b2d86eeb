/*
 * Registers the shell setup hint before RunCommand, which never returns to main.
 */
#include "cli/dispatch.h"
#include "cli/shellinit.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
    StartProgram(argc, argv);
    SetHandOffHint(ShellSetupLine);
    RunCommand();
}
