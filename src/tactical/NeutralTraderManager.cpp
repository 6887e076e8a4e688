/*
 * Balances the neutral cargo ships against the trading stations on a countdown. Update runs the
 * timer and calls Rebalance, which gathers the neutral ships and then either builds the missing
 * ones at points from RandomMapEdgePoint or removes idle surplus ones. The random points draw from
 * the shared synchronised generator, so the number and order of draws are part of the simulation.
 * One global manager is made and deleted by the functions at the end.
 */
#include "tactical/NeutralTraderManager.h"

#include "terrain/CargoShip.h"

#include <cmath>
#include <vector>

#include "core/LLog.h"
#include "object/Craft.h"
#include "object/GameObjectClass.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "tactical/AI.h"
#include "tactical/CraftProcess.h"

namespace {

NeutralTraderManager* g_traders = nullptr;

// An extent truncated to an integer; an empty, negative or unreadable one
// is 0, which draws Rand(0).
uint32_t Extent(float lo, float hi) {
    const double e = double(hi) - double(lo);
    // The negated test also catches values that are not numbers, and the upper bound keeps the
    // cast within 32 bits. An extent of 1000.7 becomes 1000.
    if (!(e > 0.0) || e > 4.0e9) return 0;
    return static_cast<uint32_t>(e);
}

// Without a generator each draw is 0, which puts RandomMapEdgePoint on side 0 at the box's lowest
// z.
uint32_t Draw(uint32_t n) { return g_syncRandom ? g_syncRandom->Rand(n) : 0; }

bool IsNeutralCargo(const Craft& craft) {
    const CraftProcessServices& p = GetCraftProcessServices();
    // A ship that stands in for direct control is neither counted nor removed.
    if (p.isDirectControlProxy && p.isDirectControlProxy(craft)) return false;
    return (craft.GetClass().m_flags & GameObjectClass::CARGO_SHIP) && craft.GetTeam() == 0;
}

}  // namespace

// Makes two draws per call, the side and then the place along it. On side 1 with playMinX at 100,
// a draw of 750 gives x = 850, 400 units beyond the lowest z.
void RandomMapEdgePoint(Matrix34& out) {
    const Terramap& box = GetTerramap();
    const uint32_t side = Draw(4);
    float x = 0.0f, z = 0.0f;
    switch (side) {
        case 0:
            x = box.playMinX - 500.0f;
            z = box.playMinZ + float(Draw(Extent(box.playMinZ, box.playMaxZ)));
            break;
        case 1:
            x = box.playMinX + float(Draw(Extent(box.playMinX, box.playMaxX)));
            z = box.playMinZ - 400.0f;
            break;
        case 2:
            x = box.playMaxX + 500.0f;
            z = box.playMinZ + float(Draw(Extent(box.playMinZ, box.playMaxZ)));
            break;
        default:
            x = box.playMinX + float(Draw(Extent(box.playMinX, box.playMaxX)));
            z = box.playMaxZ + 400.0f;
            break;
    }
    out = Matrix34Identity;
    out.SetRow(3, Vector3(x, 0.0f, z));
}

// The timer starts at zero, so the first call already rebalances. The call that runs it down only
// returns; the next one does the work. The period starts anew even while trading is off.
void NeutralTraderManager::Update(float dt) {
    if (timer > 0.0f) {
        timer -= dt;
        return;
    }
    timer = period;
    if (m_gollariCanTrade) Rebalance();
}

void NeutralTraderManager::Rebalance() {
    std::vector<Craft*> cargo;
    for (Craft* c : Craft::GetCraftList())
        if (IsNeutralCargo(*c)) cargo.push_back(c);
    neutralCargoCount = static_cast<int32_t>(cargo.size());
    const AIWorldListServices& lists = GetAIWorldListServices();
    const int32_t stations = lists.tradingStationCount ? lists.tradingStationCount() : -1;
    // Without any trading-station list every neutral cargo ship goes.
    const int32_t target = stations < 0 ? 0 : 2 * stations;
    if (stations >= 0 && neutralCargoCount < target) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(kCargoClass);
        if (!c) {
            LLOG(LOG_AI, LOG_WARN, "NeutralTraderManager: no class %s\n", kCargoClass);
            return;
        }
        for (int32_t i = neutralCargoCount; i < target; ++i) {
            Matrix34 at;
            RandomMapEdgePoint(at);
            GameObject* o = c->BuildObject(at, 0, 0, nullptr, false, 0, 0.0f, 2, -1);
            if (o && GetAIMissionServices().addProcessFor) GetAIMissionServices().addProcessFor(*o);
        }
        return;
    }
    int32_t surplus = neutralCargoCount - target;
    // Walks the gathered copy, not the craft list, while ships are removed. Busy ships do not
    // lower the surplus, so fewer may go than asked and the next check tries again.
    for (Craft* c : cargo) {
        if (surplus <= 0) break;
        if (c->IsDead() || c->IsDying()) continue;
        // A busy cargo ship stays: it holds cargo or stands in a queue.
        if (const auto* ship = dynamic_cast<const CargoShip*>(c);
            ship && (ship->HasCargo() || ship->queueStage > 0))
            continue;
        c->Remove();
        --surplus;
    }
}

bool NeutralTraderManager::Save(FileWriter& w) const {
    bool ok = FileWriteBool(w, m_gollariCanTrade, "m_gollariCanTrade");
    ok = FileWriteBool(w, m_maraudersCanSteal, "m_maraudersCanSteal") && ok;
    ok = FileWriteInt(w, m_marauderPool, "m_marauderPool") && ok;
    // A loaded game rebalances when the saved one would.
    return FileWriteFloat(w, timer, "timer") && ok;
}

bool NeutralTraderManager::Load(FileReader& r) {
    // Everything is read into locals first, so a failed load changes nothing. Fields that an older
    // save lacks keep their present values.
    bool canTrade = m_gollariCanTrade, canSteal = m_maraudersCanSteal;
    int32_t pool = m_marauderPool;
    if (r.GetVersion() >= 2141 && !FileReadBool(r, canTrade)) return false;
    if (r.GetVersion() >= 2148 && !(FileReadBool(r, canSteal) && FileReadInt(r, pool))) return false;
    float countdown = timer;
    if (r.GetVersion() >= kSaveFirstFullGameState) {
        if (!FileReadFloat(r, countdown)) return false;
        // An infinite countdown would never run out.
        if (!std::isfinite(countdown)) {
            LLOG(LOG_AI, LOG_ERROR, "NeutralTraderManager: non-finite countdown; refused\n");
            return false;
        }
    }
    timer = countdown;
    m_gollariCanTrade = canTrade;
    m_maraudersCanSteal = canSteal;
    m_marauderPool = pool;
    return true;
}

NeutralTraderManager* GetNeutralTraderManager() { return g_traders; }

// A second call keeps the existing manager and its state.
void CreateNeutralTraderManager() {
    if (!g_traders) g_traders = new NeutralTraderManager();
}

void DestroyNeutralTraderManager() {
    delete g_traders;
    g_traders = nullptr;
}
