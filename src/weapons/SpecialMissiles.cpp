/*
 * Five special missiles live here: a pulsar that jumps from ship to ship, a plasma shot, a
 * computer override, a boarding party and a torpedo that goes through shields. A class record
 * reads its parameters through DeriveFromOdf and makes shots through NewOrdnance; four of the
 * classes also rate targets for the computer. A shot is set up in Init and moved by Simulate,
 * which hands over to the Missile base. The pulsar and the plasma shot spend their first Simulate
 * aiming, then steer each step toward an impact point kept in the target's own space. Save and
 * Load must list the same fields in the same order, base record first.
 */
#include "weapons/SpecialMissiles.h"

#include <algorithm>
#include <cmath>

#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "rules/Race.h"
#include "rules/ScannerGrid.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Instance.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/SpecialObjectEffectKinds.h"
#include "weapons/SpecialSituation.h"
#include "weapons/Weapon.h"

using namespace ordnance_kinds;

namespace {

// The class sprite at the shot, as wide as the class's Radius.
void DrawClassSprite(const OrdnanceClass& c, const Vector3& at, Quarn3D_Camera* camera) {
    if (Quarn3D_Sprite* sprite = FindSprite(c.m_sprite)) sprite->DrawScaled(camera, at, c.m_radius);
}

// The kind flag guards the static_cast: a handle that finds nothing, or something other than a
// craft, gives null. Despite the name, IsDead is not asked here.
Craft* LiveCraft(EntityHandle h) {
    Entity* e = GetEntityPointerManager().Lookup(h);
    return e && (e->m_kindFlags & Entity::KIND_CRAFT) ? static_cast<Craft*>(e) : nullptr;
}

// Keeps following the chosen point of a moving target.
void TurnTowardImpact(Missile& shot, Vector3& velocity, const ImpactRecord& impact, GameObject& target) {
    // The impact point is stored in the target's local space, so applying the target's present
    // matrix makes the aim follow both its movement and its turning.
    const Vector3 P = shot.GetTransformPosition();
    const Vector3 dir = Unit(Apply(target.GetMatrix(), impact.point) - P);
    // A shot already on the point has no direction to look along, so it keeps its old heading and
    // velocity.
    if (dir.LengthSquared() == 0.0) return;
    Matrix34 look;
    Matrix34LookDirection(look, P, dir);
    shot.SetTransform(look);
    // Only the direction changes: a shot moving at 50 still moves at 50 after the turn.
    velocity = dir * static_cast<float>(velocity.Length());
}

}  // namespace

// Picks an impact point, stores it with the target and turns the shot's matrix toward it. The
// velocity is left alone, so the caller, or TurnTowardImpact on a later step, has to bring it into
// line. A target that is not a craft gets the impact record as it was default-built.
void AimAtHitPoint(Missile& shot, GameObject& target) {
    ImpactRecord impact;
    if (target.IsCraft())
        static_cast<Craft&>(target).PickImpactPoint(shot.GetDamageInfo(), shot.GetTransformPosition(), impact,
                                                    shot.IsLocal());
    // Target and impact are stored before the zero-direction return below, so later steering has
    // them even when the shot cannot be turned now.
    shot.SetTarget(target.GetHandle());
    shot.SetImpactInfo(impact);
    const Vector3 P = shot.GetTransformPosition();
    const Vector3 dir = Unit(Apply(target.GetMatrix(), impact.point) - P);
    if (dir.LengthSquared() == 0.0) return;
    Matrix34 look;
    Matrix34LookDirection(look, P, dir);
    shot.SetTransform(look);
}

// --- chain pulsar ---

ChainPulsarClass::ChainPulsarClass() : MissileClass(kTag) {}

ChainPulsarClass::ChainPulsarClass(const ChainPulsarClass& base, ParameterDB& file)
    : MissileClass(base, file) {
    // Set after the MissileClass part is built, so that this kind's tag is the one that stands.
    m_kindTag = kTag;
    // The radius and the damage modifier fall back to 0, not to the base record's values, so a
    // derived file has to name them again. Only maxHits is inherited.
    file.GetFloat("chainRadius", m_chainRadius, 0.0f);
    file.GetFloat("chainDamageModifier", m_chainDamageModifier, 0.0f);
    file.GetInt("maxHits", m_maxHits, base.m_maxHits);
}

