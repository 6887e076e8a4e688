// The firing step of a weapon, its trace lines for synchronisation
// debugging, and the passes over the global weapon list and the
// direct-control proxy's weapons.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/LLog.h"
#include "object/AdvisorEvents.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "object/WeaponSystem.h"
#include "services/Crc32.h"
#include "services/File.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/Weapon.h"

namespace {

// One counter for the whole process, shared by beams and launchers, so their trigger lines form a
// single numbered sequence.
int32_t& TriggerLineCounter() {
    static int32_t s_counter = 0;
    return s_counter;
}

const char* YesNo(bool b) { return b ? "Y" : "N"; }

bool IsNamed(const WeaponClass& c, const char* name) { return std::strcmp(c.m_weaponName, name) == 0; }

}  // namespace

// Weapons that are neither beam nor launcher return before the counter moves, so they leave no
// gaps in the numbering. With where set, state is ignored and the line says Y.
void Weapon::TraceTrigger(bool state, bool where) const {
    if (!IsBeam() && !IsLauncher()) return;
    const char* word = IsBeam() ? "vorlance" : "vexon";
    const int32_t n = TriggerLineCounter()++;
    if (where)
        LLOG(LOG_NET_XBOX, LOG_LOG, "%04d:: entity(%08x) WHERE %s_trigger==%s\n", n, m_ownerHandle, word,
             "Y");
    else
        LLOG(LOG_NET_XBOX, LOG_LOG, "%04d:: entity(%08x) %s_trigger==%s\n", n, m_ownerHandle, word,
             YesNo(state));
}

// The word in what picks the line's form: "target", "return", or anything else for a fired shot,
// the only form that prints fireCase. An owner that is missing counts as destroyed.
void Weapon::TraceStep(const char* what, int32_t fireCase) const {
    if (!IsBeam() && !IsLauncher()) return;
    const char* word = IsBeam() ? "vorlance" : "vexon";
    const GameObject* owner = GetOwnerCraft();
    const bool destroyed = !owner || owner->IsDying();
    if (std::strcmp(what, "target") == 0)
        LLOG(LOG_NET_XBOX, LOG_LOG, "%s_simulate(%08x) target=%08x ordcnt=%d wastrigger==%s isdestroy==%s\n",
             word, m_ownerHandle, m_targetHandle, m_currentOrdnanceCount, YesNo(m_triggered),
             YesNo(destroyed));
    else if (std::strcmp(what, "return") == 0)
        LLOG(LOG_NET_XBOX, LOG_LOG, "%s_simulate(%08x) return ordcnt=%d wastrigger==%s isdestroy==%s\n", word,
             m_ownerHandle, m_currentOrdnanceCount, YesNo(m_triggered), YesNo(destroyed));
    else
        LLOG(LOG_NET_XBOX, LOG_LOG,
             "%s_simulate(%08x) fired case=%d ordcnt=%d wastrigger==%s isdestroy==%s\n", word, m_ownerHandle,
             fireCase, m_currentOrdnanceCount, YesNo(m_triggered), YesNo(destroyed));
}

void Weapon::Simulate(float dt) { RunFiringStep(dt, false); }

void Weapon::SimulateLocal(float dt) { RunFiringStep(dt, true); }

