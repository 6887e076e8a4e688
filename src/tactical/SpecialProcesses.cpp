/*
 * Drives six kinds of special unit, from mine arrays to the neutral trader, once per mission
 * update. The repair ship, marauder, station and trader look for work while their command is STOP;
 * the marauder and trader then order themselves away and pick their next step when they are back
 * on STOP. What must survive between those steps sits in fields such as MarauderState and
 * onTradeRun, with StartScoutPosition as the home point. Targets are held as handles and resolved
 * again at use, because the object may be gone by then. Each Load reads its fields in the order in
 * which Save wrote them.
 */
#include "tactical/SpecialProcesses.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/AdvisorEvents.h"
#include "object/ControlInterface.h"
#include "object/EngineSystem.h"
#include "object/EntityPointerManager.h"
#include "object/MineArray.h"
#include "object/Scanner.h"
#include "object/SensorSystem.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "rules/ScannerGrid.h"
#include "rules/Team.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/ParameterDB.h"
#include "services/SObject.h"
#include "services/WorldSave.h"
#include "tactical/AI.h"
#include "tactical/NeutralTraderManager.h"
#include "terrain/CargoShip.h"
#include "terrain/MiningStation.h"
#include "terrain/TradingStation.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/ToggleWeapon.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"
#include "terrain/DebriefingData.h"

