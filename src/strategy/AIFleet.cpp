/*
 * Holds groups of crafts for the strategy code, gives them shared orders and writes them to and
 * from the save. A fleet enters a shared list and an id table when constructed and leaves both
 * when destroyed; the cycle pass updates the fleets that have members and deletes the empty ones.
 * Members are kept as handles, in one full list plus lists by ship class, and are looked up again
 * at each use, so a craft may vanish between cycles. Loading creates fleets through factories
 * found by name, so the factories have to be registered before LoadAIFleets runs; PostLoadAIFleets
 * is a later, separate pass.
 */
#include "strategy/AIFleet.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "net/AiCmdInfo.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EngineSystem.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "services/DamageInfo.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/WorldSave.h"
#include "strategy/GoalLookups.h"
#include "strategy/StrategicTeam.h"
#include "tactical/CraftProcess.h"
#include "tactical/Formation.h"
#include "tactical/FormationManager.h"

namespace {

// The first version holding "m_fleetPower".
constexpr int32_t kFirstVersionWithFleetPower = 2176;

// Never destroyed: fleets may still go while the program exits, after the
// memory system that holds these containers has closed.
std::vector<AIFleet*>& s_AIFleetList = *new std::vector<AIFleet*>();
// FindByID is asked by every member's process each cycle: an id table kept
// beside the list answers it without a walk.
std::unordered_map<int32_t, AIFleet*>& s_fleetsById = *new std::unordered_map<int32_t, AIFleet*>();
// The id the next constructed fleet takes. It restarts at 0 after INT32_MAX, so it stays
// non-negative, as FindByID requires.
int32_t s_nextFleetID = 0;
// True only while ShutDownAIFleetSystem is running, so code called during the teardown can ask.
bool s_shuttingDown = false;
// Head of a chain linked through the factories' own next fields. The factories are not owned here
// and must outlive their registration.
AIFleetFactory* s_factories = nullptr;

// Any craft the handle names, dying or not.
Craft* AnyCraft(uint32_t handle) {
    // Handle 0 stands for no craft and skips the lookup. The kind flag is tested before the cast
    // because a handle may name an entity that is not a craft.
    Entity* e = handle ? GetEntityPointerManager().Lookup(handle) : nullptr;
    return e && (e->m_kindFlags & Entity::KIND_CRAFT) ? static_cast<Craft*>(e) : nullptr;
}

// Removes every occurrence and keeps the order of the rest; a handle that is not in the list
// changes nothing.
void Erase(std::vector<uint32_t>& list, uint32_t handle) {
    list.erase(std::remove(list.begin(), list.end(), handle), list.end());
}

// The file format has signed integer lists. A handle such as 0x80000001 is written as a negative
// number, and the cast in ReadList brings back the same bits.
std::vector<int32_t> AsInts(const std::vector<uint32_t>& list) {
    std::vector<int32_t> out(list.size());
    for (size_t i = 0; i < list.size(); ++i) out[i] = int32_t(list[i]);
    return out;
}

bool WriteList(FileWriter& w, const std::vector<uint32_t>& list, const char* key) {
    return FileWriteIntVector(w, AsInts(list), key);
}

// Bounded by the bytes left (the reader) and by the member limit.
bool ReadList(FileReader& r, std::vector<uint32_t>& list, const char* key, int32_t id) {
    // Reads into a local list first, so the caller's list is unchanged when the read fails or the
    // count is refused.
    std::vector<int32_t> read;
    if (!FileReadIntList(r, read)) return false;
    if (read.size() > size_t(AIFleet::kMaxMembers)) {
        LLOG(FLEET_LOG, LOG_WARN, "AI Fleet #%d: \"%s\" holds %d handles, more than %d; refused\n", int(id),
             key, int(read.size()), int(AIFleet::kMaxMembers));
        return false;
    }
    list.clear();
    for (int32_t v : read) list.push_back(uint32_t(v));
    return true;
}

}  // namespace

// ---- the registry ----

void RegisterAIFleetFactory(AIFleetFactory& factory) {
    // Adding a factory twice would break the chain: if it were already the head, its next would
    // point to itself and the searches might not end.
    for (AIFleetFactory* f = s_factories; f; f = f->next)
        if (f == &factory) return;
    // The newest factory goes to the front, so of two with the same name the one registered last
    // is found.
    factory.next = s_factories;
    s_factories = &factory;
}

// Unlinks the factories without deleting them. Each next is read before it is cleared, or the rest
// of the chain would be lost.
void ClearAIFleetFactories() {
    while (s_factories) {
        AIFleetFactory* f = s_factories;
        s_factories = f->next;
        f->next = nullptr;
    }
}

