// Saving and loading games and missions. One format serves mission files
// (".sol", kind 0), campaign-progress saves (kind 1) and saved games (".sav",
// kind 2): a header ("version", "BinaryMode", always text; "Description",
// "SaveGameType", "SDTimeStamp"), the campaign state (kinds 1 and 2), the map
// descriptor and, except for kind 1, the world blocks in a fixed order.
//
// Each block of the world is written and read by the subsystem that owns it;
// the table of blocks (GetWorldBlocks) names every block with its version
// gates, and a subsystem installs its pair of functions in its entry
// (SetWorldBlock). A block whose subsystem has not installed anything writes
// and reads nothing.
//
// A save goes to a temporary file beside the target, carries the version
// 9999 until every block succeeded, is then patched to the current version,
// flushed and renamed over the target, so a failed or interrupted save never
// destroys the previous file.
//
// Also here: the loading-bar progress of a game load, the dry run of the world
// save, the export of script handles for mission authors and re-saving maps.
//
// Threads: the main thread.
// State: saving and loading read and write simulation state; the loading bar
// is presentation state.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/LConfigValue.h"
#include "program/CampaignState.h"
#include "core/Vector3.h"
#include "services/File.h"
#include "services/FileReader.h"

class MPMapDescriptor;
class SaveDetails;

// Configuration variables of saving and loading.
extern int cfg_LoadSaveText;             // non-zero: the body is written in text form
extern int cfg_HopefullySaveLodrinsAss;  // non-zero: no version check on loading

// The kinds of file, the value of "SaveGameType".
enum SaveGameKind : int32_t {
    SAVEGAME_MISSION = 0,
    SAVEGAME_CAMPAIGN_PROGRESS = 1,
    SAVEGAME_SAVED_GAME = 2,
};

// Results of SaveGame (3 is the in-game command's "out of memory", never
// produced here).
enum SaveGameResult : int32_t {
    SAVEGAME_OK = 0,
    SAVEGAME_NO_MEMORY = 3,
    SAVEGAME_CANT_OPEN = 4,
    SAVEGAME_BLOCK_FAILED = 5,
};

// Versions that matter to loading.
constexpr int32_t kSaveTooOldVersion = 2197;            // and lower: refused as too old
constexpr int32_t kSaveLowestCompatibleGame = 2197;     // saved games (kind 2)
constexpr int32_t kSaveLowestCompatibleMission = 2039;  // other kinds
constexpr int32_t kSaveFirstCurrentHeader = 2301;       // header without detail record
constexpr int32_t kSaveFirstTimeStamp = 3001;           // "SDTimeStamp" in the header
constexpr int32_t kSaveFirstSyncRandom = 3022;          // the lockstep generator's block

// The title of a map that starts without a file.
inline constexpr const char kNewMapTitle[] = "No Title (Set Me in the Map Dialog)";

// An opened save or mission file: the header is read, the reader stands at
// the first world block.
class SaveGameFile {
public:
    // mustExist: a missing file fails; otherwise a missing file gives a none
    // detail record and a new map descriptor with the default title.
    SaveGameFile(const char* path, bool mustExist);
    ~SaveGameFile();
    SaveGameFile(const SaveGameFile&) = delete;
    SaveGameFile& operator=(const SaveGameFile&) = delete;