namespace {
SObject* NewMineProcess() { return new MineProcess(); }
SObject* NewMissileProcess() { return new MissileProcess(); }
SObject* NewRepairShipProcess() { return new RepairShipProcess(); }
SObject* NewSalvageProcess() { return new SalvageProcess(); }
SObject* NewStarbaseProcess() { return new StarbaseProcess(); }
SObject* NewTraderProcess() { return new TraderProcess(); }
// The string is the name a class is registered under, paired with its factory; the class's
// GetClass returns the same registrar, so name and type must be changed together.
const SObjectRegistrar s_mineProcessClass("MineProcess", &NewMineProcess);
const SObjectRegistrar s_missileProcessClass("MissileProcess", &NewMissileProcess);
const SObjectRegistrar s_repairShipProcessClass("RepairShipProcess", &NewRepairShipProcess);
const SObjectRegistrar s_salvageProcessClass("SalvageProcess", &NewSalvageProcess);
const SObjectRegistrar s_starbaseProcessClass("StarbaseProcess", &NewStarbaseProcess);
const SObjectRegistrar s_traderProcessClass("TraderProcess", &NewTraderProcess);

constexpr uint32_t kSensorArrayKind = 0x100;
// Compared with squared distances, so it stands for a real distance of 1e15 units: the first
// derelict that qualifies beats it.
constexpr double kSearchStart = 1e30;

// With no session transport or no game setup the traders count as active; only a setup that says
// otherwise turns them off.
bool NeutralTradersOn() {
    const Transport* t = Transport::GetSessionTransport();
    const GameSetup* setup = t ? t->GetGameSetup() : nullptr;
    return !setup || setup->IsNeutralTradersActive();
}

// The craft grid's answer in handle order: the grid's own order is no
// simulation input.
std::vector<Craft*> CraftsInSphere(const Vector3& at, float radius) {
    std::vector<Craft*> found;
    for (ScannerGridEntry* e = Craft::FindCraftsInSphere(at, radius); e; e = e->resultLink)
        found.push_back(static_cast<Craft*>(e->owner));
    std::sort(found.begin(), found.end(),
              [](const Craft* a, const Craft* b) { return a->GetHandle() < b->GetHandle(); });
    // unique drops only neighbouring repeats, so it relies on the sort above having put equal
    // pointers side by side.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// Resolves a stored handle to a craft that can still be acted on. Null covers a stale handle, an
// object that is no craft and a craft that is dying, so callers need just one test.
Craft* LiveCraft(EntityHandle handle) {
    GameObject* o = HandleToLiveGameObject(handle);
    return o && o->IsCraft() && !o->IsDying() ? static_cast<Craft*>(o) : nullptr;
}

// The root of the ground-plane distance, so a difference in height does not keep a unit from
// counting as home.
float GroundDistance(const Vector3& a, const Vector3& b) { return std::sqrt(GroundDistanceSquared(a, b)); }

void GiveGo(GameObject& owner, const Vector3& point) { owner.SetCommand(AiCmdInfo(CMD_GO, point, 0, false)); }

// The hull's health again from its level and broken parts; full crew.
void RepairAndRecrew(Craft& craft) {
    if (ShipSystem* hull = craft.GetSystem(SYSTEM_HULL)) hull->SetLevel(hull->m_level);
    craft.SetCrew(craft.GetMaxCrew());
}

// An object without a race counts as trading; only a race that forbids trade rules it out.
bool RaceTrades(const GameObject& o) { return !o.m_race || o.m_race->canTrade; }

// A craft that sets out on its own (its own command is STOP) needs its
// engines at speed, as a movement command's start gives them.
void EnginesToSpeed(Craft& craft) {
    auto* engines = static_cast<EngineSystem*>(craft.GetSystem(SYSTEM_ENGINES));
    // Only a setting of exactly zero is raised, so a speed chosen elsewhere is kept.
    if (engines && engines->GetSpeedSetting() == 0.0f) engines->SetSpeedSetting(1.0f);
}
}  // namespace

void LinkSpecialProcesses() {
    (void)s_mineProcessClass;
    (void)s_missileProcessClass;
    (void)s_repairShipProcessClass;
    (void)s_salvageProcessClass;
    (void)s_starbaseProcessClass;
    (void)s_traderProcessClass;
}

// --- mine arrays ---

const SObjectRegistrar* MineProcess::GetClass() const { return &s_mineProcessClass; }

void MineProcess::Init(AiMission* mission_, GameObject* owner_, uint8_t param_) {
    AiProcess::Init(mission_, owner_, param_);
    // The place where the array stands now becomes the home that Update sends it back to.
    startingPoint = owner ? owner->GetPosition() : Vector3();
}

bool MineProcess::Save(FileWriter& w) {
    bool ok = AiProcess::Save(w);
    // The call comes before "&& ok", so the point is written even when the base part failed, and
    // the failure is still reported.
    return FileWriteVector(w, startingPoint, "startingPoint") && ok;
}

bool MineProcess::Load(FileReader& r) {
    if (!AiProcess::Load(r) || !FileReadVector(r, startingPoint)) return false;
    // The point is later handed to the mine array as its home, so a NaN or an infinity is refused
    // here before it can reach the movement code.
    if (!Vector3IsFinite(startingPoint)) {
        LERROR("MineProcess::Load(): the starting point is not finite\n");
        return false;
    }
    return true;
}

// Returns the first enemy in handle order, not the nearest one, so the choice is the same wherever
// the simulation runs with the same handles. Without teams nobody is an enemy and the result is
// null.
Craft* MineProcess::FindIntruder() const {
    if (!owner) return nullptr;
    const MineArray* array = AsMineArray(owner);
    const float range = array ? array->GetMineClass().m_detectRange : kMineDetectRange;
    const Vector3 p = owner->GetPosition();
    const Team* mine = TeamsExist() ? ::GetTeam(owner->GetTeam()) : nullptr;
    for (Craft* c : CraftsInSphere(p, range)) {
        if (c == owner || c->IsDead() || c->IsDying()) continue;
        // The craft's own radius extends the reach, so its edge triggers the mine rather than its
        // centre. With a range of 500 and a radius of 20, a craft is taken up to 520 units away,
        // compared as 270400 squared.
        const double reach = double(range) + c->GetRadius();
        if (Vector3DistanceSquared(c->GetPosition(), p) > reach * reach) continue;
        // The perceived team decides, so a craft that appears to belong to another side is judged
        // by that appearance.
        const Team* theirs = TeamsExist() ? ::GetTeam(c->GetPerceivedTeam()) : nullptr;
        if (mine && theirs && theirs->IsMutualEnemy(owner->GetTeam())) return c;
    }
    return nullptr;
}

// The choice is made afresh each update: an intruder that leaves the range is dropped at once, and
// the array is sent home unless another one is found.
void MineProcess::Update(float /*dt*/) {
    Craft* intruder = FindIntruder();
    m_mode = intruder ? 1 : 2;
    m_chaseTarget = intruder ? intruder->GetHandle() : 0;
    if (MineArray* mine = AsMineArray(owner)) {
        if (intruder)
            mine->SetTarget(intruder->GetHandle());
        else
            mine->SetHome(startingPoint);
    }
}

// For a real mine array its own flight state decides, as that can differ from the last order
// given; for other owners the mode and handle stored by Update stand in.
Craft* MineProcess::GetTarget() {
    if (const MineArray* mine = AsMineArray(owner))
        return mine->GetState() == MineArray::STATE_CHASING ? LiveCraft(mine->GetTarget()) : nullptr;
    return m_mode == 1 ? LiveCraft(m_chaseTarget) : nullptr;
}

// --- missiles ---

const SObjectRegistrar* MissileProcess::GetClass() const { return &s_missileProcessClass; }

void MissileProcess::UpdateAttack(float /*dt*/) {
    GameObject* target = HandleToLiveGameObject(CommandedTarget);
    if (!owner || !me) return;
    // A ram has no purpose without a living craft to hit, so losing the target ends the attack
    // with a STOP.
    if (!target || !target->IsCraft() || target->IsDying()) {
        owner->SetCommand(AiCmdInfo(CMD_STOP));
        return;
    }
    const float d = SurfaceDistance(*me, *target);
    if (CurrentWeaponNum != -1) {
        WeaponSystem* ws = me->GetWeaponSystem();
        // The conditional yields a temporary vector in either case; binding it to a const
        // reference keeps it alive to the end of the function.
        const auto& list = ws ? ws->GetWeapons() : std::vector<Weapon*>();
        const Weapon* w = CurrentWeaponNum >= 0 && size_t(CurrentWeaponNum) < list.size()
                              ? list[size_t(CurrentWeaponNum)]
                              : nullptr;
        // The queued weapon fires only when its range exceeds the gap between the two surfaces.
        // Firing does not end the run: the approach below goes on in the same update.
        if (w && w->GetRange() > d) me->FireAtSpecialObject(CurrentWeaponNum, target);
    }
    const Vector3 at = target->GetPosition();
    if (target->IsPlanet()) {
        if (d > kMissileFarDistance) {
            Vector3 u = me->GetPosition() - at;
            u.y = 0.0f;
            const double len = u.Length();
            u = len > 0.0 ? u * float(1.0 / len) : Vector3(1.0f, 0.0f, 0.0f);
            const Vector3 goal = at + u * (1.5f * target->GetRadius() + me->GetRadius());
            if (ControlInterface* c = me->GetControl()) c->SetTryWarp(true);
            MoveToPoint(goal, false, goal, false);
        } else {
            MoveToPoint(at, false, at, true);
        }
        return;
    }
    // Beyond the near distance the normal movement code steers. At 100 units or less it is left
    // out, and the craft is driven straight at the target.
    if (d > kMissileNearDistance) {
        MoveToPoint(at, false, at, false);
        return;
    }
    // The final dash needs a working weapon system; without one no new velocity is set here.
    const ShipSystem* weapons = me->GetSystem(SYSTEM_WEAPONS);
    if (!weapons || !weapons->IsFunctional()) return;
    ControlInterface* c = me->GetControl();
    const auto* engines = static_cast<const EngineSystem*>(me->GetSystem(SYSTEM_ENGINES));
    if (!c) return;
    const float speed = engines ? engines->GetMaxSpeed(10000.0f, true) : 0.0f;
    // The direction is taken from the target's present centre on each update, so the dash follows
    // a moving target. Without engines the speed passed is zero.
    c->SetDesiredVelocity(at - me->GetPosition(), speed);
}

// --- repair ships ---

const SObjectRegistrar* RepairShipProcess::GetClass() const { return &s_repairShipProcessClass; }

// STOP, GO and QUEUE start as any craft's: without them the ship could never
// leave NONE. Everything else is only accepted.
void RepairShipProcess::StartCommand(const AiCmdInfo& command) {
    const int32_t kind = command.what;
    if (kind == CMD_STOP || kind == CMD_GO || kind == CMD_QUEUE) {
        // GO and QUEUE are new orders and drop the repair job. STOP keeps it, because repairs are
        // carried out under STOP.
        if (kind != CMD_STOP) m_repairTarget = 0;
        CraftProcess::StartCommand(command);
        return;
    }
    (void)CanAcceptCommand(kind, true);
}

bool RepairShipProcess::Save(FileWriter& w) {
    bool ok = CraftProcess::Save(w);
    // The handle is stored as a signed 32-bit integer and cast back in Load.
    const int32_t target = int32_t(m_repairTarget);
    ok = FileWriteInts(w, &target, 4, "m_repairTarget") && ok;
    return FileWriteFloats(w, &m_timeLastCheckedRepairTargets, 4, "m_timeLastCheckedRepairTargets") && ok;
}

bool RepairShipProcess::Load(FileReader& r) {
    int32_t target = 0;
    if (!CraftProcess::Load(r) || !FileReadInts(r, &target, 4) ||
        !FileReadFloats(r, &m_timeLastCheckedRepairTargets, 4))
        return false;
    // With a NaN here the period test in ScanRepairTargets would fail for good, and the ship would
    // never scan again.
    if (!std::isfinite(m_timeLastCheckedRepairTargets)) {
        LERROR("RepairShipProcess::Load(): the last scan time is not finite\n");
        return false;
    }
    m_repairTarget = EntityHandle(target);
    // A target that names no craft of the loaded world is forgotten.
    if (m_repairTarget && !LiveCraft(m_repairTarget)) {
        LWARN("RepairShipProcess::Load(): the repair target %u is no craft; cleared\n", unsigned(target));
        m_repairTarget = 0;
    }
    return true;
}

// Picks the nearest damaged friendly craft in sensor range. A scan that finds nobody leaves the
// present target alone, while one that finds a craft replaces it, even in the middle of a repair.
void RepairShipProcess::ScanRepairTargets() {
    if (!me) return;
    const float now = GameClockGetTime();
    // After a scan at 10.0 the next one runs once the clock is past 14.0.
    if (!(now - m_timeLastCheckedRepairTargets > kRepairScanPeriod)) return;
    // Stamped before the search, so a scan without a result also waits out the full period.
    m_timeLastCheckedRepairTargets = now;
    const auto* sensors = static_cast<const SensorSystem*>(me->GetSystem(SYSTEM_SENSORS));
    // Without a sensor system the range is zero, not some default.
    const float range = sensors ? sensors->GetRange() : 0.0f;
    const uint32_t seen = me->GetTeamMask();
    Craft* best = nullptr;
    double bestD2 = 0.0;
    for (Craft* c : CraftsInSphere(me->GetPosition(), range)) {
        if (c == me || c->IsDead() || c->IsDying() || c->m_targetingExcluded) continue;
        if (c->IsStation() || c->m_isPhysicsShip) continue;
        // The craft must share a bit of the team mask with this ship or be on its team; the
        // friendliness test below applies in both cases.
        if (!(c->GetTeamMask() & seen) && c->GetTeam() != me->GetTeam()) continue;
        if (!me->IsFriendlyTo(*c)) continue;
        bool damaged = false;
        // One system below its maximum is enough, so the loop stops at the first.
        for (int32_t i = 0; i < SYSTEM_COUNT && !damaged; ++i)
            if (const ShipSystem* s = c->GetSystem(i)) damaged = s->m_health < s->m_maxHealth;
        if (!damaged) continue;
        const double d2 = Vector3DistanceSquared(c->GetPosition(), me->GetPosition());
        // The strict comparison leaves a tie with the lower handle, since the list comes in handle
        // order.
        if (!best || d2 < bestD2) {
            best = c;
            bestD2 = d2;
        }
    }
    if (best) m_repairTarget = best->GetHandle();
}

// Returns true while there is still work, whether the ship is travelling or repairing. On false
// UpdateByKind forgets the target, and a later scan may choose another.
bool RepairShipProcess::ServeRepairTarget(float dt) {
    Craft* target = LiveCraft(m_repairTarget);
    if (!me || !target || target->IsDerelict()) return false;
    float missing = 0.0f;
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i)
        if (const ShipSystem* s = target->GetSystem(i)) missing += s->m_maxHealth - s->m_health;
    // Also guards the division by the missing total below.
    if (!(missing > 0.0f)) return false;
    if (!me->IsWithinReach(*target)) {
        EnginesToSpeed(*me);
        const Vector3 at = target->GetPosition();
        MoveToPoint(at, false, at, false);
        return true;
    }
    // The budget spread over the systems by what each one lacks.
    const float budget = std::min(missing, me->GetCraftClass().m_dedicatedRepairPoints * dt);
    // With 75 points missing in one system and 25 in another, a budget of 20 gives them 15 and 5.
    // The budget never exceeds the total missing, so no share is larger than its system's own gap.
    if (budget > 0.0f)
        for (int32_t i = 0; i < SYSTEM_COUNT; ++i)
            if (ShipSystem* s = target->GetSystem(i))
                s->Repair((s->m_maxHealth - s->m_health) * budget / missing);
    return true;
}

