/*
 * Runs special weapons that one trigger switches on and a later one switches off. The class
 * records read their settings from a ParameterDB and create the matching weapon. In each Simulate
 * call the timers decide whether a trigger counts; switching on fires one ordnance, whose handle
 * is kept so that switching off can remove it. The hologram variant shares the firing but notes
 * the target's look and team, waits for HitTarget, and then keeps a TimedHoloEffect alive on its
 * owner.
 */
#include "weapons/ToggleWeapon.h"

#include "core/LLog.h"
#include "core/Matrix34.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "weapons/Ordnance.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/SpecialObjectEffectKinds.h"

// --- records ---

ToggleWeaponClass::ToggleWeaponClass() {
    m_kindTag = MakeKindTag("TOWE");
    m_toggle = true;
    m_needTarget = false;
}

ToggleWeaponClass::ToggleWeaponClass(const WeaponClass& base, ParameterDB& file) : WeaponClass(base, file) {
    m_toggle = true;
    int32_t needTarget = 0;
    file.GetInt("needTarget", needTarget, 0);
    // Only 1 has an effect. With 0 or any other number, the value set by the base constructor
    // stands.
    if (needTarget == 1) m_needTarget = true;
}

ObjectClass* ToggleWeaponClass::DeriveFromOdf(ParameterDB& file) {
    return new ToggleWeaponClass(*this, file);
}

Weapon* ToggleWeaponClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new ToggleWeapon(this, owner, hardpoints, false);
}

bool ToggleWeaponClass::CanTarget(GameObject* owner, GameObject* target) const {
    // A null target is passed on with the origin as its position. A refusal by the ordnance is not
    // final, as the weapon class is asked next.
    if (m_ordnanceClass &&
        m_ordnanceClass->CanTarget(owner, target, target ? target->GetPosition() : Vector3(0.0f, 0.0f, 0.0f)))
        return true;
    return WeaponClass::CanTarget(owner, target);
}

HoloGenWeaponClass::HoloGenWeaponClass() { m_kindTag = MakeKindTag("HGWC"); }

ObjectClass* HoloGenWeaponClass::DeriveFromOdf(ParameterDB& file) {
    return new HoloGenWeaponClass(*this, file);
}

Weapon* HoloGenWeaponClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new HoloGenWeapon(this, owner, hardpoints, false);
}

// --- the toggle weapon ---

GameObject* ToggleWeapon::Aim() const { return m_targetHandle ? GetTargetCraft() : GetOwnerCraft(); }

// Looks the ordnance up by handle, since it may have ended by itself. The loop stops right after
// Remove and so does not walk on through a list which that call may have changed.
void ToggleWeapon::RemoveKeptOrdnance() {
    if (mOrdnance)
        for (Ordnance* o : OrdnanceLockstepList())
            if (o->GetHandle() == mOrdnance) {
                o->Remove();
                break;
            }
    mOrdnance = 0;
}

void ToggleWeapon::Simulate(float dt) {
    if (!GetOwnerCraft()) return;
    // While on with duration left the timers say not ready: a trigger waits.
    const bool ready = UpdateTimers(dt);
    if (m_triggered && ready) {
        if (m_on) {
            EndSpecial();
            StopLoopSound(false, 1);
            RemoveKeptOrdnance();
        } else if (GetTargetCraft() || m_targetHandle == 0) {
            // Reached with a target present or no target handle set. A handle whose target is gone
            // leaves the weapon off.
            BeginSpecial();
            StartLoopSound(1);
            // Without a usable hardpoint nothing is fired, yet the weapon has been started and the
            // shot delay is still added.
            if (const Hardpoint* h = BestHardpointForObject(Aim())) FireHit(h->first, false);
            AddShotDelay(false);
        }
    }
    // Cleared even if the timers were not ready, so an early trigger is dropped and must be given
    // again.
    m_triggered = false;
}

void ToggleWeapon::FireHit(Quarn3D_Node* hardpoint, bool local) {
    Matrix34 frame;
    ShotFrame(hardpoint, AimDirection(hardpoint, m_ordnanceClass ? m_ordnanceClass->m_shotSpeed : 0.0f),
              frame);
    Ordnance* o = FireAtObject(Aim(), hardpoint, frame, local);
    // Zero means that no ordnance is kept, as when the shot could not be created.
    mOrdnance = o ? o->GetHandle() : 0;
}

