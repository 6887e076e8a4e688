/*
 * Accepts a command's name and handler and keeps neither of them.
 */
#include "core/LDebugCommand.h"

void RegisterDebugCommand(const char* /*name*/, DebugCommandHandler /*handler*/) {}
