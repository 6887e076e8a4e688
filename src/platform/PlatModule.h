// Shared-object loading for the mission script and rule modules: open a
// module by its disk path with every symbol bound at once and kept to
// itself, look exports up by name, close it.
//
// Threads: main thread. State: none of its own.
#pragma once

#include <string>

namespace plat {

struct Module;

// Null on failure, with the loader's reason in error.
Module* ModuleOpen(const char* path, std::string& error);
// The export's address, or null.
void* ModuleSymbol(Module* module, const char* name);
// Null does nothing.
void ModuleClose(Module* module);

}  // namespace plat
