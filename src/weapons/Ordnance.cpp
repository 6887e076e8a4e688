/*
 * Keeps the shots in flight and drives them through each step. Init ties a shot to the weapon that
 * fired it and puts it on the lockstep list, which is saved and checksummed, or on the local list,
 * which is not. WeaponsAndOrdnanceStep then removes dead shots and aims live ones, simulates, and
 * post-simulates, with the weapons' own updates in between. HitTarget applies a hit directly or,
 * for a local direct-control shot, sends it as an order. Owners and targets are held as handles
 * and looked up at each use, since they can vanish during the flight. Lockstep shots also share
 * one scanner grid, which has to outlive them.
 */
#include "weapons/Ordnance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "object/AdvisorEvents.h"
#include "object/Captain.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "net/NetOrderTypes.h"
#include "net/Transport.h"
#include "rules/RtsConfig.h"
#include "rules/ScannerGrid.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_ParticleSystem.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_Light.h"
#include "services/Crc32.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

// Any nonzero value starts a trail for each shot in Init, whatever its weapon kind.
int cfg_VexonTrailsEnabled = 0;
// The share of a shot's damage that depends on the weapon system's level: at 0 the level is
// ignored, at 1 the damage is fully proportional to it.
float cfg_weaponDamageWeight = 1.0f;
// Compared with a draw from RandScaled(1.0f), so it is a fraction and not a number up to 100.
float cfg_tauntPercentage = 1.0f;

namespace {
const char* const kPath = "Source/Weapons/Ordnance";
LConfigValue::Registrar s_r1("cfg_VexonTrailsEnabled", kPath, &cfg_VexonTrailsEnabled, 0, true);
LConfigValue::Registrar s_r2("cfg_weaponDamageWeight", kPath, &cfg_weaponDamageWeight, 1.0f, true);
LConfigValue::Registrar s_r3("cfg_tauntPercentage", kPath, &cfg_tauntPercentage, 1.0f, false);

// Marks "no target". An absent owner is written as 0 instead, so the two fields need different
// tests.
constexpr EntityHandle kNoHandle = static_cast<EntityHandle>(-1);
constexpr int32_t kHardpointChars = 64;

// Created by the first shot and deleted in OrdnanceShutdown; a shot built after that creates a new
// one.
ScannerGrid* s_grid = nullptr;
// True only while OrdnanceLoadAll runs, so that code called from there can tell a restored shot
// from a newly fired one.
bool s_restoring = false;
uint64_t s_segmentCandidates = 0;
uint64_t s_creditedHits = 0;

GameObject* AsGameObject(Entity* e) {
    // The kind flag is what makes the static cast valid; an entity of another kind gives null, as
    // a null pointer does.
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
}

WeaponSystem* WeaponsOf(GameObject* o) {
    return o ? dynamic_cast<WeaponSystem*>(o->GetSystem(SYSTEM_WEAPONS)) : nullptr;
}

// "vorlance" for beam weapons, "vexon" for torpedo weapons, null otherwise.
const char* LogKind(const WeaponClass* c) {
    if (!c) return nullptr;
    if (c->m_weaponType == WeaponClass::BEAM) return "vorlance";
    if (c->m_weaponType == WeaponClass::TORPEDO_LAUNCHER) return "vexon";
    return nullptr;
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Matrix34& m) {
    for (const auto& row : m.m)
        for (float f : row)
            if (!std::isfinite(f)) return false;
    return true;
}

// Relies on the destructor erasing the shot's node. The loops in OrdnanceShutdown would not end if
// the front stayed on the list.
void DeleteFront(std::list<Ordnance*>& list) {
    Ordnance* o = list.front();
    delete o;  // unlinks itself
}
}  // namespace

std::list<Ordnance*>& OrdnanceLockstepList() {
    static std::list<Ordnance*> s_list;
    return s_list;
}

std::list<Ordnance*>& OrdnanceLocalList() {
    static std::list<Ordnance*> s_list;
    return s_list;
}

bool Ordnance::IsRestoring() { return s_restoring; }
uint64_t Ordnance::SegmentCandidateCount() { return s_segmentCandidates; }
uint64_t Ordnance::CreditedHitCount() { return s_creditedHits; }
ScannerGrid* Ordnance::GetGrid() { return s_grid; }

Ordnance::Ordnance(OrdnanceClass& ordnanceClass, bool local) : Entity(local), m_class(&ordnanceClass) {
    if (!s_grid) s_grid = new ScannerGrid(96.0f, 4, 128);
    // Only lockstep shots enter the grid, at the origin with radius 0; Init's SetTransform moves
    // the entry to the real place. The grid is chosen here but the list in Init, so both must be
    // given the same value of local.
    if (!local) m_scannerEntry = s_grid->Insert(this, Vector3(0.0f, 0.0f, 0.0f), 0.0f);
    m_kindFlags |= KIND_ORDNANCE;
}

Ordnance::~Ordnance() {
    // The trail's particles run out on their own.
    ordnance_kinds::StopEffect(m_trail);
    // The stored iterator removes the shot without a search. It stays valid while other nodes come
    // and go, and also through the splice on a load.
    if (m_ownerList) m_ownerList->erase(m_listNode);
    m_ownerList = nullptr;
    if (m_scannerEntry && s_grid) s_grid->Remove(m_scannerEntry);
    m_scannerEntry = nullptr;
}

