/*
 * Runs a mounted weapon: its timers, whether and from which hardpoint it can reach a target, the
 * direction of a shot, the making of the ordnance and its looping sounds. Owner and target are
 * held as handles and looked up at each use, so either may vanish between calls. Weapons that are
 * not local share a global list and a creation serial, and draw from the synchronised random
 * generator; local ones stay out of all three, so they cannot disturb the common sequence. Saving
 * keeps the serial, and RestoreSavedOrder has to run after loading to put the list back in order.
 */
#include "weapons/Weapon.h"

#include <algorithm>
#include <cstring>

#include <cmath>

#include "audio/AudioSound3D.h"
#include "core/LConfigValue.h"
#include "core/LDetMath.h"
#include "core/LLog.h"
#include "object/Craft.h"
#include "object/EnergyDistribution.h"
#include "object/EntityPointerManager.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "object/ObjectAudio.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_Instance.h"
#include "services/Crc32.h"
#include "services/DamageInfo.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "weapons/Ordnance.h"
#include "weapons/OrdnanceClass.h"

// These globals are bound to their configuration names by the registrars below, which repeat each
// default; a change to one has to be made in both places.
float cfg_weaponRange = 2.5f;
float cfg_weaponRangeWeight = 1.0f;
// For both overrides 0 means none; any other value replaces the class's time when a special begins
// or ends.
int cfg_SPECIAL_DURATION_OVERRIDE = 0;
int cfg_SPECIAL_COOLDOWN_OVERRIDE = 0;
int g_iEnableBlockOnOwnerShip = 0;
// Nonzero hides the shots that MarkDirectControl marks for the local player's team; 0 leaves them
// visible.
int cfg_DIRECTCONTROL_INVISIBLE_LOCAL_PHYSICS_ORDNANCE = 1;
float cfg_maxLoopingSoundDuration = 10.0f;

namespace {
const char* const kPath = "Source/Weapon/Weapon";
LConfigValue::Registrar s_r1("cfg_weaponRange", kPath, &cfg_weaponRange, 2.5f, true);
LConfigValue::Registrar s_r2("cfg_weaponRangeWeight", kPath, &cfg_weaponRangeWeight, 1.0f, true);
LConfigValue::Registrar s_r3("cfg_SPECIAL_DURATION_OVERRIDE", kPath, &cfg_SPECIAL_DURATION_OVERRIDE, 0, true);
LConfigValue::Registrar s_r4("cfg_SPECIAL_COOLDOWN_OVERRIDE", kPath, &cfg_SPECIAL_COOLDOWN_OVERRIDE, 0, true);
LConfigValue::Registrar s_r5("g_iEnableBlockOnOwnerShip", kPath, &g_iEnableBlockOnOwnerShip, 0, true);
LConfigValue::Registrar s_r6("cfg_DIRECTCONTROL_INVISIBLE_LOCAL_PHYSICS_ORDNANCE", kPath,
                             &cfg_DIRECTCONTROL_INVISIBLE_LOCAL_PHYSICS_ORDNANCE, 1, true);
LConfigValue::Registrar s_r7("cfg_maxLoopingSoundDuration", kPath, &cfg_maxLoopingSoundDuration, 10.0f, true);

// The weapons' debug rate boost: its console registration does nothing, so
// it stays 1.
constexpr float kWeaponRateBoost = 1.0f;

LogSource& MissingHardPoints() {
    static LogSource s_log("MissingHardPoints");
    return s_log;
}

// Returned by reference, since callers reset it, raise it after a load and take a serial back. A
// function's static is built at first use, so it does not depend on the order of static
// construction.
uint32_t& NextCreationSerial() {
    static uint32_t s_next = 0;
    return s_next;
}

// The serials start again with every game.
class WeaponFeature : public GameFeature {
public:
    const char* GetFeatureName() const override { return "WeaponFeature"; }
    void GameOpenPreLoad() override { Weapon::ResetCreationSerials(); }
};
WeaponFeature s_weaponFeature;
}  // namespace

// Plain pointers without ownership. A weapon that is not local enters in its constructor and
// leaves in its destructor or in LeaveLockstep.
std::vector<Weapon*>& Weapon::GlobalWeaponList() {
    static std::vector<Weapon*> s_list;
    return s_list;
}

void Weapon::ResetCreationSerials() { NextCreationSerial() = 0; }

// Sorts by the loaded serials; equal serials keep their present order because the sort is stable.
// The counter is then raised past the highest one, so with 3, 7 and 5 on the list the next is at
// least 8. It is never lowered here.
void Weapon::RestoreSavedOrder() {
    std::vector<Weapon*>& list = GlobalWeaponList();
    std::stable_sort(list.begin(), list.end(), [](const Weapon* a, const Weapon* b) {
        return a->m_creationSerial < b->m_creationSerial;
    });
    uint32_t next = NextCreationSerial();
    for (const Weapon* w : list) next = std::max(next, w->m_creationSerial + 1);
    NextCreationSerial() = next;
}

