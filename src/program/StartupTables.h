// Small global tables the program's entry carries for other systems: the eras
// of the technology timeline, the per-team weapon lists of craft classes that
// saved games carry, the choice of bitmap fonts by screen size, the two game
// folders of "game_cfg.h", and the balance test that pits fleets of two ship
// classes against each other and logs the outcome.
// Threads: main thread only.
// State: the eras and folders are constants; the weapon lists are simulation
// state saved with the game; the balance test spawns through the world and
// draws its positions from the free-running generator (a test harness, not
// part of a lockstep game).
#pragma once

#include <cstdint>
#include <vector>

#include "core/LDynArray.h"
#include "core/Vector3.h"
#include "services/OdfId.h"

class FileReader;
class FileWriter;
class ObjectClass;

// ---- eras ----------------------------------------------------------------------

constexpr int kEraCount = 5;  // Qir, Vym, Zan, All, Any
constexpr int kEraNotFound = 5;

// The localized text of the era's display key; "GUI_ANY_LABEL" for any index
// past the third era.
const char* GetEraDisplayName(int index);
// The table's years; an index outside the table reads as the last era ("Any").
int GetEraFirstYear(int index);
int GetEraLastYear(int index);
// The first era of that name (no case, equal length); kEraNotFound otherwise.
int FindEraByName(const char* name);
// The first era whose years hold the year; 3 ("All") when none does.
int FindEraByYear(int year);

// ---- weapon lists ------------------------------------------------------------

// The weapon classes each team's craft of one class carry.
struct WeaponListEntry {
    static constexpr int kTeams = 9;

    ObjectClass* m_craftClass = nullptr;
    LDynArrayBase<ObjectClass*> m_weapons[kTeams];
};

// What loading needs of the class records.
struct WeaponListServices {
    // GameObjectClass::BuildRuntimeClass (game object model): the craft class
    // record of an id, built once; null when unknown.
    ObjectClass* (*buildCraftClass)(OdfId id) = nullptr;
    // WeaponClass::GetWeaponClass (weapons): the weapon class record of an id.
    ObjectClass* (*getWeaponClass)(OdfId id) = nullptr;
};
void SetWeaponListServices(const WeaponListServices& services);
const WeaponListServices& GetWeaponListServices();

// The global array; entries are owned by it.
LDynArrayBase<WeaponListEntry*>& GetWeaponLists();
void ClearWeaponLists();
// True when any craft class's list for the team holds the weapon class.
bool WeaponListContains(int team, const ObjectClass* weaponClass);
// Only in a full saved game (the stream's saved-game flag); otherwise
// nothing happens and the result is true. Loading empties the array first
// and reads every entry; false when any entry failed.
bool SaveWeaponLists(FileWriter& writer);
bool LoadWeaponLists(FileReader& reader);

// ---- bitmap font sets ----------------------------------------------------------

constexpr int kFontSetCount = 5;
constexpr int kFontReferenceWidthCount = 4;
// The screen widths the font files are made for, in the order of a set.
extern const int kFontReferenceWidths[kFontReferenceWidthCount];

struct FontSetInfo {
    const char* handleName;  // "tiny", "smallish", "default", "title", "big"
    int32_t baseSize;
};
extern const FontSetInfo kFontSets[kFontSetCount];
// The name part of the game's font files ("Font%s%d.spr").
inline constexpr const char kFontNamePart[] = "Final4_";

// floor(width x baseSize x 0.00125 + 0.5).
int FontPixelSize(int width, int baseSize);
// "Font<namePart><pixelSize>.spr" into buffer.
void FontFileName(char* buffer, int size, const char* namePart, int pixelSize);

struct FontChoice {
    int32_t entry = -1;              // index into the loaded fonts; -1: none loaded
    const char* material = nullptr;  // "font" or "fontScaled"
    float scale = 0.0f;              // horizontal and vertical
};
// The font of a set for a screen: the last loaded entry whose pixel size is
// at most the wanted one (the first when all are larger). pixelSizes are the
// loaded fonts' sizes in load order.
FontChoice ChooseFont(const int32_t* pixelSizes, int count, int baseSize, int width, int height);

class Quarn3D_Font;
// What the interface draws a set's text with: the set's currently selected
// font (null while the set has none) and the set's name.
struct FontHandle {
    Quarn3D_Font* font = nullptr;
    const char* name = nullptr;
};
// Loads the five sets ("Font" + namePart + pixel size + ".spr" for each
// reference width) and selects fonts for the screen.
void LoadFontSets(int width, int height, const char* namePart = kFontNamePart);
// Every handle re-chooses its font (only after LoadFontSets).
void SelectFonts(int width, int height);
// Deletes every loaded font and the five handles.
void ReleaseFontSets();
// The handle of a set by index (0 .. 4) or by name; null before loading.
FontHandle* GetFontHandle(int set);
FontHandle* FindFontHandle(const char* name);
// The loaded fonts of a set and their pixel sizes (tests).
int GetFontSetCount(int set);
int32_t GetFontSetPixelSize(int set, int entry);

// ---- game constants ---------------------------------------------------------