// Matches the whole name, case included. Null means the name was null or nobody registered it, and
// LoadAIFleets then refuses the record.
AIFleetFactory* FindAIFleetFactory(const char* name) {
    if (!name) return nullptr;
    for (AIFleetFactory* f = s_factories; f; f = f->next)
        if (std::strcmp(f->GetName(), name) == 0) return f;
    return nullptr;
}

// ---- the list ----

const std::vector<AIFleet*>& GetAIFleetList() { return s_AIFleetList; }
int32_t GetAIFleetCount() { return int32_t(s_AIFleetList.size()); }
// Only looks at the counter; the id is not reserved, and the next constructor takes it.
int32_t GetNextAIFleetID() { return s_nextFleetID; }
// Sets the counter from the fleets that exist now: with fleets 3 and 7 the next id is 8, with none
// it is 0.
void ResetAIFleetCounters() {
    // Fleets made before the AI opened (crafts that joined a strike force
    // as they were built) keep their ids unique.
    int32_t highest = -1;
    for (const AIFleet* f : s_AIFleetList) highest = std::max(highest, f->fleetID);
    // Testing for INT32_MAX before adding avoids signed overflow.
    s_nextFleetID = highest < 0 || highest == INT32_MAX ? 0 : highest + 1;
}
bool IsAIFleetSystemShuttingDown() { return s_shuttingDown; }

// The hull health at the moment of the call. AddShip adds this value to m_fleetPower and
// RemoveShip subtracts it.
float FleetStrengthOf(const GameObject& object) { return object.GetHullHealth(); }

// Null for a negative id or one no fleet holds. The answer comes from the table, so whatever
// changes a fleetID must update the table too, as Load does.
AIFleet* AIFleet::FindByID(int32_t id) {
    if (id < 0) return nullptr;
    auto it = s_fleetsById.find(id);
    return it == s_fleetsById.end() ? nullptr : it->second;
}

float AIFleet::Now() { return GameClockGetTime(); }

// FLT_MAX in both speeds means that no member limits the fleet yet.
AIFleet::AIFleet() : maxFormationImpulseSpeed(FLT_MAX), maxFormationWarpSpeed(FLT_MAX) {
    fleetID = s_nextFleetID;
    s_nextFleetID = s_nextFleetID == INT32_MAX ? 0 : s_nextFleetID + 1;
    LLOG(FLEET_LOG, LOG_LOG, "----ADDING FLEET # %d to s_AIFleetList\n", int(fleetID));
    s_AIFleetList.push_back(this);
    // A fleet created by LoadAIFleets is entered here under a temporary id, which its Load then
    // replaces with the saved one.
    s_fleetsById[fleetID] = this;
}

// Takes the fleet out of the list and the table but does not touch its crafts; a caller that wants
// their fleet index cleared removes the ships first.
AIFleet::~AIFleet() {
    auto it = std::find(s_AIFleetList.begin(), s_AIFleetList.end(), this);
    if (it != s_AIFleetList.end()) s_AIFleetList.erase(it);
    auto id = s_fleetsById.find(fleetID);
    // The entry may belong to another fleet with the same id. While a save replaces the running
    // game, old fleet 5 and loaded fleet 5 exist together, and deleting the old one must leave the
    // loaded one's entry.
    if (id != s_fleetsById.end() && id->second == this) s_fleetsById.erase(id);
}

// The base fleet has no stages, so it gives an empty text. A null buffer or a length of 0 is left
// alone.
void AIFleet::GetStageName(char* buffer, int32_t length) const {
    if (buffer && length > 0) buffer[0] = 0;
}

// A stage outside 0..count-1 shows names[0], so the table needs at least one entry. Text too long
// for the buffer is cut and still terminated.
void AIFleet::CopyStageName(char* buffer, int32_t length, const char* const* names, int32_t count,
                            int32_t stage) {
    if (buffer && length > 0)
        std::snprintf(buffer, size_t(length), "%s", names[stage >= 0 && stage < count ? stage : 0]);
}

bool AIFleet::IsFinite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void AIFleet::LogStage(const char* name) const {
    LLOG(FLEET_LOG, LOG_LOG, "AI Fleet #%d entering %s\n", int(fleetID), name);
}

// ---- members ----

std::vector<uint32_t>* AIFleet::ClassListOf(const Craft& craft) {
    // Picks the one class list a ship joins in addition to shipsInFleet. A new ship class falls
    // into the non-combat list unless it gets a case here.
    switch (craft.GetCraftClass().m_shipClass) {
        case SHIPCLASS_ARTILLERY:
            return &artilleryShips;
        case SHIPCLASS_BATTLESHIP:
        case SHIPCLASS_CRUISER:
        case SHIPCLASS_DESTROYER:
            return &combatShips;
        case SHIPCLASS_SCIENCE:
            return &fleetDefenseShips;
        case SHIPCLASS_SCOUT:
            return &scoutShips;
        default:
            // No class of this game repairs others: support and other ships
            // are non-combat ships.
            return &nonCombatShips;
    }
}

