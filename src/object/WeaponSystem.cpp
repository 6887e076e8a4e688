/*
 * Runs a ship's weapons: builds them from the class data, keeps the energy pool and the loaded
 * vexon counts, and decides what may fire at a target. The Fire methods check energy, ammunition
 * and aim, hand the target to the weapons and set flags. Simulate then settles those flags by
 * draining the pool or taking off vexons, and it also refills the pool, loads the tubes and
 * updates the targeting boosts. The launcher and selection pointers refer to weapons owned by the
 * list, so whatever replaces the list must clear them and look the launchers up again. Save and
 * Load share one fixed field order.
 */
#include "object/WeaponSystem.h"
#include "object/Upgrade.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "object/EnergyDistribution.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "object/GameObjectServices.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/ParameterDB.h"
#include "weapons/CloakingDevice.h"
#include "weapons/Weapon.h"
#include "services/WorldSave.h"

int g_maxVexon = 3;  // registered only; nothing reads it
// Scales tube loading in Simulate. At 0.3 and a class rate of 1, a vexon takes about 3.3 time
// units. These initial values repeat the defaults given to the registrars below, so change both
// together.
float g_VexonRate = 0.3f;
// Scales the drain while beams fire. At 0.5 and a class rate of 1, a full pool lasts 2 time units.
float g_weaponsDiminish = 0.5f;
float cfg_vorlanceLockedOnPercentage = 0.75f;
float cfg_vexonLockedOnPercentage = 0.75f;
// The least time between two changes of a targeting boost.
float cfg_targetingBoostCalculationTimer = 0.25f;
float cfg_targetingBoostSensorMultiplier = 1.0f;
// Beams need more than this in the pool, whoever controls the ship.
float cfg_minWeaponEnergyToFireVorlances = 0.2f;
// Computer-controlled ships must also be above this before their beams fire.
float g_AiEnergyThreshold = 0.75f;

namespace {
const char* const kPath = "Source/Game Object/WeaponSystem";
LConfigValue::Registrar s_r1("g_maxVexon", kPath, &g_maxVexon, 3, true);
LConfigValue::Registrar s_r2("g_VexonRate", kPath, &g_VexonRate, 0.3f, true);
LConfigValue::Registrar s_r3("g_weaponsDiminish", kPath, &g_weaponsDiminish, 0.5f, true);
LConfigValue::Registrar s_r4("cfg_vorlanceLockedOnPercentage", kPath, &cfg_vorlanceLockedOnPercentage, 0.75f,
                             true);
LConfigValue::Registrar s_r5("cfg_vexonLockedOnPercentage", kPath, &cfg_vexonLockedOnPercentage, 0.75f, true);
LConfigValue::Registrar s_r6("cfg_targetingBoostCalculationTimer", kPath, &cfg_targetingBoostCalculationTimer,
                             0.25f, true);
LConfigValue::Registrar s_r7("cfg_targetingBoostSensorMultiplier", kPath, &cfg_targetingBoostSensorMultiplier,
                             1.0f, true);
LConfigValue::Registrar s_r8("cfg_minWeaponEnergyToFireVorlances", kPath, &cfg_minWeaponEnergyToFireVorlances,
                             0.2f, true);
LConfigValue::Registrar s_r9("g_AiEnergyThreshold", kPath, &g_AiEnergyThreshold, 0.75f, true);

LogSource& WeaponsLog() {
    static LogSource s_log("Weapons");
    return s_log;
}

// Returns a lasting object, so callers can bind a reference to it just as to a class's own
// hardpoint list.
const std::vector<std::string>& NoHardpoints() {
    static const std::vector<std::string> s_none;
    return s_none;
}
}  // namespace

WeaponSystemClass::WeaponSystemClass(ParameterDB& file)
    : ShipSystemClass(SYSTEM_WEAPONS, file, "weaponsLevel") {
    file.GetFloat("weaponsEnergyReplenishRate", m_weaponsEnergyReplenishRate, 1.0f);
    file.GetInt("maxExtraWeapons", m_maxExtraWeapons, 0);
    file.GetInt("numberOfVorlanceBeams", m_numberOfBeams, 1);
    file.GetInt("numberOfForeVexons", m_foreTorpedoes, 1);
    file.GetInt("numberOfAftVexons", m_aftTorpedoes, 1);
    file.GetInt("vexonSpread", m_torpedoSpread, 0);
    file.GetFloat("vexonReplenishRate", m_torpedoReplenishRate, 1.0f);
    file.GetFloat("weaponPoolDiminishRate", m_poolDiminishRate, 1.0f);
    file.GetFloat("energyPerVexon", m_energyPerTorpedo, 0.2f);
    file.GetFloat("energyPerPulseVorlance", m_energyPerPulse, 0.001f);
    file.GetFloat("vorlanceBoostModifier", m_beamBoostModifier, 0.02f);
    file.GetFloat("vexonBoostModifier", m_torpedoBoostModifier, 0.02f);
    file.GetFloat("vorlanceTargetingBoostThreshold", m_beamBoostThreshold, 0.36f);
    file.GetFloat("vexonTargetingBoostThreshold", m_torpedoBoostThreshold, 0.8f);
    file.GetFloat("maxVorlanceBoost", m_maxBeamBoost, 0.8f);
    file.GetFloat("maxVexonBoost", m_maxTorpedoBoost, 0.3f);
    file.GetFloat("vorlanceTargetLockLossValue", m_beamLockLossValue, 0.3f);
    file.GetFloat("vexonTargetLockLossValue", m_torpedoLockLossValue, 0.3f);
    // Numbered keys are read until one is missing, so a gap ends the list: with weapon1, weapon2
    // and weapon4, the last isn't read.
    for (int32_t n = 1;; ++n) {
        char key[32];
        std::snprintf(key, sizeof(key), "weapon%d", n);
        OdfId id;
        if (!file.GetOdfId(key, id)) break;
        WeaponClass* c = WeaponClass::GetWeaponClass(id);
        // An unknown weapon is skipped together with its hardpoints, which keeps the two vectors
        // parallel; later code uses one index for both.
        if (!c) continue;
        std::snprintf(key, sizeof(key), "weaponHardpoints%d", n);
        std::vector<std::string> hardpoints;
        file.GetStringList(key, hardpoints);
        m_weaponClasses.push_back(c);
        m_weaponHardpoints.push_back(std::move(hardpoints));
    }
}

