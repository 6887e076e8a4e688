/*
 * Hides a craft by stages and, in a second weapon, lets a craft's sensors see hidden ones.
 * CloakingDevice::Simulate is a state machine: a trigger or an expired duration starts a
 * transition, the two step functions move the elapsed time, opacity and shimmer, and EnterCloaked
 * or the end of DecloakingStep settles the result. The elapsed time is shared by both transitions:
 * cloaking counts it up and decloaking counts the same value down. Drawing values go through
 * ForEachModel, so the craft and its physics ship look alike. DetectCloak has no transition and
 * simply keeps a flag on the sensor system in line with its own on state.
 */
#include "weapons/CloakingDevice.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/LDetMath.h"
#include "core/LLog.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/Scanner.h"
#include "object/SensorSystem.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Instance.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "weapons/SpecialObjectEffectKinds.h"

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr int32_t kVoiceCloak = 4;
constexpr int32_t kVoiceDecloak = 5;
constexpr int32_t kSensorsSystem = 3;

// The sensors-off effect the device lays on its craft every cycle. It lives
// for one effect pass, so its blocks are kept and handed out again: a steady
// cycle allocates nothing.
class CloakDisable : public Disable {
public:
    using Disable::Disable;
    // Blocks are interchangeable only at exactly this size; a larger derived type must go to the
    // global allocator. The list has no lock, which relies on effects being made and deleted on
    // one thread.
    static void* operator new(size_t size) {
        if (size == sizeof(CloakDisable) && !FreeBlocks().empty()) {
            void* p = FreeBlocks().back();
            FreeBlocks().pop_back();
            return p;
        }
        // Counts fresh allocations and not reuse, so the number stands still once the list covers
        // the demand.
        ++BlocksMade();
        return ::operator new(size);
    }
    static uint32_t& BlocksMade() {
        static uint32_t s_made = 0;
        return s_made;
    }
    static void operator delete(void* p, size_t size) {
        if (!p) return;
        // The list takes a block only while it has reserved room, so push_back never allocates
        // inside a delete. Blocks beyond that go back to the heap.
        if (size == sizeof(CloakDisable) && FreeBlocks().size() < FreeBlocks().capacity()) {
            FreeBlocks().push_back(p);
            return;
        }
        ::operator delete(p);
    }

private:
    static std::vector<void*>& FreeBlocks() {
        // The vector is deliberately kept on the heap and never destroyed, so an effect deleted
        // during program exit still finds a valid list.
        static std::vector<void*>* s_blocks = [] {
            auto* v = new std::vector<void*>();
            v->reserve(256);
            return v;
        }();
        return *s_blocks;
    }
};

Craft* AsCraft(GameObject* o) { return o && o->IsCraft() ? static_cast<Craft*>(o) : nullptr; }
}  // namespace

uint32_t CloakEffectBlocksMade() { return CloakDisable::BlocksMade(); }

// --- the records ---

CloakingDeviceClass::CloakingDeviceClass() {
    m_kindTag = kTag;
    m_toggle = true;
    m_needTarget = false;
}

CloakingDeviceClass::CloakingDeviceClass(const CloakingDeviceClass& base, ParameterDB& file)
    : WeaponClass(base, file) {
    // These three settings fall back to fixed numbers and not to the base record, so a derived
    // file that leaves them out does not inherit them. The transparency does inherit.
    file.GetFloat("effectTimer", m_effectTimer, 10.0f);
    // The transition divides by it.
    if (!(m_effectTimer > 0.0f) || !std::isfinite(m_effectTimer)) {
        LWARN("Cloaking device %s: effectTimer %g refused, 0.1 taken\n", GetOdfId().GetName(),
              double(m_effectTimer));
        m_effectTimer = 0.1f;
    }
    file.GetFloat("stepSize", m_stepSize, 0.1f);
    file.GetFloat("unsafeCloakDistance", m_unsafeCloakDistance, 400.0f);
    file.GetFloat("transparency", m_transparency, base.m_transparency);
    // Set after the base constructor has read the file, so the device stays a toggle without a
    // target whatever the record says.
    m_needTarget = false;
    m_toggle = true;
}

ObjectClass* CloakingDeviceClass::DeriveFromOdf(ParameterDB& file) {
    return new CloakingDeviceClass(*this, file);
}