// A handle without a live craft changes nothing. Otherwise the ship joins the full list and one
// class list, and the speeds are worked out again with it included.
void AIFleet::AddShip(uint32_t handle) {
    Craft* c = goals::LiveCraft(handle);
    if (!c) return;
    // Leaves the fleet it was in (this one too) first.
    c->SetFleetIndex(fleetID);
    shipsInFleet.push_back(handle);
    ClassListOf(*c)->push_back(handle);
    // The fleet takes the team of the ship added last, and Update drops members of any other team.
    // If a team 3 ship joins a team 2 fleet, the next Update removes the team 2 ships.
    teamID = c->GetTeam();
    newShipsAdded = true;
    m_fleetPower += FleetStrengthOf(*c);
    ComputeFormationSpeeds();
    const char* name = c->GetName();
    LLOG(FLEET_LOG, LOG_LOG, "----Added new ship %s (%d) to AI Fleet #%d\n", name ? name : "", int(handle),
         int(fleetID));
}

// Returns the same position, where the following member now stands, so a loop can go on without
// advancing. A position out of range changes nothing and returns the member count.
int32_t AIFleet::RemoveShip(int32_t position) {
    if (position < 0 || position >= int32_t(shipsInFleet.size())) return int32_t(shipsInFleet.size());
    const uint32_t handle = shipsInFleet[size_t(position)];
    // Uses the lookup that also finds dying crafts, so a ship removed because it was destroyed
    // still has its strength subtracted while its handle resolves.
    if (Craft* c = AnyCraft(handle)) {
        // A craft that already carries another fleet's index keeps it; clearing it here would undo
        // that assignment.
        if (c->GetFleetIndex() == fleetID) c->ClearFleet();
        m_fleetPower -= FleetStrengthOf(*c);
    }
    // The handle is erased from all the class lists instead of asking ClassListOf, because the
    // craft may no longer exist to tell its class.
    for (std::vector<uint32_t>* list :
         {&artilleryShips, &fleetDefenseShips, &scoutShips, &combatShips, &nonCombatShips, &repairShips})
        Erase(*list, handle);
    shipsInFleet.erase(shipsInFleet.begin() + position);
    if (handle == leadShip) {
        // A fleet is never led by a ship that left it: without a formation
        // to choose by, it has no leader until one is set.
        leadShip = 0;
        ChooseLeadShip();
        GetLeadShipObject();
    }
    // The ship that left may have been the slowest, in which case the limits rise.
    ComputeFormationSpeeds();
    return position;
}

// Each removal at position 0 shortens the list by one, so the loop ends even when the handles name
// nothing any more.
void AIFleet::RemoveAllShips() {
    while (!shipsInFleet.empty()) RemoveShip(0);
}

// A handle that is not a member gives a log line and no other change.
void AIFleet::RemoveShipByHandle(uint32_t handle) {
    LLOG(FLEET_LOG, LOG_LOG, "----Removing ship (%d) from AI Fleet #%d\n", int(handle), int(fleetID));
    auto it = std::find(shipsInFleet.begin(), shipsInFleet.end(), handle);
    if (it != shipsInFleet.end()) RemoveShip(int32_t(it - shipsInFleet.begin()));
}

// Finds the slowest member for each kind of travel: impulse speeds 40, 25 and 60 give 25. Without
// a usable speed the limit stays FLT_MAX.
void AIFleet::ComputeFormationSpeeds() {
    maxFormationImpulseSpeed = FLT_MAX;
    maxFormationWarpSpeed = FLT_MAX;
    for (uint32_t h : shipsInFleet) {
        const Craft* c = goals::LiveCraft(h);
        const auto* e = c ? static_cast<const EngineSystem*>(c->GetSystem(SYSTEM_ENGINES)) : nullptr;
        if (!e) continue;
        const float impulse = e->GetMaxSpeed(10000.0f, true);
        const float warp = e->GetWarpSpeed();
        // A speed of 0 does not count, so a ship that cannot move or warp does not bring the whole
        // fleet's limit to 0.
        if (impulse > 0.0f && impulse < maxFormationImpulseSpeed) maxFormationImpulseSpeed = impulse;
        if (warp > 0.0f && warp < maxFormationWarpSpeed) maxFormationWarpSpeed = warp;
    }
}

// Only records the point and marks it as set; moving there takes a separate order such as
// MoveInFormation.
void AIFleet::SetDestination(float x, float y, float z) {
    LLOG(FLEET_LOG, LOG_LOG, "Destination: (%g, %g, %g)\n", double(x), double(y), double(z));
    ultimateDestination = Vector3(x, y, z);
    destinationSet = true;
}