Weapon::Weapon(WeaponClass* weaponClass, GameObject* owner, const std::vector<std::string>& hardpointNames,
               bool local)
    : m_class(weaponClass), m_isLocal(local) {
    // A local weapon must not take a serial, or the numbering would depend on which machine made
    // it.
    if (!local) {
        GlobalWeaponList().push_back(this);
        m_creationSerial = NextCreationSerial()++;
    }
    m_ownerHandle = owner ? owner->GetHandle() : 0;
    // weaponClass must not be null, unlike the owner. A capacity of 0 turns into a count of -1
    // below, the lowest value Load accepts.
    m_ordnanceClass = weaponClass->m_ordnanceClass;
    // Call site: OrdnanceClass::Preload of the ordnance class (render layer).
    m_currentOrdnanceCount = weaponClass->m_ordnanceCapacity != 0 ? weaponClass->m_ordnanceCapacity : -1;
    m_weaponFleet = -1;

    // Without an owner or a model no node can be found; each name is then logged as missing and
    // the weapon is left without hardpoints.
    Quarn3D_Database* model = owner ? owner->GetRootNode() : nullptr;
    for (const std::string& entry : hardpointNames) {
        std::string name = entry;
        float halfAngle = weaponClass->m_fireArc;
        const size_t comma = name.find(',');
        // An entry may carry its own arc after a comma: "hp01,90" looks for node "hp01" with 90
        // times kDegreesToHalfAngle as its half angle. Without a comma the class's fire arc holds.
        if (comma != std::string::npos) {
            halfAngle =
                static_cast<float>(std::atof(name.c_str() + comma + 1)) * WeaponClass::kDegreesToHalfAngle;
            name.resize(comma);
        }
        Quarn3D_Node* node = model ? model->FindNodeByType(name.c_str(), QUARN3D_NODE_GROUP) : nullptr;
        // Only hardpoints that were found are kept, so the list may be shorter than the names
        // given, or empty.
        if (node) {
            m_hardpoints.emplace_back(node, halfAngle);
            continue;
        }
        char className[64] = "";
        if (owner) owner->GetClass().GetOdfId().GetBaseName(className, sizeof(className));
        LLOG_LOG(MissingHardPoints(), "Missing hardpoint %s on %s (%s).", name.c_str(),
                 owner && owner->GetName() ? owner->GetName() : "", className);
    }

    m_triggered = false;
    // Local weapons use the free generator; a draw from the synchronised one would shift the
    // sequence for every later user.
    SRandom* random = local ? g_freeRandom : g_syncRandom;
    // Starts part way through a shot delay, so weapons made together do not fire in step: a draw
    // of 0.25 with a delay of 4 gives 1.
    m_shotTimer = (random ? random->RandScaled(1.0f) : 0.0f) * weaponClass->m_shotDelay;
    m_specialDurationTimer = weaponClass->m_specialDurationTimer;
    m_specialCooldownTimer = 0.0f;
}

// Both loops are cut at once. The removal is counted only if the weapon was still listed, so one
// that went through LeaveLockstep adds nothing.
Weapon::~Weapon() {
    StopLoopSound(true, 1);
    StopLoopSound(true, 2);
    std::vector<Weapon*>& list = GlobalWeaponList();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end()) {
        list.erase(it);
        ++RemovalCount();
    }
}

// Turns a weapon into a local one; a second call does nothing. If the next serial is 8, a weapon
// holding 7 gives it back, while one holding 5 leaves the counter at 8.
void Weapon::LeaveLockstep() {
    if (m_isLocal) return;
    m_isLocal = true;
    std::vector<Weapon*>& list = GlobalWeaponList();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end()) list.erase(it);
    // Only the newest serial can be given back; any other stays used.
    if (m_creationSerial + 1 == NextCreationSerial()) --NextCreationSerial();
    m_creationSerial = 0;
}

uint32_t& Weapon::RemovalCount() {
    static uint32_t s_count = 0;
    return s_count;
}

void Weapon::SetOwner(GameObject* owner) { m_ownerHandle = owner ? owner->GetHandle() : 0; }

void Weapon::SetTargetObject(GameObject* target) {
    m_targetHandle = target ? target->GetHandle() : 0;
    // A null target also sets the trigger; it is false only for a target whose handle is 0.
    const bool trigger = !target || m_targetHandle != 0;
    // Traced only when the state changes, and only for a live owner that is a craft and not a
    // physics ship. The trigger time below is renewed by every call.
    if (trigger != m_triggered) {
        GameObject* owner = GetOwnerCraft();
        if (owner && owner->IsCraft() && !owner->IsPhysicsShip() && owner->GetHandle() != 0)
            TraceTrigger(trigger, false);
    }
    m_triggered = trigger;
    m_lastTriggerTime = GameClockGetTime();
}

