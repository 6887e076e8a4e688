// The AI manager: the one global manager of the computer-controlled side of
// a game. It owns one AI_Team slot per team (the strategic AI of that team
// joins through StrategicAIServices), keeps the per-team statistics that
// the strategic AI and the mission rules read, ticks the path planner, the
// teams and the AI fleets once per AI tick, sends the distress calls of
// attacked AI crafts, orders whole teams to attack, and saves "[Global
// AI]". Beside it: the neutral-trader manager (NeutralTraderManager.h),
// the search for a mining resource and "[AOIs]".
//
// Threads: main thread (the game cycle). State: simulation state, except
// the debug view and debug team, which are local presentation state that
// nothing simulated reads. Every random draw comes from the lockstep
// generator.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LLog.h"
#include "core/Vector3.h"
#include "tactical/AITeam.h"
#include "object/HotVariables.h"

class Craft;
class FileReader;
class FileWriter;
class GameObject;

extern LogSource LOG_AI;

// What the space terrain (src/terrain) lists for the AI:
// the resource holders and the trading stations. Unset: no list.
struct AIResourceInfo {
    GameObject* object = nullptr;  // the holder's entity; null for none
    // Veridium, aurex and biomatter (resource kinds 2, 3, 5).
    float amounts[3] = {};
    float threshold = 0.0f;
    float radiusBonus = 0.0f;  // planets only
    bool planet = false;
};
// The resource and trading-station lists (installed by the AI's wiring).
struct AIWorldListServices {
    int32_t (*resourceCount)() = nullptr;
    bool (*resourceAt)(int32_t index, AIResourceInfo& out) = nullptr;
    // The entries of the trading-station list; -1 without a list.
    int32_t (*tradingStationCount)() = nullptr;
};
AIWorldListServices& GetAIWorldListServices();

// The running mission (src/mission) takes the crafts the AI builds and
// makes their processes; installed by the mission's hooks.
struct AIMissionServices {
    void (*addProcessFor)(GameObject& object) = nullptr;
};
AIMissionServices& GetAIMissionServices();

class AI {
public:
    static constexpr int32_t kTeams = 9;
    static constexpr int32_t kStatisticsPeriod = 200;

    explicit AI(int32_t teams = kTeams);
    virtual ~AI();
    AI(const AI&) = delete;
    AI& operator=(const AI&) = delete;

    virtual bool Load(FileReader& r);
    virtual bool Save(FileWriter& w);

    void Setup_Teams();
    // A computer team's profile of its race and level (none for others).
    void SetComputerProfile(int32_t team);
    void Close();
    void Update(float dt);
    void TickSpecialWeaponTimers(float dt);
    void UpdateSpecialWeaponUsers();
    void SendDistressCall(GameObject& victim, uint32_t attacker);
    void CargoShipDistress(GameObject& ship);

    // Team switches for scripts; the change operations answer 1 when they
    // changed Enabled.
    bool IsTeamAIControlled(int32_t team) const;
    void SetTeamAIControlled(int32_t team, bool value);
    bool IsTeamAIActive(int32_t team) const;
    int32_t EnableTeamAI(int32_t team);
    int32_t DisableTeamAI(int32_t team);
    void EnableAllTeamAI();
    void DisableAllTeamAI();
    void ForceRecomputeAllTeams();
    void ResetStrategyCycle() { m_strategy_cycle = -1; }

    void AddCraft(int32_t team, uint32_t handle);
    int32_t GetTeamCraftCount(int32_t team) const;
    // Mean strength of the active teams stronger than 0; -1 for none.
    float GetAverageStrength() const;
    float GetStrength(int32_t team) const;
    int32_t GetResourceCount(int32_t team) const;
    float GetAllyStrength(int32_t team) const;
    int32_t GetAllyResourceCount(int32_t team) const;
    float GetTotalStrength() const { return totalStrength; }
    int32_t GetTotalResources() const { return totalResources; }