void RepairShipProcess::UpdateByKind(float dt) {
    CraftProcess::UpdateByKind(dt);
    // Tested after the base update, which may have changed the command; any command but STOP
    // suspends scanning and repairing.
    if (PrimaryCommand != CMD_STOP) return;
    ScanRepairTargets();
    if (m_repairTarget && !ServeRepairTarget(dt)) m_repairTarget = 0;
}

// --- the marauder ---

const SObjectRegistrar* SalvageProcess::GetClass() const { return &s_salvageProcessClass; }

void SalvageProcess::Init(AiMission* mission_, GameObject* owner_, uint8_t param_) {
    CraftProcess::Init(mission_, owner_, param_);
    StartScoutPosition = owner ? owner->GetPosition() : Vector3();
    FindTractorBeam(owner);
    // This comes last, after the base setup and the beam lookup have used the owner.
    if (owner && !NeutralTradersOn()) owner->Remove();
}

bool SalvageProcess::PostLoad() {
    const bool ok = CraftProcess::PostLoad();
    // The beam's index is not in the saved record, so it is found again from the loaded weapon
    // list.
    FindTractorBeam(owner);
    (void)ok;
    return true;
}

void SalvageProcess::FindTractorBeam(GameObject* o) {
    const Craft* craft = o && o->IsCraft() ? static_cast<Craft*>(o) : nullptr;
    WeaponSystem* ws = craft ? craft->GetWeaponSystem() : nullptr;
    if (!ws) return;
    const std::vector<Weapon*>& weapons = ws->GetWeapons();
    // The loop runs on after a match, so a later tractor beam replaces an earlier one.
    for (size_t i = 0; i < weapons.size(); ++i)
        if (weapons[i] && weapons[i]->GetClass()->GetOrdnanceKindTag() == OrdnanceClass::kTractorBeamTag)
            m_tractorIndex = int32_t(i);
}