constexpr int kGameFolderSize = 256;
// The missions folder and the AI folder ("." until "game_cfg.h" says else).
const char* GetMissionsDirectory();
const char* GetAiDirectory();
// Parses "game_cfg.h"; true on success. A failed parse, and a folder that
// leaves the data folder, keep the defaults.
bool ReadGameConstants();
// Back to ".", ".".
void ResetGameConstants();

// ---- balance test --------------------------------------------------------------

// A craft class as the balance test sees it.
struct BalanceCraftClass {
    ObjectClass* record = nullptr;
    const char* fileName = "";  // "fdestroyer.odf"
    int32_t race = 0;
    int32_t kind = 0;
    bool isCargoShip = false;
    float cost = 0.0f;
};

// What the balance test needs of the world: the class records (game object
// model), the races (game rules) and the mission (tactical AI).
class BalanceTestWorld {
public:
    virtual ~BalanceTestWorld() = default;
    virtual int32_t GetRaceCount() const = 0;
    // Every craft class record, in the order of the runtime class records.
    virtual int32_t GetCraftClassCount() const = 0;
    virtual BalanceCraftClass GetCraftClass(int32_t index) const = 0;
    // A new craft of the class for the team at the point, registered with
    // the mission; its handle, 0 when none was made.
    virtual uint32_t SpawnCraft(ObjectClass* craftClass, int32_t team, const Vector3& position) = 0;
    virtual bool IsCraftAlive(uint32_t handle) const = 0;
    virtual void KillAndRemove(uint32_t handle) = 0;
    virtual void ResetLiveObjects() = 0;
    virtual void EndMission() = 0;
};

class BalanceTest {
public:
    static constexpr int kSpawnPoints = 9;
    static constexpr int kNameSize = 600;
    static constexpr float kRoundSeconds = 180.0f;
    static const float kSpawnPoints2D[kSpawnPoints][2];

    struct Settings {
        int32_t classKind = 9;  // 9: every kind
        int32_t budget = 4000;
        bool racesGiven = false;
        bool secondRaceGiven = false;
        int32_t firstRace = 0;
        int32_t secondRace = 1;
        const char* firstClassFile = "";
        const char* secondClassFile = "";
    };

    // Names the log file after the user and the local time.
    BalanceTest();

    // Takes the settings (before the first step).
    void Configure(const Settings& settings);
    // One step (see BalanceTestStep).
    void Step(BalanceTestWorld& world);

    // --- the pairing order, exposed for tests ---
    // Builds the per-race class lists from the world's classes.
    void BuildClassLists(const BalanceTestWorld& world);
    // Moves to the next pairing; false when none is left.
    bool NextPairing();
    int32_t GetFirstRace() const { return m_firstRace; }
    int32_t GetSecondRace() const { return m_secondRace; }
    int32_t GetFirstIndex() const { return m_firstIndex; }
    int32_t GetSecondIndex() const { return m_secondIndex; }
    const std::vector<BalanceCraftClass>& GetRaceList(int32_t race) const;

    const char* GetLogFileName() const { return m_logFileName; }
    void SetLogFileName(const char* name);
    bool IsFinished() const { return m_finished; }
    float GetFleetCost(int side) const { return m_fleetCost[side]; }
    int32_t GetShipsBuilt(int side) const { return m_shipsBuilt[side]; }

private:
    int32_t ListSize(int32_t race) const;
    bool RoundOver(const BalanceTestWorld& world) const;
    void Spawn(BalanceTestWorld& world);
    void WriteResult(const BalanceTestWorld& world);
    int32_t LiveCount(const BalanceTestWorld& world, const std::vector<uint32_t>& craft) const;

    int32_t m_classKind = 9;
    bool m_racesGiven = false;
    bool m_secondRaceGiven = false;
    int32_t m_firstRace = 0;
    int32_t m_secondRace = 1;
    int32_t m_firstIndex = 0;
    int32_t m_secondIndex = -1;
    bool m_firstFixed = false;
    bool m_secondFixed = false;
    float m_fleetCost[2] = {};
    int32_t m_shipsBuilt[2] = {};
    std::vector<uint32_t> m_sideCraft[2];
    std::vector<uint32_t> m_groups[2][kSpawnPoints];
    std::vector<std::vector<BalanceCraftClass>> m_raceLists;
    BalanceCraftClass m_chosen[2];
    float m_lastSpawnTime = 0.0f;
    char m_logFileName[512] = {};
    char m_firstClassFile[kNameSize] = {};
    char m_secondClassFile[kNameSize] = {};
    int32_t m_budget = 4000;
    bool m_secondTried = false;
    bool m_started = false;
    bool m_finished = false;
};

extern BalanceTest g_balanceTest;

// Installs the world the balance test spawns into (null: none yet).
void BalanceTestSetWorld(BalanceTestWorld* world);
// One step of the balance test, every game cycle while the command line asks
// for it: the first takes the command line's settings, opens the log and
// spawns the first pairing; later ones log a finished round and spawn the
// next pairing, and end the mission when none is left.
void BalanceTestStep();
