// The process entry: records the program's identity, makes sure only one copy
// runs, shows the splash window, builds the process-wide services (file
// systems, symbols, configuration files, the parameter pack, the log
// configuration), runs the program under the crash handler and tears the
// services down again. Main thread.
#pragma once

#include <string>

#include "core/LStr.h"

// The whole life of the process; returns the exit code.
int ProgramMain(int argc, char** argv);

// The one command line the program reads, rebuilt from the arguments after
// the program name: words joined by blanks, a word holding a blank put in
// double quotes.
std::string BuildCommandLine(int argc, const char* const* argv);

// What runs under the crash handler: SystemOpen, Run, Close. 0 when start-up
// failed.
int RunProgramGuarded(void* unused);