Weapon* SalvageProcess::GetTractorBeam() const {
    // Looked up at each use: the weapon system may be rebuilt meanwhile.
    WeaponSystem* ws = me ? me->GetWeaponSystem() : nullptr;
    // The index may be out of date after a rebuild. Both its bounds and the kind of weapon in that
    // slot are checked, so another weapon is never taken for the beam.
    if (!ws || m_tractorIndex < 0 || size_t(m_tractorIndex) >= ws->GetWeapons().size()) return nullptr;
    Weapon* w = ws->GetWeapons()[size_t(m_tractorIndex)];
    return w && w->GetClass()->GetOrdnanceKindTag() == OrdnanceClass::kTractorBeamTag ? w : nullptr;
}

bool SalvageProcess::Save(FileWriter& w) {
    // These two fields go ahead of the craft record, and Load depends on that order.
    bool ok = FileWriteInt(w, MarauderState, "MarauderState");
    ok = FileWriteFloat(w, SearchTime, "SearchTime") && ok;
    return CraftProcess::Save(w) && ok;
}

bool SalvageProcess::Load(FileReader& r) { return LoadSalvageFields(r) && CraftProcess::Load(r); }

bool SalvageProcess::LoadSalvageFields(FileReader& r) {
    const int32_t version = r.GetVersion();
    // The value that a file too old to hold the state ends up with.
    MarauderState = 1;
    if (version > 2163) {
        if (!FileReadInt(r, MarauderState)) return false;
        if (MarauderState != 0 && MarauderState != 1) {
            LERROR("SalvageProcess::Load(): a marauder state of %d (0 or 1)\n", int(MarauderState));
            return false;
        }
    }
    SearchTime = 0.0f;
    if (version > 2168) {
        if (!FileReadFloat(r, SearchTime)) return false;
        // An infinite time would upset the period test in UpdateStop: with positive infinity the
        // search would never come due.
        if (!std::isfinite(SearchTime)) {
            LERROR("SalvageProcess::Load(): the search time is not finite\n");
            return false;
        }
    }
    return true;
}