ObjectClass* ChainPulsarClass::DeriveFromOdf(ParameterDB& file) { return new ChainPulsarClass(*this, file); }
Ordnance* ChainPulsarClass::NewOrdnance(bool local) { return new ChainPulsar(*this, local); }

// Finds the nearest craft around "from" that the pulsar may jump to and puts its handle at the
// front of m_hitList. The list thus records ships when they are aimed at, not when they are
// struck, and Save relies on that order. A null "from" returns before the list is touched.
Craft* ChainPulsar::ChainPick(GameObject* from) {
    m_reflected = false;
    if (!from) return nullptr;
    const float radius = GetPulsarClass().m_chainRadius;
    const Team* side = GetTeam(m_team_number);
    const EntityHandle owner = GetOwnerHandle();
    Craft* best = nullptr;
    // Holds the best squared distance so far, starting at the radius. With radius 200 it starts at
    // 40000; a craft at 150 lowers it to 22500, and one at 180 (32400) then loses. The test is
    // strict, so a craft at exactly the radius is not taken and a tie keeps the earlier one.
    double bestDistance = double(radius) * double(radius);
    const Vector3 at = from->GetTransformPosition();
    for (ScannerGridEntry* e = Craft::FindCraftsInSphere(at, radius); e; e = e->resultLink) {
        Craft* c = static_cast<Craft*>(e->owner);
        if (!c || c->IsDead() || c->IsDying() || c == from || c->GetHandle() == owner) continue;
        if (std::find(m_hitList.begin(), m_hitList.end(), c->GetHandle()) != m_hitList.end()) continue;
        // isVisible has one bit per team: team 3 tests the value 8. A team outside 0 to 8 counts
        // as seeing nothing, and the range test must come first to keep the shift valid.
        const bool seen = m_team_number >= 0 && m_team_number < 9 && (c->isVisible & (1u << m_team_number));
        if (!side || !side->IsMutualEnemy(c->GetPerceivedTeam()) || !seen || c->IsPlanet()) continue;
        const double d = (c->GetTransformPosition() - at).LengthSquared();
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    // A failed search is recorded too, as a 0 entry, so the list can hold more than ships.
    m_hitList.insert(m_hitList.begin(), best ? best->GetHandle() : 0u);
    return best;
}

void ChainPulsar::Simulate(float dt) {
    if (IsDead()) return;
    // The first step only aims and does not move the shot. The search is centred on the owner; if
    // there is no owner or no ship is found, the target set at launch stays. m_pulsarState is
    // saved, so a loaded pulsar does not choose again.
    if (m_pulsarState == 0) {
        // The first target is the owner's nearest enemy, not the weapon's.
        if (Craft* first = ChainPick(GetOwnerCraft())) AimAtHitPoint(*this, *first);
        // Row 2 of the matrix is the forward axis. The speed is laid along it because
        // AimAtHitPoint turned only the matrix.
        if (m_velocity.LengthSquared() > 0.0)
            m_velocity = GetMatrix().GetRow(2) * static_cast<float>(m_velocity.Length());
        m_pulsarState = 1;
        return;
    }
    if (GameObject* target = GetTargetObject()) TurnTowardImpact(*this, m_velocity, m_impact, *target);
    Missile::Simulate(dt);
}

// Strikes the target, then either ends the pulsar or sends the same object on to the next ship, so
// one shot object serves the whole chain. A null target removes it without damage. The caller's
// removal flag is ignored, since maxHits and ChainPick decide.
float ChainPulsar::HitTarget(GameObject* target, const Vector3* hitPoint, bool /*removeAfter*/) {
    if (!target) {
        if (!IsDead()) Remove();
        return 0.0f;
    }
    CreditHit();
    // Counted before the damage is worked out, so even the first hit gets a bonus: with a modifier
    // of 50 the hits add 50, 100, 150. The bonus has to go in between InitDamage and ApplyDamage.
    ++m_hitCount;
    InitDamage(target, nullptr, false);
    m_damage.m_amount += float(m_hitCount) * GetPulsarClass().m_chainDamageModifier;
    const float dealt = ApplyDamage(target, hitPoint);
    PlayHitSound(target);
    // With maxHits 3 the third hit ends the chain before another search is made; a value of 1 or
    // less ends it at the first hit.
    if (m_hitCount >= GetPulsarClass().m_maxHits) {
        if (!IsDead()) Remove();
        return dealt;
    }
    // The search is centred on the ship just struck, which ChainPick leaves out. The shot keeps
    // its speed and takes the new heading at once.
    if (Craft* next = ChainPick(target)) {
        AimAtHitPoint(*this, *next);
        m_velocity = GetMatrix().GetRow(2) * static_cast<float>(m_velocity.Length());
    } else if (!IsDead()) {
        Remove();
    }
    return dealt;
}

ChainPulsar::~ChainPulsar() { StopEffect(m_emitter); }

void ChainPulsar::Render(Quarn3D_Camera* camera) {
    DrawClassSprite(*m_class, GetTransformPosition(), camera);
    const Vector3 forward = GetMatrix().GetRow(2);
    // The effect starts at the first drawing, not at launch, and a dead pulsar may not start one.
    // The destructor stops it.
    if (!m_emitter && !IsDead()) {
        OdfId chain;
        chain.SetName("crpulsar");
        m_emitter = StartEffect(chain, 1.0f, GetTransformPosition(), Vector3Zero, forward);
    }
    MoveEffect(m_emitter, GetTransformPosition(), &forward);
}

bool ChainPulsar::Save(FileWriter& w) const {
    if (!Missile::Save(w) || !FileWriteInt(w, m_pulsarState, "m_pulsarState") ||
        !FileWriteFloat(w, 0.0f, "smokeDelay") || !FileWriteInt(w, m_hitCount, "hitCount"))
        return false;
    // The list's front is the ship now aimed at once a jump was made; the
    // ships struck follow it. They are what a loaded pulsar must not strike
    // again, so the hitCount entries written are those.
    size_t first = 0;
    // For example, with hitCount 2, a list of C, B, A and C as the target, C is skipped and B and
    // A are written. If the front is not the target, writing begins at the front.
    if (m_hitList.size() > size_t(m_hitCount) && !m_hitList.empty() && m_hitList.front() == m_targetHandle)
        first = 1;
    for (int32_t i = 0; i < m_hitCount; ++i) {
        const size_t at = first + size_t(i);
        // A list that is too short is filled up with 0, because Load reads exactly hitCount
        // entries.
        const EntityHandle h = at < m_hitList.size() ? m_hitList[at] : 0u;
        if (!FileWriteInt(w, static_cast<int32_t>(h), "hitId")) return false;
    }
    return true;
}

bool ChainPulsar::Load(FileReader& r) {
    float smoke = 0.0f;
    // The smokeDelay value is read only to keep the place in the record; Save writes it as 0.
    if (!Missile::Load(r) || !FileReadInt(r, m_pulsarState) || !FileReadFloat(r, smoke) ||
        !FileReadInt(r, m_hitCount))
        return false;
    const int32_t maxHits = GetPulsarClass().m_maxHits;
    // Checked before any entry is read. Each entry takes four bytes, so 3 hits need 12 bytes left,
    // and the 64-bit product cannot overflow on a huge count. A negative maxHits is treated as 0.
    if (m_hitCount < 0 || m_hitCount > std::max(maxHits, 0) || int64_t(m_hitCount) * 4 > r.Remaining()) {
        LERROR("ChainPulsar: a saved pulsar of %s has %d hits (at most %d): refused\n",
               m_class->GetOdfId().GetName(), m_hitCount, maxHits);
        return false;
    }
    m_hitList.clear();
    for (int32_t i = 0; i < m_hitCount; ++i) {
        int32_t h = 0;
        if (!FileReadInt(r, h)) return false;
        // Ships that no longer exist are dropped, so the list may end up shorter than m_hitCount.
        // The count itself stays, as the damage bonus and the maxHits limit depend on it.
        if (LiveCraft(static_cast<EntityHandle>(h))) m_hitList.push_back(static_cast<EntityHandle>(h));
    }
    // The ship aimed at stays out of later jumps, as before the save.
    if (m_hitCount > 0 && LiveCraft(m_targetHandle) &&
        std::find(m_hitList.begin(), m_hitList.end(), m_targetHandle) == m_hitList.end())
        m_hitList.insert(m_hitList.begin(), m_targetHandle);
    return true;
}

// --- plasma cannon ---

PlasmaCannonClass::PlasmaCannonClass() : MissileClass(kTag) {}

PlasmaCannonClass::PlasmaCannonClass(const PlasmaCannonClass& base, ParameterDB& file)
    : MissileClass(base, file) {
    m_kindTag = kTag;
    file.GetInt("disableWeapon", m_disableWeapon, base.m_disableWeapon);
    file.GetFloat("disableTime", m_disableTime, base.m_disableTime);
}

ObjectClass* PlasmaCannonClass::DeriveFromOdf(ParameterDB& file) {
    return new PlasmaCannonClass(*this, file);
}
Ordnance* PlasmaCannonClass::NewOrdnance(bool local) { return new PlasmaCannon(*this, local); }

void PlasmaCannon::Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) {
    const auto& c = static_cast<const PlasmaCannonClass&>(*m_class);
    GameObject* carrier = weapon ? weapon->GetOwnerCraft() : nullptr;
    WeaponSystem* ws = carrier ? dynamic_cast<WeaponSystem*>(carrier->GetSystem(SYSTEM_WEAPONS)) : nullptr;
    // disableWeapon counts from 1: a value of 2 means m_weapons[1], 0 or less means none, and a
    // number beyond the carrier's weapons is ignored. The timers are given a negative step, so a
    // disableTime of 5 is passed as -5.
    if (c.m_disableWeapon > 0 && ws && size_t(c.m_disableWeapon) <= ws->m_weapons.size())
        ws->m_weapons[size_t(c.m_disableWeapon - 1)]->UpdateTimers(-c.m_disableTime);
    Missile::Init(hardpoint, transform, weapon, local);
}