WeaponSystem::WeaponSystem(GameObject* owner, WeaponSystemClass* systemClass)
    : ShipSystem(owner, systemClass) {}

WeaponSystem::~WeaponSystem() { DeleteWeapons(); }

// The owner is told to forget a cloaking device before the weapons are deleted, as it would
// otherwise keep a dangling pointer. The destructor comes through here as well, so an owner that
// is set must outlive this system.
void WeaponSystem::DeleteWeapons() {
    if (m_owner)
        for (Weapon* w : m_weapons) m_owner->ForgetCloakingDevice(dynamic_cast<CloakingDevice*>(w));
    for (Weapon* w : m_weapons) delete w;
    m_weapons.clear();
    // These three point into the list just emptied.
    m_selected = m_foreLauncher = m_aftLauncher = nullptr;
}

// Appends to the list and the range figures without clearing either; Rebuild empties both first.
void WeaponSystem::CreateClassWeapons() {
    const WeaponSystemClass& c = GetWeaponClass();
    for (size_t i = 0; i < c.m_weaponClasses.size(); ++i) {
        const std::vector<std::string>& hp =
            i < c.m_weaponHardpoints.size() ? c.m_weaponHardpoints[i] : NoHardpoints();
        // Both the first build and a rebuild make lockstep weapons: local
        // ones would leave a captured craft unable to fire.
        Weapon* w = c.m_weaponClasses[i]->NewWeapon(m_owner, hp);
        if (!w) continue;
        // The physics ship is one machine's own: its weapons stay out of
        // what every machine simulates and sums.
        if (m_owner && m_owner->IsOutsideLockstep()) w->LeaveLockstep();
        m_weapons.push_back(w);
        AddRangeStats(*w);
    }
}

void WeaponSystem::Initialize() {
    SetLevel(GetWeaponClass().m_level);
    CreateClassWeapons();
    FindVexonLaunchers();
}

// The same build as Initialize, for a system that already has weapons. The range figures must be
// reset because AddRangeStats only widens them and counts up. The launchers come last, since they
// are picked from the new list.
void WeaponSystem::Rebuild() {
    SetLevel(GetWeaponClass().m_level);
    // Appending to the old set would double the weapons at every team change.
    DeleteWeapons();
    ResetRangeStats();
    CreateClassWeapons();
    FindVexonLaunchers();
}

// The first launcher in the list serves as fore and the second as aft; further ones have no tube
// role. Each one found gets full tubes at once, so a caller that must keep or restore loaded
// counts has to write them after this call.
void WeaponSystem::FindVexonLaunchers() {
    m_foreLauncher = m_aftLauncher = nullptr;
    for (Weapon* w : m_weapons) {
        if (!w->IsLauncher()) continue;
        if (!m_foreLauncher) {
            m_foreLauncher = w;
            m_foreLoaded = static_cast<float>(GetWeaponClass().m_foreTorpedoes);
        } else if (!m_aftLauncher) {
            m_aftLauncher = w;
            m_aftLoaded = GetAftVexonCapacity();
        }
    }
}

// The class's count with the owner's upgrades applied. It may be fractional: 1 tube with a
// multiply value of 0.5 gives 1.5.
float WeaponSystem::GetAftVexonCapacity() const {
    const float base = static_cast<float>(GetWeaponClass().m_aftTorpedoes);
    const UpgradeHandler* upgrades = m_owner ? m_owner->GetUpgradeHandler() : nullptr;
    return upgrades ? upgrades->Evaluate("aftVexonUpgrade", base) : base;
}

void WeaponSystem::SetWeaponsOwner() {
    for (Weapon* w : m_weapons) w->SetOwner(m_owner);
}

