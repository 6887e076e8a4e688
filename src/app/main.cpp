// The executable's entry: everything happens in ProgramMain.
#include "platform/PlatMessages.h"
#include "program/ProgramEntry.h"

namespace {
// A SIGTERM that arrives while static initialisers still run must end the
// game cleanly too, so the handler goes in before any of them. It touches
// only constant-initialised state.
__attribute__((constructor(101))) void CatchTerminationEarly() { plat::InstallTerminationSignals(); }
}  // namespace

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