void Weapon::SetTargetPoint(const Vector3& point) {
    TraceTrigger(true, true);
    m_triggered = true;
    // AimDirection prefers a target object to a point, so the handle has to be cleared for the
    // point to count.
    m_targetHandle = 0;
    m_targetPos = point;
}

// Changes the target alone; trigger state and trigger time stay as they are.
void Weapon::SetTargetHandle(GameObject* target) { m_targetHandle = target ? target->GetHandle() : 0; }

bool Weapon::Save(FileWriter& w) const {
    // The creation serial closes the record: a load puts the list back in
    // creation order, so the weapons draw from the lockstep generator in
    // the uninterrupted game's order.
    return FileWriteFloat(w, m_shotTimer, "m_shotTimer") && FileWriteBool(w, m_on, "m_on") &&
           FileWriteBool(w, m_isExtra, "m_isExtra") && FileWriteInt(w, m_weaponFleet, "m_weaponFleet") &&
           FileWriteBool(w, m_isRemovable, "m_isRemovable") &&
           FileWriteInt(w, static_cast<int32_t>(m_targetHandle), "WeaponTargetHandle") &&
           FileWriteFloat(w, m_specialDurationTimer, "m_specialDurationTimer") &&
           FileWriteFloat(w, m_specialCooldownTimer, "m_specialCooldownTimer") &&
           FileWriteInt(w, m_currentOrdnanceCount, "m_currentOrdnanceCount") &&
           FileWriteInt(w, static_cast<int32_t>(m_creationSerial), "m_creationSerial");
}

// Reads the fields in the order Save wrote them. On failure the fields read so far have already
// been overwritten, so a refused weapon is not back in its earlier state.
bool Weapon::Load(FileReader& r) {
    int32_t target = 0;
    if (!(FileReadFloat(r, m_shotTimer) && FileReadBool(r, m_on) && FileReadBool(r, m_isExtra) &&
          FileReadInt(r, m_weaponFleet) && FileReadBool(r, m_isRemovable) && FileReadInt(r, target) &&
          FileReadFloat(r, m_specialDurationTimer) && FileReadFloat(r, m_specialCooldownTimer)))
        return false;
    m_targetHandle = static_cast<EntityHandle>(target);
    // Older records lack the shot count; the value from the constructor is kept for them.
    if (r.GetVersion() >= 3015 && !FileReadInt(r, m_currentOrdnanceCount)) return false;
    // A NaN timer would never compare as run out, and it would spread through later sums. A count
    // of -1 passes, as the constructor itself uses it.
    if (!std::isfinite(m_shotTimer) || !std::isfinite(m_specialDurationTimer) ||
        !std::isfinite(m_specialCooldownTimer) || m_currentOrdnanceCount < -1) {
        LERROR("weapon record: a timer is not finite or the shot count is below -1: the record is refused\n");
        return false;
    }
    if (r.GetVersion() >= kSaveFirstLockstepState) {
        int32_t serial = 0;
        if (!FileReadInt(r, serial)) return false;
        // The serial is read for a local weapon too, to keep the reader in step with the record,
        // but is then dropped.
        if (!m_isLocal) m_creationSerial = static_cast<uint32_t>(serial);
    }
    return true;
}

// Gives null for an owner that is gone, dead or not a game object, so callers need just one test.
// The kind flag is checked before the cast because the lookup returns a plain Entity.
GameObject* Weapon::GetOwnerCraft() const {
    Entity* e = m_ownerHandle ? GetEntityPointerManager().Lookup(m_ownerHandle) : nullptr;
    if (!e || !(e->m_kindFlags & Entity::KIND_GAME_OBJECT)) return nullptr;
    GameObject* o = static_cast<GameObject*>(e);
    return o->IsDead() ? nullptr : o;
}

// Mixes a part that depends on the weapon system's level with a fixed part. With a class range of
// 100 and a multiplier of 2.5 the base is 250; level 1000 gives 125 at weight 1 and 187.5 at
// weight 0.5. The system's performance then scales the result. Without a live owner or that system
// the range is 0.
float Weapon::GetRange() const {
    const float base = cfg_weaponRange * m_class->m_range;
    GameObject* owner = GetOwnerCraft();
    ShipSystem* weapons = owner ? owner->GetSystem(4) : nullptr;
    if (!weapons) return 0.0f;
    const float w = cfg_weaponRangeWeight;
    const float r = (static_cast<float>(weapons->m_level) / 2000.0f) * w * base + base * (1.0f - w);
    return r * weapons->GetPerformance();
}

// The cast is checked, so a system of another type also gives null.
WeaponSystem* Weapon::GetOwnerWeaponSystem() const {
    GameObject* owner = GetOwnerCraft();
    return owner ? dynamic_cast<WeaponSystem*>(owner->GetSystem(SYSTEM_WEAPONS)) : nullptr;
}

