// The scripting interface's implementation of its first families: the
// variables a module makes, the built-in variables the game keeps up to
// date, the team and AI switches, and the queries on objects, teams and
// the map. It binds those slots into the one scripting table and holds no
// state of its own beyond the craft cursor of GetFirstCraft/GetNextCraft.
//
// Every slot resolves the handles it is given itself: a handle that names
// nothing, or a destroyed object, gives the slot's missing value (actions do
// nothing). A team outside 0..8 (outside -1..8 where -1 means any) gives the
// missing value and one "Script error" line per slot for the run.
//
// Threads: main thread. State: simulation state (the slots run from the
// script module's rules in the game cycle and read only simulated masks).
#pragma once

#include <cstdint>

#include "core/Vector3.h"

class GameObject;
class hot_int;
struct PalScriptTable;

// Binds the slots this file serves (the scripting table calls it once).
void BindScriptInterfaceSlots(PalScriptTable& table);
// The resets of every load: the craft cursor starts again.
void ResetScriptInterface();

// The cut-scene player's variables: "isCineractiveCancel" (1 for the one
// update in which a skip request is accepted) and "isCineractiveDone" (1
// while every camera track of the shot is finished).
hot_int& GetCineractiveCancelVariable();
hot_int& GetCineractiveDoneVariable();

// The filter the counting and nearest-object slots share.
struct ScriptObjectFilter {
    int32_t team = -1;                // -1: any
    const Vector3* centre = nullptr;  // null: no distance test
    float radius = -1.0f;             // negative: no distance test
    uint32_t kind = 0;                // class id; used when kindGiven
    bool kindGiven = false;
    int32_t visibilityTeam = -1;  // negative: no test of "isVisible"
    bool perceived = false;       // the perceived team must match too
    uint32_t excluded = 0;        // nearest search only
    int32_t commandKind = 0;      // nearest search only; 0 any
};
// Not destroyed, not a derelict craft, and every given test passed; the
// squared distance from the centre when one is given.
bool ScriptFilterPasses(const GameObject& object, const ScriptObjectFilter& filter, double& distanceSquared);
int32_t ScriptCountObjects(const ScriptObjectFilter& filter);
// The nearest object within the radius (unlimited when negative); a later
// object at exactly the same distance replaces an earlier one. 0 for none.
uint32_t ScriptFindNearest(const Vector3& point, const ScriptObjectFilter& filter);