// Copies plain state only. Weapons, selection and launcher pointers stay this system's own,
// because they refer to objects it owns; of the launchers just the ammunition is taken over, where
// both sides have one.
void WeaponSystem::CopyStateFrom(const WeaponSystem& o) {
    m_beamBonus = o.m_beamBonus;
    m_torpedoBonus = o.m_torpedoBonus;
    m_beamBoost = o.m_beamBoost;
    m_torpedoBoost = o.m_torpedoBoost;
    m_beamBoostTimer = o.m_beamBoostTimer;
    m_torpedoBoostTimer = o.m_torpedoBoostTimer;
    m_minRangeNonSpecial = o.m_minRangeNonSpecial;
    m_maxRangeNonSpecial = o.m_maxRangeNonSpecial;
    m_minRangeAll = o.m_minRangeAll;
    m_maxRangeAll = o.m_maxRangeAll;
    m_maxTorpedoRange = o.m_maxTorpedoRange;
    m_maxBeamRange = o.m_maxBeamRange;
    m_nonSpecialCount = o.m_nonSpecialCount;
    m_specialCount = o.m_specialCount;
    m_beamCharge = o.m_beamCharge;
    m_torpedoCharge = o.m_torpedoCharge;
    m_replenishRate = o.m_replenishRate;
    m_energyPool = o.m_energyPool;
    m_lastBeamSoundTime = o.m_lastBeamSoundTime;
    m_foreLoaded = o.m_foreLoaded;
    m_aftLoaded = o.m_aftLoaded;
    m_foreFired = o.m_foreFired;
    m_aftFired = o.m_aftFired;
    m_beamsFiring = o.m_beamsFiring;
    m_loading = o.m_loading;
    m_foreLoadedLast = o.m_foreLoadedLast;
    m_torpedoTime = o.m_torpedoTime;
    m_beamStartTime = o.m_beamStartTime;
    m_pulseFiring = o.m_pulseFiring;
    if (m_foreLauncher && o.m_foreLauncher)
        m_foreLauncher->m_currentOrdnanceCount = o.m_foreLauncher->m_currentOrdnanceCount;
    if (m_aftLauncher && o.m_aftLauncher)
        m_aftLauncher->m_currentOrdnanceCount = o.m_aftLauncher->m_currentOrdnanceCount;
}

// The fore launcher's count is the common stock: Simulate takes aft shots from it too. A negative
// count means unlimited.
int32_t WeaponSystem::GetVexonAmmo() const {
    return m_foreLauncher ? m_foreLauncher->m_currentOrdnanceCount : 0;
}

// Gives the first match in list order, or -1 when there is none.
int32_t WeaponSystem::FindWeaponIndex(const WeaponClass& weaponClass) const {
    for (size_t i = 0; i < m_weapons.size(); ++i)
        if (weaponClass.IsSameKind(*m_weapons[i]->GetClass())) return static_cast<int32_t>(i);
    return -1;
}

Weapon* WeaponSystem::FindWeapon(const WeaponClass& weaponClass) const {
    const int32_t i = FindWeaponIndex(weaponClass);
    return i < 0 ? nullptr : m_weapons[static_cast<size_t>(i)];
}

Weapon* WeaponSystem::FindWeaponByClassId(OdfId id) const {
    for (Weapon* w : m_weapons)
        if (w->GetClass()->GetOdfId() == id) return w;
    return nullptr;
}

// The pointer is only compared with the list, not followed. One that isn't in the list, or null,
// clears the selection.
bool WeaponSystem::SelectWeapon(Weapon* weapon) {
    for (Weapon* w : m_weapons)
        if (w == weapon && weapon) {
            m_selected = weapon;
            return true;
        }
    m_selected = nullptr;
    return false;
}

// The best hit chance among the wanted weapons that can fire at the target. Bit 1 of the mask
// takes beams and bit 2 launchers, so 3 takes both. A target the owner isn't hostile to gives 0.
float WeaponSystem::GetLockStrength(GameObject* target, int32_t mask) const {
    if (!target || (m_owner && !m_owner->IsHostileTo(*target))) return 0.0f;
    float best = 0.0f;
    // The last weapon of the list takes no part.
    for (size_t i = 0; i + 1 < m_weapons.size(); ++i) {
        const Weapon* w = m_weapons[i];
        const bool wanted = (w->IsBeam() && (mask & 1)) || (w->IsLauncher() && (mask & 2));
        if (!wanted || !w->CanFireAtObject(target)) continue;
        const float v = w->GetHitChance(target);
        if (v > best) best = v;
    }
    return best;
}

bool WeaponSystem::CanAnyWeaponFireAt(GameObject* target) const {
    if (IsDisabled()) return false;
    for (const Weapon* w : m_weapons)
        if (w->CanFireAtObject(target)) return true;
    return false;
}

// Uses the common energy floor alone. The higher floor for computer-controlled ships is applied in
// FireVorlances, so a yes here doesn't mean its beams will fire.
bool WeaponSystem::CanVorlanceFireAt(GameObject* target) const {
    if (IsDisabled() || m_energyPool <= cfg_minWeaponEnergyToFireVorlances) return false;
    for (const Weapon* w : m_weapons)
        if (w->IsBeam() && w->CanFireAtObject(target)) return true;
    return false;
}

int32_t WeaponSystem::ChooseReadyWeapon(GameObject* target) const {
    if (IsDisabled() || (m_foreLauncher && m_foreLauncher->m_currentOrdnanceCount == 0) ||
        m_energyPool <= GetWeaponClass().m_energyPerTorpedo)
        return 0;
    if (m_foreLauncher && m_foreLauncher->CanFireAtObject(target) && m_foreLoaded >= 1.0f) return 1;
    if (m_aftLauncher && m_aftLauncher->CanFireAtObject(target) && m_aftLoaded >= 1.0f) return 2;
    return 0;
}

float WeaponSystem::GetBeamDamageRating() const {
    const float rate = GetWeaponClass().m_weaponsEnergyReplenishRate;
    float sum = 0.0f;
    for (const Weapon* w : m_weapons) {
        if (!w->IsBeam()) continue;
        const WeaponClass& c = *w->GetClass();
        sum += c.GetBeamDamageValue();
    }
    // A class with no replenish rate is rated 0 rather than dividing by zero.
    return rate != 0.0f ? sum / rate : 0.0f;
}

