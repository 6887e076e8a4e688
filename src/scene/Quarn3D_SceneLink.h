// What the scene engine shares with the graphics engine: the process-wide
// database lock, the element name table, and the engine state the node walk
// writes and reads (current world and world-view matrices, the camera's view,
// the instance-scale state, the detail-level settings). The graphics engine
// owns these in meaning: it creates the name table and the "Global"
// database, points globalDatabase at it, applies cameras into cameraView and
// installs its error and warning hooks here.
// Threads: the main thread and loader threads; everything here is guarded by
// the database lock. State: presentation only; the simulation never reads it.
#pragma once

#include <cstdarg>

#include "core/Matrix34.h"
#include "core/Vector3.h"

class Quarn3D_Database;
class HashStringTableBase;

using Quarn3D_ReportHook = void (*)(const char* file, int line, const char* text);

// An instance drawn at a non-unit scale: model coordinates are scaled, then
// offset, then placed.
struct Quarn3D_InstanceScaleState {
    bool active = false;
    Vector3 scale{1.0f, 1.0f, 1.0f};
    Vector3 offset{0.0f, 0.0f, 0.0f};
};

struct Quarn3D_SceneEngineState {
    // The engine's "Global" database: where elements made without a database go.
    Quarn3D_Database* globalDatabase = nullptr;
    // Every database in creation order (the engine's database list).
    Quarn3D_Database* firstDatabase = nullptr;
    Quarn3D_Database* lastDatabase = nullptr;

    Matrix34 currentWorld = Matrix34Identity;
    Matrix34 currentWorldView = Matrix34Identity;
    // The current camera's view matrix, written when a camera is applied.
    Matrix34 cameraView = Matrix34Identity;
    Quarn3D_InstanceScaleState instanceScale;

    // The graphics settings' four level-of-detail thresholds (t0 > t1 > t2 >
    // t3 in screen-size ratio units) and the detail-level cap.
    float lodThresholds[4] = {600.0f, 300.0f, 150.0f, 60.0f};
    int detailLevelCap = 4;

    // Null hooks log on the scene's channel at Error and Warn.
    Quarn3D_ReportHook errorHook = nullptr;
    Quarn3D_ReportHook warningHook = nullptr;
};

// The one shared record (lives until exit).
Quarn3D_SceneEngineState& Quarn3D_Scene();

// The process-wide recursive lock over every database, element list, hash
// chain and the name table; made on first use and alive until exit.
void Quarn3D_LockDatabases();
void Quarn3D_UnlockDatabases();

class Quarn3D_DatabaseLock {
public:
    Quarn3D_DatabaseLock() { Quarn3D_LockDatabases(); }
    ~Quarn3D_DatabaseLock() { Quarn3D_UnlockDatabases(); }
    Quarn3D_DatabaseLock(const Quarn3D_DatabaseLock&) = delete;
    Quarn3D_DatabaseLock& operator=(const Quarn3D_DatabaseLock&) = delete;
};

// The element name table: 1024 buckets, lower-casing. The graphics engine
// creates it at construction and destroys it at shutdown; creating twice
// keeps the first.
void Quarn3D_CreateNameTable();
void Quarn3D_DestroyNameTable();
// The interned, lower-cased copy of name (null for null). Takes the lock;
// makes the table when no engine has yet.
const char* Quarn3D_InternName(const char* name);

// Error and warning reports of the scene engine: formatted into 256
// characters and handed to the engine's hook with the source position.
void Quarn3D_ReportError(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void Quarn3D_ReportWarning(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
#define QUARN3D_ERROR(...) Quarn3D_ReportError(__FILE__, __LINE__, __VA_ARGS__)
#define QUARN3D_WARNING(...) Quarn3D_ReportWarning(__FILE__, __LINE__, __VA_ARGS__)
