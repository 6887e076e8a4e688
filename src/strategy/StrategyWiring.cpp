/*
 * Connects the strategic AI to the game by filling tables of function pointers that the AI
 * manager, the craft process, the game objects and the terrain call through. The small adapters in
 * between take a team number, look up that team's map, profile or record, and return a neutral
 * answer (false, null or 0) when it does not exist. InstallStrategyHooks has to run before the
 * global AI is created, because the AI constructor calls some of these hooks and silently skips
 * those still null.
 */
#include "strategy/StrategyWiring.h"

#include <cmath>

#include "object/CraftServices.h"
#include "object/GameObjectServices.h"
#include "scene/Quarn3D_Camera.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "strategy/AIBaseBuilding.h"
#include "strategy/AIP.h"
#include "strategy/AIFleetWiring.h"
#include "strategy/AIP_Manager.h"
#include "strategy/StrategicTeam.h"
#include "strategy/StrategySystem.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"
#include "tactical/CraftProcess.h"
#include "terrain/TerrainServices.h"

namespace {

// The built counts, then the strategic maps' shared grids (the last
// update's), once for all teams.
bool SaveAIPManager(FileWriter& w) {
    const AIP_Manager* m = GetAIPManager();
    // Without a manager a temporary one writes its counts, so the section is present in the file
    // either way and LoadAIPManager can read it back.
    const bool ok = m ? m->SaveBuiltCounts(w) : AIP_Manager().SaveBuiltCounts(w);
    // SaveShared stands first so that the grids are written even when the counts failed; the
    // result still reports that failure.
    return StrategicMap::SaveShared(w) && ok;
}

bool LoadAIPManager(FileReader& r) {
    AIP_Manager* m = GetAIPManager();
    // The counts are read even when no manager exists to keep them, since the shared grids follow
    // them in the file.
    if (!(m ? m->LoadBuiltCounts(r) : AIP_Manager().LoadBuiltCounts(r))) return false;
    // Files older than kSaveFirstFullGameState are accepted without the grids, and nothing is read
    // for them.
    return r.GetVersion() < kSaveFirstFullGameState || StrategicMap::LoadShared(r);
}

// The team's map once it has been updated; null before.
StrategicMap* ReadyMap(int32_t team) {
    StrategicMap* map = StrategicMap::Of(team);
    return map && map->IsUpdated() ? map : nullptr;
}

bool EnemyBaseBestPoint(int32_t team, Vector3& out) {
    const StrategicMap* map = ReadyMap(team);
    // A best value of 0 or less means there is no point to offer; out is then left untouched.
    if (!map || map->GetEnemyBaseBestValue() <= 0) return false;
    out = map->GetEnemyBaseBestPoint();
    return true;
}

// Both counts date from the map's last update. On false neither output is written, so the caller
// must test the result first.
bool LastObjectCounts(int32_t team, int32_t& own, int32_t& hostile) {
    const StrategicMap* map = ReadyMap(team);
    if (!map) return false;
    own = map->GetOwnUnitCount();
    hostile = map->GetHostileUnitCount();
    return true;
}

bool PeakCellCenter(int32_t team, Vector3& point) {
    const StrategicMap* map = ReadyMap(team);
    if (!map) return false;
    point = map->GetPeakCellCenter();
    return true;
}

// The scout's next point: rings of exploration cells around its start no
// wider than its radius (the scout widens the radius when none is left).
bool NextUnexploredPoint(int32_t team, const Vector3& from, float radius, Vector3& out) {
    // Asks for the map itself and not for ReadyMap, so a scout can get a point before the map's
    // first update.
    const StrategicMap* map = StrategicMap::Of(team);
    if (!map) return false;
    const double cells = double(radius) / double(map->GetConfig().explorationResolution);
    // Rounds down to whole rings: a radius of 1000 with cells of 400 gives 2. The bounds come
    // before the cast because a double outside the int32_t range must not be converted: huge or
    // infinite ratios become 1000000, negative ones and NaN become 0.
    const int32_t rings = cells >= 0.0 && cells < 1e6 ? int32_t(cells) : (cells >= 1e6 ? 1000000 : 0);
    return map->FindUnexploredCell(from, from.y, true, out, rings);
}

void ReportUnreachable(int32_t team, const Vector3& point) {
    if (StrategicMap* map = StrategicMap::Of(team)) map->ReportUnreachable(point);
}

// A team without a map reports no threat, so FindMiningResource adds no penalty for it.
float ThreatAt(int32_t team, const Vector3& point) {
    const StrategicMap* map = StrategicMap::Of(team);
    return map ? map->GetThreat(point) : 0.0f;
}

void MarkExplored(int32_t team, const Vector3& point) {
    if (StrategicMap* map = StrategicMap::Of(team)) map->MarkExplored(point);
}

float ProfileScoutChance(int32_t team) {
    const AIP* p = ProfileOf(team);
    return p ? float(p->v.m_scoutRandomlyRatio) : 0.0f;
}

void DrawDebugView(const AI_Team& team, int32_t mode, const void* camera) {
    // The render loop hands its camera through the AI manager.
    DrawTeamDebugView(team, mode, static_cast<Quarn3D_Camera*>(const_cast<void*>(camera)));
}

// ---- base building ----

bool BaseHomePoint(int32_t team, Vector3& out) {
    const AI_Base_Building* planner = BaseBuildingOf(team);
    return planner && planner->HomePoint(out);
}

int32_t TeamResourceWeight(int32_t team, int32_t kind) {
    const AI* ai = GetGlobalAI();
    const AI_Team* slot = ai ? ai->GetTeam(team) : nullptr;
    return slot ? GetResourceWeight(*slot, kind) : 0;
}

void InstallBaseBuildingHooks() {
    GetStrategicAIServices().homePoint = &BaseHomePoint;
    GetTerrainServices().resourceWeight = &TeamResourceWeight;
}

// ---- strategies and the scheduler's table ----

StrategySystem* StrategiesOf(int32_t team) {
    // Every link may be missing: the global AI, the team slot, its strategic record (null before
    // Init and after Close) and the strategies in it.
    AI* ai = GetGlobalAI();
    AI_Team* slot = ai ? ai->GetTeam(team) : nullptr;
    StrategicTeam* s = slot ? StrategicOf(*slot) : nullptr;
    return s ? s->strategies.get() : nullptr;
}

// The AI manager's code 1..3 applies its strategy's profile.
void ChooseStrategyProfile(int32_t team, int32_t code) {
    AI* ai = GetGlobalAI();
    AI_Team* slot = ai ? ai->GetTeam(team) : nullptr;
    if (const StrategySystem* system = StrategiesOf(team); system && slot) system->ApplyStrategy(*slot, code);
}

// The kind the strategies choose for team j against opponent k on j's
// map: the kind the AI manager adjusts.
int32_t CurrentStrategyKind(int32_t team, int32_t opponent) {
    // Answers 0 until the map has been updated, which AI::ChooseProfile treats as no current kind
    // and so keeps its preset code.
    const StrategySystem* system = StrategiesOf(team);
    const StrategicMap* map = ReadyMap(team);
    return system && map ? system->ChooseStrategy(opponent, *map) : 0;
}

void InstallSchedulerHooks(StrategicAIServices& s) {
    s.addSchedulerPair = &AddSchedulerPair;
    // Ready once the team's map has been updated: the AI manager's profile
    // choice then runs.
    s.isReady = [](const AI_Team& t) { return ReadyMap(t.TeamID) != nullptr; };
    s.chooseProfile = &ChooseStrategyProfile;
    s.currentProfileKind = &CurrentStrategyKind;
}

}  // namespace

