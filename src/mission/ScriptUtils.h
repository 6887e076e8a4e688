// The small block of scripting state a saved game keeps with the world,
// "[ScriptUtils]": the mission's warp permission, the scripting clock, the
// confirm-key wait and the world freeze, with the main screen's own section inside it. Loading
// resets the script switches for every file, saved game or mission.
#pragma once

class FileReader;
class FileWriter;

// The scripting clock: seconds of game time since the mission began,
// advanced by every game cycle.
extern float g_scriptElapsedTime;
// A script waits for the player's confirm key.
extern bool g_waitForEnterKey;

// Saved games only; a mission file gets nothing and succeeds.
bool ScriptUtilsSave(FileWriter& writer);
bool ScriptUtilsLoad(FileReader& reader);
// The resets of every load (also where a new game begins).
void ResetScriptUtils();
