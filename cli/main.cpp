#include "cli/dispatch.h"

int main(int argc, char** argv) {
    StartProgram(argc, argv);
    RunCommand();
}