void PlasmaCannon::Simulate(float dt) {
    if (IsDead()) return;
    GameObject* target = GetTargetObject();
    // The first step aims at the target the shot already has, without searching, and does not
    // move. The velocity is still the launch one here; TurnTowardImpact corrects it on the next
    // step.
    if (m_plasmaState == 0) {
        if (target) AimAtHitPoint(*this, *target);
        m_plasmaState = 1;
        return;
    }
    if (target) TurnTowardImpact(*this, m_velocity, m_impact, *target);
    Missile::Simulate(dt);
}

void PlasmaCannon::Render(Quarn3D_Camera* camera) {
    DrawClassSprite(*m_class, GetTransformPosition(), camera);
}

bool PlasmaCannon::Save(FileWriter& w) const {
    return Missile::Save(w) && FileWriteInt(w, m_plasmaState, "m_plasmaState");
}

bool PlasmaCannon::Load(FileReader& r) { return Missile::Load(r) && FileReadInt(r, m_plasmaState); }

// --- computer override ---

ComputerOverrideClass::ComputerOverrideClass() : MissileClass(kTag) {}

ComputerOverrideClass::ComputerOverrideClass(const ComputerOverrideClass& base, ParameterDB& file)
    : MissileClass(base, file) {
    m_kindTag = kTag;
    file.GetFloat("ownerSystemDuration", m_ownerSystemDuration, base.m_ownerSystemDuration);
    file.GetFloat("targetSystemDuration", m_targetSystemDuration, base.m_targetSystemDuration);
    file.GetFloat("timeBetweenSystems", m_timeBetweenSystems, base.m_timeBetweenSystems);
    // sizeof gives the buffer's size only as long as m_particleArt is an array; with a pointer it
    // would give the wrong limit.
    file.GetString("particleArt", m_particleArt, sizeof(m_particleArt), base.m_particleArt);
    // Call site: the record acquires the "particleArt" model's database
    // (rendering engine: AcquireDatabase (name, 1.0)).
}