// Decides which energy floor FireVorlances applies. A system without an owner counts as
// computer-controlled.
bool WeaponSystem::IsComputerControlled() const {
    // A craft flown directly by a player counts as a player's.
    if (!m_owner) return true;
    if (m_owner->m_IsCurrentlyFocusEntity || m_owner->IsPhysicsShip()) return false;
    const Craft* craft = dynamic_cast<const Craft*>(m_owner);
    // A craft with a mirror counts as a player's too.
    return !(craft && craft->m_mirror);
}

// The target of the owner's AI process, looked up by handle on each call instead of being kept as
// a pointer. Null when the owner, its process or the service is absent.
GameObject* WeaponSystem::CommandTarget() const {
    if (!m_owner || !m_owner->m_aiProcess) return nullptr;
    const GameObjectServices& s = GetGameObjectServices();
    return s.processTarget ? HandleToLiveGameObject(s.processTarget(m_owner->m_aiProcess)) : nullptr;
}

// Both flags are cleared first, so each call decides anew and a refusal ends the firing. At a pool
// of 0.5 and default settings, a player's ship fires its beams because 0.5 exceeds 0.2, while a
// computer's needs more than 0.75 and gets only its pulse weapons.
void WeaponSystem::FireVorlances(GameObject* target) {
    m_beamsFiring = false;
    m_pulseFiring = false;
    if (IsDisabled()) return;
    const bool enough = IsComputerControlled() ? m_energyPool > g_AiEnergyThreshold &&
                                                     m_energyPool > cfg_minWeaponEnergyToFireVorlances
                                               : m_energyPool > cfg_minWeaponEnergyToFireVorlances;
    if (!enough) {
        FirePulseVorlances(target);
        return;
    }
    int32_t fired = 0;
    for (size_t i = m_weapons.size(); i-- > 0;) {
        // The class limits how many beams fire together; the search runs from the end of the list,
        // so later weapons take precedence.
        if (fired >= GetWeaponClass().m_numberOfBeams) return;
        Weapon* w = m_weapons[i];
        if (w->IsBeam() && !w->GetClass()->m_pulse && w->CanFireAtObject(target)) {
            w->SetTargetObject(target);
            m_beamsFiring = true;
            ++fired;
        }
    }
    FirePulseVorlances(target);
}

// Also called from Simulate for as long as the pulse flag is set. Clearing the flag first makes
// the firing stop by itself once energy runs short or no pulse weapon can fire. There is no limit
// on how many take part, but a class with no beams allows none. No energy is taken here;
// SpendPulseEnergy does that.
void WeaponSystem::FirePulseVorlances(GameObject* target) {
    m_pulseFiring = false;
    if (IsDisabled() || m_energyPool <= GetWeaponClass().m_energyPerPulse) return;
    if (GetWeaponClass().m_numberOfBeams <= 0) return;
    for (size_t i = m_weapons.size(); i-- > 0;) {
        Weapon* w = m_weapons[i];
        if (w->IsBeam() && w->GetClass()->m_pulse && w->CanFireAtObject(target)) {
            w->SetTargetObject(target);
            m_pulseFiring = true;
        }
    }
}

// Chooses a launcher and marks the shot; the energy, the loaded vexon and the ammunition are taken
// off in the next Simulate that settles it. At most one of the two flags gets set.
void WeaponSystem::FireVexons(GameObject* target) {
    if (IsDisabled()) return;
    m_foreFired = m_aftFired = false;
    if (m_foreLauncher && m_foreLauncher->m_currentOrdnanceCount == 0) return;
    if (m_energyPool < GetWeaponClass().m_energyPerTorpedo) {
        // The notice is spoken only for the craft in focus, and only if something is at least
        // partly loaded.
        if (m_foreLoaded + m_aftLoaded > 0.0f && m_owner && m_owner->IsCraft() &&
            m_owner->m_IsCurrentlyFocusEntity)
            Speak(*m_owner, "vexonsloading");
        return;
    }
    Weapon* chosen = nullptr;
    bool fore = false;
    if (m_foreLauncher && m_foreLauncher->CanFireAtObject(target)) {
        // A fore launcher that can fire at the target but isn't loaded ends the call; the aft one
        // isn't tried.
        if (m_foreLoaded < 1.0f) return;
        chosen = m_foreLauncher;
        fore = true;
    } else if (m_aftLauncher && m_aftLauncher->CanFireAtObject(target) && m_aftLoaded >= 1.0f) {
        chosen = m_aftLauncher;
    } else {
        return;
    }
    // Leaving before a flag is set matters, because Simulate charges energy and ammunition by the
    // flag alone.
    if (!target) return;
    (fore ? m_foreFired : m_aftFired) = true;
    chosen->SetTargetObject(target);
}

// False means the firing was barred. True also comes back when no weapon is selected, so it
// doesn't prove a shot.
bool WeaponSystem::FireSelectedAt(GameObject* target) {
    if (IsDisabled()) return false;
    // A fully cloaked owner fires only weapons that may fire cloaked, unless
    // the craft's own window allows it.
    if (m_selected && m_owner && m_owner->IsFullyCloaked() && !m_selected->GetClass()->m_cloakEnable &&
        !(m_owner->IsCraft() && static_cast<const Craft*>(m_owner)->HasCloakedFireWindow()))
        return false;
    if (m_selected) m_selected->SetTargetObject(target);
    return true;
}