Weapon* CloakingDeviceClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new CloakingDevice(this, owner, hardpoints);
}

DetectCloakClass::DetectCloakClass() {
    m_kindTag = kTag;
    m_toggle = true;
    m_needTarget = false;
}

DetectCloakClass::DetectCloakClass(const DetectCloakClass& base, ParameterDB& file)
    : WeaponClass(base, file) {
    // Both settings fall back to fixed numbers here, not to the base record's values.
    file.GetInt("detectClass", m_detectClass, 0);
    file.GetFloat("detectTimer", m_detectTimer, 10.0f);
    m_toggle = true;
    m_needTarget = false;
}

ObjectClass* DetectCloakClass::DeriveFromOdf(ParameterDB& file) { return new DetectCloakClass(*this, file); }

Weapon* DetectCloakClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new DetectCloak(this, owner, hardpoints);
}

// --- the cloaking device ---

int32_t& CloakingDevice::LocalTeamOverride() {
    static int32_t s_team = -2;
    return s_team;
}

CloakingDevice::CloakingDevice(CloakingDeviceClass* weaponClass, GameObject* owner,
                               const std::vector<std::string>& hardpoints)
    : Weapon(weaponClass, owner, hardpoints, false) {}

CloakingDevice::~CloakingDevice() {
    // The owner forgets its device (it finds the next one, if any).
    Entity* e = m_ownerHandle ? GetEntityPointerManager().Lookup(m_ownerHandle) : nullptr;
    // The owner is found again by its handle because it may already be gone, and the kind flag is
    // checked before the cast because a handle can name an entity that is not a game object.
    if (e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT))
        static_cast<GameObject*>(e)->ForgetCloakingDevice(this);
}

bool CloakingDevice::OwnerOnLocalTeam() const {
    const GameObject* owner = GetOwnerCraft();
    const int32_t local = LocalTeamOverride() != -2 ? LocalTeamOverride() : GetLocalPlayerTeam();
    return owner && owner->GetTeam() == local;
}

// The owner's side sees grey, and other sides see yellow if the setting shows all cloaked ships,
// else black. Black also matters to ShimmerFactor, which takes it as the sign to leave out the
// constant part of the shimmer.
Vector3 CloakingDevice::GetTint() const {
    if (OwnerOnLocalTeam()) return Vector3(0.25f, 0.25f, 0.25f);
    return cfg_ShowAllCloakedShips != 0 ? Vector3(0.75f, 0.75f, 0.0f) : Vector3(0.0f, 0.0f, 0.0f);
}

// A missing owner, model or physics ship is skipped, so callers can use this without checks of
// their own.
template <typename F>
void CloakingDevice::ForEachModel(F&& f) const {
    GameObject* owner = GetOwnerCraft();
    if (!owner) return;
    if (Quarn3D_Instance* i = owner->GetRenderInstance()) f(*i);
    if (Craft* craft = AsCraft(owner))
        if (Craft* ship = craft->GetPhysicsShip())
            if (Quarn3D_Instance* i = ship->GetRenderInstance()) f(*i);
}

void CloakingDevice::SetRenderMode(int32_t mode) const {
    const Vector3 tint = GetTint();
    ForEachModel([&](Quarn3D_Instance& i) {
        i.m_cloakLevel = mode;
        // Both transitions count as cloaked for drawing; only VISIBLE clears the flag.
        i.m_cloaked = mode != VISIBLE;
        i.m_cloakColor = Quarn3D_Color(tint.x, tint.y, tint.z);
        i.m_cloakDistortion = m_shimmer;
        // Fully cloaked models are drawn only by the cloaked pass.
        i.m_deferred = mode == CLOAKED ? 2 : 0;
    });
}

void CloakingDevice::SetVisibleToLocal(bool on) const {
    ForEachModel([&](Quarn3D_Instance& i) { i.SetFlagBits(Quarn3D_Instance::FLAG_VISIBLE, on); });
}

// The factor scales the craft's own engine glow, so 1 restores it and 0 puts it out. An owner that
// is not a craft has no glow.
void CloakingDevice::SetEngineGlow(float factor) const {
    GameObject* owner = GetOwnerCraft();
    Craft* craft = AsCraft(owner);
    const float engine = craft ? craft->m_engineGlow : 0.0f;
    ForEachModel([&](Quarn3D_Instance& i) { i.m_glowFactor = engine * factor; });
}