void ToggleWeapon::OnShotEnded(Ordnance* ordnance) {
    // The handles are compared so that the end of an older shot does not make the weapon forget
    // its current one.
    if (ordnance && ordnance->GetHandle() == mOrdnance) mOrdnance = 0;
}

bool ToggleWeapon::Save(FileWriter& w) const {
    return Weapon::Save(w) && FileWriteInt(w, static_cast<int32_t>(mOrdnance), "mOrdnance");
}

bool ToggleWeapon::Load(FileReader& r) {
    int32_t handle = 0;
    if (!Weapon::Load(r) || !FileReadInt(r, handle)) return false;
    mOrdnance = static_cast<EntityHandle>(handle);
    return true;
}

// --- the hologram generator ---

void HoloGenWeapon::Simulate(float dt) {
    GameObject* owner = GetOwnerCraft();
    if (!owner) return;
    // Its timers run as the toggle step's do: otherwise a used generator
    // would never cool down and never be usable again.
    const bool ready = UpdateTimers(dt);
    if (m_triggered && ready) {
        if (m_on) {
            StopLoopSound(false, 1);
            EndSpecial();
            m_desiredLook = OdfId();
            m_holoTeam = -1;
        } else {
            StartLoopSound(1);
            BeginSpecial();
            // A hit left over from an earlier use must not start the disguise before the new beam
            // has struck.
            HitTarget = false;
            GameObject* target = GetTargetCraft();
            if (const Hardpoint* h = BestHardpointForObject(target)) {
                FireHit(h->first, false);
                // Look and team are noted at firing time, so the disguise does not depend on the
                // target still being there later.
                m_desiredLook = target->GetClass().GetOdfId();
                m_holoTeam = target->GetTeam();
            }
        }
    }
    m_triggered = false;
    if (!m_on) return;
    // With no look noted, as when no hardpoint was found for the shot, there is nothing to wear
    // and the weapon goes off in the same call.
    if (m_desiredLook.Get() == 0) {
        EndSpecial();
        StopLoopSound(false, 1);
        return;
    }
    // An effect already on the owner is reused and only topped up: with 0.48 left it goes back to
    // 0.5. Once the weapon is off, the early return above stops the topping up.
    TimedHoloEffect* holo = FindTimedHoloEffect(owner);
    if (!holo) {
        // Until the beam has struck, nothing.
        if (!HitTarget) return;
        holo = new TimedHoloEffect(owner, m_desiredLook, 0.5f, false, false, m_holoTeam, 0);
        holo->SetWeaponClass(GetClass());
        const WeaponSystem* ws = dynamic_cast<const WeaponSystem*>(owner->GetSystem(SYSTEM_WEAPONS));
        holo->mOwnerWeapon = ws && GetClass() ? ws->FindWeaponIndex(*GetClass()) : -1;
    }
    // The disguise lasts while the weapon is on, and half a second after.
    if (holo->mTimeLeft < 0.5f) holo->mTimeLeft = 0.5f;
}

// The generator's own fields come before the toggle weapon's, and Load must keep that order.
bool HoloGenWeapon::Save(FileWriter& w) const {
    return FileWriteBool(w, HitTarget, "HitTarget") && m_desiredLook.Save(w, "Desired Look PrjID") &&
           FileWriteInt(w, m_holoTeam, "HoloTeam") && ToggleWeapon::Save(w);
}

bool HoloGenWeapon::Load(FileReader& r) {
    if (!(FileReadBool(r, HitTarget) && m_desiredLook.Load(r) && FileReadInt(r, m_holoTeam))) return false;
    // -1 is accepted because it is the value held while no team is copied.
    if (m_holoTeam < -1 || m_holoTeam > 8) {
        LERROR("HoloGenWeapon: a saved generator's \"HoloTeam\" %d is not a team: refused\n", m_holoTeam);
        return false;
    }
    return ToggleWeapon::Load(r);
}
