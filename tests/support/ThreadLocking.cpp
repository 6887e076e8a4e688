// Test and benchmark binaries start threads at will, so the memory lock is
// switched on during static initialisation instead of after start-up.
#include "core/LMemory.h"

namespace {
const bool s_lockingOn = [] {
    LDebugMemory::EnableThreadLocking();
    return true;
}();
}  // namespace