// Writes the stored values to the models without moving the state on. The shimmer is not saved, so
// after a load it is 0 until the next transition step works it out. Visibility is touched only
// when cloaked.
void CloakingDevice::UpdateAppearance() {
    SetRenderMode(m_cloakState);
    const float opacity = m_transparency;
    const float shimmer = m_shimmer;
    ForEachModel([&](Quarn3D_Instance& i) {
        i.SetAlpha(opacity);
        i.m_cloakDistortion = shimmer;
    });
    if (m_cloakState == CLOAKED) SetVisibleToLocal(OwnerOnLocalTeam() || cfg_ShowAllCloakedShips != 0);
}

// Cloaking starts from a solid ship at time 0. Decloaking leaves the elapsed time alone, because
// DecloakingStep counts it down from the full transition time that EnterCloaked stored; clearing
// it here would end the decloaking at its first step.
void CloakingDevice::ResetTransition() {
    if (m_cloakState == CLOAKING) {
        m_transparency = 1.0f;
        m_elapsedTime = 0.0f;
        m_shimmer = 0.0f;
    } else if (m_cloakState == DECLOAKING) {
        m_transparency = 0.0f;
    }
}

// The sign of the step gives the direction: negative fades out, positive fades in. With an effect
// timer of 10, a step of -0.5 lowers the opacity by 0.05, and the clamp keeps it within 0 to 1.
void CloakingDevice::ChangeOpacity(float step) {
    m_transparency = std::clamp(m_transparency + step / Class().m_effectTimer, 0.0f, 1.0f);
    const float opacity = m_transparency;
    ForEachModel([&](Quarn3D_Instance& i) { i.SetAlpha(opacity); });
    m_shimmerCycle += 3.0f * step;
}

float CloakingDevice::ShimmerFactor() const {
    const Vector3 tint = GetTint();
    const bool black = std::fabs(tint.x) < 1e-6f && std::fabs(tint.y) < 1e-6f && std::fabs(tint.z) < 1e-6f;
    return black ? 0.0f : 0.225f;
}

void CloakingDevice::Simulate(float dt) {
    GameObject* owner = GetOwnerCraft();
    // A physics ship does not run the device itself; its model is reached through the craft it
    // belongs to.
    if (!owner || owner->IsPhysicsShip()) return;
    UpdateTimers(dt);
    // Running out of time acts like an order to switch, so both take the same path below.
    if (IsSpecialExpired()) m_triggered = true;
    switch (m_cloakState) {
        case VISIBLE:
        case CLOAKED:
            // A cloak switched off from outside (a second order) decloaks too.
            if ((m_triggered && m_on) || (m_cloakState == CLOAKED && !m_on)) {
                // A device already switched off from outside must not end its special a second
                // time; it still needs the rest of the decloaking.
                if (m_on) EndSpecial();
                SetVisibleToLocal(true);
                PlayOffSound();
                m_cloakState = DECLOAKING;
                SetRenderMode(DECLOAKING);
                owner->PlayCaptainVoice(kVoiceDecloak);
                ResetTransition();
            } else if (m_triggered && !m_on && m_specialCooldownTimer <= 0.0f) {
                BeginSpecial();
                PlayFireSound();
                m_specialDurationTimer = m_class->m_specialDurationTimer;
                m_cloakState = CLOAKING;
                SetRenderMode(CLOAKING);
                // The craft lets go of its active weapons as the transition begins, not when it is
                // fully hidden.
                if (WeaponSystem* ws = GetOwnerWeaponSystem()) ws->ReleaseActiveWeapons();
                owner->PlayCaptainVoice(kVoiceCloak);
                ResetTransition();
            }
            {
                const float opacity = m_transparency;
                ForEachModel([&](Quarn3D_Instance& i) { i.SetAlpha(opacity); });
            }
            // Cleared in the two settled states only. This switch leaves a trigger that arrives
            // during a transition standing, so it can be acted on once the transition ends.
            m_triggered = false;
            break;
        case CLOAKING:
            CloakingStep(dt);
            break;
        case DECLOAKING:
            DecloakingStep(dt);
            break;
        default:
            break;
    }
    // The tint follows the local team (presentation).
    const Vector3 tint = GetTint();
    ForEachModel([&](Quarn3D_Instance& i) { i.m_cloakColor = Quarn3D_Color(tint.x, tint.y, tint.z); });
}