// Both setters move the grid entry along with the entity. A position changed past them would leave
// the shot filed at its old place in the grid.
void Ordnance::SetPosition(const Vector3& position) {
    Entity::SetPosition(position);
    if (m_scannerEntry && s_grid) s_grid->Move(m_scannerEntry, position, 0.0f);
}

void Ordnance::SetTransform(const Matrix34& transform) {
    Entity::SetTransform(transform);
    // Row 3 of the transform is the position.
    if (m_scannerEntry && s_grid) s_grid->Move(m_scannerEntry, transform.GetRow(3), 0.0f);
}

// Covers only the x part of m_omega, by its bits and not its value, so a difference in the last
// bit shows and 0 and -0 count as different. A local shot adds nothing, because it need not exist
// on other machines.
uint32_t Ordnance::GetChecksum() const {
    Crc32 crc;
    if (m_local) return crc.Get();
    int32_t word;
    std::memcpy(&word, &m_omega.x, sizeof(word));
    crc.AddInt(word);
    return crc.Get();
}

void Ordnance::DebugDump(FileWriter& out) const {
    out.Printf("Ordnance %d %s %d\n", m_team_number, m_class->GetOdfId().GetName(), int32_t(m_handle));
    out.Printf("  Handles %d %d %d\n", int32_t(m_ownerHandle), int32_t(m_targetHandle),
               int32_t(m_reflectHandle));
    out.Printf("  TargetPos (%f, %f, %f)\n", m_targetLocationPos.x, m_targetLocationPos.y,
               m_targetLocationPos.z);
    out.Printf("  m_lifeTimer %f dt %f reflected %c\n", m_lifeTimer, m_dt, m_reflected ? 'Y' : 'N');
    const float* t = &m_transform.m[0][0];
    out.Printf("  TRANSFORM #1 %f %f %f  %f %f %f\n", t[0], t[1], t[2], t[3], t[4], t[5]);
    out.Printf("  TRANSFORM #2 %f %f %f  %f %f %f\n", t[6], t[7], t[8], t[9], t[10], t[11]);
    // The saved motion state keeps speed and its inverse at 0; the dump shows the same.
    out.Printf("  euler %f, %f, (%f, %f, %f)\n", 0.0, 0.0, m_velocity.x, m_velocity.y, m_velocity.z);
    out.Printf("  omega (%f, %f, %f)\n", m_omega.x, m_omega.y, m_omega.z);
    out.Printf("  accel (%f, %f, %f)\n", m_accel.x, m_accel.y, m_accel.z);
    out.Printf("  alpha (%f, %f, %f)\n", m_alpha.x, m_alpha.y, m_alpha.z);
    out.Printf("\n");
}

bool Ordnance::Save(FileWriter& w) const {
    // Zeroed first, so a shot without a named hardpoint saves an empty name, which OrdnanceLoadAll
    // takes as no hardpoint. A longer name is cut to 63 characters.
    char hardpoint[kHardpointChars] = {};
    if (m_hardpoint && m_hardpoint->GetName())
        std::snprintf(hardpoint, sizeof(hardpoint), "%s", m_hardpoint->GetName());
    int32_t weaponIndex = GetOwnerCraft() ? GetWeaponIndex() : 0;
    FilePhysicsState euler{};
    euler.omega = m_omega;
    euler.accel = m_accel;
    euler.vel = m_velocity;
    // The order of the fields is the file format. OrdnanceLoadAll reads the part up to the
    // hardpoint name, because it needs those values to build the shot; Load reads from
    // targetHandle on. A field added or moved here has to change in the matching reader too.
    return FileWriteSection(w, "[Ordnance]") && m_class->GetOdfId().Save(w, "PrjID") &&
           FileWriteInt(w, int32_t(m_handle), "EntityID") && FileWriteMatrix(w, m_transform, "Transform") &&
           FileWriteInt(w, int32_t(m_ownerHandle), "ownerHandle") &&
           FileWriteInts(w, &weaponIndex, 4, "weaponIndex") &&
           FileWriteString(w, hardpoint, kHardpointChars, "OffensiveHardpoint") &&
           FileWriteInt(w, int32_t(m_targetHandle), "targetHandle") &&
           FileWriteInt(w, int32_t(m_reflectHandle), "reflectHandle") &&
           FileWriteVector(w, m_targetLocationPos, "targetLocationPos") &&
           FileWriteVector(w, m_impact.point, "HardpointOffset") &&
           FileWritePhysicsState(w, euler, "euler") && FileWriteFloat(w, m_lifeTimer, "m_lifeTimer") &&
           FileWriteFloat(w, m_dt, "dt") && FileWriteBool(w, m_reflected, "m_reflected") &&
           FileWriteInt(w, m_team_number, "m_team_number") && SaveStrike(w);
}

// What a shot strikes with: without it a loaded shot would deal nothing and
// push the wrong way (the block is only in 3023 files).
bool Ordnance::SaveStrike(FileWriter& w) const {
    return FileWriteFloat(w, m_damage.m_amount, "damageAmount") &&
           FileWriteInt(w, m_damage.m_system, "damageSystem") &&
           FileWriteInt(w, m_damage.m_aimMode, "damageAim") &&
           FileWriteInt(w, int32_t(m_damage.m_shooter), "damageShooter") &&
           FileWriteInt(w, m_damage.m_kind, "damageKind") &&
           FileWriteVector(w, m_impact.direction, "impactDirection") &&
           FileWriteInt(w, int32_t(m_lastTargetHandle), "lastTargetHandle") &&
           FileWriteBool(w, m_directControl, "directControl");
}

