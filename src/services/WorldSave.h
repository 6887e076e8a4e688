// The world of a save file and the loading bar. Every save and mission file
// holds, after its header (SaveGameFile), the world blocks in a fixed order.
//
// Each block of the world is written and read by the subsystem that owns it;
// the table of blocks (GetWorldBlocks) names every block with its version
// gates, and a subsystem installs its pair of functions in its entry
// (SetWorldBlock). A block whose subsystem has not installed anything writes
// and reads nothing.
//
// Also here: the save kinds and the versions that matter to loading, the
// hooks saving and loading call in other subsystems (SaveGameServices), the
// loading-bar progress of a game load, the dry run of the world save and the
// export of script handles for mission authors.
//
// Threads: the main thread.
// State: saving and loading read and write simulation state; the loading bar
// is presentation state.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "core/LConfigValue.h"
#include "core/LStr.h"
#include "core/Vector3.h"
#include "services/File.h"
#include "services/FileReader.h"

// The kinds of file, the value of "SaveGameType".
enum SaveGameKind : int32_t {
    SAVEGAME_MISSION = 0,
    SAVEGAME_CAMPAIGN_PROGRESS = 1,
    SAVEGAME_SAVED_GAME = 2,
    SAVEGAME_REPLAY = 3,  // a replay: no game loader opens it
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
// The first version holding the lockstep generator's block, the energy
// split, the shield pool, the pulse flag, "alpha", the warp stretch, the
// processes' state, the mission's command counter and the lockstep range's
// handle state.
constexpr int32_t kSaveFirstLockstepState = 3023;
// The first version holding the set-up a saved game carries, the teams'
// stocks and timers, and the further state a loaded game needs to go on as
// the uninterrupted one.
constexpr int32_t kSaveFirstFullGameState = 3024;
// The first version holding every place's campaign state (a saved game's
// points, fleets and purchases go on from it).
constexpr int32_t kSaveFirstCampaignStates = 3025;
// The first version holding a path's visible flag and anchor.
constexpr int32_t kSaveFirstPathFlags = 3026;
// The first version holding the playable box of a saved game: a loaded game
// keeps the arena the uninterrupted one had, not one widened round what
// strayed out of it while playing.
constexpr int32_t kSaveFirstPlayableBox = 3027;
// The version this build writes; no gate reads it.
constexpr int32_t kSaveCurrentVersion = kSaveFirstPlayableBox;
// A version written only while those fields were being added, never shipped:
// its files hold some of them and are refused.
constexpr int32_t kSaveUnreleasedVersion = 3022;

// Logs the text and shows it in the "Load Game Error" box.
void ShowLoadError(const char* text);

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
// of the current version), handed out once; false when the file held none.
bool TakeLoadedSyncRandom(uint32_t& state, int32_t& cursor);
// Forgets a state read by an earlier load (a new load starts).
void DropLoadedSyncRandom();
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
    // Seconds since 1970 for "SDTimeStamp"; default the wall clock (tests
    // install a fixed time; the game installs nothing).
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
    // Loads the mission script of that name (mission: the script module
    // loader, not built yet).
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