void CloakingDevice::CloakingStep(float dt) {
    ChangeOpacity(-dt);
    m_elapsedTime += dt;
    const float k = ShimmerFactor();
    const float g = std::min(m_elapsedTime / Class().m_effectTimer, 1.0f);
    // The shimmer is a half sine wave over the transition, scaled by the time elapsed. With an
    // effect timer of 10, at 5 seconds the sine is 1, and for the owner's side it comes to 5 *
    // (0.225 + 1) * 0.225, about 1.38.
    m_shimmer = m_elapsedTime * (k + float(LDetMath::Sin(double(g * kPi)))) * 0.225f;
    // The engine glow is gone after the first second, however long the transition lasts.
    SetEngineGlow(std::max(0.0f, 1.0f - m_elapsedTime));
    ForEachModel([&](Quarn3D_Instance& i) { i.m_cloakDistortion = m_shimmer; });
    if (m_elapsedTime > Class().m_effectTimer) EnterCloaked();
}

// Reached from the last cloaking step and from CloakInstantly, so it sets every value itself and
// does not count on a transition having run. The elapsed time must become the full effect timer,
// since decloaking counts down from it.
void CloakingDevice::EnterCloaked() {
    m_elapsedTime = Class().m_effectTimer;
    // The sine of pi is practically 0, so just the constant part stays: with a timer of 10 and a
    // tint that is not black, 10 * 0.225 * 0.225, about 0.51. With a black tint almost nothing is
    // left.
    m_shimmer = m_elapsedTime * (ShimmerFactor() + float(LDetMath::Sin(double(kPi)))) * 0.225f;
    SetEngineGlow(0.0f);
    m_transparency = 0.0f;
    ForEachModel([&](Quarn3D_Instance& i) { i.SetAlpha(0.0f); });
    BeginSpecial();
    m_cloakState = CLOAKED;
    SetVisibleToLocal(OwnerOnLocalTeam() || cfg_ShowAllCloakedShips != 0);
    SetRenderMode(CLOAKED);
    // Moves the last hit far into the past, so an earlier hit no longer counts as recent.
    if (GameObject* owner = GetOwnerCraft()) owner->WhenLastHit = -10000.0f;
}

// Works only from the visible state with the device off, so it cannot cut a running transition
// short. It plays no sound or captain's voice and does not look at the cooldown.
void CloakingDevice::CloakInstantly() {
    if (m_cloakState != VISIBLE || m_on) return;
    BeginSpecial();
    if (WeaponSystem* ws = GetOwnerWeaponSystem()) ws->ReleaseActiveWeapons();
    EnterCloaked();
}

// Runs the cloaking backwards with the same shimmer formula.
void CloakingDevice::DecloakingStep(float dt) {
    ChangeOpacity(dt);
    m_elapsedTime -= dt;
    // The glow comes back in the last second: at 10 seconds left the clamp gives 0, at 0.4 seconds
    // left it gives 0.6.
    SetEngineGlow(std::clamp(1.0f - m_elapsedTime, 0.0f, 1.0f));
    const float g = std::min(m_elapsedTime / Class().m_effectTimer, 1.0f);
    m_shimmer = (float(LDetMath::Sin(double(g * kPi))) + ShimmerFactor()) * m_elapsedTime * 0.225f;
    ForEachModel([&](Quarn3D_Instance& i) { i.m_cloakDistortion = m_shimmer; });
    // The time ends slightly below 0 and is left so; ResetTransition sets it to 0 when the next
    // cloaking starts.
    if (m_elapsedTime < 0.0f) {
        m_cloakState = VISIBLE;
        SetRenderMode(VISIBLE);
        ForEachModel([&](Quarn3D_Instance& i) { i.SetAlpha(1.0f); });
    }
}

void CloakingDevice::WorldUpdate(float) {
    // Decloaking is named separately because the special has already ended by then, yet the
    // sensors stay off until the craft is fully visible.
    if (!m_on && m_cloakState != DECLOAKING) return;
    GameObject* owner = GetOwnerCraft();
    if (!owner) return;
    new CloakDisable(owner, 0, kSensorsSystem, false, false, 0.0f);
}

