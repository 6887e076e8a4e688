#include "terrain/TerrainWiring.h"

#include <cmath>

#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EntityPointerManager.h"
#include "object/GameFeature.h"
#include "object/GameObjectServices.h"
#include "rules/GameType.h"
#include "rules/Team.h"
#include "terrain/Planet.h"
#include "terrain/DebriefingData.h"
#include "terrain/PlanetBattleLog.h"
#include "terrain/CargoShip.h"
#include "terrain/ConstructionWiring.h"
#include "terrain/Evolver.h"
#include "terrain/Freighter.h"
#include "terrain/TerrainKindsWiring.h"
#include "terrain/ResearchStation.h"
#include "terrain/Shipyard.h"
#include "terrain/SupportCraft.h"
#include "terrain/TradingStation.h"

namespace {
// The record kinds' prototypes live here, so that whoever installs the
// hooks links them.
ProducerClass s_producerPrototype;
ShipyardClass s_shipyardPrototype;
StarbaseClass s_starbasePrototype;
PlanetClass s_planetPrototype;
FreighterClass s_freighterPrototype;
MiningStationClass s_miningStationPrototype;
TradingStationClass s_tradingStationPrototype;
CargoShipClass s_cargoShipPrototype;

// The battle logs live as long as their game.
class BattleLogFeature : public GameFeature {
public:
    const char* GetFeatureName() const override { return "BattleLogFeature"; }
    void GameClose() override { ReleaseBattleLogs(); }
};
BattleLogFeature s_battleLogs;

Planet* PlanetOfHandle(uint32_t handle) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    return e && e->IsPlanet() ? static_cast<Planet*>(e) : nullptr;
}

int32_t ColonizablePlanets(uint32_t* handles, int32_t capacity) {
    int32_t n = 0;
    for (const Planet* p : Planet::GetPlanetList())
        if (n < capacity && p->GetPlanetClass().m_isColonizable) handles[n++] = p->GetHandle();
    return n;
}

void GivePlanetToTeam(uint32_t planet, int32_t team) {
    if (Planet* p = PlanetOfHandle(planet)) p->Colonize(team);
}

// Capture the flag: the team of the nearest live starbase within radius of
// the point, from the starbase list (strictly nearer wins, the list's order
// on a tie); -1 when none is near.
int32_t NearestStarbaseTeam(const Vector3& point, float radius) {
    const Starbase* best = nullptr;
    double bestD2 = double(radius) * radius;
    for (const Starbase* b : Starbase::GetStarbaseList()) {
        if (b->IsDead() || b->IsDying()) continue;
        const double d2 = Vector3DistanceSquared(b->GetPosition(), point);
        if (d2 < bestD2 || (!best && d2 == bestD2)) {
            best = b;
            bestD2 = d2;
        }
    }
    return best ? best->GetTeam() : -1;
}

// The set-up's build-time factors (bytes 228 and 908); one that is not a
// positive number builds at the plain time.
float SetupFactor(float (GameSetup::*read)() const) {
    const Transport* t = Transport::GetWorldTransport();
    const GameSetup* setup = t ? t->GetGameSetup() : nullptr;
    const float f = setup ? (setup->*read)() : 1.0f;
    return std::isfinite(f) && f > 0.0f ? f : 1.0f;
}
}  // namespace

void InstallTerrainHooks() {
    GameTypeServices& types = GetGameTypeServices();
    types.colonizablePlanets = &ColonizablePlanets;
    types.givePlanetToTeam = &GivePlanetToTeam;
    types.nearestStarbaseTeam = &NearestStarbaseTeam;
    GetTeamServices().planetsOwned = &Planet::CountOwnedByTeam;
    GetGameObjectServices().recordEngagement = &RecordBattleEngagement;
    // The debriefing statistics: a new craft's record and its team's most
    // ships held; a craft's new name.
    GetCraftServices().recordNewCraft = [](const Craft& craft, int32_t team, int32_t count) {
        if (!g_debriefingData || g_debriefingBuildingFlags) return;
        g_debriefingData->OnCraftCreated(craft);
        g_debriefingData->AddPlayerStat(kColumnMostShips, team, float(count));
    };
    // The repair bays: whether ships dock at a yard, and the size of the
    // repair sprite its class gives ("dockingAreaDimensions" x and y).
    GetCraftServices().shipyardDocks = [](const Craft& craft) {
        return (craft.m_kindFlags & Shipyard::KIND_SHIPYARD) &&
               static_cast<const Shipyard&>(craft).HasDockingBay();
    };
    GetCraftServices().repairSpriteSize = [](const void* shipyard, float& width, float& height) {
        if (!shipyard) return false;
        const Vector3& d = static_cast<const Shipyard*>(shipyard)->GetShipyardClass().m_dockingAreaDimensions;
        if (!(d.x > 0.0f) || !(d.y > 0.0f) || !std::isfinite(d.x) || !std::isfinite(d.y)) return false;
        width = d.x;
        height = d.y;
        return true;
    };
    GetCraftServices().reportName = [](const Craft& craft, const char* name) {
        if (g_debriefingData) g_debriefingData->SetCraftName(craft.GetHandle(), name);
    };
    GetGameObjectServices().computerBuildFactor = [] { return SetupFactor(&GameSetup::GetValueMultiplier); };
    GetGameObjectServices().buildTimeFactor = [] { return SetupFactor(&GameSetup::GetValueMultiplier2); };
    InstallTerrainKindHooks();
    InstallConstructionHooks();
    LinkSupportCraftKinds();
    LinkResearchKinds();
    LinkEvolverKinds();
}
