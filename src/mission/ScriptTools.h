// The scripting interface's last family: scripted damage and the damage
// switch of the teams, the mission's marker objects and screen markers
// (laid out under the mode "ScriptInterfaceMode"), the use flags of the
// objects, focus and nebula queries, the direct-control switches and the
// editing of named paths while a mission runs.
//
// Threads: main thread. State: simulation state for the damage switch,
// the use flags, the direct-control switches and the paths; the markers
// and the highlight are presentation (shown, never steering).
#pragma once

#include <cstdint>

struct PalScriptTable;

void BindScriptToolSlots(PalScriptTable& table);
// Hands the named event to the mode "ScriptInterfaceMode" (slot 384);
// without the mode one warning.
void FireScriptInterfaceModeEvent(const char* eventName);
// The direct-control switch of teams 1 to 8; switched off, every craft
// under direct control leaves it.
void SetDirectControlAllowed(bool on);
