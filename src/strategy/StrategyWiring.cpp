#include "strategy/StrategyWiring.h"

#include "scene/Quarn3D_Camera.h"
#include "strategy/AIP.h"
#include "strategy/AIP_Manager.h"
#include "strategy/StrategicTeam.h"
#include "tactical/AITeam.h"
#include "tactical/CraftProcess.h"

namespace {

bool SaveAIPManager(FileWriter& w) {
    const AIP_Manager* m = GetAIPManager();
    return m ? m->SaveBuiltCounts(w) : AIP_Manager().SaveBuiltCounts(w);
}

bool LoadAIPManager(FileReader& r) {
    AIP_Manager* m = GetAIPManager();
    return m ? m->LoadBuiltCounts(r) : AIP_Manager().LoadBuiltCounts(r);
}

float ProfileScoutChance(int32_t team) {
    const AIP* p = ProfileOf(team);
    return p ? float(p->v.m_scoutRandomlyRatio) : 0.0f;
}

void DrawDebugView(const AI_Team& team, int32_t mode, const void* camera) {
    // The render loop hands its camera through the AI manager.
    DrawTeamDebugView(team, mode, static_cast<Quarn3D_Camera*>(const_cast<void*>(camera)));
}

}  // namespace

void InstallStrategyHooks() {
    StrategicAIServices& s = GetStrategicAIServices();
    s.initTeam = &InitStrategicTeam;
    s.closeTeam = &CloseStrategicTeam;
    s.teamTick = &UpdateStrategicMap;
    s.strategicCycle = &StrategicCycle;
    s.simpleTargeting = &SimpleTargeting;
    s.switchProfile = &SwitchTeamProfile;
    s.saveProfile = &SaveTeamProfile;
    s.loadProfile = &LoadTeamProfile;
    s.createAIPManager = &CreateAIPManager;
    s.deleteAIPManager = &DeleteAIPManager;
    s.saveAIPManager = &SaveAIPManager;
    s.loadAIPManager = &LoadAIPManager;
    s.profileScoutChance = &ProfileScoutChance;
    s.drawDebugInfo = &DrawTeamDebugInfo;
    s.drawDebugView = &DrawDebugView;
    CraftProcessServices& p = GetCraftProcessServices();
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