// The same bars and the same meaning of the result as for an object target; keep the two
// conditions alike.
bool WeaponSystem::FireSelectedAtPoint(const Vector3& point) {
    if (IsDisabled()) return false;
    if (m_selected && m_owner && m_owner->IsFullyCloaked() && !m_selected->GetClass()->m_cloakEnable &&
        !(m_owner->IsCraft() && static_cast<const Craft*>(m_owner)->HasCloakedFireWindow()))
        return false;
    if (m_selected) m_selected->SetTargetPoint(point);
    return true;
}

// Switching off ends pulses as well, but switching on leaves their flag alone, as they have checks
// of their own.
void WeaponSystem::SetVorlanceFiring(bool on) {
    m_beamsFiring = on;
    if (!on) m_pulseFiring = false;
}

void WeaponSystem::StampVorlanceStartTime() { m_beamStartTime = GameClockGetTime(); }

void WeaponSystem::SpendPulseEnergy() { m_energyPool -= GetWeaponClass().m_energyPerPulse; }

// Clearing the target is what stops a weapon. The cloak and the self-destruct are recognised by
// the weapon's own kind, the tractor by the kind of its ordnance.
void WeaponSystem::StopActive(bool keepCloak, bool keepTractor, bool keepSelfDestruct) {
    for (Weapon* w : m_weapons) {
        if (!w->m_on) continue;
        const WeaponClass& c = *w->GetClass();
        if (keepCloak && c.m_kindTag == CloakingDeviceClass::kTag) continue;
        if (keepTractor && c.GetOrdnanceKindTag() == MakeKindTag("TRBM")) continue;
        if (keepSelfDestruct && c.m_kindTag == MakeKindTag("SEDE")) continue;
        w->SetTargetObject(nullptr);
    }
}

// Has the same effect as StopWeaponsExceptCloak.
void WeaponSystem::ReleaseActiveWeapons() {
    for (Weapon* w : m_weapons)
        if (w->m_on && w->GetClass()->m_kindTag != CloakingDeviceClass::kTag) w->SetTargetObject(nullptr);
}

void WeaponSystem::StopAllWeapons() { StopActive(false, false, false); }
void WeaponSystem::StopWeaponsExceptCloak() { StopActive(true, false, false); }
void WeaponSystem::StopWeaponsExceptCloakAndTractor() { StopActive(true, true, false); }
void WeaponSystem::StopWeaponsExceptSelfDestruct() { StopActive(false, false, true); }

void WeaponSystem::ResetSpecialTimers() {
    for (Weapon* w : m_weapons)
        if (w->IsSpecial()) w->ResetSpecial();
}

// Share of the ship's energy times performance times the class rate. Without an energy
// distribution the share is a third: at performance 1 and rate 1 an empty pool fills in about 3
// time units. The result is also stored, and saved with the system.
float WeaponSystem::UpdateReplenishRate() {
    const EnergyDistribution* e = m_owner ? m_owner->GetEnergyDistribution() : nullptr;
    const float share = e ? e->m_current[EnergyDistribution::WEAPONS] : 0.33333334f;
    m_replenishRate = GetPerformance() * share * GetWeaponClass().m_weaponsEnergyReplenishRate;
    return m_replenishRate;
}

void WeaponSystem::ClearTargetingBoosts() {
    m_beamBonus = m_torpedoBonus = false;
    m_beamBoost = m_torpedoBoost = 0.0f;
    m_beamBoostTimer = m_torpedoBoostTimer = 0.0f;
}

namespace {
// Holds references to one set of boost members plus its class limits, so that one routine serves
// beams and vexons. The mask is the one GetLockStrength takes.
struct BoostState {
    bool& bonus;
    float& boost;
    float& timer;
    float modifier, threshold, maximum, lockLoss;
    int32_t mask;
};

void UpdateBoost(const WeaponSystem& ws, GameObject* owner, GameObject* target, BoostState b, float dt) {
    // An owner without sensors gets no boost.
    ShipSystem* sensors = owner ? owner->GetSystem(SYSTEM_SENSORS) : nullptr;
    // Nor does a cloaking one (the directly flown craft's cloak counts).
    bool cloaking = owner && owner->IsCloaking();
    // The directly flown craft stands in for another one, whose cloak has to be looked up as well.
    if (owner && owner->IsPhysicsShip())
        if (const GameObject* mirrored = HandleToLiveCraft(static_cast<const Craft*>(owner)->m_mirroredCraft))
            cloaking = cloaking || mirrored->IsCloaking();
    // Losing any of these conditions drops the boost at once, without the gradual decline that
    // follows a weak lock.
    if (!owner || !owner->IsCraft() || !target || !owner->IsHostileTo(*target) || !sensors || cloaking) {
        b.boost = 0.0f;
        b.timer = 0.0f;
        b.bonus = false;
        return;
    }
    const float lock = ws.GetLockStrength(target, b.mask);
    b.timer += dt;
    // The sensor level counts as a fraction of 2000. At level 1000, performance 1, dt 0.1 and a
    // modifier of 0.02, the step is 0.5 x 0.1 x 0.02 = 0.001.
    const float step = sensors->GetPerformance() * cfg_targetingBoostSensorMultiplier *
                       (static_cast<float>(sensors->m_level) / 2000.0f) * dt * b.modifier;
    if (lock > b.threshold) {
        // Growth needs the bonus flag from an earlier call, so the first call with a good lock
        // only sets the flag.
        if (b.bonus && b.timer >= cfg_targetingBoostCalculationTimer) {
            b.boost += step;
            if (b.boost > b.maximum) b.boost = b.maximum;
            b.timer = 0.0f;
        } else {
            b.bonus = true;
        }
    } else if (b.timer >= cfg_targetingBoostCalculationTimer) {
        // A boost above the loss value falls straight to it and then shrinks by steps. With
        // default class values a beam boost of 0.8 drops to 0.3 first; a vexon boost can't exceed
        // 0.3, so it has the steps alone. The bonus flag ends when the boost reaches zero.
        if (b.boost > b.lockLoss) {
            b.boost = b.lockLoss;
        } else {
            b.boost -= step;
            if (b.boost < 0.0f) b.boost = 0.0f;
            if (b.boost == 0.0f) b.bonus = false;
        }
        b.timer = 0.0f;
    }
}
}  // namespace

