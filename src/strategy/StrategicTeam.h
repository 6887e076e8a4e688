// The strategic AI of one team: the record behind AI_Team::strategic (the
// team's profile, the recompute schedule, the targeting timer, the
// resource weights and counters), the strategic cycle, the simple
// targeting of the game types without one, the profile switch and save,
// and the debug text and goal view.
//
// Threads: main thread (the game cycle). State: simulation state, saved
// with the team's "[AI_Team]" record; the debug drawing is presentation
// and only reads.
#pragma once

#include <cstdint>
#include <memory>

#include "core/LLog.h"
#include "core/Vector3.h"
#include "strategy/Scheduler.h"
#include "strategy/StrategicMap.h"
#include "strategy/StrategySystem.h"

class AI_Team;
class AI_Base_Building;
class AIP;
class FileReader;
class FileWriter;
class GameObject;
class Quarn3D_Camera;

extern LogSource LOG_STRATEGIC_AI;
extern LogSource LOG_STRATEGIC_AI_DETAILED;
extern LogSource LOG_STRATEGIC_AI_ALL;
extern LogSource AI_MAP_LOG;
extern LogSource AiGfxGrid;
extern LogSource Strategy_LOG;
extern LogSource FLEET_LOG;

// "cfg_palisadeAINoTarget": seconds of fruitless search in the simple
// targeting before idle ships are sent to a random point.
extern float cfg_palisadeAINoTarget;

// BAD_UTILITY marks a goal, match or score that must not be used.
constexpr int32_t BAD_UTILITY = INT32_MIN;

enum ResourceKind : int32_t {
    RESOURCE_CREW = 0,
    RESOURCE_OFFICERS,
    RESOURCE_VERIDIUM,
    RESOURCE_AUREX,
    RESOURCE_METAL,
    RESOURCE_BIOMATTER,
    RESOURCE_KINDS
};

struct StrategicTeam {
    StrategicTeam();
    ~StrategicTeam();
    StrategicTeam(const StrategicTeam&) = delete;
    StrategicTeam& operator=(const StrategicTeam&) = delete;

    // The scheduler with the goals, agents and squads: destroyed last.
    Scheduler scheduler;
    std::unique_ptr<AIP> profile;
    std::unique_ptr<StrategicMap> map;
    std::unique_ptr<StrategySystem> strategies;
    // The base-building planner.
    std::unique_ptr<AI_Base_Building> baseBuilding;
    bool mapUpdated = false;
    int32_t m_nextRecomputeCycle = 0;
    float targetingTimer = 0.0f;
    int32_t resourceWeights[RESOURCE_KINDS] = {};
    int32_t resourceCounters[RESOURCE_KINDS] = {};
};

// The record of a team slot; null before Init and after Close.
StrategicTeam* StrategicOf(AI_Team& team);
const StrategicTeam* StrategicOf(const AI_Team& team);
const AIP* ProfileOf(int32_t team);

// AddUnit's agent: a usable live craft becomes a type-1 agent in a squad
// of its own, handed to the scheduler (none for a unit a live agent of the
// team already holds).
void AddUnitAgent(AI_Team& team, uint32_t handle);
// The match table's pair: agent type a serves goal category b.
void AddSchedulerPair(int32_t a, int32_t b);

// Set-up steps 4 to 9 of the team slot, and its release.
void InitStrategicTeam(AI_Team& team);
void CloseStrategicTeam(AI_Team& team);

bool IsRecomputeDue(const AI_Team& team);
// The test itself: on an AI cycle other than 0, for a team with units,
// forced or (from the next cycle allowed on) on the cycles whose
// remainder by the period is the team's number.
bool RecomputeDueAt(int32_t cycle, int32_t units, int32_t nextCycle, int32_t period, int32_t team,
                    bool forced);
void UpdateStrategicMap(AI_Team& team);
void StrategicCycle(AI_Team& team);
void SimpleTargeting(AI_Team& team, float dt);
// The three parts of the simple targeting.
GameObject* PickSimpleTarget(const AI_Team& team);
void AttackSimpleTarget(const AI_Team& team, GameObject& target);
// False when none of the 100 points drawn was free.
bool SendIdleShipsToRandomPoint(const AI_Team& team, Vector3* chosen = nullptr);

// The switch to a manager profile by name: nothing when it is the current
// one; a name no scanned file gave leaves the profile as it is.
void SwitchTeamProfile(AI_Team& team, const char* name);
bool IsCurrentTeamProfile(const AI_Team& team, const char* name);
// The profile's sections, the build list's profile and the schedule.
bool SaveTeamProfile(AI_Team& team, FileWriter& w);
bool LoadTeamProfile(AI_Team& team, FileReader& r);

void ComputeResourceWeights(AI_Team& team);
int32_t GetResourceWeight(const AI_Team& team, int32_t kind);
int32_t GetResourceCounter(const AI_Team& team, int32_t kind);
void SetResourceCounter(AI_Team& team, int32_t kind, int32_t value);

// Presentation: the debug text of the AI's debug team, and its views.
void DrawTeamDebugInfo(const AI_Team& team);
void DrawTeamDebugView(const AI_Team& team, int32_t mode, Quarn3D_Camera* camera);
void DrawGoals(const AI_Team& team, Quarn3D_Camera& camera);
// A goal's mark: a ring of camera lines around the point, in the colour of
// the code (32 a goal considered, 64 one executing).
void DrawGoalMark(Quarn3D_Camera& camera, const Vector3& at, float size, int32_t code);