// Drops members that are no longer live, changed team or are rejected by ShouldDropShip. After a
// removal the index stays: if B of A, B, C goes from position 1, C moves there and is tested next.
void AIFleet::Update(float /*seconds*/) {
    for (size_t i = 0; i < shipsInFleet.size();) {
        const Craft* c = goals::LiveCraft(shipsInFleet[i]);
        if (c && c->GetTeam() == teamID && !ShouldDropShip(*c))
            ++i;
        else
            RemoveShip(int32_t(i));
    }
    // Ends the notice AddShip gave, so code that runs after this step no longer sees the ships as
    // new.
    newShipsAdded = false;
}

// Splits one hit evenly, so 90 points over three members give 30 each. False means fewer than two
// ships and no damage dealt.
bool AIFleet::DistributeDamage(const DamageInfo& damage) {
    if (shipsInFleet.size() < 2) return false;
    DamageInfo share = damage;
    share.m_amount = damage.m_amount / float(shipsInFleet.size());
    // A member's damage may end it: the handles are read from a copy.
    const std::vector<uint32_t> members = shipsInFleet;
    for (uint32_t h : members)
        if (Craft* c = goals::LiveCraft(h)) c->TakeDamage(share, nullptr, 0);
    return true;
}

// ---- formation ----

void AIFleet::SetFormation(int32_t index) {
    // Passes the number to the members' processes. The fleet's own formation field, which
    // ChooseLeadShip reads, is not changed here.
    if (shipsInFleet.empty()) return;
    LLOG(FLEET_LOG, LOG_LOG, "AI Fleet #%d FORMATION: %d\n", int(fleetID), int(index));
    for (uint32_t h : shipsInFleet)
        if (Craft* c = goals::LiveCraft(h))
            if (CraftProcess* p = c->GetCraftProcess()) p->SetFormationNum(index);
}

void AIFleet::MoveInFormation(const Vector3& point, int32_t formationArgument) {
    if (shipsInFleet.empty()) return;
    FormationManager* m = GetFormationManager();
    if (!m) return;
    // The manager gets a copy because the orders it gives could change shipsInFleet while it is
    // still reading the array.
    const std::vector<uint32_t> members = shipsInFleet;
    m->MoveGroupInFormation(tryToWarp ? CMD_GO_WARP : CMD_GO, point, members.data(), int32_t(members.size()),
                            stayInFormationWhileMoving ? 1 : 0, formationArgument, false);
}

// Like MoveInFormation, but orders warp whatever tryToWarp says.
void AIFleet::WarpInFormation(const Vector3& point, int32_t formationArgument) {
    if (shipsInFleet.empty()) return;
    FormationManager* m = GetFormationManager();
    if (!m) return;
    const std::vector<uint32_t> members = shipsInFleet;
    m->MoveGroupInFormation(CMD_GO_WARP, point, members.data(), int32_t(members.size()),
                            stayInFormationWhileMoving ? 1 : 0, formationArgument, false);
}

// Stored in the fleet for the save and copied to each live member's process; a ship added later
// does not get it from AddShip.
void AIFleet::SetFormationOrientation(const Vector3& orientation) {
    formationOrientation = orientation;
    for (uint32_t h : shipsInFleet)
        if (Craft* c = goals::LiveCraft(h))
            if (CraftProcess* p = c->GetCraftProcess()) p->m_formationOrientation = orientation;
}

// The fleet turns to the new leader's heading before the members learn who leads. If the handle
// names no live craft the old orientation stays, but the handle is still stored and passed on.
void AIFleet::SetLeadShip(uint32_t handle) {
    if (Craft* lead = goals::LiveCraft(handle))
        if (const ControlInterface* control = lead->GetControl())
            SetFormationOrientation(control->GetHeading());
    leadShip = handle;
    for (uint32_t h : shipsInFleet)
        if (Craft* c = goals::LiveCraft(h))
            if (CraftProcess* p = c->GetCraftProcess()) p->SetFleetLeader(handle);
}

// The lowest leaderRank among the members' formation slots wins, and the earlier member wins a
// tie: ranks 2, 1, 1 choose the second ship. Without a shape or a candidate leadShip is unchanged,
// which is why RemoveShip sets it to 0 first. The members' processes are not told, unlike in
// SetLeadShip.
void AIFleet::ChooseLeadShip() {
    FormationManager* m = GetFormationManager();
    const Formation* shape = m ? m->Get(formation) : nullptr;
    if (!shape) return;
    uint32_t best = 0;
    int32_t bestRank = 0;
    for (uint32_t h : shipsInFleet) {
        const Craft* c = goals::LiveCraft(h);
        const CraftProcess* p = c ? c->GetCraftProcess() : nullptr;
        // The slot number indexes shape->slots below, so ships without a slot inside this
        // formation are passed over.
        if (!p || p->FormationSlot < 0 || p->FormationSlot >= shape->m_positionCount) continue;
        const int32_t rank = shape->slots[size_t(p->FormationSlot)].leaderRank;
        // The test for best == 0 accepts the first candidate at any rank, so the starting value of
        // bestRank is not compared.
        if (best == 0 || rank < bestRank) best = h, bestRank = rank;
    }
    if (best != 0) leadShip = best;
}