// One step in a fixed order: pool, tube loading, pulses, settling of fired vexons, boosts. Shots
// are settled after loading, so this step's loading still sees the fired vexon as loaded. A
// disabled system loses its pool and its loaded vexons at once.
void WeaponSystem::Simulate(float dt) {
    if (IsDisabled()) {
        m_energyPool = 0.0f;
        m_foreLoaded = m_aftLoaded = 0.0f;
        return;
    }
    const bool logged = m_owner && m_owner->GetHandle() != 0;
    // Taken before the flag can change, so all three log lines of a step show the state at its
    // start.
    const char* pf = m_beamsFiring ? "Y" : "N";
    if (logged)
        LLOG(WeaponsLog(), LOG_SPEW, "weaponsys_sim(%08x) PF=%s weapons_energy_in == %f\n",
             m_owner->GetHandle(), pf, m_energyPool);
    const WeaponSystemClass& c = GetWeaponClass();
    if (m_beamsFiring) {
        // While beams fire the pool only drains; it isn't refilled in the same step. With default
        // rates and dt 0.1 it loses 0.05.
        m_energyPool = m_energyPool - g_weaponsDiminish * c.m_poolDiminishRate * dt;
        if (m_energyPool <= 0.0f) {
            m_beamsFiring = false;
            m_pulseFiring = false;
            m_energyPool = 0.0f;
            // An empty pool ends the beams and the step: nothing below runs until the next call.
            return;
        }
    } else if (m_energyPool < 1.0f) {
        m_energyPool = m_energyPool + UpdateReplenishRate() * dt;
        // The pool is a fraction of full, so 1 is the most it can hold.
        if (m_energyPool > 1.0f) m_energyPool = 1.0f;
    }
    if (logged)
        LLOG(WeaponsLog(), LOG_SPEW, "weaponsys_sim(%08x) PF=%s weapons_energy_mid = %f\n",
             m_owner->GetHandle(), pf, m_energyPool);

    const float step = g_VexonRate * c.m_torpedoReplenishRate * dt;
    m_loading = true;
    // Loaded vexons are still part of the ammunition count, so loading goes on only while some
    // remain beyond them. With 3 in stock, 1.4 loaded fore and 1.0 aft, 3 - 1 - 1 leaves one to
    // load; with 2 in stock loading stops.
    if (m_foreLauncher &&
        (m_foreLauncher->IsUnlimited() || static_cast<float>(m_foreLauncher->m_currentOrdnanceCount) -
                                                  std::floor(m_foreLoaded) - std::floor(m_aftLoaded) >
                                              0.0f)) {
        auto load = [this, step](float& count) {
            const float next = count + step;
            // Reaching a whole vexon drops the excess fraction and passes the turn to the other
            // side: 0.98 plus a step of 0.03 becomes 1.0, not 1.01.
            if (std::floor(next) != std::floor(count)) {
                count = std::floor(next);
                m_foreLoadedLast = !m_foreLoadedLast;
            } else {
                count = next;
            }
        };
        // The aft tubes load after a finished fore vexon, if they have room; otherwise the fore
        // tubes load. When the fore ones are full as well, the turn is set so that the aft side is
        // tried first next time.
        if (m_aftLauncher && m_foreLoadedLast && GetAftVexonCapacity() > m_aftLoaded)
            load(m_aftLoaded);
        else if (static_cast<float>(c.m_foreTorpedoes) > m_foreLoaded)
            load(m_foreLoaded);
        else
            m_foreLoadedLast = true;
    }

    // Checks energy and aim again and follows the target of the current command, which may have
    // changed since the firing began.
    if (m_pulseFiring) FirePulseVorlances(CommandTarget());

    // Settles the shot marked by FireVexons. The loaded count goes down on the side that fired,
    // but the ammunition comes off the fore launcher in either case.
    if (m_foreFired || m_aftFired) {
        m_energyPool -= c.m_energyPerTorpedo;
        if (m_foreFired)
            m_foreLoaded -= 1.0f;
        else
            m_aftLoaded -= 1.0f;
        // -1 is unlimited and stays.
        if (m_foreLauncher && !m_foreLauncher->IsUnlimited()) {
            --m_foreLauncher->m_currentOrdnanceCount;
            if (m_foreLauncher->m_currentOrdnanceCount < 1 && m_owner && m_owner->IsCraft())
                Speak(*m_owner, "vexonsout");
        }
    }
    if (logged)
        LLOG(WeaponsLog(), LOG_SPEW, "weaponsys_sim(%08x) PF=%s weapons_energy_out = %f\n",
             m_owner->GetHandle(), pf, m_energyPool);
    // Cleared so that one shot isn't charged again in the next step.
    m_foreFired = m_aftFired = false;

    // Beams and vexons are tracked apart, each with its own timer, limits and mask.
    if (c.m_hasTargetingBoost) {
        GameObject* target = CommandTarget();
        UpdateBoost(*this, m_owner, target,
                    {m_beamBonus, m_beamBoost, m_beamBoostTimer, c.m_beamBoostModifier,
                     c.m_beamBoostThreshold, c.m_maxBeamBoost, c.m_beamLockLossValue, 1},
                    dt);
        UpdateBoost(*this, m_owner, target,
                    {m_torpedoBonus, m_torpedoBoost, m_torpedoBoostTimer, c.m_torpedoBoostModifier,
                     c.m_torpedoBoostThreshold, c.m_maxTorpedoBoost, c.m_torpedoLockLossValue, 2},
                    dt);
    }
}