// Reads the fields in the order SaveStrike writes them. The handles go through plain integers and
// are set only once the record has passed its checks.
bool Ordnance::LoadStrike(FileReader& r) {
    int32_t shooter = 0, last = 0;
    if (!(FileReadFloat(r, m_damage.m_amount) && FileReadInt(r, m_damage.m_system) &&
          FileReadInt(r, m_damage.m_aimMode) && FileReadInt(r, shooter) && FileReadInt(r, m_damage.m_kind) &&
          FileReadVector(r, m_impact.direction) && FileReadInt(r, last) && FileReadBool(r, m_directControl)))
        return false;
    // The kinds InitDamage gives are 0, 1 for beams and 2 for torpedoes; a file with another value
    // is refused.
    if (!std::isfinite(m_damage.m_amount) || !Finite(m_impact.direction) || m_damage.m_kind < 0 ||
        m_damage.m_kind > 2) {
        LERROR("Ordnance: a saved shot of %s strikes with a record out of range: refused\n",
               m_class->GetOdfId().GetName());
        return false;
    }
    m_damage.m_shooter = static_cast<EntityHandle>(shooter);
    m_lastTargetHandle = static_cast<EntityHandle>(last);
    return true;
}

// Runs on a shot that Fire has already built, and replaces what Init set, such as the target, the
// life timer and the team. Subclasses read their own fields after this one.
bool Ordnance::Load(FileReader& r) {
    int32_t target = 0, reflect = 0;
    FilePhysicsState euler{};
    if (!(FileReadInt(r, target) && FileReadInt(r, reflect) && FileReadVector(r, m_targetLocationPos) &&
          FileReadVector(r, m_impact.point) && FileReadPhysicsState(r, euler) &&
          FileReadFloat(r, m_lifeTimer) && FileReadFloat(r, m_dt) && FileReadBool(r, m_reflected) &&
          FileReadInt(r, m_team_number) && LoadStrike(r)))
        return false;
    // A value that is not finite would spread through positions and the checksum. The life timer
    // is only tested for NaN, so an infinite life passes.
    if (!Finite(m_targetLocationPos) || !Finite(m_impact.point) || !Finite(euler.omega) ||
        !Finite(euler.accel) || !Finite(euler.vel) || std::isnan(m_lifeTimer) || !std::isfinite(m_dt)) {
        LERROR("Ordnance: a saved shot of %s holds a field that is not finite: refused\n",
               m_class->GetOdfId().GetName());
        return false;
    }
    m_targetHandle = static_cast<EntityHandle>(target);
    m_reflectHandle = static_cast<EntityHandle>(reflect);
    m_omega = euler.omega;
    m_accel = euler.accel;
    m_velocity = euler.vel;
    return true;
}

// Makes a built shot ready to fly: model, place, owner, target, life, trail and list. Owner and
// team come from the weapon's living owner; without one they stay 0. The target starts as none, so
// SetTarget has to come after this call.
void Ordnance::Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) {
    // The class's shot model, for drawing only: the shot keeps its own sphere,
    // so a machine without a graphics engine simulates the same.
    if (m_class->m_shotModel && !m_model) {
        const Sphere kept = m_sphere;
        SetModelDatabase(m_class->m_shotModel);
        m_sphere = kept;
    }
    Build();
    m_hardpoint = hardpoint;
    SetTransform(transform);

    m_ownerHandle = 0;
    m_team_number = 0;
    m_weaponClass = nullptr;
    m_weapon = nullptr;
    if (weapon) {
        m_weapon = weapon;
        m_weaponClass = weapon->GetClass();
        if (GameObject* owner = weapon->GetOwnerCraft()) {
            m_ownerHandle = owner->GetHandle();
            m_damage.m_shooter = owner->GetHandle();
            m_team_number = owner->GetTeam();
        }
    }
    m_targetHandle = m_lastTargetHandle = m_reflectHandle = kNoHandle;
    m_targetLocationPos = Vector3(0.0f, 0.0f, 0.0f);
    // The life starts anew from the class here; on a load the saved timer then takes its place.
    m_lifeTimer = m_class->m_lifeSpan;
    m_trail = 0;
    if (cfg_VexonTrailsEnabled)
        m_trail =
            ordnance_kinds::StartEffect(m_class->m_particleTrail, m_class->m_radius, transform.GetRow(3),
                                        Vector3(0.0f, 0.0f, 0.0f), transform.GetRow(2).Negate());

    m_local = local;
    std::list<Ordnance*>& list = local ? OrdnanceLocalList() : OrdnanceLockstepList();
    // A local shot is always under direct control, so HitTarget never applies its damage on this
    // machine but goes by way of an order.
    if (local) m_directControl = true;
    // New shots go to the front. A pass that is already walking the list does not reach a shot
    // added during the walk.
    list.push_front(this);
    m_ownerList = &list;
    m_listNode = list.begin();
}

// The base does nothing in these steps; a kind of shot overrides the ones it needs.
void Ordnance::Aim(float) {}
void Ordnance::Simulate(float) {}
void Ordnance::PostSimulate(float) {}
void Ordnance::Render(Quarn3D_Camera*) {}
void Ordnance::SpecialHook(int32_t) {}