// Each assignment replaces the whole entry, so running this again installs the same pointers.
void InstallStrategyHooks() {
    InstallFleetHooks();
    InstallBaseBuildingHooks();
    GetGameObjectServices().enemyBaseBestPoint = &EnemyBaseBestPoint;
    StrategicAIServices& s = GetStrategicAIServices();
    s.initTeam = &InitStrategicTeam;
    s.closeTeam = &CloseStrategicTeam;
    s.teamTick = &UpdateStrategicMap;
    s.strategicCycle = &StrategicCycle;
    s.simpleTargeting = &SimpleTargeting;
    s.switchProfile = &SwitchTeamProfile;
    s.isCurrentProfile = &IsCurrentTeamProfile;
    s.saveProfile = &SaveTeamProfile;
    s.loadProfile = &LoadTeamProfile;
    s.addUnitAgent = &AddUnitAgent;
    InstallSchedulerHooks(s);
    s.createAIPManager = &CreateAIPManager;
    s.deleteAIPManager = &DeleteAIPManager;
    s.saveAIPManager = &SaveAIPManager;
    s.loadAIPManager = &LoadAIPManager;
    s.profileScoutChance = &ProfileScoutChance;
    s.drawDebugInfo = &DrawTeamDebugInfo;
    s.drawDebugView = &DrawDebugView;
    s.lastObjectCounts = &LastObjectCounts;
    s.peakCellCenter = &PeakCellCenter;
    s.nextUnexploredPoint = &NextUnexploredPoint;
    s.reportUnreachable = &ReportUnreachable;
    s.threatAt = &ThreatAt;
    // Unlike the other map hooks this one has no adapter: the static StrategicMap function is
    // installed directly.
    GetCraftServices().recordDeath = &StrategicMap::RecordDeath;
    CraftProcessServices& p = GetCraftProcessServices();
    p.markExplored = &MarkExplored;
    // Lets the craft process tell a team without a profile from one whose ratio is 0, as the two
    // questions below answer 0 in both cases.
    p.hasAiProfile = [](int32_t team) { return ProfileOf(team) != nullptr; };
    p.profileFleetAIRatio = [](int32_t team) {
        const AIP* a = ProfileOf(team);
        return a ? float(a->v.m_fleetAIRatio) : 0.0f;
    };
    p.profilePatrolOneInN = [](int32_t team) {
        const AIP* a = ProfileOf(team);
        return a ? a->v.patrol_one_in_n : 0;
    };
}