ObjectClass* ComputerOverrideClass::DeriveFromOdf(ParameterDB& file) {
    return new ComputerOverrideClass(*this, file);
}
Ordnance* ComputerOverrideClass::NewOrdnance(bool local) { return new ComputerOverride(*this, local); }

ComputerOverride::ComputerOverride(ComputerOverrideClass& c, bool local)
    : Missile(c, local), m_timer(c.m_ownerSystemDuration) {}

// State 0 is flight and state 4 is finished. Any other state is logged on every step, but the shot
// flies on.
void ComputerOverride::Simulate(float dt) {
    if (IsDead()) return;
    if (m_currentState == 4) {
        Remove();
        return;
    }
    if (m_currentState != 0)
        LLOG(LogDefaultSource(), LOG_WARN,
             "Invalid State Reached in ComputerOverride for some type of Missle Class\n");
    Missile::Simulate(dt);
}

// Only marks the shot as finished. Render stops drawing it at once, and the next Simulate removes
// it.
void ComputerOverride::SpecialHook(int32_t) { m_currentState = 4; }

void ComputerOverride::Render(Quarn3D_Camera* camera) {
    if (m_currentState == 0) DrawClassSprite(*m_class, GetTransformPosition(), camera);
}

bool ComputerOverride::Save(FileWriter& w) const {
    return Missile::Save(w) && FileWriteFloat(w, m_timer, "timer") &&
           FileWriteInt(w, m_currentState, "currentState");
}