bool SalvageProcess::TractorActive() const {
    const auto* t = dynamic_cast<const ToggleWeapon*>(GetTractorBeam());
    return t && t->m_on;
}

// Removes the beam's ordnance first, if it still exists, and then ends the weapon's special mode.
// Without a toggle weapon nothing happens.
void SalvageProcess::TractorOff() {
    auto* t = dynamic_cast<ToggleWeapon*>(GetTractorBeam());
    if (!t) return;
    if (t->mOrdnance)
        if (Entity* e = GetEntityPointerManager().Lookup(t->mOrdnance); e && !e->IsDead()) e->Remove();
    if (t->m_on) t->EndSpecial();
}

void SalvageProcess::UpdateByKind(float dt) {
    if (!owner) return;
    // Off team 0 the craft's own update runs first; its STOP, GO and QUEUE
    // steps are not run a second time below.
    const bool craftUpdateRan = owner->GetTeam() != 0;
    if (craftUpdateRan) CraftProcess::UpdateByKind(dt);
    if (TractorActive()) {
        GameObject* held = GetTractorBeam()->GetTargetCraft();
        // A craft that is no longer derelict, for instance because it has a crew again, is let go.
        if (held && held->IsCraft() && !static_cast<Craft*>(held)->IsDerelict()) TractorOff();
    }
    switch (PrimaryCommand) {
        case CMD_NONE:
            owner->SetCommand(AiCmdInfo(CMD_STOP));
            break;
        case CMD_STOP:
            if (!craftUpdateRan) UpdateStop(dt);
            break;
        case CMD_GO:
            if (!craftUpdateRan) UpdateGo(dt);
            break;
        case CMD_GO_DIRECTION:
            // The go's arrival: it turns to its heading, then stops.
            if (!craftUpdateRan) UpdateGoDirection(dt);
            break;
        // Runs on every team, also after the craft's own update, so the order always turns into
        // the trip home.
        case CMD_SPECIAL_ATTACK:
            UpdateSalvageAttack();
            break;
        default:
            break;
    }
}