// Unlike GetOwnerCraft this still returns a dead target; callers that mind have to test for it.
GameObject* Weapon::GetTargetCraft() const {
    Entity* e = m_targetHandle ? GetEntityPointerManager().Lookup(m_targetHandle) : nullptr;
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
}

bool Weapon::IsAvailable() const {
    // A weapon that fires no ordnance has nothing to look up and counts as available even without
    // an owner.
    if (!m_ordnanceClass) return true;
    // Without its owner a weapon can't be used.
    GameObject* owner = GetOwnerCraft();
    return owner && m_ordnanceClass->IsAvailable(owner);
}

// --- timers and the special cycle ---

float Weapon::ScaleTime(float dt) const {
    // Written so that NaN also takes this way out, as do zero and negative steps, all unchanged.
    if (!(dt > 0.0f)) return dt;
    GameObject* owner = GetOwnerCraft();
    if (!owner) return dt;
    const EnergyDistribution* e = owner->GetEnergyDistribution();
    // A ship without an energy distribution counts as giving its weapons one third. A step of 0.3
    // then runs as 0.4, so more energy to weapons shortens every timer.
    const float w = e ? e->m_current[EnergyDistribution::WEAPONS] : 0.33333334f;
    return dt * (kWeaponRateBoost * w + 1.0f);
}

// Only looks at the timers, which UpdateTimers moves. A weapon that does not pulse is ready at any
// time, as is a torpedo launcher.
bool Weapon::IsReady() const {
    switch (m_class->m_weaponType) {
        case WeaponClass::SPECIAL:
            return !m_on && m_specialCooldownTimer <= 0.0f;
        case WeaponClass::TORPEDO_LAUNCHER:
            return true;
        default:
            return !m_class->m_pulse || m_shotTimer <= 0.0f;
    }
}

// The result depends on the state: for a special that is on, true means its time has run out; for
// one that is off, that it has cooled down. For a pulse weapon it means the next shot is due.
bool Weapon::UpdateTimers(float dt) {
    switch (m_class->m_weaponType) {
        case WeaponClass::SPECIAL:
            if (m_on) {
                // Exactly -1 marks a special without a time limit.
                if (m_specialDurationTimer == -1.0f) return false;
                if (m_specialDurationTimer <= 0.0f) return true;
                // Held at 0 so that a large step cannot overshoot and land on -1, which would read
                // as unlimited. The end is reported by the following call, through the test above.
                m_specialDurationTimer = std::max(0.0f, m_specialDurationTimer - ScaleTime(dt));
                return false;
            }
            if (m_specialCooldownTimer > 0.0f) {
                // The step that finishes the cooldown still returns false; the next one refills
                // the duration and returns true.
                m_specialCooldownTimer -= ScaleTime(dt);
                return false;
            }
            m_specialDurationTimer = m_class->m_specialDurationTimer;
            m_specialCooldownTimer = 0.0f;
            return true;
        case WeaponClass::TORPEDO_LAUNCHER:
            return true;
        default:
            if (!m_class->m_pulse) return true;
            // Drops time left over from earlier steps, so an idle weapon cannot save up shots.
            // What this step overshoots is kept: at -0.05, a delay of 1 added by AddShotDelay
            // leaves 0.95.
            if (m_shotTimer < 0.0f) m_shotTimer = 0.0f;
            m_shotTimer -= ScaleTime(dt);
            return m_shotTimer <= 0.0f;
    }
}

void Weapon::BeginSpecial() {
    // The duration is filled only on switching on, so calling this again while the special runs
    // does not extend it.
    if (IsSpecial() && !m_on)
        m_specialDurationTimer = cfg_SPECIAL_DURATION_OVERRIDE != 0
                                     ? static_cast<float>(cfg_SPECIAL_DURATION_OVERRIDE)
                                     : m_class->m_specialDurationTimer;
    m_on = true;
}

void Weapon::EndSpecial() {
    if (IsSpecial() && m_on) {
        const float full = m_class->m_specialCooldownTimer;
        // The override comes first, ahead of the partial cooldown too.
        if (cfg_SPECIAL_COOLDOWN_OVERRIDE != 0) {
            m_specialCooldownTimer = static_cast<float>(cfg_SPECIAL_COOLDOWN_OVERRIDE);
        } else if (m_class->m_kindTag == MakeKindTag("WARP") || m_class->m_kindTag == MakeKindTag("CLKD")) {
            // A device switched off early cools down for the used part only.
            const float duration = m_class->m_specialDurationTimer;
            // With a duration of 10, 4 left and a full cooldown of 20, the share left is 0.4 and
            // the cooldown 12. A duration of 0 avoids the division and gives the full cooldown; an
            // unlimited one, -1 over -1, gives none.
            const float left = duration != 0.0f ? m_specialDurationTimer / duration : 0.0f;
            m_specialCooldownTimer = (1.0f - left) * full;
        } else {
            m_specialCooldownTimer = full;
        }
    }
    // Loops and the on flag are cleared for any weapon, special or not, even if it was already
    // off. The loops may finish their pass here, unlike in the destructor.
    StopLoopSound(false, 1);
    StopLoopSound(false, 2);
    m_on = false;
}

