/*
 * Holds the process-wide state of the scene engine: one recursive lock, the name table it guards,
 * the shared engine record and the error and warning reports. The table can be made explicitly or
 * by the first name interned.
 */
#include "scene/Quarn3D_SceneLink.h"

#include <cstdio>
#include <mutex>

#include "core/LLog.h"
#include "services/StringTable.h"

namespace {

LogSource s_log("Quarn3D");

// Made on first use and never destroyed, so loader threads and static
// destructors can still take it at exit.
std::recursive_mutex& DatabaseMutex() {
    static std::recursive_mutex* mutex = new std::recursive_mutex;
    return *mutex;
}

HashStringTable<1024>* s_nameTable = nullptr;

void Report(Quarn3D_ReportHook hook, int32_t level, const char* file, int line, const char* format,
            va_list args) {
    // Longer messages are cut to 255 characters plus the terminator.
    char text[256];
    vsnprintf(text, sizeof text, format, args);
    // An installed hook replaces the log line; the message is not written twice.
    if (hook) {
        hook(file, line, text);
        return;
    }
    LogSetPosition(file, line);
    LLOG(s_log, level, "%s\n", text);
}

}  // namespace

Quarn3D_SceneEngineState& Quarn3D_Scene() {
    static Quarn3D_SceneEngineState* state = new Quarn3D_SceneEngineState;
    return *state;
}

void Quarn3D_LockDatabases() { DatabaseMutex().lock(); }
void Quarn3D_UnlockDatabases() { DatabaseMutex().unlock(); }

void Quarn3D_CreateNameTable() {
    Quarn3D_DatabaseLock lock;
    if (!s_nameTable) s_nameTable = new HashStringTable<1024>(true);
}

void Quarn3D_DestroyNameTable() {
    Quarn3D_DatabaseLock lock;
    delete s_nameTable;
    // Clearing the pointer lets a later create or intern call build a new table, and makes a
    // second destroy harmless.
    s_nameTable = nullptr;
}

const char* Quarn3D_InternName(const char* name) {
    if (!name) return nullptr;
    // The lock is recursive, so a caller that already holds it can intern names without deadlock.
    Quarn3D_DatabaseLock lock;
    if (!s_nameTable) s_nameTable = new HashStringTable<1024>(true);
    return s_nameTable->Intern(name);
}

void Quarn3D_ReportError(const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Report(Quarn3D_Scene().errorHook, LOG_ERROR, file, line, format, args);
    va_end(args);
}

void Quarn3D_ReportWarning(const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Report(Quarn3D_Scene().warningHook, LOG_WARN, file, line, format, args);
    va_end(args);
}
