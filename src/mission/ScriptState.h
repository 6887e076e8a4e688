// The scripting interface's state slots: the module's save and load
// callbacks and the save-file primitives they write their state with, the
// AI fleets a module makes and drives, the lockstep random numbers, the
// debriefing records, the save-point switch and the whole-team operations.
//
// A module keeps its rules over a save only through its callbacks: a saved
// game loads the module again without its ScriptInit, and its load callback
// (registered when the module is handed the table) makes its rules anew.
//
// Threads: main thread. State: simulation state (the slots run from the
// module's rules in the game cycle; the save-point switch only refuses).
#pragma once

#include <cstdint>

struct PalScriptTable;

// Binds slots 332 to 375 and the fleet operations of the table.
void BindScriptStateSlots(PalScriptTable& table);

// The save-point switch (DisallowSaving / AllowSaving); every world load
// sets it off.
bool IsScriptSavingDisallowed();
void ResetScriptSavingSwitch();
// What refuses a save for the mission's scripts: the switch, or a script
// held by a fade, a voice-over or the confirm-key wait (a load could not
// give it back).
bool ScriptRefusesSaving();
