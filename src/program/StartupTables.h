// Small global tables the program's entry carries: the eras of the technology
// timeline, the two game folders of "game_cfg.h", and the balance test that
// pits fleets of two ship classes against each other and logs the outcome.
// (The weapon lists live with the services, the font sets with the engine.)
// Threads: main thread only.
// State: the eras and folders are constants; the balance test spawns through
// the world and draws its positions from the free-running generator (a test
// harness, not part of a lockstep game).
#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3.h"
#include "rules/EraNames.h"

class ObjectClass;

// ---- eras ----------------------------------------------------------------------

constexpr int kEraCount = 5;  // Qir, Vym, Zan, All, Any
constexpr int kEraNotFound = 5;

// The table's years; an index outside the table reads as the last era ("Any").
int GetEraFirstYear(int index);
int GetEraLastYear(int index);
// The first era of that name (no case, equal length); kEraNotFound otherwise.
int FindEraByName(const char* name);
// The first era whose years hold the year; 3 ("All") when none does.
int FindEraByYear(int year);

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