// Usable also covers a special that is running with time left, which IsReady does not.
bool Weapon::IsSpecialUsable() const {
    return m_specialDurationTimer == -1.0f || (m_on && m_specialDurationTimer > 0.0f) ||
           (!m_on && m_specialCooldownTimer <= 0.0f);
}

void Weapon::AddShotDelay(bool local) { m_shotTimer += m_class->GetJitteredShotDelay(local); }

// --- hardpoints ---

namespace {
// The burn loop sounds on the shields while they hold.
bool TargetShieldsUp(GameObject& target) {
    // No shield system, or a system of another type, counts as shields down.
    const auto* shield = dynamic_cast<const ShieldSystem*>(target.GetSystem(SYSTEM_SHIELDS));
    return shield && !shield->m_shieldsDown && !shield->IsDisabled();
}

// Widened to double before multiplying, so the products do not lose precision to float rounding.
double Dot(const Vector3& a, const Vector3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}
}  // namespace

// Without a live owner this is the identity, a frame at the world's origin; callers that need a
// real position check the owner first.
void Weapon::HardpointFrame(Quarn3D_Node* hardpoint, Matrix34& out) const {
    GameObject* owner = GetOwnerCraft();
    if (owner)
        owner->GetNodeWorldMatrix(out, hardpoint);
    else
        out = Matrix34Identity;
}

// Row 2 of the frame is its forward direction and row 3 its position. The angle has to be strictly
// smaller than the half angle.
bool Weapon::IsInArc(const Matrix34& frame, float halfAngle, const Vector3& point) {
    const Vector3 forward = frame.GetRow(2);
    const Vector3 d = point - frame.GetRow(3);
    const double lengths = forward.Length() * d.Length();
    // A point right at the hardpoint has no direction and counts as outside; the negated test also
    // catches NaN.
    if (!(lengths > 0.0)) return false;
    double c = Dot(forward, d) / lengths;
    // Rounding can push the cosine of a point dead ahead just above 1, where the arc cosine is
    // undefined.
    c = std::clamp(c, -1.0, 1.0);
    return LDetMath::Acos(c) < double(halfAngle);
}

bool Weapon::CanReachObject(const std::pair<Quarn3D_Node*, float>& hardpoint, GameObject* target,
                            float* distanceSquared) const {
    GameObject* owner = GetOwnerCraft();
    if (!owner || !target) return false;
    // Both radii are added, so range counts from hull to hull: a range of 250 with radii of 10 and
    // 20 reaches centres up to 280 apart.
    const float reach = GetRange() + target->GetRadius() + owner->GetRadius();
    const Vector3 centre = target->GetPosition();
    if (Vector3DistanceSquared(owner->GetPosition(), centre) > double(reach) * reach) return false;
    Matrix34 frame;
    HardpointFrame(hardpoint.first, frame);
    // A half angle of 0 or less means no arc limit. The line-of-fire search follows last, after
    // the simpler tests have thrown out what they can.
    if (hardpoint.second > 0.0f && !IsInArc(frame, hardpoint.second, centre)) return false;
    if (IsLineOfFireBlocked(frame, centre, target)) return false;
    // Measured from the hardpoint, not the ship's centre, so that hardpoints can be compared. It
    // is written only on success.
    if (distanceSquared)
        *distanceSquared = static_cast<float>(Vector3DistanceSquared(frame.GetRow(3), centre));
    return true;
}

// For a bare point there is no target radius to add, and the line of fire is not tested.
bool Weapon::CanReachPoint(const std::pair<Quarn3D_Node*, float>& hardpoint, const Vector3& point) const {
    GameObject* owner = GetOwnerCraft();
    if (!owner) return false;
    const float reach = GetRange() + owner->GetRadius();
    if (Vector3DistanceSquared(owner->GetPosition(), point) > double(reach) * reach) return false;
    if (hardpoint.second > 0.0f) {
        Matrix34 frame;
        HardpointFrame(hardpoint.first, frame);
        if (!IsInArc(frame, hardpoint.second, point)) return false;
    }
    return true;
}

bool Weapon::IsLineOfFireBlocked(const Matrix34& frame, const Vector3& point, GameObject* target) const {
    const bool excludeOwner = m_class->GetOrdnanceKindTag() == OrdnanceClass::kTractorBeamTag ||
                              m_class->GetOrdnanceKindTag() == MakeKindTag("MIBM") ||
                              g_iEnableBlockOnOwnerShip != 0;
    GameObject* owner = excludeOwner ? GetOwnerCraft() : nullptr;
    return FindFirstObjectOnSegment(frame.GetRow(3), point, target, owner) != nullptr;
}