// Without an active beam the marauder looks for a derelict. With one it heads home, or, if it is
// home already, salvages what it holds.
void SalvageProcess::UpdateStop(float dt) {
    CraftProcess::UpdateStop(dt);
    Weapon* tractorBeam = GetTractorBeam();
    if (!tractorBeam || !me) return;
    const float now = GameClockGetTime();
    if (!TractorActive()) {
        // After a search at 20.0 the next one is due at 25.0, whether or not anything was found.
        if (now - SearchTime < kSalvageSearchPeriod) return;
        SearchTime = now;
        if (Craft* derelict = FindSalvageableDerelict(*me, kSearchStart)) {
            Vector3 at = derelict->GetPosition();
            owner->SetCommand(
                AiCmdInfo(CMD_SPECIAL_ATTACK, derelict, &at, tractorBeam->GetClass(), true, nullptr, false));
            MovingToObject = true;
            // Zero marks a tow for which no trip home has been ordered yet; the check for a failed
            // trip below relies on it.
            MarauderState = 0;
        }
        return;
    }
    GameObject* held = tractorBeam->GetTargetCraft();
    if (GroundDistance(me->GetPosition(), StartScoutPosition) > kHomeRadius) {
        // State 1 means a trip home was already ordered, yet the craft has stopped outside the
        // home radius. A random point on the map edge becomes the new home, so it does not keep
        // trying for a place it cannot reach.
        if (MarauderState == 1) {
            LWARN("Gollari Marauder can't get home so we're moving it\n");
            Matrix34 edge;
            RandomMapEdgePoint(edge);
            StartScoutPosition = edge.GetRow(3);
        }
        GiveGo(*owner, StartScoutPosition);
        if (held) AudioOverlayPlayEventAt(AdvisorEventNumber("GollariArrives"), held, nullptr);
        MovingToObject = false;
        MarauderState = 1;
        return;
    }
    // The held craft was read before this call, since ending the beam may lose it.
    TractorOff();
    RepairAndRecrew(*me);
    if (held) {
        // The event is recorded while the craft still exists; removal follows.
        if (g_debriefingData) g_debriefingData->RecordCraftEvent(*held, CraftData::kSalvaged);
        held->Remove();
    }
    MarauderState = 0;
}

void SalvageProcess::UpdateSalvageAttack() {
    if (!owner || !me) return;
    // On team 0 no attack update fires the queued beam: the marauder takes
    // its prize itself when it is in reach, else it would never tow one.
    Weapon* beam = GetTractorBeam();
    GameObject* prize = HandleToLiveGameObject(CommandedTarget);
    if (owner->GetTeam() == 0 && beam && prize && !TractorActive() &&
        SurfaceDistance(*me, *prize) < beam->GetRange())
        me->FireAtSpecialObject(m_tractorIndex, prize);
    // Given whether or not the beam fired. If nothing was caught, the next STOP finds the beam off
    // and searches again.
    GiveGo(*owner, StartScoutPosition);
}

Craft* FindSalvageableDerelict(const Craft& craft, double startDistance) {
    Craft* best = nullptr;
    // Already a squared distance, so callers must square a real limit before passing it.
    double bestD2 = startDistance;
    for (Craft* c : Craft::GetCraftList()) {
        if (!c || c == &craft || !c->IsDerelict() || c->IsDead() || c->m_isPhysicsShip) continue;
        // Starbases and craft with attached ordnance are passed over.
        if (c->GetCraftClass().m_isStarbase || c->m_attachedOrdnance) continue;
        const Team* team = TeamsExist() ? ::GetTeam(c->GetTeam()) : nullptr;
        // The derelict's team must exist and be active, so in a game without teams the result is
        // null.
        if (!team || !team->isActive) continue;
        const double d2 = Vector3DistanceSquared(c->GetPosition(), craft.GetPosition());
        if (d2 < bestD2) {
            best = c;
            bestD2 = d2;
        }
    }
    return best;
}