bool ComputerOverride::Load(FileReader& r) {
    // The fields are read although the object is about to go, so the reader ends up past this
    // record. The result tells only whether the reading worked, not that the shot was removed.
    const bool ok = Missile::Load(r) && FileReadFloat(r, m_timer) && FileReadInt(r, m_currentState);
    // A restored override is gone, whatever the file held.
    if (!IsDead()) Remove();
    return ok;
}

// --- commando team ---

VarrakCommandoTeamClass::VarrakCommandoTeamClass() : MissileClass(kTag) {}

VarrakCommandoTeamClass::VarrakCommandoTeamClass(const VarrakCommandoTeamClass& base, ParameterDB& file)
    : MissileClass(base, file) {
    m_kindTag = kTag;
    file.GetFloat("timeDelay", m_timeDelay, base.m_timeDelay);
    file.GetInt("partySize", m_partySize, base.m_partySize);
    file.GetFloat("rotationRate", m_rotationRate, base.m_rotationRate);
    file.GetFloat("fallRate", m_fallRate, base.m_fallRate);
    file.GetFloat("fallDuration", m_fallDuration, base.m_fallDuration);
    file.GetFloat("stayDuration", m_stayDuration, base.m_stayDuration);
}

ObjectClass* VarrakCommandoTeamClass::DeriveFromOdf(ParameterDB& file) {
    return new VarrakCommandoTeamClass(*this, file);
}
Ordnance* VarrakCommandoTeamClass::NewOrdnance(bool local) { return new VarrakCommandoTeam(*this, local); }

VarrakCommandoTeam::VarrakCommandoTeam(VarrakCommandoTeamClass& c, bool local)
    : Missile(c, local), mTimer(c.m_stayDuration) {}

void VarrakCommandoTeam::Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon,
                              bool local) {
    Missile::Init(hardpoint, transform, weapon, local);
    GameObject* owner = GetOwnerCraft();
    // A restored shot must not take crew from the ship a second time; its party size comes from
    // Load.
    if (!owner || !owner->IsCraft() || IsRestoring()) return;
    Craft* c = static_cast<Craft*>(owner);
    // The party cannot be larger than the crew on board: with partySize 5 and a crew of 3, 3
    // leave.
    mPartySize =
        std::min(c->GetCrew(), float(static_cast<const VarrakCommandoTeamClass&>(*m_class).m_partySize));
    // The party leaves the firing ship.
    c->AddCrew(-mPartySize);
}