// One hardpoint that reaches is enough; a weapon without hardpoints never can.
bool Weapon::CanFireAtObject(GameObject* target) const {
    if (!target) return false;
    for (const auto& h : m_hardpoints)
        if (CanReachObject(h, target, nullptr)) return true;
    return false;
}

bool Weapon::CanFireAtPoint(const Vector3& point) const {
    for (const auto& h : m_hardpoints)
        if (CanReachPoint(h, point)) return true;
    return false;
}

// Picks the hardpoint nearest to the target among those that reach it; on a tie the earlier one
// stays. The pointer leads into m_hardpoints and lasts only as long as that list is unchanged.
const Weapon::Hardpoint* Weapon::BestHardpointForObject(GameObject* target) const {
    if (!target) return nullptr;
    const Hardpoint* best = nullptr;
    float bestDistance = 0.0f;
    for (const auto& h : m_hardpoints) {
        float d = 0.0f;
        if (!CanReachObject(h, target, &d)) continue;
        if (!best || d < bestDistance) {
            best = &h;
            bestDistance = d;
        }
    }
    return best;
}

const Weapon::Hardpoint* Weapon::BestHardpointForPoint(const Vector3& point) const {
    const Hardpoint* best = nullptr;
    double bestDistance = 0.0;
    for (const auto& h : m_hardpoints) {
        if (!CanReachPoint(h, point)) continue;
        Matrix34 frame;
        HardpointFrame(h.first, frame);
        const double d = Vector3DistanceSquared(frame.GetRow(3), point);
        if (!best || d < bestDistance) {
            best = &h;
            bestDistance = d;
        }
    }
    return best;
}

// out is left untouched when no hardpoint reaches the target.
bool Weapon::GetFireOrigin(GameObject* target, Vector3& out) const {
    const Hardpoint* h = BestHardpointForObject(target);
    if (!h) return false;
    Matrix34 frame;
    HardpointFrame(h->first, frame);
    out = frame.GetRow(3);
    return true;
}

// --- aim ---

namespace {
// The intercept direction for a shot of leadSpeed along unit u at a target
// moving with v; straight along u when no intercept exists.
Vector3 LeadDirection(const Vector3& u, const Vector3& v, float leadSpeed) {
    // Keeps only the part of the target's motion across the line of sight, as a share of the
    // shot's speed. With u (1,0,0), v (5,6,0) and speed 10, t is (0,0.6,0) and the result
    // (0.8,0.6,0), again of length 1. leadSpeed must not be 0; the callers return early below
    // 0.001.
    const Vector3 t = (v - u * static_cast<float>(Dot(v, u))) * (1.0f / leadSpeed);
    const float t2 = static_cast<float>(Dot(t, t));
    // A target crossing almost as fast as the shot, or faster, cannot be led, and the root below
    // would near zero or fail. NaN ends up here as well.
    if (!(t2 < 0.99f)) return u;
    return t + u * std::sqrt(1.0f - t2);
}

Vector3 Normalised(const Vector3& v) {
    // A zero vector is returned as it is, avoiding a division by zero.
    const double l = v.Length();
    return l > 0.0 ? v * static_cast<float>(1.0 / l) : v;
}
}  // namespace

// A target object comes first, then the stored point if the class fires at locations, and last a
// fixed x direction. The direction to a point is not brought to unit length, while the others are.
Vector3 Weapon::AimDirection(Quarn3D_Node* hardpoint, float leadSpeed) const {
    Matrix34 frame;
    HardpointFrame(hardpoint, frame);
    const Vector3 from = frame.GetRow(3);
    if (GameObject* target = GetTargetCraft()) {
        const Vector3 d = target->GetPosition() - from;
        // A target right at the hardpoint gives no direction, so a fixed one stands in.
        if (d.Length() < 0.001) return Vector3(1.0f, 0.0f, 0.0f);
        const Vector3 u = Normalised(d);
        if (leadSpeed < 0.001f) return u;
        return LeadDirection(u, target->m_velocity, leadSpeed);
    }
    if (m_class->m_targetLocation) return m_targetPos - from;
    return Vector3(1.0f, 0.0f, 0.0f);
}

Vector3 Weapon::MissDirection(Quarn3D_Node* hardpoint, float leadSpeed, bool local) const {
    GameObject* target = GetTargetCraft();
    if (!target) return AimDirection(hardpoint, leadSpeed);
    Matrix34 frame;
    HardpointFrame(hardpoint, frame);
    const Vector3 from = frame.GetRow(3);
    const Vector3 sight = target->GetPosition() - from;
    SRandom* random = local ? g_freeRandom : g_syncRandom;
    const Vector3 side = random ? random->RandPerpendicular(sight) : Vector3(0.0f, 0.0f, 0.0f);
    // Aims at the target's rim: a sideways vector from RandPerpendicular is scaled by the target's
    // radius and added to its centre. Without a generator the side is zero and the shot goes at
    // the centre.
    const Vector3 u = Normalised(target->GetPosition() + side * target->GetRadius() - from);
    if (leadSpeed < 0.001f) return u;
    return LeadDirection(u, target->m_velocity, leadSpeed);
}