// Handles one step: timers and sounds first, then the checks that can refuse a shot, then the shot
// and its effects. Each way out clears m_triggered, so a trigger lasts one step at most and is not
// saved up while the weapon reloads.
void Weapon::RunFiringStep(float dt, bool proxy) {
    GameObject* owner = GetOwnerCraft();
    const bool regular = IsBeam() || IsLauncher();
    // Beams and launchers on a mirror craft also fire local shots, although the weapon itself is
    // not local.
    const bool local =
        proxy || m_isLocal || (regular && owner && owner->IsCraft() && static_cast<Craft*>(owner)->m_mirror);
    const bool traced = !proxy;
    // The shot delay is the weapon's own state: a lockstep weapon draws it
    // from the lockstep generator even while its shots are local ones.
    const bool ownDraws = proxy || m_isLocal;
    // Timers and loop sounds must advance before the early return below, or a weapon that is not
    // triggered would never become ready.
    const bool ready = UpdateTimers(dt);
    GameObject* target = GetTargetCraft();
    ExpireLoopSounds();

    // Only a count of exactly 0 blocks the shot; a negative count passes.
    if (!m_triggered || !ready || !owner || owner->IsDying() || m_currentOrdnanceCount == 0) {
        // Traced before the flag is cleared, so the line shows whether a trigger was refused.
        if (traced) TraceStep("return", 0);
        m_triggered = false;
        // An idle step leaves the loops running while the owner lives and the target is a craft,
        // so they carry on between shots.
        if (!target || !target->IsCraft() || !owner || owner->IsDying()) {
            StopLoopSound(true, 1);
            StopLoopSound(true, 2);
        }
        return;
    }
    if (traced) TraceStep("target", 0);

    int32_t fireCase = 0;
    if (target) {
        const Hardpoint* best = BestHardpointForObject(target);
        // No hardpoint bears on the target: the trigger is used up, but there is no sound, no shot
        // delay and no "fired" line.
        if (!best) {
            m_triggered = false;
            return;
        }
        Quarn3D_Node* h = best->first;
        if (!IsBeam()) {
            PlayFireSound();
            if (!proxy && IsNamed(*m_class, "Tractor Beam")) StartLoopSound(1);
        } else if (WeaponSystem* ws = GetOwnerWeaponSystem()) {
            // Several beam banks of one craft sound once per half second.
            const float now = GameClockGetTime();
            // Zero means no beam has sounded yet. After a sound at 10.0, a beam at 10.4 stays
            // silent and one at 10.6 sounds; the silent one still fires below.
            if (ws->m_lastBeamSoundTime == 0.0f || now - ws->m_lastBeamSoundTime > 0.5f) {
                PlayFireSound();
                if (IsNamed(*m_class, "Vorlance")) StartLoopSound(1);
                ws->m_lastBeamSoundTime = now;
            }
        }
        // The roll is made only with a target. A hit and a miss both launch a shot and both cost
        // the shot delay.
        if (RollHit(target, local)) {
            FireHit(h, local);
            if (IsBeam() && IsNamed(*m_class, "Vorlance")) StartLoopSound(2);
            fireCase = 1;
        } else {
            FireMiss(h, local);
            fireCase = 2;
        }
        AddShotDelay(ownDraws);
        // A pulse beam's shot drains its weapon system's pool.
        if (IsBeam() && m_class->m_pulse)
            if (WeaponSystem* ws = GetOwnerWeaponSystem()) ws->SpendPulseEnergy();
    } else {
        // Without a target the shot goes to the stored point (case 3) or straight ahead (case 4).
        // A weapon that allows neither leaves best null and ends at the check below.
        const Hardpoint* best = nullptr;
        if (m_class->m_targetLocation) {
            best = BestHardpointForPoint(m_targetPos);
            fireCase = 3;
        } else if (!m_class->m_needTarget) {
            // Ten units along the owner's forward axis (+z).
            Vector3 ahead;
            Matrix34::TransformPoint(ahead, Vector3(0.0f, 0.0f, 10.0f), owner->GetMatrix());
            best = BestHardpointForPoint(ahead);
            fireCase = 4;
        }
        if (!best) {
            m_triggered = false;
            return;
        }
        Quarn3D_Node* h = best->first;
        PlayFireSound();
        // There is nothing to roll against, so a shot without a target goes out as a hit.
        FireHit(h, local);
        AddShotDelay(ownDraws);
    }
    if (traced) TraceStep("fired", fireCase);
    // The class's game event at the owner (sound and text, this machine's);
    // a proxy's shot is its craft's, which announces it.
    if (!proxy && m_class->m_fireEvent >= 0) TriggerUnitVoiceEvent(m_class->m_fireEvent, *owner, nullptr);
    if (m_class->m_animateOwner) {
        owner->SetAnimationMode(2);
        owner->RestartAnimation();
    }
    m_triggered = false;
}