    void OrderTeamAttack(int32_t team);
    // True when the team has nothing left.
    bool OrderTeamAttackAll(int32_t team);

    // Presentation: the render loop's debug views and the overview's text.
    void DebugDraw(const void* camera) const;
    void DrawDebugText() const;
    // The main screen's debug hotkeys (local).
    void NextDebugMode() { debugMode = debugMode + 1 > 4 ? 0 : debugMode + 1; }
    void NextDebugTeam() { debugTeam = debugTeam + 1 > 8 ? 0 : debugTeam + 1; }
    void PreviousDebugTeam() { debugTeam = debugTeam - 1 < 0 ? 8 : debugTeam - 1; }
    int32_t GetDebugMode() const { return debugMode; }
    int32_t GetDebugTeam() const { return debugTeam; }

    AI_Team* GetTeam(int32_t team);
    const AI_Team* GetTeam(int32_t team) const;
    int32_t GetNumTeams() const { return NumTeams; }
    int32_t GetStrategyCycle() const { return m_strategy_cycle; }
    int32_t GetStatisticsCounter() const { return m_calc_statistics_counter; }
    int32_t GetMapRows() const { return map_rows; }
    int32_t GetMapColumns() const { return map_columns; }
    int32_t GetGridSize() const { return gridsize; }

    int32_t m_team_strength[kTeams] = {};
    float m_baselineStrength[kTeams] = {};
    float m_peakActingToughStrength[kTeams] = {};
    bool m_actingTough[kTeams] = {};
    float m_attackAllTime[kTeams] = {};
    bool m_kamikazeDone[kTeams] = {};

private:
    void Create_Teams();
    void Statistics();
    void ChooseProfile(int32_t team, float average);
    int32_t StrongestOpponent(int32_t team) const;
    void AttackPoint(GameObject& object, const Vector3& point);
    bool ValidTeam(int32_t team) const { return team >= 0 && team < NumTeams; }

    std::vector<AI_Team*> teams;
    int32_t map_rows = 0, map_columns = 0, gridsize = 0;
    hot_int* resourceCount[kTeams] = {};
    int32_t allyResourceCount[kTeams] = {};
    int32_t totalResources = 0;
    hot_float* strength[kTeams] = {};
    hot_int* craftCount[kTeams] = {};
    float allyStrength[kTeams] = {};
    float totalStrength = 0.0f;
    int32_t debugMode = 0;
    int32_t debugTeam = 2;
    int32_t NumTeams = kTeams;
    int32_t m_calc_statistics_counter = 0;
    int32_t m_strategy_cycle = -1;
};

// The statistics variables of teams 1..8 that mission rules watch: the
// strength and the resource-holder count of the last statistics pass. They
// live for the whole run; null outside 1..8.
hot_float* GetTeamStrengthVariable(int32_t team);
hot_int* GetTeamHolderCountVariable(int32_t team);

// The running game's AI manager; null outside a game.
AI* GetGlobalAI();
// A team the computer takes over mid-game gets what a computer team has at
// the start: its record's computer flag and slot type, its profile.
void ComputerTakesOverTeam(int32_t team, int32_t slotType);
// Makes the AI when none exists: its teams, Setup_Teams, the traders.
void CreateGlobalAI(int32_t ignored = 0);
void DestroyGlobalAI();

// The resource whose cost for the craft is lowest; null for none.
GameObject* FindMiningResource(Craft& craft);

// Helpers of the unit AI.
float SurfaceDistance(const GameObject& a, const GameObject& b);
inline float MaxFloat(float a, float b) { return a > b ? a : b; }
inline float MinFloat(float a, float b) { return a < b ? a : b; }
inline float GroundDistanceSquared(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// "[AOIs]": the label and "size" 0; read back as the label and one int.
bool SaveAOIs(FileWriter& w);
bool LoadAOIs(FileReader& r);

// The AI's hooks and world blocks, installed when the game systems open.
void InstallAIHooks();
