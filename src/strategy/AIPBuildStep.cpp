// The profile's build step: what the team has, its tech level, and the
// build list's walk into production orders.
#include <cmath>
#include <cstring>

#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "rules/GameType.h"
#include "strategy/AIBaseBuilding.h"
#include "strategy/AIP.h"
#include "strategy/StrategicTeam.h"
#include "tactical/AITeam.h"
#include "tactical/CraftProcess.h"
#include "terrain/CargoShip.h"
#include "terrain/ConstructionRig.h"
#include "terrain/Freighter.h"
#include "terrain/MiningStation.h"
#include "terrain/Shipyard.h"
#include "terrain/TradingStation.h"

namespace {

const GameSetup* Setup() {
    const Transport* t = Transport::GetSessionTransport();
    return t ? t->GetGameSetup() : nullptr;
}

// The set-up's two values for the computer's builds: research stations
// (4: none, every tech level open) and mining (2: no mining at all).
bool NoResearch() {
    const GameSetup* s = Setup();
    return s && s->GetOption196() == 4;
}

bool NoMining() {
    const GameSetup* s = Setup();
    return s && s->GetOption184() == 2;
}

const CraftClass* CraftClassOf(const GameObjectClass& c) {
    return c.IsCraftClass() ? static_cast<const CraftClass*>(&c) : nullptr;
}

// Call sites: the research station and research pod class queries (the
// research stations and evolvers, not built yet): no class is either.
bool IsResearchStationClass(const GameObjectClass&) { return false; }
bool IsResearchPodClass(const GameObjectClass&) { return false; }

bool IsMiningClass(const GameObjectClass& c) {
    return dynamic_cast<const MiningStationClass*>(&c) || dynamic_cast<const FreighterClass*>(&c) ||
           dynamic_cast<const CargoShipClass*>(&c) || dynamic_cast<const TradingStationClass*>(&c) ||
           strcasecmp(c.GetOdfName() ? c.GetOdfName() : "", "srecycle") == 0 ||
           strcasecmp(c.GetOdfName() ? c.GetOdfName() : "", "srecycle.odf") == 0;
}

bool IsPlacedClass(const GameObjectClass& c) {
    const CraftClass* k = CraftClassOf(c);
    return k && (k->m_isStarbase || (!k->m_shipIsBuiltByEvolution && k->m_shipIsBuiltByShips));
}

// The per-object flags that keep an object out of the count: one already
// dying, and the stand-in of a craft under the player's direct control.
bool Excluded(const GameObject& o) {
    if (o.IsDead() || o.IsDying()) return true;
    const CraftProcessServices& p = GetCraftProcessServices();
    return o.IsCraft() && p.isDirectControlProxy && p.isDirectControlProxy(static_cast<const Craft&>(o));
}

// A rig is busy while it builds or holds the facility it was ordered,
// while an order it has not taken up yet waits, and while it is still in a
// yard's exit queue (the yard's send-off to the rally point would take the
// order back).
bool RigBusy(const ConstructionRig& rig) {
    return rig.IsBusy() || !rig.IsQueueEmpty() || rig.GetNewOrder().what != CMD_NONE || rig.queueStage != 0;
}

GameObjectClass* QueueHead(const Producer& p) {
    return p.m_buildQueue.empty() ? nullptr : p.m_buildQueue.front().cls;
}

bool Offers(GameObject& producer, const GameObjectClass& c) {
    if (!(producer.m_kindFlags & Producer::KIND_PRODUCER)) return false;
    return static_cast<Producer&>(producer).GetProducerClass().CanBuild(&c);
}

}  // namespace

GameObjectClass* AIP::ResolveEntry(AIPBuildEntry& entry) const {
    if (entry.m_resolved) return entry.m_class;
    entry.m_resolved = true;
    entry.m_class = entry.unit_type_name.empty()
                        ? nullptr
                        : GameObjectClass::FindRuntimeClassByName(entry.unit_type_name.c_str());
    if (!entry.m_class)
        LLOG(AIPLOG, LOG_WARN, "AIP %s: build list unit '%s' names no object definition; skipped\n",
             m_buildListName.c_str(), entry.unit_type_name.c_str());
    return entry.m_class;
}