// --- the passes ---

namespace {

// The copy keeps a pass safe from weapons that a step makes or deletes.
template <typename F>
void ForEachLockstepWeapon(F step) {
    // Weapons made during the pass are not in the copy, so they wait for the next pass.
    const std::vector<Weapon*> list = Weapon::GlobalWeaponList();
    const uint32_t removals = Weapon::RemovalCount();
    for (Weapon* w : list) {
        // Only after a step deleted weapons is the list searched.
        if (Weapon::RemovalCount() != removals) {
            const std::vector<Weapon*>& now = Weapon::GlobalWeaponList();
            // The pointer may already be dangling here, so it is only compared and not followed
            // until it is found in the current list.
            if (std::find(now.begin(), now.end(), w) == now.end()) continue;
        }
        if (w->GetOwnerCraft()) step(*w);
    }
}

// The direct-control proxy: the current object built outside the object
// list, a physics ship.
WeaponSystem* ProxyWeaponSystem() {
    GameObject* current = GameObject::GetCurrent();
    // Without a live physics ship as the current object there is no proxy, and the proxy passes do
    // nothing.
    if (!current || !current->IsPhysicsShip() || current->IsDead()) return nullptr;
    return dynamic_cast<WeaponSystem*>(current->GetSystem(SYSTEM_WEAPONS));
}

template <typename F>
void ForEachProxyWeapon(F step) {
    WeaponSystem* ws = ProxyWeaponSystem();
    if (!ws) return;
    const std::vector<Weapon*> list = ws->GetWeapons();
    for (Weapon* w : list)
        if (w->GetOwnerCraft()) step(*w);
}

}  // namespace

void WeaponsPreUpdateAll(float dt) {
    ForEachLockstepWeapon([dt](Weapon& w) { w.PreUpdate(dt); });
}
void WeaponsSimulateAll(float dt) {
    ForEachLockstepWeapon([dt](Weapon& w) { w.Simulate(dt); });
}
void WeaponsPostUpdateAll(float dt) {
    ForEachLockstepWeapon([dt](Weapon& w) { w.PostUpdate(dt); });
}
void WeaponsWorldUpdateAll(float dt) {
    ForEachLockstepWeapon([dt](Weapon& w) { w.WorldUpdate(dt); });
}
void ProxyWeaponsPreUpdate(float dt) {
    ForEachProxyWeapon([dt](Weapon& w) { w.PreUpdate(dt); });
}
// Takes SimulateLocal where the lockstep pass takes Simulate: the shots are local, and no trace
// lines or game events come from them.
void ProxyWeaponsSimulateLocal(float dt) {
    ForEachProxyWeapon([dt](Weapon& w) { w.SimulateLocal(dt); });
}
void ProxyWeaponsPostUpdate(float dt) {
    ForEachProxyWeapon([dt](Weapon& w) { w.PostUpdate(dt); });
}
void ProxyWeaponsWorldUpdate(float dt) {
    ForEachProxyWeapon([dt](Weapon& w) { w.WorldUpdate(dt); });
}

// A CRC depends on order, so two machines agree only if their weapon lists hold the same weapons
// in the same sequence.
uint32_t WeaponsChecksum() {
    Crc32 crc;
    for (const Weapon* w : Weapon::GlobalWeaponList()) crc.AddInt(static_cast<int32_t>(w->GetChecksum()));
    return crc.Get();
}

// Walks the list in the same order as the checksum, so dumps from two machines can be compared
// entry by entry.
void WeaponsDumpAll(FileWriter& out) {
    for (const Weapon* w : Weapon::GlobalWeaponList()) w->DebugDump(out);
}