// Gives null for a dead owner as well as a missing one, so callers need no death test of their
// own. Handle 0 means no owner and is not looked up.
GameObject* Ordnance::GetOwnerCraft() const {
    GameObject* o = m_ownerHandle ? AsGameObject(GetEntityPointerManager().Lookup(m_ownerHandle)) : nullptr;
    return o && !o->IsDead() ? o : nullptr;
}

// Unlike GetOwnerCraft this can return a dead object, so a caller that needs a living target has
// to test IsDead itself.
GameObject* Ordnance::GetTargetObject() const {
    return AsGameObject(GetEntityPointerManager().Lookup(m_targetHandle));
}

// The weapon may have been destroyed since the shot was fired. The stored pointer is therefore
// only compared with the living owner's weapon list, and handed out when it is found there; it is
// not followed before that.
Weapon* Ordnance::GetLiveWeapon() const {
    if (!m_weapon) return nullptr;
    WeaponSystem* weapons = WeaponsOf(GetOwnerCraft());
    if (!weapons) return nullptr;
    const std::vector<Weapon*>& list = weapons->GetWeapons();
    return std::find(list.begin(), list.end(), m_weapon) != list.end() ? m_weapon : nullptr;
}

int32_t Ordnance::GetWeaponIndex() const {
    // The shot's own weapon, not the first of its kind: banks of one
    // ordnance kind would otherwise rebind to the first bank on a load.
    Weapon* weapon = GetLiveWeapon();
    // The -1 is saved as it is, and the load's range test then leaves the shot without a weapon.
    // Past this point the owner and its weapon system are known to exist, because GetLiveWeapon
    // found the weapon through them.
    if (!weapon) return -1;
    const std::vector<Weapon*>& list = WeaponsOf(GetOwnerCraft())->GetWeapons();
    return static_cast<int32_t>(std::find(list.begin(), list.end(), weapon) - list.begin());
}

Ordnance* LookupOrdnance(EntityHandle handle) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    return e && (e->m_kindFlags & Ordnance::KIND_ORDNANCE) ? static_cast<Ordnance*>(e) : nullptr;
}

// Sets the damage kind and amount from the weapon class, then scales the amount. Without a weapon
// class the kind is 0 and the amount already in the record is what gets scaled.
void Ordnance::InitDamage(GameObject* target, Quarn3D_Node*, bool) {
    m_damage.m_kind = 0;
    if (m_weaponClass) {
        if (m_weaponClass->m_weaponType == WeaponClass::BEAM) m_damage.m_kind = 1;
        if (m_weaponClass->m_weaponType == WeaponClass::TORPEDO_LAUNCHER) m_damage.m_kind = 2;
        m_damage.m_amount = m_weaponClass->m_weaponDamage;
    }
    // Call site: with a game object as target, the aimed-system rule of a
    // directly controlled owner (object model) sets the system and mode 2.
    (void)target;
    ScaleDamageByWeaponSystem();
}

void Ordnance::ScaleDamageByWeaponSystem() {
    GameObject* owner = GetOwnerCraft();
    if (!owner) return;
    ShipSystem* weapons = owner->GetSystem(SYSTEM_WEAPONS);
    const float level = weapons ? static_cast<float>(weapons->m_level) : 0.0f;
    const float w = cfg_weaponDamageWeight;
    // With weight 1 a level of 1000 gives factor 0.5 and a level of 2000 gives 1. With weight 0.5
    // a level of 1000 gives 0.25 + 0.5 = 0.75. An owner without a weapon system counts as level 0,
    // so at weight 1 the shot deals nothing.
    m_damage.m_amount *= w * level / 2000.0f + (1.0f - w);
}

void Ordnance::SetTarget(EntityHandle handle) {
    m_targetHandle = handle;
    MarkTargetSeen();
}

void Ordnance::SetImpactInfo(const ImpactRecord& impact) { m_impact = impact; }

void Ordnance::SetTargetLocation(float x, float y, float z) { m_targetLocationPos = Vector3(x, y, z); }

// Only classes with m_forceInvalidateTarget mark their target, and only while the owner lives.
void Ordnance::MarkTargetSeen() {
    if (!m_class->m_forceInvalidateTarget) return;
    GameObject* target = GetTargetObject();
    GameObject* owner = GetOwnerCraft();
    // One bit for each team: team 3 sets the value 8. The modulo keeps the shift within 32 bits,
    // so team 35 would share the bit of team 3.
    if (target && owner) target->invalidAsTargetFlags |= 1u << (uint32_t(owner->GetTeam()) % 32u);
}

void Ordnance::UpdateLight() { AddClassLight(GetTransformPosition()); }

void Ordnance::AddClassLight(const Vector3& at) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Needs an engine, a class light and a drawn, visible shot. Without an engine this returns at
    // once, so the simulation does not depend on it.
    if (!engine || !m_class->m_light || !GetRenderInstance() || m_renderDisabled || !IsVisibleToLocalTeam())
        return;
    Matrix34 place = Matrix34Identity;
    place.SetRow(3, at);
    engine->AddLight(m_class->m_light, m_class->m_light->m_color, place);
}

