/*
 * Fires aimed shots from a craft's hardpoints and decides when the next one may go. The class
 * records take their settings from a parameter file and create the weapons, which read those
 * settings back through GetCannonClass. UpdateTimers counts down the shot timer and the
 * minimum-interval timer; FireHit and FireMiss restart the second one, and that is what spaces out
 * saved shots. The transient-rift classes reuse all of this and replace the construction and the
 * target test.
 */
#include "weapons/Cannon.h"

#include <cmath>

#include "core/LLog.h"
#include "core/Matrix34.h"
#include "object/GameObject.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/SpecialObjectEffectKinds.h"

float WeaponEnhancerRangeFactor(GameObject* owner) {
    const TimedWeaponEnhancer* e = FindTimedWeaponEnhancer(owner);
    return e ? e->mRangeFactor : 1.0f;
}

// --- records ---

CannonClass::CannonClass() { m_kindTag = MakeKindTag("CANN"); }

// Each setting falls back to the base record's value, so a derived file needs to name just what it
// changes. The two switches are read as integers, and any value but 0 turns them on.
CannonClass::CannonClass(const CannonClass& base, ParameterDB& file) : WeaponClass(base, file) {
    int32_t flag = 0;
    file.GetInt("saveFire", flag, base.m_saveFire ? 1 : 0);
    m_saveFire = flag != 0;
    file.GetInt("maxShots", m_maxShots, base.m_maxShots);
    // A negative count would lift the saved-fire floor above 0: the cannon
    // would never fire.
    if (m_maxShots < 0) {
        LWARN("Weapon %s: maxShots %d refused (%d taken)\n", GetOdfId().GetName(), int(m_maxShots),
              int(base.m_maxShots));
        m_maxShots = base.m_maxShots;
    }
    file.GetFloat("minimumShotInterval", m_minimumShotInterval, base.m_minimumShotInterval);
    file.GetInt("fireAllBanks", flag, base.m_fireAllBanks ? 1 : 0);
    m_fireAllBanks = flag != 0;
}

ObjectClass* CannonClass::DeriveFromOdf(ParameterDB& file) { return new CannonClass(*this, file); }

Weapon* CannonClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new Cannon(this, owner, hardpoints, false);
}

Weapon* CannonClass::NewWeaponLocal(GameObject* owner, const std::vector<std::string>& hardpoints,
                                    bool local) {
    return new Cannon(this, owner, hardpoints, local);
}

TransientRiftWeaponClass::TransientRiftWeaponClass() { m_kindTag = MakeKindTag("TRRW"); }

TransientRiftWeaponClass::TransientRiftWeaponClass(const TransientRiftWeaponClass& base, ParameterDB& file)
    : CannonClass(base, file) {}

ObjectClass* TransientRiftWeaponClass::DeriveFromOdf(ParameterDB& file) {
    return new TransientRiftWeaponClass(*this, file);
}

Weapon* TransientRiftWeaponClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new TransientRiftWeapon(this, owner, hardpoints, false);
}

bool TransientRiftWeaponClass::CanTarget(GameObject* owner, GameObject* target) const {
    if (!m_ordnanceClass) return false;
    // With no target, the ordnance is asked about a null object at the origin. A record without
    // ordnance can target nothing.
    return m_ordnanceClass->CanTarget(owner, target,
                                      target ? target->GetPosition() : Vector3(0.0f, 0.0f, 0.0f));
}

// --- the weapon ---

Cannon::Cannon(CannonClass* c, GameObject* owner, const std::vector<std::string>& hardpoints, bool local)
    : Weapon(c, owner, hardpoints, local) {}

bool Cannon::Save(FileWriter& w) const {
    return Weapon::Save(w) && FileWriteFloat(w, m_minimumShotTimer, "m_minimumShotTimer");
}

bool Cannon::Load(FileReader& r) {
    if (!Weapon::Load(r) || !FileReadFloat(r, m_minimumShotTimer)) return false;
    // With NaN or positive infinity the timer would never count down to 0, and a cannon that saves
    // its fire could not shoot again.
    if (!std::isfinite(m_minimumShotTimer)) {
        LERROR("cannon record: the minimum shot timer is not finite: the record is refused\n");
        return false;
    }
    return true;
}

float Cannon::GetRange() const {
    const float range = Weapon::GetRange();
    // Range enhancers act on beams alone; other weapon types, and a beam without an owner, keep
    // the plain range.
    if (m_class->m_weaponType == WeaponClass::BEAM)
        if (GameObject* owner = GetOwnerCraft()) return range * WeaponEnhancerRangeFactor(owner);
    return range;
}

bool Cannon::UpdateTimers(float dt) {
    const CannonClass& c = GetCannonClass();
    // Shots are saved up only while a target is held; otherwise the ordinary weapon timing
    // applies.
    if (!c.m_saveFire || !GetTargetCraft()) return Weapon::UpdateTimers(dt);
    // Time past the minimum interval is not saved up: the timer restarts from 0 here and ends at
    // most one step below it.
    if (m_minimumShotTimer < 0.0f) m_minimumShotTimer = 0.0f;
    if (!GetOwnerCraft()) return false;
    // In float: a huge delay or count from a file must not overflow an int.
    const float floor = -(std::trunc(c.GetJitteredShotDelay(m_isLocal)) * static_cast<float>(c.m_maxShots));
    if (m_shotTimer < floor) m_shotTimer = floor;
    const float s = ScaleTime(dt);
    m_shotTimer -= s;
    m_minimumShotTimer -= s;
    // A saved shot still waits for the minimum interval, so a full store goes out one by one and
    // not in a single burst.
    return m_shotTimer <= 0.0f && m_minimumShotTimer <= 0.0f;
}

float Cannon::GetHitChance(GameObject* target) const { return BeamHitChance(*this, target); }

float Cannon::ShotSpeed() const { return m_ordnanceClass ? m_ordnanceClass->m_shotSpeed : 0.0f; }

// The minimum interval restarts even if the owner is gone and no shot follows.
void Cannon::FireHit(Quarn3D_Node* hardpoint, bool local) {
    const CannonClass& c = GetCannonClass();
    m_minimumShotTimer = c.m_minimumShotInterval;
    if (!GetOwnerCraft()) return;
    Matrix34 frame;
    ShotFrame(hardpoint, AimDirection(hardpoint, ShotSpeed()), frame);
    GameObject* target = GetTargetCraft();
    // Without a target craft the shot goes to the stored target point.
    auto fire = [&](Quarn3D_Node* h) {
        if (target)
            FireAtObject(target, h, frame, local);
        else
            FireAtPoint(m_targetPos, h, frame, local);
    };
    if (!c.m_fireAllBanks) {
        fire(hardpoint);
        return;
    }
    // One frame, the chosen bank's, for every bank.
    for (const Hardpoint& h : m_hardpoints) fire(h.first);
}

// A miss leaves from the given hardpoint alone, even when the class fires all banks, and carries
// no target.
void Cannon::FireMiss(Quarn3D_Node* hardpoint, bool local) {
    m_minimumShotTimer = GetCannonClass().m_minimumShotInterval;
    Matrix34 frame;
    ShotFrame(hardpoint, MissDirection(hardpoint, ShotSpeed(), local), frame);
    FireWithoutTarget(hardpoint, frame, local);
}
