/*
 * Implements three devices that a craft uses on itself: a sensor that is switched on and off, a
 * warp switch and a countdown that destroys the craft. A class object takes its settings from a
 * parameter file and makes the weapons, and each weapon then acts on the craft that owns it. The
 * warp and self-destruct devices wait for m_triggered, which Simulate consumes, while the sensor
 * switches at once in SetTargetObject. BeginSpecial and EndSpecial bracket the active time in each
 * of them, and m_on tells Simulate which way a trigger goes.
 */
#include "weapons/ShipDevices.h"

#include <cmath>

#include "core/LLog.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "services/WorldSave.h"
#include "weapons/CloakingDevice.h"
#include "weapons/SpecialSituation.h"

namespace {
constexpr int32_t kVoiceWarpGo = 27;
constexpr int32_t kVoiceLongRangeScan = 63;

// The cast is valid only after IsCraft has agreed, so null and non-craft objects both come back as
// null.
Craft* AsCraft(GameObject* o) { return o && o->IsCraft() ? static_cast<Craft*>(o) : nullptr; }

CloakingDeviceClass s_cloakPrototype;
DetectCloakClass s_detectPrototype;
LongRangeSensorClass s_sensorPrototype;
WarpClass s_warpPrototype;
SelfDestructClass s_selfDestructPrototype;
}  // namespace

// Equals the number of prototype objects above; change both together.
int32_t DeviceKindPrototypeCount() { return 5; }

// --- the long-range sensor ---

LongRangeSensorClass::LongRangeSensorClass() {
    m_kindTag = kTag;
    m_needTarget = false;
    m_toggle = true;
}

ObjectClass* LongRangeSensorClass::DeriveFromOdf(ParameterDB& file) {
    return new LongRangeSensorClass(*this, file);
}

Weapon* LongRangeSensorClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new LongRangeSensor(this, owner, hardpoints, false);
}

void LongRangeSensor::SetOwnerFlag(bool on) const {
    if (Craft* craft = AsCraft(GetOwnerCraft())) craft->m_longRangeSensorOn = on;
}

// Works as a switch whatever the target is: a call while on turns the sensor off, and a call while
// off turns it on. Two calls in a row therefore cancel out.
void LongRangeSensor::SetTargetObject(GameObject* target) {
    Weapon::SetTargetObject(target);
    if (m_on) {
        SetOwnerFlag(false);
        StopLoopSound(false, 1);
        EndSpecial();
    } else {
        BeginSpecial();
        SetOwnerFlag(true);
        if (GameObject* owner = GetOwnerCraft()) owner->PlayCaptainVoice(kVoiceLongRangeScan);
        PlayFireSound();
        StartLoopSound(1);
    }
}

void LongRangeSensor::Simulate(float dt) {
    // After a load the craft learns it again here.
    SetOwnerFlag(m_on);
    UpdateTimers(dt);
    // Expiry uses the same switch as an order. It must be reported only while the sensor is on,
    // because this call would otherwise turn it on.
    if (IsSpecialExpired()) SetTargetObject(nullptr);
    if (GetLoopSound(1)) StopLoopSound(false, 1);
}

bool LongRangeSensor::Save(FileWriter& w) const { return Weapon::Save(w); }

bool LongRangeSensor::Load(FileReader& r) {
    if (r.GetVersion() < kSaveFirstFullGameState) {
        m_on = false;
        return true;
    }
    return Weapon::Load(r);
}

// --- the warp device ---

ObjectClass* WarpClass::DeriveFromOdf(ParameterDB& file) { return new WarpClass(*this, file); }

Weapon* WarpClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new Warp(this, owner, hardpoints, false);
}

void Warp::Simulate(float dt) {
    Craft* craft = AsCraft(GetOwnerCraft());
    // Without a craft the timers stand still and a waiting trigger is kept, since the return comes
    // before it is cleared.
    if (!craft) return;
    UpdateTimers(dt);
    ControlInterface* control = craft->GetControl();
    if (m_triggered) {
        if (m_on) {
            EndSpecial();
            if (control) control->SetTryWarp(false);
        } else {
            BeginSpecial();
            craft->PlayCaptainVoice(kVoiceWarpGo);
            if (control) control->SetTryWarp(true);
        }
        m_triggered = false;
    } else if (!m_on && control) {
        // While the device is off the request is withdrawn at every step, so a true value set
        // elsewhere does not last.
        control->SetTryWarp(false);
    }
}

