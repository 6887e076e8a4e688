// The mission's script and rule modules: shared objects in the data
// folder's "scripts" folder, "<name>.so", named by the mission with a bare
// base name. A script module is handed the scripting table once it loads and
// must answer the interface version; "ScriptInit" starts a fresh mission. A
// rule module is only loaded and freed. Handles count up from 0 per table
// and are never reused during a run; -1 is none.
//
// Threads: main thread. State: simulation state (what a module does runs
// from the game cycle); the tables themselves are process state.
#pragma once

#include <cstdint>

struct PalScriptTable;

int32_t LoadScriptModule(const char* name);
int32_t LoadRuleModule(const char* name);
// Before a script module goes, every rule, script, callback and variable
// its code made goes with it. Unknown handles do nothing.
void FreeScriptModule(int32_t handle);
void FreeRuleModule(int32_t handle);
void FreeAllScriptModules();
void FreeAllRuleModules();
// The module's "ScriptInit" result; 0 without the module.
int32_t ScriptInit(int32_t handle);
// Loaded modules (tests).
int32_t LoadedScriptModuleCount();
int32_t LoadedRuleModuleCount();

// The module's file for a mission's name: "scripts/<base>.so" found in the
// data folder without regard to case; empty when the name is not a bare
// base name or no such file exists.
bool FindModuleFile(const char* name, char* path, int32_t size);