    bool m_failed = false;
    int32_t m_version = 0;  // 0 when the file was not read
    int32_t m_saveGameType = SAVEGAME_MISSION;
    int32_t m_timeStamp = 0;  // seconds since 1970
    std::unique_ptr<FileReader> m_reader;
    std::unique_ptr<SaveDetails> m_details;  // files of 2198 .. 2300, and missing files
    std::unique_ptr<MPMapDescriptor> m_mapDescriptor;
    CampaignState m_campaignState;  // read when the kind is not 0
    std::string m_description;

private:
    bool ReadCurrentHeader(const char* path);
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
// Logs the text and shows it in the "Load Game Error" box.
void ShowLoadError(const char* text);

struct LoadGameResult {
    bool ok = false;
    bool savedGame = false;  // kind 2
    int32_t version = 0;
};

// Saves the world to path; SaveGameResult.
int32_t SaveGame(const char* path, const char* description, int32_t kind);
// The same with the given map descriptor in place of the session's (the
// descriptor's path is set to path): the build's mission writer.
int32_t SaveGameWithDescriptor(const char* path, const char* description, int32_t kind,
                               MPMapDescriptor& descriptor);
// Loads the mission or saved game at path into the (pre-loaded) world; a
// missing path starts a new empty map.
LoadGameResult LoadGame(const char* path);
// The version check with its "Load Game Error" box.
bool CheckSaveVersion(int32_t version, int32_t kind);
// "version" and "BinaryMode" in text form, then the form set to binary or text.
bool WriteSaveHeader(FileWriter& writer, bool binary, int32_t version);
// The body form chosen by the command line and cfg_LoadSaveText.
bool IsSaveBinary();

// --- the world blocks ---
using WorldBlockSaveFn = bool (*)(FileWriter& writer);
using WorldBlockLoadFn = bool (*)(FileReader& reader);

struct WorldBlock {
    enum : uint32_t {
        SAVED_GAME_ONLY = 1,  // written and read only when the stream is a saved game
        CHECKSUM_AFTER = 2,   // loading computes the state checksum after the block
        FIXUPS = 4,           // loading applies the pointer fix-ups here
    };