// --- the self-destruct ---

SelfDestructClass::SelfDestructClass() {
    m_kindTag = kTag;
    m_speakOnAttack = false;
}

SelfDestructClass::SelfDestructClass(const SelfDestructClass& base, ParameterDB& file)
    : WeaponClass(base, file) {
    file.GetFloat("timer", m_timer, base.m_timer);
    file.GetFloat("radius", m_radius, base.m_radius);
    // Written as a negated comparison so that NaN fails it too; the second test catches infinity.
    if (!(m_timer >= 0.0f) || !std::isfinite(m_timer)) {
        LWARN("Self-destruct %s: timer %g refused, 0 taken\n", GetOdfId().GetName(), double(m_timer));
        m_timer = 0.0f;
    }
    if (!(m_radius >= 0.0f) || !std::isfinite(m_radius)) {
        LWARN("Self-destruct %s: radius %g refused, 0 taken\n", GetOdfId().GetName(), double(m_radius));
        m_radius = 0.0f;
    }
    m_speakOnAttack = false;
}

ObjectClass* SelfDestructClass::DeriveFromOdf(ParameterDB& file) {
    return new SelfDestructClass(*this, file);
}

Weapon* SelfDestructClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new SelfDestruct(this, owner, hardpoints, false);
}

// Outside those limits the weight grows with the odds and has no cap: 6 hostiles against 2 friends
// give 6 * 0.25 / 3 = 0.5, and 8 against none give 2.0. Even numbers give 0. A craft with no crew
// maximum counts as fully crewed and so never qualifies.
float SelfDestructClass::GetTargetWeight(SpecialSituation& situation, GameObject*) const {
    Craft* craft = AsCraft(situation.craft);
    if (!craft) return 0.0f;
    const float crew = craft->GetMaxCrew() > 0.0f ? craft->GetCrew() / craft->GetMaxCrew() : 1.0f;
    if (!(craft->GetHullFraction() < 0.05f) || craft->IsSystemWorking(SYSTEM_ENGINES) || !(crew < 0.1f) ||
        craft->GetCraftClass().m_isHero)
        return 0.0f;
    const int32_t a = situation.hostileCount, b = situation.friendlyCount;
    return b < a ? float(a) * 0.25f / float(b + 1) : 0.0f;
}

void SelfDestruct::Simulate(float dt) {
    GameObject* owner = GetOwnerCraft();
    if (m_triggered) {
        m_triggered = false;
        if (!owner) return;
        if (m_on) {
            m_countdown = 0.0f;
            EndSpecial();
        } else {
            m_countdown = static_cast<const SelfDestructClass*>(m_class)->m_timer;
            BeginSpecial();
        }
    }
    if (!m_on) return;
    // The step that starts the countdown already counts: a timer of 5 with a dt of 0.1 stands at
    // 4.9 afterwards. The craft goes only below zero, not at zero.
    m_countdown -= dt;
    Craft* craft = AsCraft(owner);
    if (m_countdown < 0.0f && craft) {
        // Radius and killer are set first so that ShipDestroyed finds them in place. The craft is
        // entered as its own killer.
        craft->m_selfDestructRadius = static_cast<const SelfDestructClass*>(m_class)->m_radius;
        craft->m_killer = craft->GetHandle();
        craft->ShipDestroyed(craft->GetHandle());
        EndSpecial();
    }
}

bool SelfDestruct::Save(FileWriter& w) const {
    return Weapon::Save(w) && FileWriteFloat(w, m_countdown, "Countdown");
}

bool SelfDestruct::Load(FileReader& r) {
    float countdown = 0.0f;
    if (!Weapon::Load(r) || !FileReadFloat(r, countdown)) return false;
    // A NaN countdown would never compare below zero, so the device would stay on without ever
    // going off.
    if (!std::isfinite(countdown)) {
        LERROR("self-destruct record: the countdown is not finite: the record is refused\n");
        return false;
    }
    m_countdown = countdown;
    return true;
}