size_t AIP::ClassSlot(const GameObjectClass& c) {
    const size_t k = c.m_classSerial < 0 ? 0 : size_t(c.m_classSerial);
    if (k >= m_existingCounts.size()) {
        // A class beyond the table (records made after it was sized).
        const size_t n = std::max(k + 1, GameObjectClass::GetClassList().size());
        m_existingCounts.resize(n, 0);
        m_targetTotals.resize(n, 0);
    }
    return k;
}

void AIP::RunBuildStep(AI_Team& team) {
    // 1.
    v.m_currentTechLevel = 0;
    AIPProducerLists lists;
    for (Shipyard* y : Shipyard::GetShipyardList())
        if (y->GetTeam() == team.TeamID && !y->IsDead() && !y->IsDying() && y->IsQueueEmpty())
            lists.shipyards.push_back(y);
    // 2.
    CountUnits(team, lists);
    // 3.
    std::fill(m_targetTotals.begin(), m_targetTotals.end(), 0);
    if (!HasBuildList()) return;
    // 4, 5.
    UpdateTechLevel();
    WalkBuildList(team, lists);
}

void AIP::CountUnits(AI_Team& team, AIPProducerLists& lists) {
    v.m_crew_to_spend = v.m_officers_to_spend = v.m_veridium_to_spend = v.m_aurex_to_spend = 0;
    v.m_metal_to_spend = v.m_biomatter_to_spend = 0;
    // The table holds every class made so far.
    if (m_existingCounts.size() < GameObjectClass::GetClassList().size()) {
        m_existingCounts.resize(GameObjectClass::GetClassList().size(), 0);
        m_targetTotals.resize(m_existingCounts.size(), 0);
    }
    std::fill(m_existingCounts.begin(), m_existingCounts.end(), 0);
    const int32_t t = team.TeamID;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (o->GetTeam() != t || o->GetHandle() == 0 || Excluded(*o)) continue;
        bool counted = true;
        if (o->IsCraft()) {
            const Craft& c = static_cast<const Craft&>(*o);
            // A ship given to a strike force is replaced unless it is meant
            // to count.
            if (c.SpecialForces && !c.GetCraftClass().m_isStarbase &&
                !c.m_countAgainstBuildTotalEvenInSpecialForces)
                counted = false;
        }
        if (counted) ++m_existingCounts[ClassSlot(o->GetClass())];
        if (o->m_kindFlags & ConstructionRig::KIND_CONSTRUCTION_RIG) {
            if (!RigBusy(static_cast<const ConstructionRig&>(*o))) lists.rigs.push_back(o);
        }
        // Call sites: the evolvers (busy value, GORALLY) and the research
        // stations (queue, research check, the class they work on) join
        // their lists here (research stations and evolvers, not built yet).
    }
    for (Shipyard* y : Shipyard::GetShipyardList())
        if (y->GetTeam() == t && !Excluded(*y))
            if (GameObjectClass* head = QueueHead(*y)) ++m_existingCounts[ClassSlot(*head)];
    for (ConstructionRig* r : ConstructionRig::GetRigList()) {
        if (r->GetTeam() != t || Excluded(*r)) continue;
        GameObjectClass* building = r->m_pBuildClassCurrent ? r->m_pBuildClassCurrent : QueueHead(*r);
        if (building) ++m_existingCounts[ClassSlot(*building)];
    }
}

void AIP::UpdateTechLevel() {
    const bool open = NoResearch() && !IsMissionGame();
    for (AIPBuildEntry& e : BuildLists()[0].entries) {
        GameObjectClass* c = ResolveEntry(e);
        if (!c) continue;
        const bool has = m_existingCounts[ClassSlot(*c)] > 0;
        if ((has || open) && e.m_techLevel > 0 && e.m_techLevel > v.m_currentTechLevel)
            v.m_currentTechLevel = e.m_techLevel;
    }
}

