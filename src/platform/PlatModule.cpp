/*
 * Wraps dlopen, dlsym and dlclose behind a small heap handle that ModuleOpen allocates and
 * ModuleClose frees; addresses got from ModuleSymbol are for use before that close.
 */
#include "platform/PlatModule.h"

#include <dlfcn.h>

namespace plat {

struct Module {
    void* handle;
};

Module* ModuleOpen(const char* path, std::string& error) {
    error.clear();
    if (!path || !path[0]) {
        error = "no path";
        return nullptr;
    }
    // Drops any older error, so the text read below belongs to this dlopen.
    dlerror();
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "unknown error";
        return nullptr;
    }
    return new Module{handle};
}

void* ModuleSymbol(Module* module, const char* name) {
    if (!module || !name) return nullptr;
    return dlsym(module->handle, name);
}

void ModuleClose(Module* module) {
    if (!module) return;
    dlclose(module->handle);
    delete module;
}

}  // namespace plat