float Ordnance::ApplyDamage(GameObject* target, const Vector3* hitPoint) {
    if (!target) return 0.0f;
    // Works on a copy, so the record kept in the shot, which is saved and used for the impulse,
    // does not change.
    ImpactRecord impact = m_impact;
    if (hitPoint) {
        // Turns the world hit point into the target's own space. The direction then becomes the
        // fixed +z axis; without a hit point the stored record goes to the target unchanged.
        Matrix34::InverseTransformPoint(impact.point, target->GetMatrix(), *hitPoint);
        impact.direction = Vector3(0.0f, 0.0f, 1.0f);
    }
    return target->TakeDamage(m_damage, &impact, 0);
}

// Credits the object behind m_targetHandle, not the one given to HitTarget, so the handle has to
// name the struck object first. The attack is reported even when the owner is dead; the owner's
// own record, the advisor event and the target mark need a living owner.
void Ordnance::CreditHit() {
    GameObject* target = GetTargetObject();
    if (!target) return;
    GameObject* owner = GetOwnerCraft();
    ++s_creditedHits;
    // The object model's attacker record: who shot it, and for a hostile
    // shooter the time, the distress call and the engagement.
    target->OnAttacked(m_ownerHandle, m_team_number);
    if (m_class->m_shotInfoEvent >= 0) TriggerUnitVoiceEvent(m_class->m_shotInfoEvent, *target, nullptr);
    if (owner) {
        owner->WhoIShot = target->GetHandle();
        owner->WhenIShot = GameClockGetTime();
        const GameObjectServices& s = GetGameObjectServices();
        // Team 0 stands for no local player here, also when the service is not set, and then no
        // advisor event goes out.
        const int32_t localTeam = s.localPlayerTeam ? s.localPlayerTeam() : 0;
        if (localTeam != 0 && s.advisorEvent) s.advisorEvent("EnemyEngaged", *owner);
        if (m_class->m_forceInvalidateTarget)
            target->invalidAsTargetFlags |= 1u << (uint32_t(owner->GetTeam()) % 32u);
    }
}

// Returns the damage dealt on this machine. The result is 0 without a target, for a direct-control
// shot, and for the closing call of a shot with the Vorlance tag.
float Ordnance::HitTarget(GameObject* target, const Vector3* hitPoint, bool removeAfter) {
    float dealt = 0.0f;
    if (target) {
        if (!m_directControl) {
            // With removeAfter set, a shot of this tag is neither credited nor does it deal
            // damage; it still taunts, sounds and is removed.
            if (!(removeAfter && m_class->m_kindTag == OrdnanceClass::kVorlanceTag)) {
                CreditHit();
                dealt = ApplyDamage(target, hitPoint);
            }
        } else if (m_local && Transport::GetWorldTransport()) {
            SendDamageOrder(target, hitPoint);
        }
        Taunt(*target);
        PlayHitSound(target);
    }
    if (removeAfter) Remove();
    return dealt;
}

void Ordnance::Taunt(GameObject& target) {
    // Cosmetic: the local generator, and only where the local player looks.
    Craft* owner = dynamic_cast<Craft*>(GetOwnerCraft());
    if (!owner || !owner->GetCaptain() || owner->IsDead()) return;
    const bool atFocus = target.m_IsCurrentlyFocusEntity && target.IsOwnedByLocalNode();
    const bool fromFocus = owner->m_IsCurrentlyFocusEntity && owner->IsOwnedByLocalNode();
    // The generator is drawn from only after the focus test has passed, so the number of draws
    // differs between machines. That is why a lockstep generator can't be used here.
    if ((atFocus || fromFocus) && g_freeRandom && g_freeRandom->RandScaled(1.0f) <= cfg_tauntPercentage)
        owner->PlayCaptainVoice(VOICE_TAUNT_GENERIC);
}

void Ordnance::SendDamageOrder(GameObject* target, const Vector3* hitPoint) {
    // Only a proxy's beams and torpedoes damage through the order.
    if (m_damage.m_kind != 1 && m_damage.m_kind != 2) return;
    // The shooter has to be a physics ship. The order names the craft it mirrors as the attacker,
    // since that is the one it stands in for.
    Craft* proxy = dynamic_cast<Craft*>(AsGameObject(GetEntityPointerManager().Lookup(m_damage.m_shooter)));
    if (!proxy || !proxy->m_isPhysicsShip) return;
    Vector3 local(0.0f, 0.0f, 0.0f);
    if (hitPoint) Matrix34::InverseTransformPoint(local, target->GetMatrix(), *hitPoint);
    // A beam on the locked target aims at the system the lock-on holds.
    DamageInfo damage = m_damage;
    // Aims the copy, so the system chosen for this order does not stay in the shot's own record.
    if (Craft* victim = dynamic_cast<Craft*>(target); victim && damage.m_kind == 1)
        victim->AimDamageRecord(damage, proxy, true);
    // The local point stays at zero when there is no hit point; the flag passed before it tells
    // the receiver which case it is.
    const NetOrderDamage order(proxy->m_mirroredCraft, target->GetHandle(), damage.m_amount,
                               uint8_t(damage.m_kind), uint8_t(damage.m_aimMode), uint8_t(damage.m_system),
                               GetWeaponIndex(), hitPoint != nullptr, m_impact.point, local);
    order.Issue();
}