// The order of the list decides. A null filter accepts any live craft, and 0 means that none fits.
uint32_t AIFleet::FirstLiveMember(const std::vector<uint32_t>& list, bool (*filter)(const Craft&)) {
    for (uint32_t h : list)
        if (const Craft* c = goals::LiveCraft(h); c && (!filter || filter(*c))) return h;
    return 0;
}

// ---- answering hits ----

bool AIFleet::DefendHitShips(const std::vector<uint32_t>& responders, const std::vector<uint32_t>& victims,
                             float seconds, bool onlyIdle) {
    // Works on a copy, since the orders given below may change the list the caller passed. The
    // search stops at the first recently hit victim that SendShipsToDefend accepts, so one call
    // answers one attacker.
    const std::vector<uint32_t> list = victims;
    for (uint32_t h : list) {
        const Craft* c = goals::LiveCraft(h);
        if (c && c->WasHitWithin(seconds) && SendShipsToDefend(responders, h, onlyIdle)) return true;
    }
    return false;
}

bool AIFleet::SendShipsToDefend(const std::vector<uint32_t>& responders, uint32_t victim, bool onlyIdle) {
    const Craft* v = goals::LiveCraft(victim);
    if (!v) return false;
    Craft* attacker = goals::LiveCraft(v->WhoShotMe);
    // An attacker that is gone, or is a starbase, is not answered; false lets DefendHitShips try
    // the next victim.
    if (!attacker || attacker->GetCraftClass().m_isStarbase) return false;
    const float now = Now();
    // The same victim is answered at most once in 5 seconds. After an answer at time 100, a call
    // at 104.9 returns true without new orders, and one at 105 sends ships again.
    if (victim == lastHelplessShip && now - lastFleetDefenseTime < 5.0f) return true;
    // Noted before the responders are checked, so the 5 seconds start, and the call returns true,
    // even if no ship was free to go.
    lastBruteWhoShotHim = attacker->GetHandle();
    lastHelplessShip = victim;
    lastFleetDefenseTime = now;
    const AiCmdInfo attack(CMD_ATTACK, attacker, 0, false);
    const std::vector<uint32_t> list = responders;
    for (uint32_t h : list) {
        Craft* c = goals::LiveCraft(h);
        // The focus flag is set by the focus order on every machine.
        if (!c || c->m_IsCurrentlyFocusEntity || !c->IsHostileTo(*attacker)) continue;
        // With onlyIdle a ship carrying out another order is left to it; CMD_STOP is what counts
        // as idle.
        if (onlyIdle && c->GetCurrentCommand().what != CMD_STOP) continue;
        c->SetCommand(attack);
    }
    const char* name = v->GetName();
    LLOG(FLEET_LOG, LOG_LOG, "Sent Ships to Defend: %s (%d)\n", name ? name : "", int(victim));
    return true;
}

// ---- helpers of the kinds ----

bool AIFleet::AllLiveMembersWithin(const Vector3& point, float radius) const {
    // Squared distances need no root, and double keeps a large radius from overflowing when
    // squared. A ship exactly at the radius is inside, and a fleet without live members gives
    // true.
    const double r2 = double(radius) * double(radius);
    for (uint32_t h : shipsInFleet)
        if (const Craft* c = goals::LiveCraft(h); c && Vector3DistanceSquared(c->GetPosition(), point) > r2)
            return false;
    return true;
}

// A fleet without live members gives false here, while AllLiveMembersWithin gives true.
bool AIFleet::AnyLiveMemberHitWithin(float seconds) const {
    for (uint32_t h : shipsInFleet)
        if (const Craft* c = goals::LiveCraft(h); c && c->WasHitWithin(seconds)) return true;
    return false;
}

// Handle 0 sends the order without a target. Any other handle needs a live target, and if there is
// none the members keep the orders they have.
void AIFleet::CommandLiveMembers(int32_t kind, uint32_t targetHandle) {
    const std::vector<uint32_t> list = shipsInFleet;
    for (uint32_t h : list) {
        GameObject* o = goals::LiveObject(h);
        if (!o) continue;
        if (targetHandle) {
            // The target is looked up again for each member, because an earlier order in the loop
            // may have ended it.
            if (GameObject* t = goals::LiveObject(targetHandle)) o->SetCommand(AiCmdInfo(kind, t, 0, false));
        } else {
            o->SetCommand(AiCmdInfo(kind));
        }
    }
}

