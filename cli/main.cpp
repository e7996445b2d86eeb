#include "cli/dispatch.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
    StartProgram(argc, argv);
    RunCommand();
}