    const char* name;
    int32_t firstVersion;   // loaded from files of this version on (0: every file)
    int32_t beforeVersion;  // loaded only from files before this version (0: no limit)
    uint32_t flags;
    WorldBlockSaveFn save;  // null: nothing is written
    WorldBlockLoadFn load;  // null: nothing is read
};

// The blocks in the order they are written and read.
std::vector<WorldBlock>& GetWorldBlocks();
// Installs the owner's functions in the named entry; false for an unknown name.
bool SetWorldBlock(const char* name, WorldBlockSaveFn save, WorldBlockLoadFn load);
// Every block in order; stops at the first that fails.
bool SaveWorld(FileWriter& writer);
// Every block the reader's version and saved-game flag call for; a block that
// fails ends the load with false (logged, "Load Game Error" box).
bool LoadWorld(FileReader& reader);
// Set only while LoadWorld runs.
bool IsLoadingWorld();
// The lockstep generator's state read by the last load (saved games from
// 3022 on), handed out once; false when the file held none.
bool TakeLoadedSyncRandom(uint32_t& state, int32_t& cursor);
// SaveWorld on a null writer in binary form as a saved game.
bool DryRunWorldSave();

// --- what saving and loading need of other subsystems ---
// A game object as the script-handle export sees it.
struct ScriptHandleObject {
    enum Kind { OTHER = 0, CRAFT = 1, SCRAP = 2, WORMHOLE = 3 };
    int32_t kind = OTHER;
    std::string className;  // the two name texts of the class record
    std::string className2;
    std::string name;  // the object's name
    int32_t team = 0;
};
struct ScriptHandlePath {
    std::string name;
    int32_t kind = 0;
    int32_t pointCount = 0;
};

// Hooks the owning subsystems install when they open; an unset hook does
// nothing (or gives the stated default), so saving and loading work before
// those subsystems exist and tests can stand in for them.
struct SaveGameServices {
    // Seconds since 1970 for "SDTimeStamp"; default the wall clock.
    int64_t (*timeNow)() = nullptr;
    // CampaignContext (shell): records kind, campaign name and date as its last save.
    void (*noteCampaignSave)(int32_t kind, const LStr& campaignName, const LCalendarTime& date) = nullptr;
    // UserProfile (program): the difficulty; default 0.
    int32_t (*profileDifficulty)() = nullptr;
    void (*setProfileDifficulty)(int32_t difficulty) = nullptr;
    // The current and the session's starting calendar value (rules).
    void (*setCalendarValues)(float value) = nullptr;
    // The interface's screen fade (ui).
    void (*startScreenFade)() = nullptr;
    // ComputeStateChecksum (replay actions); only feeds the logs.
    void (*computeStateChecksum)() = nullptr;
    // A new path planner replaces the current one (tactical).
    void (*replacePathPlanner)() = nullptr;
    // Loads the mission script of that name (mission).
    void (*loadMissionScript)(const char* name) = nullptr;
    // The playable map area (rules); false when unknown.
    bool (*playableArea)(Vector3& minCorner, Vector3& maxCorner) = nullptr;
    // Builds a game object from its definition (object model).
    bool (*createObject)(const char* odfName, const Vector3& position, const Vector3& facing) = nullptr;
    // Counts for the loading-bar table (object model); default 0.
    int32_t (*gameObjectCount)() = nullptr;
    int32_t (*gameObjectClassCount)() = nullptr;
    // Ordnance lists drop their finished entries (weapons).
    void (*dropFinishedOrdnance)() = nullptr;
    // The game-object list for the export, in list order; false when there
    // is no list (object model); the named paths (tactical).
    bool (*listScriptObjects)(std::vector<ScriptHandleObject>& out) = nullptr;
    void (*listScriptPaths)(std::vector<ScriptHandlePath>& out) = nullptr;
    // Loading screen redraw (world), audio and jukebox updates (audio), the
    // registered displays (ui), the jukebox's fade when loading ends (audio).
    void (*drawLoadingScreen)(const char* message) = nullptr;
    void (*loadingAudioUpdate)(float seconds) = nullptr;
    int32_t (*registeredDisplayCount)() = nullptr;
    void (*loadingEnded)() = nullptr;
    // The map save dialog (shell): buffer holds the start name and receives
    // the choice; false when cancelled.
    bool (*mapSaveDialog)(char* buffer, int size) = nullptr;
    // The current camera kind (command) and the mission script's saving
    // switch (mission), for GetSaveBlockReason.
    int32_t (*cameraKind)() = nullptr;
    bool (*scriptSavingOff)() = nullptr;
};
SaveGameServices& GetSaveGameServices();

// --- mission authoring ---
// Writes the script handles of the map's objects and paths to a ".txt" file
// beside path (nothing without a game-object list).
bool ExportScriptHandles(const char* path);
// The object's name with every character but letters and digits made '_',
// and "H" in front unless it starts with a letter.
std::string MakeScriptIdentifier(const char* name);

enum class SaveMapAsResult { Cancelled, Saved, Failed };
// Asks for a map file name and saves the map there as a mission file.
SaveMapAsResult SaveMapAs();
// With the "resave" option, a map older than the current version is saved again.
void ResaveOldMap(int32_t version);

// --- loading-bar progress ---
enum LoadBarStage : int32_t {
    LOADBAR_NEBULA_MAP = 0,
    LOADBAR_PATH = 1,
    LOADBAR_WARP_PATH = 2,
    LOADBAR_GAME_OBJECT_CLASS = 3,
    LOADBAR_GAME_OBJECT = 4,
    LOADBAR_AIP_LOAD = 5,
    LOADBAR_AI_CREATE_TEAM = 6,
    LOADBAR_SPRITE = 7,
    LOADBAR_DI_POST_LOAD = 8,
    LOADBAR_INPUT_THREAD = 9,
    LoadBarNumTypes = 10,
};
const char* LoadBarStageName(int32_t stage);
void LoadBarBegin();
void LoadBarStep(int32_t stage, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LoadBarStepV(int32_t stage, const char* format, va_list args);
void LoadBarMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Done fraction, 0 .. 1.
float LoadBarGetProgress();
void LoadBarEnd();
bool LoadBarIsActive();
bool LoadBarReadStageTable(FileReader& reader);
bool LoadBarWriteStageTable(FileWriter& writer);
// The stage of exactly that name, or 10.
int32_t LoadBarStageIndex(const char* name);
// Expected and done counts (tests and the loading screen).
int32_t LoadBarGetExpected(int32_t stage);
int32_t LoadBarGetDone(int32_t stage);
