/*
 * Runs a toggle weapon whose trigger alternately begins and stops a special, and which can fire
 * one group shot that it remembers by handle. The class half reads its tuning from a parameter
 * file, falling back to the class it derives from, and creates the weapons. Stopping ends the
 * special, the owner's charging flag, the loop sound and the remembered shot together. The handle
 * is saved with the weapon, so a loaded game can still find that shot.
 */
#include "weapons/BioPulse.h"

#include "core/Matrix34.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "weapons/Ordnance.h"
#include "weapons/OrdnanceClass.h"

namespace {
BioPulseClass s_bioPulsePrototype;

// A missing key or a zero id inherits the base's ordnance; a nonzero id takes whatever the lookup
// returns, with no fallback to the base.
OrdnanceClass* ReadOrdnance(ParameterDB& file, const char* key, OrdnanceClass* base) {
    OdfId id;
    if (!file.GetOdfId(key, id) || id.Get() == 0) return base;
    return OrdnanceClass::Find(id);
}
}  // namespace

BioPulseHooks& GetBioPulseHooks() {
    static BioPulseHooks s_hooks;
    return s_hooks;
}

BioPulseClass::BioPulseClass() { m_kindTag = kTag; }

BioPulseClass::BioPulseClass(const BioPulseClass& base, ParameterDB& file) : ToggleWeaponClass(base, file) {
    file.GetFloat("formationBehind", m_formationBehind, base.m_formationBehind);
    file.GetFloat("formationRadius", m_formationRadius, base.m_formationRadius);
    file.GetFloat("chargeDelay", m_chargeDelay, base.m_chargeDelay);
    file.GetFloat("mainDelay", m_mainDelay, base.m_mainDelay);
    m_frigateOrdnance = ReadOrdnance(file, "frigateOrdnance", base.m_frigateOrdnance);
    m_battleOrdnance = ReadOrdnance(file, "battleOrdnance", base.m_battleOrdnance);
    file.GetFloat("specialEnergyLossRate", m_specialEnergyLossRate, base.m_specialEnergyLossRate);
    file.GetFloat("damageRate", m_damageRate, base.m_damageRate);
}

ObjectClass* BioPulseClass::DeriveFromOdf(ParameterDB& file) { return new BioPulseClass(*this, file); }

Weapon* BioPulseClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new BioPulse(this, owner, hardpoints, false);
}

int32_t BioPulseKindPrototypeCount() { return 1; }

// A trigger is used up by one step, so it flips the state once. Without an owner craft the early
// return leaves it pending.
void BioPulse::Simulate(float) {
    if (!GetOwnerCraft()) return;
    if (m_triggered) {
        if (m_on)
            Stop();
        else
            BeginSpecial();
    }
    m_triggered = false;
}

void BioPulse::Stop() {
    EndSpecial();
    if (GameObject* owner = GetOwnerCraft(); owner && owner->IsCraft())
        static_cast<Craft*>(owner)->m_bioPulseCharging = false;
    StopLoopSound(false, 1);
    // The handle is looked up in the lockstep list, so a shot no longer listed is just not found
    // and the handle is still cleared.
    if (ordnanceHandle)
        for (Ordnance* o : OrdnanceLockstepList())
            if (o->GetHandle() == ordnanceHandle) {
                o->Remove();
                // Leaving at once means the loop does not touch the list again after the removal.
                break;
            }
    ordnanceHandle = 0;
}

// False means no target, hardpoint or ordnance, and nothing has changed. True means a shot was
// attempted: if none was created, the handle is 0.
bool BioPulse::FireGroupShot(OrdnanceClass* ordnance, GameObject* target, bool local) {
    const Hardpoint* h = target ? BestHardpointForObject(target) : nullptr;
    if (!h || !ordnance) return false;
    PlayFireSound();
    Matrix34 frame;
    ShotFrame(h->first, AimDirection(h->first, ordnance->m_shotSpeed), frame);
    // FireAtObject takes no ordnance argument, so the class is set just for this call and cleared
    // afterwards.
    m_ordnanceClass = ordnance;
    Ordnance* o = FireAtObject(target, h->first, frame, local);
    ordnanceHandle = o ? o->GetHandle() : 0;
    m_ordnanceClass = nullptr;
    return true;
}

void BioPulse::OnGroupFormed(const std::vector<EntityHandle>& members, EntityHandle target) {
    if (members.empty() || !GetBioPulseHooks().formFleet) return;
    GetBioPulseHooks().formFleet(*static_cast<BioPulseClass*>(m_class), members, target);
}

bool BioPulse::Save(FileWriter& w) const {
    return ToggleWeapon::Save(w) && FileWriteInt(w, static_cast<int32_t>(ordnanceHandle), "ordnanceHandle");
}

// Reads in the order Save writes, base state first; on failure the handle keeps its old value.
bool BioPulse::Load(FileReader& r) {
    int32_t handle = 0;
    if (!ToggleWeapon::Load(r) || !FileReadInt(r, handle)) return false;
    ordnanceHandle = static_cast<EntityHandle>(handle);
    return true;
}