void VarrakCommandoTeam::Simulate(float dt) {
    if (IsDead()) return;
    // Waits until both owner and target can be found, then runs once. For an owner on a computer
    // team it sets that team's bit in the target's flags, so team 3 sets the value 8. Team numbers
    // outside 0 to 31 are skipped to keep the shift valid.
    if (mFirstTime) {
        GameObject* owner = GetOwnerCraft();
        GameObject* target = GetTargetObject();
        if (owner && target) {
            if (owner->IsAiTeam() && m_team_number >= 0 && m_team_number < 32)
                target->invalidAsTargetFlags |= 1u << m_team_number;
            mFirstTime = false;
        }
    }
    Missile::Simulate(dt);
}

bool VarrakCommandoTeam::Save(FileWriter& w) const {
    return Missile::Save(w) && FileWriteBool(w, mHasHit, "mHasHit") &&
           FileWriteBool(w, mIsFalling, "mIsFalling") && FileWriteFloat(w, mRotate, "mRotate") &&
           FileWriteFloat(w, mTimer, "mTimer") && FileWriteBool(w, mFirstTime, "mFirstTime") &&
           FileWriteFloat(w, mPartySize, "partySize") &&
           FileWriteMatrices(w, &mOffsetMatrix, 48, "mOffsetMatrix");
}

bool VarrakCommandoTeam::Load(FileReader& r) {
    return Missile::Load(r) && FileReadBool(r, mHasHit) && FileReadBool(r, mIsFalling) &&
           FileReadFloat(r, mRotate) && FileReadFloat(r, mTimer) && FileReadBool(r, mFirstTime) &&
           FileReadFloat(r, mPartySize) && FileReadMatrices(r, &mOffsetMatrix, 48);
}

// --- shield-removing torpedo ---

ShieldRemovingTorpedoClass::ShieldRemovingTorpedoClass() : MissileClass(kTag) {}

ObjectClass* ShieldRemovingTorpedoClass::DeriveFromOdf(ParameterDB& file) {
    auto* c = new ShieldRemovingTorpedoClass(*this, file);
    // The tag is set here, on the finished record, and no parameters of this class's own are read
    // in this method.
    c->m_kindTag = kTag;
    return c;
}
Ordnance* ShieldRemovingTorpedoClass::NewOrdnance(bool local) {
    return new ShieldRemovingTorpedo(*this, local);
}

void ShieldRemovingTorpedo::Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon,
                                 bool local) {
    // The base Init has to come first, because the damage is worked out from the target, hardpoint
    // and owner of a shot already set up.
    VexonTorpedo::Init(hardpoint, transform, weapon, local);
    InitTorpedoDamage();
}

void ShieldRemovingTorpedo::InitTorpedoDamage() {
    // InitDamage comes first, as the lines after it adjust its result: the mark is OR-ed in beside
    // the other aim bits, and an enhancer factor of 1.5 turns an amount of 100 into 150 before the
    // weapon system's scaling.
    InitDamage(GetTargetObject(), m_hardpoint, false);
    // The mark the damage handling takes as "through the shields".
    m_damage.m_aimMode |= 0x80;
    if (const TimedWeaponEnhancer* e = FindTimedWeaponEnhancer(GetOwnerCraft()))
        m_damage.m_amount *= e->mDamageFactor;
    ScaleDamageByWeaponSystem();
}

// --- the computer's ratings of the special missiles ---