void Weapon::ShotFrame(Quarn3D_Node* hardpoint, const Vector3& direction, Matrix34& out) const {
    Matrix34 frame;
    HardpointFrame(hardpoint, frame);
    Matrix34LookDirection(out, frame.GetRow(3), direction);
}

// --- the creators ---

namespace {
void MarkDirectControl(Weapon& weapon, Ordnance& o) {
    if (weapon.IsSpecial()) return;
    GameObject* owner = weapon.GetOwnerCraft();
    if (!owner || !owner->IsCraft() || !static_cast<Craft*>(owner)->m_mirror) return;
    // Set before the test for the local team, so the mark itself does not depend on whose machine
    // is running; only visibility does.
    o.SetDirectControl(true);
    const GameObjectServices& s = GetGameObjectServices();
    const int32_t localTeam = s.localPlayerTeam ? s.localPlayerTeam() : -1;
    if (owner->GetTeam() != localTeam || !o.GetRenderInstance()) return;
    // The player sees the proxy's local shots instead of the lockstep ones.
    o.GetRenderInstance()->SetFlagBits(Quarn3D_Instance::FLAG_VISIBLE,
                                       cfg_DIRECTCONTROL_INVISIBLE_LOCAL_PHYSICS_ORDNANCE == 0);
}
}  // namespace

// Common base of the other two creators. Null means there is no ordnance class or its Fire made
// nothing, and callers have to pass that on.
Ordnance* Weapon::FireWithoutTarget(Quarn3D_Node* hardpoint, const Matrix34& frame, bool local) {
    if (!m_ordnanceClass) return nullptr;
    Ordnance* o = m_ordnanceClass->Fire(hardpoint, frame, this, local);
    if (o) MarkDirectControl(*this, *o);
    return o;
}

Ordnance* Weapon::FireAtPoint(const Vector3& point, Quarn3D_Node* hardpoint, const Matrix34& frame,
                              bool local) {
    Ordnance* o = FireWithoutTarget(hardpoint, frame, local);
    if (o) o->SetTargetLocation(point.x, point.y, point.z);
    return o;
}

// The steps build on each other: target and location are set first, then the damage, because
// picking the impact point reads the ordnance's damage info.
Ordnance* Weapon::FireAtObject(GameObject* target, Quarn3D_Node* hardpoint, const Matrix34& frame,
                               bool local) {
    Ordnance* o = FireWithoutTarget(hardpoint, frame, local);
    if (!o) return nullptr;
    // A toggled beam switches its weapon on as it is fired. TractorBeam's Simulate, for one, stops
    // as soon as its weapon is off.
    if (o->m_kindFlags & Ordnance::KIND_TOGGLED_BEAM) BeginSpecial();
    o->SetTarget(target ? target->GetHandle() : 0);
    const Vector3 centre = target ? target->GetPosition() : Vector3(0.0f, 0.0f, 0.0f);
    o->SetTargetLocation(centre.x, centre.y, centre.z);
    o->InitDamage(target, hardpoint, local);
    // Stays at its default for a target that is null or not a craft.
    ImpactRecord impact;
    if (target && target->IsCraft())
        static_cast<Craft*>(target)->PickImpactPoint(o->GetDamageInfo(), o->GetTransformPosition(), impact,
                                                     local);
    o->SetImpactInfo(impact);
    return o;
}

// Makes one draw for each call, so the number of calls matters to the synchronised sequence. A
// roll equal to the chance hits: 0.7 against 0.7 counts. Without a generator the roll is 0.
bool Weapon::RollHit(GameObject* target, bool local) {
    SRandom* random = local ? g_freeRandom : g_syncRandom;
    const float roll = random ? random->RandScaled(1.0f) : 0.0f;
    return roll <= GetHitChance(target);
}

// --- sounds: presentation, played on the local machine only ---

void Weapon::PlayFireSound() { m_class->PlayFireSound(GetOwnerCraft()); }

void Weapon::PlayOffSound() { m_class->PlayOffSound(GetOwnerCraft()); }

