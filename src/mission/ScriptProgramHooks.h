// What the scripting interface asks of the program above it: the world
// freeze of the game cycle (the program's script pause). The program
// installs the entries when its systems open; unset, the world cannot be
// frozen and reads as running.
//
// Threads: main thread. State: simulation state (the freeze is set by
// scripts inside the game cycle, on every machine alike, and saved).
#pragma once

struct ScriptProgramHooks {
    // program (the game cycle): while set, the game update is skipped and
    // the rule engine and the cut-scene player go on.
    void (*setWorldFrozen)(bool frozen) = nullptr;
    bool (*isWorldFrozen)() = nullptr;
};
ScriptProgramHooks& GetScriptProgramHooks();

void SetScriptWorldFrozen(bool frozen);
bool IsScriptWorldFrozen();