// Picks the hull sound when the target's shields are disabled or at zero health, otherwise the
// shield sound. A class without a hull sound falls back to the shield sound. Returns the chosen
// group, or null if none fits.
const char* Ordnance::PlayHitSound(GameObject* target) {
    if (!target) return nullptr;
    ShipSystem* shield = target->GetSystem(SYSTEM_SHIELDS);
    const bool down = shield && (shield->IsDisabled() || shield->m_health <= 0.0f);
    const char* group = nullptr;
    if (down && m_class->m_hitSoundGroup[0])
        group = m_class->m_hitSoundGroup;
    else if (m_class->m_shieldHitSoundGroup[0])
        group = m_class->m_shieldHitSoundGroup;
    ordnance_kinds::PlayGroupOn(group, *target);
    return group;
}

// Like CreditHit this acts on the object behind m_targetHandle, and it takes the damage that
// HitTarget reported as dealt.
void Ordnance::ApplyExplosiveImpulse(float dealt) {
    m_class->ApplyExplosiveImpulse(m_impact, m_damage, GetTargetObject(), dealt, m_local);
}

void Ordnance::MoveTrail(const Vector3& velocity) {
    if (!m_trail) return;
    // The particles stream against the direction of flight, while the host velocity passed below
    // is the shot's own.
    const Vector3 back = velocity.Negate();
    ordnance_kinds::MoveEffect(m_trail, GetTransformPosition(), &back);
    Quarn3D_ParticleSystemSetHostVelocity(int32_t(m_trail), velocity);
}

bool Ordnance::IntersectShield(GameObject& object, const Vector3& from, const Vector3& to,
                               ImpactRecord& impact, Vector3& hitPoint) const {
    Matrix34 frame = Matrix34Identity;
    const bool hit = object.IntersectSegmentEllipsoid(from, to, hitPoint, &object.GetMatrix(), 1.0f, &frame);
    // The impact record is filled from the frame whether or not the segment hit, so it only means
    // something when the result is true.
    impact.point = frame.GetRow(3);
    impact.direction = frame.GetRow(2);
    return hit;
}

// Looks for an object struck on the way from one point to the other. The grid gives the candidates
// in a sphere around the segment, and each is tested first against its shield, then against its
// model. shieldHit tells which test succeeded; impact describes a strike only when it is true.
GameObject* Ordnance::FindSegmentHit(const Vector3& from, const Vector3& to, bool hostileOnly,
                                     bool& shieldHit, ImpactRecord& impact, Vector3& hitPoint) const {
    shieldHit = false;
    // The smallest sphere that holds the segment: from x = 0 to x = 10 gives centre 5 and radius
    // 5.
    const Vector3 mid = (from + to) * 0.5f;
    const float radius = static_cast<float>((to - from).Length() * 0.5);
    GameObject* owner = GetOwnerCraft();
    EntityHandle pair = 0;
    // A proxy and the craft it mirrors are two objects for one ship. The owner's counterpart is
    // left out as the owner is, or a shot would strike its own ship on leaving it.
    if (Craft* craft = dynamic_cast<Craft*>(owner))
        pair = craft->m_isPhysicsShip ? craft->m_mirroredCraft : craft->m_physicsShip;
    std::vector<GameObject*> candidates;
    for (ScannerGridEntry* e = FindGameObjectsInSphere(mid, radius); e; e = e->resultLink) {
        GameObject* o = static_cast<GameObject*>(e->owner);
        if (!o || o->IsDead() || o == owner || (pair && o->GetHandle() == pair)) continue;
        // Without a living owner there is nobody to be hostile to, so the filter is dropped and
        // every candidate counts.
        if (hostileOnly && owner && !owner->IsHostileTo(*o)) continue;
        candidates.push_back(o);
    }
    s_segmentCandidates += candidates.size();
    // The grid's order is rebuilt by a load; handles are not.
    std::sort(candidates.begin(), candidates.end(),
              [](const GameObject* a, const GameObject* b) { return a->GetHandle() < b->GetHandle(); });
    // The first candidate struck in handle order wins, which need not be the nearest one along the
    // segment.
    for (GameObject* o : candidates) {
        if (!m_class->m_ignoreShield) {
            ShieldSystem* shield = dynamic_cast<ShieldSystem*>(o->GetSystem(SYSTEM_SHIELDS));
            // A shield that is lowered or not working does not stop the shot, and the model is
            // tested instead. The same goes for a shot whose class ignores shields.
            if (shield && shield->IsFunctional() && !shield->m_shieldsDown &&
                IntersectShield(*o, from, to, impact, hitPoint)) {
                shieldHit = true;
                return o;
            }
        }
        // The model's own ray (every machine has the model).
        float t = 1.0f;
        if (o->RaycastModel(from, to, &t, nullptr)) {
            // t is the fraction of the way: 0.25 puts the hit a quarter of the distance from the
            // start.
            hitPoint = from * (1.0f - t) + to * t;
            return o;
        }
    }
    return nullptr;
}

// --- the list passes ---