// --- stations ---

const SObjectRegistrar* StarbaseProcess::GetClass() const { return &s_starbaseProcessClass; }

// Firing at targets is done for every owner; special weapons and relocation are left to computer
// teams, as human players order those themselves.
void StarbaseProcess::UpdateStop(float /*dt*/) {
    if (!me) return;
    if (GameObject* t = FindTarget(false, false)) me->fire_at_regular(t, 3);
    if (!owner->IsAiTeam()) return;
    if ((owner->m_kindFlags & kSensorArrayKind) && me->GetWeaponSystem() &&
        me->GetWeaponSystem()->m_specialCount > 0)
        ProposeSpecialWeapons();
    RelocateMiningStation();
}

void StarbaseProcess::RelocateMiningStation() {
    auto* station =
        (owner->m_kindFlags & MiningStation::KIND_MINING_STATION) ? static_cast<MiningStation*>(me) : nullptr;
    if (!station || station->IsTradingStation() || station->m_hold) return;
    // Keeps the resource search off the updates between two checks.
    if (GameClockGetTime() < station->m_nextResourceCheck) return;
    const ShipSystem* engines = station->GetSystem(SYSTEM_ENGINES);
    // A station that cannot move skips the search, but its next check is still scheduled below.
    GameObject* resource = engines && engines->IsFunctional() ? FindMiningResource(*station) : nullptr;
    if (resource) {
        const float d = SurfaceDistance(*station, *resource);
        const Vector3 o = resource->GetPosition();
        Vector3 u = station->GetPosition() - o;
        const double len = u.Length();
        // The unit vector points from the resource to the station, so the station stays on its own
        // side. If both centres coincide, the x axis is used to avoid dividing by zero.
        u = len > 0.0 ? u * float(1.0 / len) : Vector3(1.0f, 0.0f, 0.0f);
        // A planet counts with twice its radius. One of radius 300 gives 600, so with a resource
        // distance of 200 the goal for a far station lies 800 units from its centre.
        const float body = resource->IsPlanet() ? 2.0f * resource->GetRadius() : resource->GetRadius();
        if (d > cfgz47_RESOURCE_DISTANCE)
            GiveGo(*station, o + u * (body + cfgz47_RESOURCE_DISTANCE));
        else if (d < cfgz47_RESOURCE_INSIDE_DISTANCE + kResourceInsideMargin)
            GiveGo(*station, o + u * (body + station->GetRadius() + cfgz47_RESOURCE_DISTANCE));
    }
    // Counted from the old due time rather than from now, so a late update does not shift the
    // rhythm.
    station->m_nextResourceCheck += station->GetMiningClass().m_checkValidResourceInterval;
}

// --- the neutral trader ---

const SObjectRegistrar* TraderProcess::GetClass() const { return &s_traderProcessClass; }

CargoShip* TraderProcess::GetShip() const {
    // The kind flag is what makes the static cast valid; any other craft gives null.
    return me && (me->m_kindFlags & CargoShip::KIND_CARGO_SHIP) ? static_cast<CargoShip*>(me) : nullptr;
}

void TraderProcess::Init(AiMission* mission_, GameObject* owner_, uint8_t param_) {
    CraftProcess::Init(mission_, owner_, param_);
    StartScoutPosition = owner ? owner->GetPosition() : Vector3();
    if (owner && !NeutralTradersOn()) owner->Remove();
}

void TraderProcess::StartCommand(const AiCmdInfo& command) {
    const int32_t kind = command.what;
    // Trade runs are steered from STOP, so these three commands are the ones the trader starts.
    if (kind == CMD_STOP || kind == CMD_GO || kind == CMD_QUEUE) {
        CraftProcess::StartCommand(command);
        return;
    }
    (void)CanAcceptCommand(kind, true);
}

// The run's state: a loaded trader on its way must not start a second run.
bool TraderProcess::Save(FileWriter& w) {
    bool ok = CraftProcess::Save(w);
    if (w.IsSavedGame()) ok = FileWriteBool(w, onTradeRun, "onTradeRun") && ok;
    return ok;
}

bool TraderProcess::Load(FileReader& r) {
    if (!CraftProcess::Load(r)) return false;
    // Files that do not carry the flag leave the trader ready to begin a fresh run.
    onTradeRun = false;
    if (r.IsSavedGame() && r.GetVersion() >= kSaveFirstFullGameState && !FileReadBool(r, onTradeRun))
        return false;
    return true;
}

