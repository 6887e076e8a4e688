// The executable's entry: everything happens in ProgramMain.
#include "program/ProgramEntry.h"

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