// Leaves ships with other orders alone, so it can be called repeatedly without restarting a
// command under way.
void AIFleet::CommandStoppedMembers(int32_t kind, uint32_t targetHandle) {
    const std::vector<uint32_t> list = shipsInFleet;
    for (uint32_t h : list) {
        Craft* c = goals::LiveCraft(h);
        if (!c || c->GetCurrentCommand().what != CMD_STOP) continue;
        if (targetHandle) {
            if (GameObject* t = goals::LiveObject(targetHandle)) c->SetCommand(AiCmdInfo(kind, t, 0, false));
        } else {
            c->SetCommand(AiCmdInfo(kind));
        }
    }
}

// ---- the record ----

bool AIFleet::Save(FileWriter& w) {
    // Load reads the values in exactly this order, so a field added or moved here needs the same
    // change there, with a version test for older files. The first failed write stops the rest.
    bool ok = FileWriteSection(w, "[AIFleet]");
    ok = ok && FileWriteInt(w, fleetID, "fleetID") && FileWriteInt(w, teamID, "teamID") &&
         FileWriteBool(w, newShipsAdded, "newShipsAdded") && FileWriteInt(w, int32_t(leadShip), "leadShip") &&
         FileWriteInt(w, formation, "formation") &&
         FileWriteVector(w, formationOrientation, "formationOrientation") &&
         FileWriteFloat(w, maxFormationImpulseSpeed, "maxFormationImpulseSpeed") &&
         FileWriteFloat(w, maxFormationWarpSpeed, "maxFormationWarpSpeed") &&
         FileWriteVector(w, ultimateDestination, "ultimateDestination") &&
         FileWriteBool(w, destinationSet, "destinationSet") &&
         FileWriteInt(w, int32_t(lastHelplessShip), "lastHelplessShip") &&
         FileWriteInt(w, int32_t(lastBruteWhoShotHim), "lastBruteWhoShotHim") &&
         FileWriteFloat(w, lastFleetDefenseTime, "lastFleetDefenseTime") &&
         FileWriteBool(w, tryToWarp, "tryToWarp") &&
         FileWriteBool(w, stayInFormationWhileMoving, "stayInFormationWhileMoving");
    ok = ok && WriteList(w, shipsInFleet, "shipsInFleet") && WriteList(w, artilleryShips, "artilleryShips") &&
         WriteList(w, fleetDefenseShips, "fleetDefenseShips") && WriteList(w, scoutShips, "scoutShips") &&
         WriteList(w, combatShips, "combatShips") && WriteList(w, nonCombatShips, "nonCombatShips") &&
         WriteList(w, repairShips, "repairShips") && FileWriteFloat(w, m_fleetPower, "m_fleetPower");
    // The escorted craft: a loaded escort fleet guards it on.
    ok = ok && FileWriteInt(w, int32_t(target), "target");
    return ok;
}

