// The save folder: where new saves and the autosave go and whether saving is
// allowed at the moment (the listing of the folder is SaveFileList.h).
//
// Threads: the main thread.
// State: presentation state; nothing here is simulated.
#pragma once

#include <cstdint>
#include <string>

#include "core/LConfigValue.h"
#include "core/LStr.h"

// The save folder's path when the save file system is rooted in the user's
// folder (set at start-up); empty otherwise.
extern LGlobalStr g_saveFolderPath;
// Registered with the save folder; nothing reads it.
extern LGlobalStr cfg_SaveGame_UserName;

// The save folder's disk path: the folder in the user's documents, or the
// relative "VXPSave" where the save file system is rooted there. With create
// it is made when missing.
std::string GetSaveFolder(bool create = true);
// path names a file directly in the save folder.
bool IsInSaveFolder(const char* path);
// The save folder, "IG_" (in game) or "P_", the local time as
// "%04d_%02d_%02d_(%02d_%02d_%02d)" and ".sav".
std::string MakeSaveGamePath(bool inGame);
std::string MakeSaveGamePath(bool inGame, const LCalendarTime& localTime);
// The save folder, "R_", the local time as above and ".rpl": a replay.
std::string MakeReplayPath(const LCalendarTime& localTime);
// "Autosave.sav" in the save folder.
std::string GetAutosavePath();
// The same, the save folder made first when missing (the debriefing's
// campaign autosave).
std::string MakeAutosavePath();

// Why saving is not allowed now.
enum SaveBlockReason : int32_t {
    SAVEBLOCK_NONE = 0,
    SAVEBLOCK_DIFFICULTY = 1,     // the hardest difficulty
    SAVEBLOCK_INVALID_POINT = 2,  // a scripted sequence holds the camera, or the script forbids it
};
int32_t GetSaveBlockReason();