void TraderProcess::UpdateByKind(float dt) {
    if (!owner) return;
    switch (PrimaryCommand) {
        case CMD_NONE:
            owner->SetCommand(AiCmdInfo(CMD_STOP));
            break;
        case CMD_STOP:
            UpdateStop(dt);
            break;
        case CMD_GO:
            UpdateGo(dt);
            break;
        case CMD_GO_DIRECTION:
            UpdateGoDirection(dt);
            break;
        case CMD_QUEUE: {
            // Traded and out of the dock: the trader leaves the exit queue
            // and goes on with its run.
            CargoShip* ship = GetShip();
            // A trade record that names the goal shows the trade was made there. Deque stands last
            // so that it is called only when all the other conditions hold; the STOP then lets
            // UpdateStop send the ship home.
            if (ship && onTradeRun && ship->queueStage == 2 && ship->HasCargo() &&
                ship->IsTradeRecordFor(ship->GetGoalHandle()) && Deque(true))
                SetPrimaryCommand(CMD_STOP);
            break;
        }
        default:
            break;
    }
}

// Steps through a run by its state: book a station, travel to it, return home, then unload. Each
// step is chosen anew whenever the trader is on STOP.
void TraderProcess::UpdateStop(float dt) {
    CargoShip* ship = GetShip();
    if (!ship || ship->m_hold) return;
    (void)dt;
    if (!onTradeRun) {
        TradingStation* station = FindTradingStationForTrader();
        // Nothing is ready, so the trader waits on STOP and asks again on the next update.
        if (!station) return;
        // Marks the station with this trader's handle; ContinueTradeRun clears it again if the
        // station can no longer trade.
        station->m_gollariNowTradingHandle = ship->GetHandle();
        ship->GiveGoods(station->GetTradingClass(), StartScoutPosition);
        ship->SetGoalStation(station);
        MovingToObject = true;
        onTradeRun = true;
        ContinueTradeRun();
        return;
    }
    // On the run: while the record does not name the destination the trader
    // still has to reach it.
    if (ship->GetGoalStation() && ship->HasCargo() && !ship->IsTradeRecordFor(ship->GetGoalHandle())) {
        ContinueTradeRun();
        return;
    }
    // The trade is done or the destination is lost, so home is next. At 80 units away a GO is
    // given; at 50 or less the ship counts as arrived.
    if (GroundDistance(ship->GetPosition(), StartScoutPosition) > kHomeRadius) {
        GiveGo(*ship, StartScoutPosition);
        MovingToObject = false;
        return;
    }
    if (ship->HasCargo()) {
        ship->DropCargo();
        // Cleared on delivery, so the next STOP update may book a new station.
        onTradeRun = false;
    }
    RepairAndRecrew(*ship);
}

// Sends the ship on to its station while the trade is still to be made, and home otherwise. A ship
// whose race does not trade gets no order here.
void TraderProcess::ContinueTradeRun() {
    CargoShip* ship = GetShip();
    if (!ship || !RaceTrades(*ship)) return;
    GameObject* destination = ship->GetGoalStation();
    if (!destination) ship->SetGoalStation(nullptr);
    if (destination) {
        const bool derelict = destination->IsCraft() && static_cast<Craft*>(destination)->IsDerelict();
        if (derelict || !RaceTrades(*destination)) {
            // The booking is released before the goal is dropped, while the station can still be
            // reached through it.
            if (auto* t = dynamic_cast<TradingStation*>(destination)) t->m_gollariNowTradingHandle = 0;
            ship->SetGoalStation(nullptr);
            destination = nullptr;
        }
    }
    if (ship->HasCargo() && destination && !ship->IsTradeRecordFor(destination->GetHandle())) {
        // The trader travels to the queue while its own command is STOP, so no movement command
        // has set its engine speed.
        EnginesToSpeed(*ship);
        ApproachStationQueue(destination, ship);
        return;
    }
    GiveGo(*ship, StartScoutPosition);
    MovingToObject = false;
}

// Takes the first match in list order, not the nearest or the longest idle.
TradingStation* FindTradingStationForTrader() {
    const float now = GameClockGetTime();
    for (TradingStation* s : TradingStation::GetList()) {
        if (!s || s->IsDead() || s->IsDying() || s->IsDerelict()) continue;
        if (s->m_race && !s->m_race->canTrade) continue;
        // The time since the station's last trade must exceed the configured pause, which spaces
        // out visits to the same station.
        if (now - s->GetLastTradeTime() > cfgTSTATION_TIME_BETWEEN_GOLLARI) return s;
    }
    return nullptr;
}