void OrdnanceRemovePass(std::list<Ordnance*>& list, float dt) {
    const bool lockstep = &list == &OrdnanceLockstepList();
    if (!lockstep && list.empty()) {
        // No local shot names a retired direct-control proxy any more: the
        // object model's deferred list goes, each made the current proxy
        // for its clean-up.
        GameObject::FreeRetired();
        return;
    }
    for (auto it = list.begin(); it != list.end();) {
        // The iterator moves on before the shot is handled, because deleting a shot erases its
        // node.
        Ordnance* o = *it++;
        if (!o->IsDead()) {
            // Aim runs here and not in a pass of its own, so live shots are aimed before the
            // weapons simulate.
            o->Aim(dt);
            continue;
        }
        Weapon* weapon = o->GetLiveWeapon();
        // The weapon is told before the persistent-beam test below, so it hears of the end even
        // when the beam itself stays on the list until IsDone.
        if (weapon && !(o->m_kindFlags & Ordnance::KIND_WEAPON_NOT_TOLD) && !o->IsDetachedFromWeapon())
            weapon->OnShotEnded(o);
        if ((o->m_kindFlags & Ordnance::KIND_PERSISTENT_BEAM) && !o->IsDone()) continue;
        if (lockstep && weapon) {
            if (const char* kind = LogKind(o->GetWeaponClass()))
                LLOG(LOG_NET_XBOX, LOG_LOG, "%s_ordnance_remove(%08x)::%08x\n", kind,
                     unsigned(o->GetOwnerHandle()), unsigned(o->GetHandle()));
        }
        delete o;
    }
}

namespace {
template <void (Ordnance::*Step)(float)>
void StepPass(std::list<Ordnance*>& list, float dt, bool log) {
    for (auto it = list.begin(); it != list.end();) {
        Ordnance* o = *it++;
        o->m_dt += dt;
        const float sum = o->m_dt;
        const char* kind = log && o->GetLiveWeapon() ? LogKind(o->GetWeaponClass()) : nullptr;
        if (sum > 0.0f) {
            if (kind)
                LLOG(LOG_NET_XBOX, LOG_LOG, "%s_ordnance_simulate(%08x)::%08x dt==%f\n", kind,
                     unsigned(o->GetOwnerHandle()), unsigned(o->GetHandle()), double(sum));
            (o->*Step)(sum);
            // Written after the step, so a step may mark its shot as removed but must not delete
            // it.
            o->m_dt = 0.0f;
        } else if (kind) {
            LLOG(LOG_NET_XBOX, LOG_LOG, "%s_ordnance_ignore(%08x)::%08x dt==%f\n", kind,
                 unsigned(o->GetOwnerHandle()), unsigned(o->GetHandle()), double(sum));
        }
    }
}
}  // namespace

void OrdnanceSimulatePass(std::list<Ordnance*>& list, float dt) {
    // Only the lockstep list is logged, and only in this pass.
    StepPass<&Ordnance::Simulate>(list, dt, &list == &OrdnanceLockstepList());
}

void OrdnancePostSimulatePass(std::list<Ordnance*>& list, float dt) {
    StepPass<&Ordnance::PostSimulate>(list, dt, false);
}

// The order of one step, the same on every machine, with the lockstep list before the local one
// each time. A shot added to its list while the weapons simulate is moved in the same step, but is
// first aimed in the next one. A shot that dies while simulating still gets its post-simulate and
// is deleted by the next step's remove pass.
void WeaponsAndOrdnanceStep(float dt) {
    WeaponsPreUpdateAll(dt);
    ProxyWeaponsPreUpdate(dt);
    OrdnanceRemovePass(OrdnanceLockstepList(), dt);
    OrdnanceRemovePass(OrdnanceLocalList(), dt);
    WeaponsSimulateAll(dt);
    ProxyWeaponsSimulateLocal(dt);
    OrdnanceSimulatePass(OrdnanceLockstepList(), dt);
    OrdnanceSimulatePass(OrdnanceLocalList(), dt);
    WeaponsPostUpdateAll(dt);
    ProxyWeaponsPostUpdate(dt);
    OrdnancePostSimulatePass(OrdnanceLockstepList(), dt);
    OrdnancePostSimulatePass(OrdnanceLocalList(), dt);
}

void OrdnanceUpdateLights() {
    for (std::list<Ordnance*>* list : {&OrdnanceLockstepList(), &OrdnanceLocalList()})
        for (auto it = list->begin(); it != list->end();) (*it++)->UpdateLight();
}

void OrdnanceRenderAll(Quarn3D_Camera* camera) {
    for (std::list<Ordnance*>* list : {&OrdnanceLockstepList(), &OrdnanceLocalList()}) {
        for (auto it = list->begin(); it != list->end();) {
            Ordnance* o = *it++;
            if (!o->GetRenderInstance() || o->m_renderDisabled) continue;
            GameObject* owner = o->GetOwnerCraft();
            GameObject* target = o->GetTargetObject();
            bool show =
                (owner && owner->IsVisibleToLocalTeam()) || (target && target->IsVisibleToLocalTeam());
            // Otherwise it has to be visible itself and within the culling distance. Squared
            // lengths are compared, which spares a root; without a camera this second chance is
            // left out.
            if (!show && camera) {
                const Vector3 d = o->GetTransformPosition() - camera->GetPosition();
                show = d.LengthSquared() <= double(g_objectCullingDistance) * g_objectCullingDistance &&
                       o->IsVisibleToLocalTeam();
            }
            if (show) o->Render(camera);
        }
    }
}

// The sum depends on the order of the shots as well as their contents, so the list must have the
// same order on every machine. This is why a load keeps the file's order.
uint32_t OrdnanceChecksum() {
    // A removed shot is gone from a save (the purge), so it is left out here.
    Crc32 crc;
    for (const Ordnance* o : OrdnanceLockstepList())
        if (!o->IsDead()) crc.AddInt(static_cast<int32_t>(o->GetChecksum()));
    return crc.Get();
}

void OrdnanceDebugDumpAll(FileWriter& out) {
    for (const Ordnance* o : OrdnanceLockstepList())
        if (!o->IsDead()) o->DebugDump(out);
}

