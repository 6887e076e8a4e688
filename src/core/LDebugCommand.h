// Debug console commands ("name" beginning ':') offered by static
// initialisers. No console reaches them in this program: registering is
// an empty operation, and the handlers are called only by their tests.
#pragma once

#include <string>

using DebugCommandHandler = std::string (*)(const char* argument);

void RegisterDebugCommand(const char* name, DebugCommandHandler handler);

// Declares a command at static initialisation.
struct DebugCommandRegistrar {
    DebugCommandRegistrar(const char* name, DebugCommandHandler handler) {
        RegisterDebugCommand(name, handler);
    }
};