bool AIFleet::Load(FileReader& r) {
    // The record is read into locals and copied to the fleet only after the last read succeeds, so
    // a refused record leaves the fleet as it was.
    int32_t id = -1, team = -1, lead = 0, shape = 0, helpless = 0, brute = 0;
    bool added = false, destSet = false, warp = false, stay = true;
    Vector3 orientation, destination;
    float impulse = 0.0f, warpSpeed = 0.0f, defenseTime = 0.0f;
    if (!FileReadSection(r, "[AIFleet]") || !FileReadInt(r, id) || !FileReadInt(r, team) ||
        !FileReadBool(r, added) || !FileReadInt(r, lead) || !FileReadInt(r, shape) ||
        !FileReadVector(r, orientation) || !FileReadFloat(r, impulse) || !FileReadFloat(r, warpSpeed) ||
        !FileReadVector(r, destination) || !FileReadBool(r, destSet) || !FileReadInt(r, helpless) ||
        !FileReadInt(r, brute) || !FileReadFloat(r, defenseTime) || !FileReadBool(r, warp) ||
        !FileReadBool(r, stay)) {
        LLOG(FLEET_LOG, LOG_WARN, "AIFleet::Load(): a fleet's fields could not be read\n");
        return false;
    }
    // The id must be non-negative for FindByID, and the team must be -1..8. NaN or infinite values
    // are refused before they can reach positions and time comparisons.
    if (id < 0 || team < -1 || team > 8 || !IsFinite(orientation) || !IsFinite(destination) ||
        !std::isfinite(defenseTime)) {
        LLOG(FLEET_LOG, LOG_WARN, "AIFleet::Load(): fleet %d (team %d) refused: bad id, team or position\n",
             int(id), int(team));
        return false;
    }
    // The lists are told apart by position alone: the keys serve only the warning text, and the
    // order must match both Save and the assignments below.
    std::vector<uint32_t> lists[7];
    const char* const keys[7] = {"shipsInFleet", "artilleryShips", "fleetDefenseShips", "scoutShips",
                                 "combatShips",  "nonCombatShips", "repairShips"};
    for (int32_t i = 0; i < 7; ++i)
        if (!ReadList(r, lists[i], keys[i], id)) return false;
    float power = 0.0f;
    // A version 2175 file goes straight from the lists to what follows, so reading a strength
    // there would shift every later value.
    const bool hasPower = r.GetVersion() >= kFirstVersionWithFleetPower;
    if (hasPower && !FileReadFloat(r, power)) return false;
    int32_t escorted = 0;
    // Files before this version hold no escorted craft, and the target then becomes 0.
    if (r.GetVersion() >= kSaveFirstFullGameState && !FileReadInt(r, escorted)) return false;

    // The id the constructor gave is replaced by the saved one.
    auto own = s_fleetsById.find(fleetID);
    // The entry is erased only if it is this fleet's own, because another fleet may have taken the
    // same id in the table.
    if (own != s_fleetsById.end() && own->second == this) s_fleetsById.erase(own);
    fleetID = id;
    // This may replace the entry of a fleet from the running game that has the same id;
    // LoadAIFleets rebuilds the table whether it succeeds or refuses.
    s_fleetsById[fleetID] = this;
    teamID = team;
    newShipsAdded = added;
    leadShip = uint32_t(lead);
    formation = shape;
    formationOrientation = orientation;
    maxFormationImpulseSpeed = impulse;
    maxFormationWarpSpeed = warpSpeed;
    ultimateDestination = destination;
    destinationSet = destSet;
    lastHelplessShip = uint32_t(helpless);
    lastBruteWhoShotHim = uint32_t(brute);
    lastFleetDefenseTime = defenseTime;
    tryToWarp = warp;
    stayInFormationWhileMoving = stay;
    shipsInFleet = lists[0];
    artilleryShips = lists[1];
    fleetDefenseShips = lists[2];
    scoutShips = lists[3];
    combatShips = lists[4];
    nonCombatShips = lists[5];
    repairShips = lists[6];
    if (hasPower) {
        m_fleetPower = power;
    } else {
        // Older files: the members' additions, as AddShip made them.
        m_fleetPower = 0.0f;
        for (uint32_t h : shipsInFleet)
            if (const Craft* c = AnyCraft(h)) m_fleetPower += FleetStrengthOf(*c);
    }
    target = uint32_t(escorted);
    return true;
}

// ---- all fleets ----

void ProcessAIForAllFleets(float seconds) {
    // Goes by index because Update and the destructor change the vector, which would invalidate
    // iterators. A fleet emptied by its own Update is deleted on the next pass.
    for (size_t i = 0; i < s_AIFleetList.size();) {
        AIFleet* f = s_AIFleetList[i];
        if (f->shipsInFleet.empty()) {
            LLOG(FLEET_LOG, LOG_LOG, "----REMOVING FLEET # %d from s_AIFleetList (ProcessAIForAllFleets)\n",
                 int(f->fleetID));
            delete f;  // the fleet after it moves into its place
            continue;
        }
        f->Update(seconds);
        // An update may have made or removed fleets: go on after this one.
        if (i < s_AIFleetList.size() && s_AIFleetList[i] == f) {
            ++i;
        } else {
            // If the fleet at 3 removes the one at 1, it now stands at 2 and the loop goes on at
            // 3. If it removed itself it is not found, and the index stays for the fleet that
            // moved into its place.
            auto it = std::find(s_AIFleetList.begin(), s_AIFleetList.end(), f);
            if (it != s_AIFleetList.end()) i = size_t(it - s_AIFleetList.begin()) + 1;
        }
    }
}

// Takes the front fleet until none is left, since each destructor shortens the list. The ships are
// removed first so that the crafts give up their fleet index.
void ShutDownAIFleetSystem() {
    s_shuttingDown = true;
    while (!s_AIFleetList.empty()) {
        AIFleet* f = s_AIFleetList.front();
        f->RemoveAllShips();
        LLOG(FLEET_LOG, LOG_LOG, "----REMOVING FLEET # %d from s_AIFleetList (ShutDownAIFleetSystem)\n",
             int(f->fleetID));
        delete f;
    }
    s_AIFleetList.clear();
    s_fleetsById.clear();
    s_shuttingDown = false;
}

