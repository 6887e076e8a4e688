// The save folder: where new saves and the autosave go, whether saving is
// allowed at the moment, and the listing of the saved games in the folder
// with a display description for each.
//
// Threads: the main thread.
// State: presentation state (the listing); nothing here is simulated.
#pragma once

#include <cstdint>
#include <string>

#include "core/LConfigValue.h"
#include "core/LStr.h"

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
// "Autosave.sav" in the save folder.
std::string GetAutosavePath();

// Why saving is not allowed now.
enum SaveBlockReason : int32_t {
    SAVEBLOCK_NONE = 0,
    SAVEBLOCK_DIFFICULTY = 1,     // the hardest difficulty
    SAVEBLOCK_INVALID_POINT = 2,  // a scripted sequence holds the camera, or the script forbids it
};
int32_t GetSaveBlockReason();

// One listed save file.
struct savefileinfo {
    std::string path;
    std::string description;
    bool multiplayer = false;
    uint8_t multiplayerId[16] = {};
    int32_t value = 0;
    bool loadable = true;
};

// The listing entry of one file (its header only is read).
savefileinfo MakeSaveFileInfo(const char* path);
// Empties the listing (creating it when there is none) and lists every file
// "*.<extension>" of the save folder in the order the disk gives them.
void ScanSaveFolder(const char* extension);
void ScanSaveGames();
int GetSaveListCount();
// Null for an index outside the listing.
const savefileinfo* GetSaveListEntry(int index);
void FreeSaveList();
