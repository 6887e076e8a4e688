// What the AI manager installs when the game systems open: the object
// model's AI questions and distress call, the craft's registration, the
// craft process's aggressive slot, and the "GlobalAI", "AOIs" and
// "TradeSettings" world blocks.
#include "terrain/TradingStation.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/GameObject.h"
#include "object/GameObjectServices.h"
#include "services/WorldSave.h"
#include "tactical/AI.h"
#include "tactical/CraftProcess.h"
#include "tactical/NeutralTraderManager.h"
#include "object/ResourceInterface.h"
#include "terrain/Planet.h"
#include "terrain/TerrainServices.h"

namespace {

bool SaveGlobalAI(FileWriter& w) {
    if (AI* ai = GetGlobalAI()) return ai->Save(w);
    AI scratch;
    return scratch.Save(w);
}

// The loader makes the AI first; the section then overwrites its state.
bool LoadGlobalAI(FileReader& r) {
    CreateGlobalAI();
    return GetGlobalAI()->Load(r);
}

bool SaveTradeSettings(FileWriter& w) {
    if (NeutralTraderManager* t = GetNeutralTraderManager()) return t->Save(w);
    return NeutralTraderManager().Save(w);
}

bool LoadTradeSettings(FileReader& r) {
    if (NeutralTraderManager* t = GetNeutralTraderManager()) return t->Load(r);
    NeutralTraderManager scratch;
    return scratch.Load(r);
}

}  // namespace

void InstallAIHooks() {
    // The resource holders, in creation order: veridium, aurex, biomatter.
    GetAIWorldListServices().resourceCount = [] { return int32_t(ResourceInterface::GetAll().size()); };
    GetAIWorldListServices().resourceAt = [](int32_t index, AIResourceInfo& out) {
        const std::vector<ResourceInterface*>& all = ResourceInterface::GetAll();
        if (index < 0 || index >= int32_t(all.size())) return false;
        const ResourceInterface& r = *all[size_t(index)];
        out = AIResourceInfo();
        out.object = &r.GetOwner();
        out.amounts[0] = r.GetAmount(2);
        out.amounts[1] = r.GetAmount(3);
        out.amounts[2] = r.GetAmount(5);
        out.threshold = float(r.m_value);
        out.planet = r.GetOwner().IsPlanet();
        return true;
    };
    // The trading-station list is freed when it empties: -1 then.
    GetAIWorldListServices().tradingStationCount = [] {
        const size_t n = TradingStation::GetList().size();
        return n ? int32_t(n) : -1;
    };
    GameObjectServices& objects = GetGameObjectServices();
    objects.isTeamAiControlled = [](int32_t team) {
        const AI* ai = GetGlobalAI();
        return ai && ai->IsTeamAIControlled(team);
    };
    objects.teamAiInfo = [](int32_t team) -> void* {
        AI* ai = GetGlobalAI();
        return ai ? ai->GetTeam(team) : nullptr;
    };
    objects.sendDistressCall = [](GameObject& victim, uint32_t attacker) {
        if (AI* ai = GetGlobalAI()) ai->SendDistressCall(victim, attacker);
    };
    GetCraftServices().registerWithAi = [](Craft& craft, int32_t team) {
        if (AI* ai = GetGlobalAI()) ai->AddCraft(team, craft.GetHandle());
    };
    GetCraftProcessServices().isAggressiveAiSlot = [](int32_t team) {
        const AI* ai = GetGlobalAI();
        const AI_Team* slot = ai ? ai->GetTeam(team) : nullptr;
        return slot && slot->AIControlled && slot->m_aggressive;
    };
    // The planets: owned counts, the AI teams told to recompute after a
    // planet changes hands, and the processes that orbit planets.
    GetStrategicAIServices().planetsOwned = &Planet::CountOwnedByTeam;
    GetTerrainServices().forceRecomputeAllTeams = [] {
        if (AI* ai = GetGlobalAI()) ai->ForceRecomputeAllTeams();
    };
    GetTerrainServices().isOrbiting = [](const GameObject& ship, const GameObject& planet) {
        const CraftProcess* p = ship.GetCraftProcess();
        return p && p->IsOrbitingTarget(&planet);
    };
    CraftProcessServices& processes = GetCraftProcessServices();
    processes.addOrbiter = [](GameObject& planet, uint32_t ship) {
        if (planet.IsPlanet()) static_cast<Planet&>(planet).AddOrbiter(ship);
    };
    processes.planetCommandPost = [](const GameObject& planet) {
        return planet.IsPlanet() ? int32_t(static_cast<const Planet&>(planet).GetCommandPost()) : 0;
    };
    processes.handPlanetToTeam0 = [](GameObject& planet) {
        if (planet.IsPlanet()) static_cast<Planet&>(planet).SetCommandPost(0);
    };
    SetWorldBlock("GlobalAI", &SaveGlobalAI, &LoadGlobalAI);
    SetWorldBlock("AOIs", &SaveAOIs, &LoadAOIs);
    SetWorldBlock("TradeSettings", &SaveTradeSettings, &LoadTradeSettings);
}