bool OrdnanceSaveAll(FileWriter& w) {
    std::list<Ordnance*>& list = OrdnanceLockstepList();
    // The count and the loop take in every node, dead shots too, so OrdnancePurgeRemoved has to
    // run before a save to keep those out.
    if (!FileWriteInt(w, static_cast<int32_t>(list.size()), "ListSize")) return false;
    for (const Ordnance* o : list)
        if (!o->Save(w)) return false;
    return true;
}

// Rebuilds the lockstep list from a save. The owners must be loaded already, because each shot
// finds its weapon through its owner's handle. A false result leaves the shots built so far on the
// list.
bool OrdnanceLoadAll(FileReader& r) {
    // Clears the flag on every way out, including the early returns.
    struct Restoring {
        Restoring() { s_restoring = true; }
        ~Restoring() { s_restoring = false; }
    } restoring;
    int32_t count = 0;
    if (!FileReadInt(r, count)) return false;
    // A shot takes at least one byte, so a count of 100 with 40 bytes left can't be true and is
    // refused before anything is built.
    if (count < 0 || count > r.Remaining()) {
        LERROR("Ordnance: %d saved shots can't fit the %lld bytes left: the saved game is refused\n", count,
               static_cast<long long>(r.Remaining()));
        return false;
    }
    std::list<Ordnance*>& list = OrdnanceLockstepList();
    for (int32_t i = 0; i < count; ++i) {
        OdfId id;
        int32_t handle = 0, owner = 0, weaponIndex = 0;
        Matrix34 transform;
        char hardpointName[kHardpointChars] = {};
        if (!FileReadSection(r, "[Ordnance]") || !id.Load(r) || !FileReadInt(r, handle) ||
            !FileReadMatrix(r, transform) || !FileReadInt(r, owner) || !FileReadInts(r, &weaponIndex, 4) ||
            !FileReadString(r, hardpointName, kHardpointChars)) {
            LERROR("Ordnance: saved shot %d can't be read: the saved game is refused\n", i);
            return false;
        }
        // A file may fill all 64 characters; this keeps the name terminated.
        hardpointName[kHardpointChars - 1] = 0;
        if (!Finite(transform)) {
            LERROR("Ordnance: saved shot %d has a transform that is not finite: the saved game is refused\n",
                   i);
            return false;
        }
        OrdnanceClass* c = OrdnanceClass::Find(id);
        if (!c) {
            LERROR(
                "Ordnance: saved shot %d is of class %s, which can't be found: the saved game is refused\n",
                i, id.GetName());
            return false;
        }
        const EntityHandle requested = static_cast<EntityHandle>(handle);
        // Tested before the shot is built, so a second shot with the same handle is refused as
        // well.
        if (!GetEntityPointerManager().IsFreeLockstepHandle(requested)) {
            LERROR(
                "Ordnance: saved shot %d has a malformed or taken handle %08x: the saved game is refused\n",
                i, unsigned(requested));
            return false;
        }
        Weapon* weapon = nullptr;
        Quarn3D_Node* hardpoint = nullptr;
        GameObject* o = AsGameObject(GetEntityPointerManager().Lookup(static_cast<EntityHandle>(owner)));
        WeaponSystem* weapons = WeaponsOf(o);
        // An index that names no weapon gives neither weapon nor hardpoint.
        if (weapons && weaponIndex >= 0 && size_t(weaponIndex) < weapons->GetWeapons().size()) {
            weapon = weapons->GetWeapons()[size_t(weaponIndex)];
            if (hardpointName[0] && o->GetRootNode())
                hardpoint = o->GetRootNode()->FindNodeByType(hardpointName, QUARN3D_NODE_GROUP);
        }
        // Fire runs inside the call so that the new shot is registered under the saved handle,
        // which other saved objects may refer to. Init takes owner and team from the weapon found
        // above.
        Ordnance* shot = GetEntityPointerManager().BuildOnHandle(
            requested, [&] { return c->Fire(hardpoint, transform, weapon, false); });
        if (!shot) return false;
        if (shot->GetHandle() != requested) {
            LERROR("Ordnance: saved shot %d can't take its handle %08x: the saved game is refused\n", i,
                   unsigned(requested));
            return false;
        }
        // Init put it in front; the list keeps the file's order.
        list.splice(list.end(), list, shot->m_listNode);
        // Has to follow Fire, or Init would overwrite the loaded fields.
        if (!shot->Load(r)) {
            LERROR("Ordnance: the fields of saved shot %d can't be read: the saved game is refused\n", i);
            return false;
        }
    }
    return true;
}

// Deletes dead shots from both lists at once. Unlike the remove pass it tells no weapon and does
// not wait for a persistent beam to be done.
void OrdnancePurgeRemoved() {
    for (std::list<Ordnance*>* list : {&OrdnanceLockstepList(), &OrdnanceLocalList()}) {
        for (auto it = list->begin(); it != list->end();) {
            Ordnance* o = *it++;
            if (o->IsDead()) delete o;
        }
    }
}

void OrdnanceShutdown() {
    while (!OrdnanceLockstepList().empty()) DeleteFront(OrdnanceLockstepList());
    while (!OrdnanceLocalList().empty()) DeleteFront(OrdnanceLocalList());
    // The shots go first, because each lockstep shot takes its entry out of the grid in its
    // destructor.
    delete s_grid;
    s_grid = nullptr;
}
