// The listing of the saved games in the save folder, with a display
// description for each.
//
// Threads: the main thread.
// State: presentation state; nothing here is simulated.
#pragma once

#include <cstdint>
#include <string>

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
