// Loading games and missions into the world, and re-saving maps: the top of
// the save files (SaveGameFile.h for the file, WorldSave.h for its world).
//
// Threads: the main thread.
// State: loading writes simulation state.
#pragma once

#include <cstdint>

#include "net/SaveGameFile.h"
#include "services/WorldSave.h"

struct LoadGameResult {
    bool ok = false;
    bool savedGame = false;  // kind 2
    int32_t version = 0;
};

// Loads the mission or saved game at path into the (pre-loaded) world; a
// missing path starts a new empty map.
LoadGameResult LoadGame(const char* path);
// A saved game's body on an open reader (a replay's opening chapter): name
// is for the log.
LoadGameResult LoadGameFromReader(FileReader& reader, const char* name);

enum class SaveMapAsResult { Cancelled, Saved, Failed };
// Asks for a map file name and saves the map there as a mission file.
SaveMapAsResult SaveMapAs();
// With the "resave" option, a map older than the current version is saved again.
void ResaveOldMap(int32_t version);