// The type name goes before each fleet's own record, because the loader needs it to choose the
// factory that creates the object.
bool SaveAIFleets(FileWriter& w) {
    bool ok = FileWriteSection(w, "[AIFleets]") && FileWriteInt(w, GetAIFleetCount(), "numFleets");
    for (AIFleet* f : s_AIFleetList) {
        if (!ok) break;
        const AIFleetFactory* factory = f->GetFactory();
        // Names are cut to 31 characters, so a factory name must be shorter than 32 to be found
        // again on loading.
        char type[32] = {};
        if (factory) std::snprintf(type, sizeof type, "%s", factory->GetName());
        ok = FileWriteString(w, type, int32_t(sizeof type), "FleetType") && f->Save(w);
    }
    return ok && FileWriteInt(w, s_nextFleetID, "FleetId");
}

// All or nothing: the fleets already held are deleted only after the whole record, its closing
// counter included, has been read.
bool LoadAIFleets(FileReader& r) {
    int32_t count = 0;
    if (!FileReadSection(r, "[AIFleets]") || !FileReadInt(r, count)) {
        LLOG(FLEET_LOG, LOG_WARN, "LoadAIFleets(): the fleet record could not be read\n");
        return false;
    }
    // Every fleet takes more than a byte: a count beyond the bytes left is a
    // damaged record.
    if (count < 0 || int64_t(count) > r.Remaining()) {
        LLOG(FLEET_LOG, LOG_WARN, "LoadAIFleets(): \"numFleets\" %d refused (%lld bytes left)\n", int(count),
             (long long)r.Remaining());
        return false;
    }
    std::vector<AIFleet*> made;
    auto refuse = [&made]() {
        // Each destructor takes its fleet out of the shared list, so afterwards the list holds
        // just the earlier fleets and the table can be rebuilt from it.
        for (AIFleet* f : made) delete f;
        // The fleets held before keep their ids.
        s_fleetsById.clear();
        for (AIFleet* f : s_AIFleetList) s_fleetsById[f->fleetID] = f;
        return false;
    };
    int32_t highest = -1;
    for (int32_t i = 0; i < count; ++i) {
        char type[32] = {};
        if (!FileReadString(r, type, int32_t(sizeof type))) {
            LLOG(FLEET_LOG, LOG_WARN, "LoadAIFleets(): fleet %d: no \"FleetType\"\n", int(i));
            return refuse();
        }
        // Ends the text within the array before the name is compared and logged.
        type[sizeof type - 1] = 0;
        AIFleetFactory* factory = FindAIFleetFactory(type);
        if (!factory) {
            LLOG(FLEET_LOG, LOG_WARN, "LoadAIFleets(): fleet %d: unknown \"FleetType\" \"%s\"; refused\n",
                 int(i), type);
            return refuse();
        }
        AIFleet* f = factory->Create();
        // Noted before Load runs, so that refuse also deletes a fleet whose own record fails.
        made.push_back(f);
        if (!f->Load(r)) {
            LLOG(FLEET_LOG, LOG_WARN, "LoadAIFleets(): fleet %d (\"%s\") failed to load; refused\n", int(i),
                 type);
            return refuse();
        }
        // Compares only fleets from this record. An id shared with a fleet held before is allowed,
        // because that one is about to be deleted.
        for (AIFleet* other : made)
            if (other != f && other->fleetID == f->fleetID) {
                LLOG(FLEET_LOG, LOG_WARN, "LoadAIFleets(): fleet id %d repeated; refused\n", int(f->fleetID));
                return refuse();
            }
        highest = std::max(highest, f->fleetID);
    }
    int32_t counter = 0;
    if (!FileReadInt(r, counter)) {
        LLOG(FLEET_LOG, LOG_WARN, "LoadAIFleets(): no \"FleetId\"\n");
        return refuse();
    }
    // The fleets the record made replace any the game held before.
    std::vector<AIFleet*> before;
    // The constructors put the new fleets into the same list as the old ones, so they are told
    // apart by made. Collecting the old ones first keeps the deletions from changing the list
    // being walked.
    for (AIFleet* f : s_AIFleetList)
        if (std::find(made.begin(), made.end(), f) == made.end()) before.push_back(f);
    for (AIFleet* f : before) delete f;
    s_fleetsById.clear();
    for (AIFleet* f : made) s_fleetsById[f->fleetID] = f;
    s_nextFleetID = counter < 0 ? 0 : counter;
    // Ids stay unique: the counter stays above every loaded id.
    if (highest >= s_nextFleetID) s_nextFleetID = highest == INT32_MAX ? 0 : highest + 1;
    return true;
}

bool PostLoadAIFleets() {
    bool ok = true;
    // Walks a copy, so a PostLoad may change the shared list. The call stands before the && so
    // that the fleets after a failed one still get theirs.
    for (AIFleet* f : std::vector<AIFleet*>(s_AIFleetList)) ok = f->PostLoad() && ok;
    return ok;
}