// Starting values that real ranges replace: a very high minimum and a maximum of -1. A maximum
// still at -1 means no weapon of that sort was added.
void WeaponSystem::ResetRangeStats() {
    m_minRangeNonSpecial = m_minRangeAll = 1000000.0f;
    m_maxRangeNonSpecial = m_maxRangeAll = m_maxTorpedoRange = m_maxBeamRange = -1.0f;
    m_nonSpecialCount = m_specialCount = 0;
}

// Can only widen the figures, so taking a weapon away calls for RebuildRangeStats.
void WeaponSystem::AddRangeStats(const Weapon& w) {
    const float r = w.GetRange();
    if (r > m_maxRangeAll) m_maxRangeAll = r;
    if (r < m_minRangeAll) m_minRangeAll = r;
    if (w.IsLauncher() && r > m_maxTorpedoRange) m_maxTorpedoRange = r;
    if (w.IsBeam() && r > m_maxBeamRange) m_maxBeamRange = r;
    if (w.IsSpecial()) {
        ++m_specialCount;
    } else {
        ++m_nonSpecialCount;
        if (r < m_minRangeNonSpecial) m_minRangeNonSpecial = r;
        if (r > m_maxRangeNonSpecial) m_maxRangeNonSpecial = r;
    }
}

void WeaponSystem::RebuildRangeStats() {
    ResetRangeStats();
    for (const Weapon* w : m_weapons) AddRangeStats(*w);
}

// Each vexon missing from a limited launcher counts as one point of damage. A system at 80 of 100
// health that lacks 3 vexons reports 23. Repair spends its amount on the same two things.
float WeaponSystem::GetDamage() const {
    float d = m_maxHealth - m_health;
    for (const Weapon* w : m_weapons)
        if (w->IsLauncher() && !w->IsUnlimited())
            d += static_cast<float>(w->GetClass()->m_ordnanceCapacity - w->m_currentOrdnanceCount);
    return d;
}

float WeaponSystem::Repair(float amount) {
    const float left = ShipSystem::Repair(amount);
    // What is left after the health repair buys vexons, one per point and rounded up, so 2.3
    // restocks up to 3.
    int32_t torpedoes = static_cast<int32_t>(std::ceil(left));
    for (Weapon* w : m_weapons) {
        if (torpedoes <= 0) break;
        // An unlimited launcher holds a negative count, which would look like room to fill.
        if (!w->IsLauncher() || w->IsUnlimited()) continue;
        const int32_t room = w->GetClass()->m_ordnanceCapacity - w->m_currentOrdnanceCount;
        if (room <= 0) continue;
        const int32_t add = room < torpedoes ? room : torpedoes;
        w->m_currentOrdnanceCount += add;
        torpedoes -= add;
    }
    // Returns the vexons that found no room, as the amount still unspent.
    return static_cast<float>(torpedoes);
}

// Each weapon's class id precedes its record, because Load needs the class to create the weapon
// before it can read the rest. The pool and the vexon charge are written twice under different
// names. The order is the file format, so any change must be made in Load as well. The selected
// weapon isn't saved.
bool WeaponSystem::Save(FileWriter& w) const {
    const int32_t count = static_cast<int32_t>(m_weapons.size());
    if (!FileWriteInts(w, &count, 4, "numWeapons")) return false;
    for (const Weapon* weapon : m_weapons)
        if (!weapon->GetClass()->GetOdfId().Save(w, "weaponName") || !weapon->Save(w)) return false;
    return FileWriteFloat(w, m_energyPool, "VorlanceCharge") &&
           FileWriteFloat(w, m_torpedoCharge, "VexonCharge") &&
           FileWriteFloat(w, m_beamCharge, "m_vorlanceCharge") &&
           FileWriteFloat(w, m_torpedoCharge, "m_vexonCharge") &&
           FileWriteFloat(w, m_energyPool, "m_weaponsEnergyPool") &&
           FileWriteFloat(w, m_replenishRate, "m_weaponReplenishRate") &&
           FileWriteFloat(w, m_lastBeamSoundTime, "m_lastTimePlayedVorlanceSound") &&
           FileWriteBool(w, m_loading, "m_addVexon") &&
           FileWriteBool(w, m_foreLoadedLast, "m_forwardAdded") &&
           FileWriteFloat(w, m_torpedoTime, "m_vexonTime") &&
           FileWriteFloat(w, m_beamStartTime, "m_vorlanceStartTime") &&
           FileWriteBool(w, m_aftFired, "m_aftVexonFired") &&
           FileWriteBool(w, m_foreFired, "m_foreVexonFired") &&
           FileWriteFloat(w, m_foreLoaded, "m_foreVexonCount") &&
           FileWriteFloat(w, m_aftLoaded, "m_aftVexonCount") &&
           FileWriteBool(w, m_beamsFiring, "m_vorlanceFired") &&
           FileWriteBool(w, m_beamBonus, "m_vorlanceBonus") &&
           FileWriteBool(w, m_torpedoBonus, "m_vexonBonus") &&
           FileWriteFloat(w, m_beamBoost, "m_vorlanceTargetingBoost") &&
           FileWriteFloat(w, m_torpedoBoost, "m_vexonTargetingBoost") &&
           FileWriteFloat(w, m_beamBoostTimer, "m_vorlanceBoostTimer") &&
           FileWriteFloat(w, m_torpedoBoostTimer, "m_vexonBoostTimer") &&
           FileWriteBool(w, m_pulseFiring, "m_pulseVorlanceFired") && ShipSystem::Save(w);
}

