// The rule engine's game side: the tick of every game cycle (timers,
// propagation, each character's rules, then each character's scripts), the
// opening and closing of a game, the script modules' save and load
// callbacks and the "[CCA_Scripts]" section they write into.
//
// Threads: main thread. State: simulation state; the tick runs inside the
// lockstep game cycle and draws only from the lockstep generator.
#pragma once

#include <cstdint>

class FileReader;
class FileWriter;

void RuleEngineTick(float dt);
// A game opens: WORLD is named and fires every true rule; ALWAYS_EVALUATE
// is dirty again.
void RuleEngineGameOpen();
// After the mission is shut down: every module goes, with everything its
// code made; the dirty list empties; WORLD keeps no name and no script.
void RuleEngineGameClose();

// A module's callbacks; newest first. A callback answers non-zero on success.
using ScriptFileCallback = int32_t (*)(void* file);
void AddScriptLoadCallback(ScriptFileCallback callback);
void RemoveScriptLoadCallback(ScriptFileCallback callback);
void AddScriptSaveCallback(ScriptFileCallback callback);
void RemoveScriptSaveCallback(ScriptFileCallback callback);
void ClearScriptCallbacks();
int32_t ScriptSaveCallbackCount();

bool ScriptsSave(FileWriter& writer);
bool ScriptsLoad(FileReader& reader);

// What a script module's code made goes before its code does: rules with
// their watches, scripts, callbacks, the variables the slots made and the
// characters beyond WORLD.
void FreeScriptMadeObjects();

// The "CCAScripts" world block.
void InstallRuleEngineHooks();