namespace {

const CraftClass* CraftClassOf(const GameObject* o) {
    return o && o->IsCraft() ? &static_cast<const CraftClass&>(o->GetClass()) : nullptr;
}
// Gives 0 for null or for anything but a craft, so the ratings below can pass such objects without
// a test of their own.
float CrewOf(const GameObject* o) {
    return o && o->IsCraft() ? static_cast<const Craft*>(o)->GetCrew() : 0.0f;
}
float MaxCrewOf(const GameObject* o) {
    return o && o->IsCraft() ? static_cast<const Craft*>(o)->GetMaxCrew() : 0.0f;
}

}  // namespace

float ChainPulsarClass::RateTarget(SpecialSituation& s, GameObject*, const WeaponClass&) const {
    // The n-th hit adds n times the modifier, so (n + 1) / 2 times the modifier is the average
    // bonus over n hits. With 4 hostiles, modifier 50, base damage 100 and cost 500: (5 * 50 * 0.5
    // + 100) / 500 * 4 = 1.8. Fewer than 3 hostiles rate 0.
    const int32_t n = s.hostileCount;
    if (n < 3) return 0.0f;
    // A handle of 0 means there is no nearest hostile, and the distance is then not looked at.
    if (s.nearestHostile != 0 && s.nearestHostileDistance > m_chainRadius) return 0.0f;
    // Over the energy cost: a file without one rates at most, never NaN.
    return SafeRatio((float(n) + 1.0f) * m_chainDamageModifier * 0.5f + m_damageBase.GetDefault(),
                     m_specialEnergyCost) *
           float(n);
}

float PlasmaCannonClass::RateTarget(SpecialSituation&, GameObject* target, const WeaponClass&) const {
    if (!target) return 0.0f;
    // The better of the two fractions counts: shields at 0.2 and hull at 0.9 rate 0.9.
    return std::max(target->GetShieldFraction(), target->GetHullFraction());
}

float ComputerOverrideClass::RateTarget(SpecialSituation&, GameObject* target, const WeaponClass&) const {
    const CraftClass* c = CraftClassOf(target);
    if (!target || !c) return 0.0f;
    if (c->m_attackPower < 0.5f || c->m_isStarbase || c->m_isHero) return 0.0f;
    if (TimedChangeTeam::FindOther(target, nullptr)) return 0.0f;
    // An attack power of 3 gives 2.0 plus a random part scaled by 0.25. The number is drawn only
    // after every refusal above, so refused targets use up no random numbers.
    return RandomFor(false).RandScaled(0.25f) + c->m_attackPower * 0.6666667f;
}

bool VarrakCommandoTeamClass::CanTarget(GameObject* owner, GameObject* target, const Vector3&) const {
    if (!target || float(m_partySize) >= CrewOf(owner)) return false;
    // The maximum is tested before the division, which also refuses targets that are not craft. A
    // crew of 50 out of 100 passes; a full 100 out of 100 is refused.
    const float most = MaxCrewOf(target);
    return most > 0.0f && CrewOf(target) / most != 1.0f && target->m_race &&
           target->m_race->canBeCommandeered;
}

float VarrakCommandoTeamClass::RateTarget(SpecialSituation& s, GameObject* target, const WeaponClass&) const {
    const CraftClass* c = CraftClassOf(target);
    if (!target || (c && c->m_isHero)) return 0.0f;
    const GameObject* own = s.craft;
    // Stricter than CanTarget: a party of 10 needs at least 20 crew aboard, where CanTarget
    // accepts anything above 10.
    if (2.0f * float(m_partySize) > CrewOf(own)) return 0.0f;
    // This also turns away targets that are not craft, which pass the hero test above with a null
    // class.
    if (target->GetHullFraction() < 0.01f || MaxCrewOf(target) == 0.0f) return 0.0f;
    if (float(m_partySize) > CrewOf(target)) return 1.0f;
    const float ownMost = MaxCrewOf(own);
    // An own ship without a crew maximum counts as fully crewed, which avoids dividing by zero.
    const float ownFraction = ownMost > 0.0f ? CrewOf(own) / ownMost : 1.0f;
    return SafeRatio(ownFraction * (target->GetHullFraction() + target->GetMaxHull()) * 0.25f,
                     m_specialEnergyCost);
}