// Replaces the present weapons with the saved ones. The old set and its range figures go first,
// since the loop below only appends, and the selection ends up empty. On a failure the weapons
// read so far stay in the list.
bool WeaponSystem::Load(FileReader& r) {
    DeleteWeapons();
    ResetRangeStats();
    int32_t count = 0;
    if (!FileReadInts(r, &count, 4)) return false;
    // Every weapon takes at least its class id: a count beyond the bytes
    // left is a damaged file.
    if (count < 0 || count > r.Remaining()) {
        LERROR("weapon system record: %d weapons with %lld bytes left\n", count,
               static_cast<long long>(r.Remaining()));
        return false;
    }
    const WeaponSystemClass& c = GetWeaponClass();
    for (int32_t i = 0; i < count; ++i) {
        OdfId id;
        if (!id.Load(r)) return false;
        WeaponClass* wc = WeaponClass::GetWeaponClass(id);
        if (!wc) {
            LERROR("weapon system record: weapon %d names no weapon class (%s)\n", i, id.GetName());
            return false;
        }
        // Weapons are saved in list order, so the same position finds the hardpoints in the class.
        const std::vector<std::string>& hp = static_cast<size_t>(i) < c.m_weaponHardpoints.size()
                                                 ? c.m_weaponHardpoints[static_cast<size_t>(i)]
                                                 : NoHardpoints();
        Weapon* w = wc->NewWeapon(m_owner, hp);
        if (!w) return false;
        // Added before its record is read, so that the list owns it even when the reading fails.
        m_weapons.push_back(w);
        if (!w->Load(r)) return false;
        AddRangeStats(*w);
    }
    // Must come before the fields below: it fills the tubes, and the saved loaded counts then
    // overwrite that.
    FindVexonLaunchers();
    // The pool and the vexon charge are each read twice, matching Save; the second value stays.
    if (!(FileReadFloat(r, m_energyPool) && FileReadFloat(r, m_torpedoCharge) &&
          FileReadFloat(r, m_beamCharge) && FileReadFloat(r, m_torpedoCharge) &&
          FileReadFloat(r, m_energyPool) && FileReadFloat(r, m_replenishRate) &&
          FileReadFloat(r, m_lastBeamSoundTime) && FileReadBool(r, m_loading) &&
          FileReadBool(r, m_foreLoadedLast) && FileReadFloat(r, m_torpedoTime) &&
          FileReadFloat(r, m_beamStartTime) && FileReadBool(r, m_aftFired) && FileReadBool(r, m_foreFired) &&
          FileReadFloat(r, m_foreLoaded) && FileReadFloat(r, m_aftLoaded) && FileReadBool(r, m_beamsFiring) &&
          FileReadBool(r, m_beamBonus) && FileReadBool(r, m_torpedoBonus) && FileReadFloat(r, m_beamBoost) &&
          FileReadFloat(r, m_torpedoBoost) && FileReadFloat(r, m_beamBoostTimer) &&
          FileReadFloat(r, m_torpedoBoostTimer)))
        return false;
    const float values[] = {m_energyPool,        m_torpedoCharge, m_beamCharge,    m_replenishRate,
                            m_lastBeamSoundTime, m_torpedoTime,   m_beamStartTime, m_foreLoaded,
                            m_aftLoaded,         m_beamBoost,     m_torpedoBoost,  m_beamBoostTimer,
                            m_torpedoBoostTimer};
    bool finite = true;
    // Tested apart from the signs below, because a comparison with a value that isn't a number is
    // false and would let it pass.
    for (float v : values) finite = finite && std::isfinite(v);
    if (!finite || m_energyPool < 0.0f || m_foreLoaded < 0.0f || m_aftLoaded < 0.0f) {
        LERROR(
            "weapon system record: a pool, count or timer is negative or not finite: the record is "
            "refused\n");
        return false;
    }
    // Older files lack the pulse flag.
    m_pulseFiring = false;
    if (r.GetVersion() >= kSaveFirstLockstepState && !FileReadBool(r, m_pulseFiring)) return false;
    return ShipSystem::Load(r);
}