bool CloakingDevice::CanFireAtObject(GameObject*) const {
    GameObject* owner = GetOwnerCraft();
    if (!owner) return false;
    // A cloaked craft may use the device to decloak even with its weapons system disabled. During
    // a transition the answer is no, and a visible craft needs a working weapons system to begin.
    if (m_cloakState != VISIBLE) return m_cloakState == CLOAKED;
    const ShipSystem* weapons = owner->GetSystem(SYSTEM_WEAPONS);
    return weapons && !weapons->IsDisabled();
}

bool CloakingDevice::Save(FileWriter& w) const {
    return Weapon::Save(w) && FileWriteFloat(w, m_elapsedTime, "m_elapsedTime") &&
           FileWriteInt(w, m_cloakState, "m_cloakState") &&
           FileWriteFloat(w, m_transparency, "m_transparency");
}

// The device's own values are read into locals and checked first, so a refused record leaves these
// fields as they were. A finite transparency outside 0 to 1 is clamped and not refused.
bool CloakingDevice::Load(FileReader& r) {
    float elapsed = 0.0f, transparency = 1.0f;
    int32_t state = 0;
    if (!Weapon::Load(r) || !FileReadFloat(r, elapsed) || !FileReadInt(r, state) ||
        !FileReadFloat(r, transparency))
        return false;
    if (state < VISIBLE || state > DECLOAKING || !std::isfinite(elapsed) || !std::isfinite(transparency)) {
        LERROR("cloaking device record: state %d or a timer out of range: the record is refused\n",
               int(state));
        return false;
    }
    m_elapsedTime = elapsed;
    m_cloakState = state;
    m_transparency = std::clamp(transparency, 0.0f, 1.0f);
    // Only the models enter the cloaked state again: the simulated part of
    // the step (the last-hit time, the timers) was saved as it stood.
    UpdateAppearance();
    return true;
}

// --- the cloak detector ---

DetectCloak::DetectCloak(DetectCloakClass* weaponClass, GameObject* owner,
                         const std::vector<std::string>& hardpoints)
    : Weapon(weaponClass, owner, hardpoints, false),
      m_detectClass(weaponClass->m_detectClass),
      m_detectTimer(weaponClass->m_detectTimer) {}

void DetectCloak::SetSensorFlag(GameObject& owner, bool on) const {
    // The cast also gives null when the craft has no sensor system, and then nothing is set.
    if (auto* sensors = dynamic_cast<SensorSystem*>(owner.GetSystem(SYSTEM_SENSORS)))
        sensors->m_seesCloaked = on;
}

void DetectCloak::Simulate(float dt) {
    GameObject* owner = GetOwnerCraft();
    if (!owner) return;
    // This detect class is permanently on: it ignores triggers, duration and cooldown.
    if (m_detectClass == 3) {
        SetSensorFlag(*owner, true);
        return;
    }
    // Its timers run as the cloak's do: a detector that never cooled down
    // could not be switched on again.
    UpdateTimers(dt);
    // As with the cloak, an expired duration is handled as an order to switch off.
    if (IsSpecialExpired()) m_triggered = true;
    // The sensors follow the detector (after a load, or an order that
    // switched it off).
    SetSensorFlag(*owner, m_on);
    if (m_triggered && m_on) {
        EndSpecial();
        SetSensorFlag(*owner, false);
        // The same sound serves switching on and off.
        PlayFireSound();
    } else if (m_triggered && !m_on && m_specialCooldownTimer <= 0.0f && m_specialDurationTimer > 0.0f) {
        BeginSpecial();
        SetSensorFlag(*owner, true);
        PlayFireSound();
    }
    // The trigger is used up each cycle, even when it was refused, so an order given too early has
    // to be repeated.
    m_triggered = false;
}

bool DetectCloak::Save(FileWriter& w) const {
    return Weapon::Save(w) && FileWriteFloat(w, m_detectTimer, "m_detectTimer");
}

bool DetectCloak::Load(FileReader& r) {
    float timer = 0.0f;
    if (!Weapon::Load(r) || !FileReadFloat(r, timer)) return false;
    if (!std::isfinite(timer)) {
        LERROR("cloak detector record: the detect timer is not finite: the record is refused\n");
        return false;
    }
    m_detectTimer = timer;
    // The sensors' flag is not saved with them: it follows the detector.
    if (GameObject* owner = GetOwnerCraft()) SetSensorFlag(*owner, m_on || m_detectClass == 3);
    return true;
}