void AIP::WalkBuildList(AI_Team& team, AIPProducerLists& lists) {
    std::vector<AIPBuildEntry>& entries = BuildLists()[0].entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        AIPBuildEntry& e = entries[i];
        GameObjectClass* c = ResolveEntry(e);
        if (!c) continue;
        m_buildEntryIndex = int32_t(i);
        m_buildEntryClass = c;
        const CraftClass* k = CraftClassOf(*c);
        bool goOn = true;
        if (IsResearchPodClass(*c)) {
            goOn = BuildEntry(team, e, lists.research);
        } else if (k && k->m_shipIsBuiltByEvolution) {
            goOn = BuildEntry(team, e, lists.evolvers) || IsMissionGame();
        } else if (k && (k->m_isStarbase || k->m_shipIsBuiltByShips)) {
            goOn = BuildEntry(team, e, lists.rigs);
        } else {
            goOn = BuildEntry(team, e, lists.shipyards);
        }
        if (!goOn) break;
    }
}

bool AIP::BuildEntry(AI_Team& team, AIPBuildEntry& e, std::vector<GameObject*>& producers) {
    // 1.
    m_buildBlockedCode = 0;
    GameObjectClass& c = *e.m_class;
    const int32_t t = team.TeamID;
    if (t < 0 || t >= AIPBuildEntry::kTeams) return true;
    int32_t& built = e.builtCounts[t];
    // 2. Entries that order nothing now.
    if (e.m_buildMAX != -1 && built >= e.m_buildMAX) return true;
    if (e.m_techLevel < 0 && -int64_t(e.m_techLevel) < v.m_currentTechLevel) return true;
    if (NoResearch() && (IsResearchStationClass(c) || IsResearchPodClass(c))) return true;
    if (NoMining() && IsMiningClass(c)) return true;
    // 3. The running total and what the team has give the shortfall.
    const size_t k = ClassSlot(c);
    const double want = std::isfinite(e.units_to_build) ? e.units_to_build : -1.0;
    const int32_t n = want > 1000.0 || want < -1000.0 ? -1 : int32_t(want);
    const int32_t a = m_targetTotals[k], b = m_existingCounts[k];
    m_targetTotals[k] = a + n;
    int32_t toOrder = n + a - b;
    if (toOrder < 1) return true;
    m_lastAskedToBuild = c.GetOdfName() ? c.GetOdfName() : e.unit_type_name;
    m_lastAskedLine = m_buildEntryIndex;
    // 4. One order per producer, the list's last producer first.
    while (toOrder > 0) {
        bool ordered = false;
        for (size_t i = producers.size(); i-- > 0 && toOrder > 0;) {
            GameObject* p = producers[i];
            if (!Offers(*p, c)) continue;
            const bool given = OrderUnit(team, *p, c, e.m_base_num);
            producers.erase(producers.begin() + std::ptrdiff_t(i));
            // A placement that found no spot gave no order: nothing is
            // counted for it.
            if (!given) continue;
            ordered = true;
            ++built;
            --toOrder;
            ++m_existingCounts[k];
            ++m_targetTotals[k];
            m_lastReason = 0;
            if (e.m_buildMAX != -1 && built >= e.m_buildMAX) return true;
        }
        if (!ordered) {
            m_buildBlockedCode = 7;
            m_lastReason = 7;
            return false;
        }
    }
    return true;
}

bool AIP::OrderUnit(AI_Team& team, GameObject& producer, GameObjectClass& c, int32_t baseNumber) {
    if (IsResearchPodClass(c)) {
        producer.SetCommand(AiCmdInfo(CMD_BUILD, &c));
        return true;
    }
    if (IsPlacedClass(c)) {
        AI_Base_Building* planner = BaseBuildingOf(team.TeamID);
        return planner && planner->PlaceFor(producer, c, baseNumber, *this);
    }
    producer.SetCommand(AiCmdInfo(CMD_BUILD, &c));
    return true;
}