// Slot 1 is the firing loop, played on the owner; any other number means the burn loop, played on
// the target.
void Weapon::StartLoopSound(int32_t n) {
    LSafePointer<AudioSound3D>& held = n == 1 ? m_fireLoopSound : m_burnLoopSound;
    float& start = n == 1 ? m_fireLoopStart : m_burnLoopStart;
    if (AudioSound3D* sound = held.Get()) {
        if (sound->IsActive()) {
            // A loop that still sounds is not started again; renewing its time only puts off
            // ExpireLoopSounds.
            start = GameClockGetTime();
            return;
        }
        sound->End(true);
        held = nullptr;
    }
    if (n == 1) {
        if (const char* name = m_class->PickLoopFireSound())
            held = AudioPlaySound3DOnEntity(name, GetOwnerCraft(), kSoundLoops, nullptr);
    } else {
        // Without a target the start time is not renewed. The sound is chosen when the loop
        // starts, so shields failing later do not change one that is already running.
        GameObject* target = GetTargetCraft();
        if (!target) return;
        const char* group =
            TargetShieldsUp(*target) ? "VX_GRP_Vorlance_ShieldBurn_Loop" : "VX_GRP_Vorlance_ShipBurn_Loop";
        if (const char* name = AudioPickSoundFromSoundGroup(group))
            held = AudioPlaySound3DOnEntity(name, target, kSoundLoops, nullptr);
    }
    start = GameClockGetTime();
}

void Weapon::StopLoopSound(bool immediate, int32_t n) {
    LSafePointer<AudioSound3D>& held = n == 1 ? m_fireLoopSound : m_burnLoopSound;
    AudioSound3D* sound = held.Get();
    // With no sound held, the start time is cleared as well, so ExpireLoopSounds passes the slot
    // over.
    if (!sound) {
        (n == 1 ? m_fireLoopStart : m_burnLoopStart) = 0.0f;
        return;
    }
    const int32_t state = sound->GetState();
    const bool sounding = state == AudioSound3D::kSounding || state == AudioSound3D::kFadingIn;
    if (immediate) {
        sound->End(true);
    } else if (sounding) {
        // Ends after its current pass (a fade for a looping record).
        sound->End(false);
    } else {
        // Only let go of: the sound stays the audio's, and the start time too.
        held = nullptr;
        return;
    }
    held = nullptr;
    (n == 1 ? m_fireLoopStart : m_burnLoopStart) = 0.0f;
}

// Catches loops that nobody renewed. With a limit of 10, one last renewed at 5 is cut once the
// time passes 15. A start time of 0 means that none was noted.
void Weapon::ExpireLoopSounds() {
    const float now = GameClockGetTime();
    for (int32_t n = 1; n <= 2; ++n) {
        const float start = n == 1 ? m_fireLoopStart : m_burnLoopStart;
        AudioSound3D* sound = GetLoopSound(n);
        const int32_t state = sound ? sound->GetState() : -1;
        const bool running = state == AudioSound3D::kSounding || state >= AudioSound3D::kFadingIn;
        if (start != 0.0f && running && now > start + cfg_maxLoopingSoundDuration) StopLoopSound(true, n);
    }
}

// --- checksum and dump ---

uint32_t Weapon::GetChecksum() const {
    // The order of the additions is part of the result, so two sides can only be compared if both
    // use the same one. The target point and the creation serial are not included.
    Crc32 crc;
    int32_t bits = 0;
    for (float f : {m_shotTimer, m_specialDurationTimer, m_specialCooldownTimer}) {
        // The bit pattern is added and not a rounded value, so the smallest difference in a timer
        // shows.
        std::memcpy(&bits, &f, sizeof(bits));
        crc.AddInt(bits);
    }
    crc.AddInt(m_currentOrdnanceCount);
    crc.AddInt(m_on ? 1 : 0);
    crc.AddInt(m_triggered ? 1 : 0);
    crc.AddInt(static_cast<int32_t>(m_targetHandle));
    return crc.Get();
}

void Weapon::DebugDump(FileWriter& out) const {
    // These texts are starting values: the first stays if the weapon has no ordnance class, while
    // the second is handed to GetBaseName below in any case.
    char ordnance[64] = "NOORDNANCECLASS";
    char odf[64] = "NOWEAPONCLASS";
    if (m_ordnanceClass) m_ordnanceClass->GetOdfId().GetBaseName(ordnance, sizeof(ordnance));
    m_class->GetOdfId().GetBaseName(odf, sizeof(odf));
    out.Printf("Weapon %s %s %s\n", m_class->GetClassLabel(), odf, ordnance);
    // The dash before the hardpoint count belongs to the text and is not a sign: three hardpoints
    // print as -3.
    out.Printf("  OwnerHandle %d Hardpoints -%d\n", static_cast<int32_t>(m_ownerHandle),
               static_cast<int32_t>(m_hardpoints.size()));
    out.Printf("  TargetPos (%f, %f, %f)\n", double(m_targetPos.x), double(m_targetPos.y),
               double(m_targetPos.z));
    out.Printf("  m_shotTimer %f triggerd %c on %c\n", double(m_shotTimer), m_triggered ? 'Y' : 'N',
               m_on ? 'Y' : 'N');
    out.Printf("\n");
}
