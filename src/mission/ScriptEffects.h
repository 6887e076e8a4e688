// The scripting interface's craft switches, searches, special flags,
// mission end, input callback, team relations, objectives, screen fade and
// audio slots, and the scripts they hold: a fade, a voice-over and the
// confirm-key wait each hold their script for a time in game time (or
// until the confirm order runs), released in the rule engine's tick, so
// every machine, headless or drawn, steps the script on the same cycle.
//
// Threads: main thread. State: simulation state for the switches and the
// holds; the drawing of the fade and the playing of sounds are
// presentation and steer nothing.
#pragma once

#include <cstdint>

class script;
struct PalScriptTable;

void BindScriptEffectSlots(PalScriptTable& table);

// The script is still one of a character's: a deleted one is not touched.
bool ScriptStillExists(const script* s);
// A script is held by a fade, a voice-over or the confirm-key wait.
bool ScriptHoldsAScript();
// The rule engine's tick: the holds whose time ran out let their scripts go.
void TickScriptHolds(float dt);
// Every hold is forgotten (a load, a game's close): a script held across a
// load could not be given back.
void DropScriptHolds();
// The confirm order ran on every machine: the wait's script goes on.
void ReleaseConfirmKeyWait();

// The weapon-fire and path-connectivity switches back on (every load).
void ResetScriptEffectSwitches();
