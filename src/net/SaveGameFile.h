// Save and mission files. One format serves mission files (".sol", kind 0),
// campaign-progress saves (kind 1) and saved games (".sav", kind 2): a
// header ("version", "BinaryMode", always text; "Description",
// "SaveGameType", "SDTimeStamp"), the campaign state (kinds 1 and 2), the map
// descriptor and, except for kind 1, the world blocks (WorldSave.h).
//
// A save goes to a temporary file beside the target, carries the version
// 9999 until every block succeeded, is then patched to the current version,
// flushed and renamed over the target, so a failed or interrupted save never
// destroys the previous file.
//
// Threads: the main thread.
// State: saving and loading read and write simulation state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/LConfigValue.h"
#include "services/CampaignState.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"

class MPMapDescriptor;
class SaveDetails;
struct GameSetupDetails;

// Configuration variables of saving and loading.
extern int cfg_LoadSaveText;             // non-zero: the body is written in text form
extern int cfg_HopefullySaveLodrinsAss;  // non-zero: no version check on loading

// The title of a map that starts without a file.
inline constexpr const char kNewMapTitle[] = "No Title (Set Me in the Map Dialog)";

// An opened save or mission file: the header is read, the reader stands at
// the first world block.
class SaveGameFile {
public:
    // mustExist: a missing file fails; otherwise a missing file gives a none
    // detail record and a new map descriptor with the default title.
    SaveGameFile(const char* path, bool mustExist);
    // No file yet: ReadBodyHeader reads a body on a reader of its own.
    SaveGameFile();
    ~SaveGameFile();
    SaveGameFile(const SaveGameFile&) = delete;
    SaveGameFile& operator=(const SaveGameFile&) = delete;

    bool m_failed = false;
    // A replay's header ("SaveGameType" 3): the file is failed for loaders.
    bool m_isReplay = false;
    int32_t m_version = 0;  // 0 when the file was not read
    int32_t m_saveGameType = SAVEGAME_MISSION;
    int32_t m_timeStamp = 0;  // seconds since 1970
    std::unique_ptr<FileReader> m_reader;
    std::unique_ptr<SaveDetails> m_details;  // files of 2198 .. 2300, and missing files
    std::unique_ptr<MPMapDescriptor> m_mapDescriptor;
    CampaignState m_campaignState;  // read when the kind is not 0
    // A saved game's set-up (game type, slots, teams, races, options), so
    // that it goes on as it was played; null in older files and other kinds.
    std::unique_ptr<GameSetupDetails> m_setupDetails;
    // A saved game of a skirmish (played on the skirmish transport), which
    // is reopened on one; false in older files and other kinds.
    bool m_instantAction = false;
    std::string m_description;

    // The header of a saved game's body (description to map descriptor) on
    // an open reader of the file's version, as a replay's chapter holds it;
    // false (and failed) when it can't be read.
    bool ReadBodyHeader(FileReader& r, const char* name);

private:
    bool ReadCurrentHeader(FileReader& r, const char* path);
    bool ReadOldHeader(const char* path);
    void MakeNewMapDescriptor(const char* path);
};

// The reader of a save or mission file: the path is looked up in the data
// file system, then the save file system; a path inside the save folder on
// disk (new saves, the listing) opens directly. Null when not found or
// unreadable.
std::unique_ptr<FileReader> OpenSaveFileReader(const char* path);
// The one file outside the data and save folders that may be opened from
// its own path (the file named on the command line: a file manager or a
// shell hands over a full path); read only. Null or empty: none.
void SetOutsideFilePath(const char* path);

// Saves the world to path; SaveGameResult.
int32_t SaveGame(const char* path, const char* description, int32_t kind);
// The same with the given map descriptor in place of the session's (the
// descriptor's path is set to path): the build's mission writer.
int32_t SaveGameWithDescriptor(const char* path, const char* description, int32_t kind,
                               MPMapDescriptor& descriptor);
// The body of a save file as it follows the header: description, kind,
// time stamp, the campaign state (not in a mission), the map descriptor, a
// saved game's set-up and session kind, and the world blocks (not in
// campaign progress).
bool WriteSaveBody(FileWriter& w, const char* description, int32_t kind, const CampaignState* campaign,
                   const MPMapDescriptor& descriptor);
// The running game's body as a saved game writes it (a replay's chapter).
bool WriteSavedGameBody(FileWriter& w);
// The version check with its "Load Game Error" box.
bool CheckSaveVersion(int32_t version, int32_t kind);
// "version" and "BinaryMode" in text form, then the form set to binary or text.
bool WriteSaveHeader(FileWriter& writer, bool binary, int32_t version);
// The body form chosen by the command line and cfg_LoadSaveText.
bool IsSaveBinary();
