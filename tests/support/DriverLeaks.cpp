// Mesa's software driver keeps a few small blocks to the end and is unloaded
// before the leak check, so the blocks can't be told from ours. Kept loaded,
// they are named and let through.
#include <dlfcn.h>

#include <initializer_list>

extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\nleak:libXau.so\n"; }

namespace {
const bool s_keptLoaded = [] {
    for (const char* lib : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libXau.so.6"})
        dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    return true;
}();
}  // namespace
