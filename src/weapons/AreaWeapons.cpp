/*
 * Fires one shot each at a limited number of crafts around the weapon's owner when triggered. The
 * class records read the target limit and hit condition and create the weapons; Simulate runs the
 * timers, gets the candidates from AreaWeaponTargets, and for each sets the weapon's target handle
 * before FireHit reads it back. The cannon may add a wave explosion, or fire once at a random
 * point when it has no wave and shot at nobody. A trigger does not wait: it is cleared even when
 * the weapon was not ready.
 */
#include "weapons/AreaWeapons.h"

#include <algorithm>

#include "core/Matrix34.h"
#include "object/Craft.h"
#include "object/WorldEffectHooks.h"
#include "rules/ScannerGrid.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "weapons/OrdnanceClass.h"

namespace {
void ReadTargeting(ParameterDB& file, AreaTargeting& t, const AreaTargeting& base) {
    file.GetInt("maxTargets", t.maxTargets, base.maxTargets);
    file.GetInt("hitCondition", t.hitCondition, base.hitCondition);
}

// The wave: an explosion of the "waveName" kind at the owner's position,
// unturned, of size "waveRange", at rest, in the owner's name and team.
// Nothing when the world has no explosions or the kind is unknown.
void SpawnAreaWave(const AreaEffectCannonClass& c, GameObject& owner) {
    const WorldEffectHooks& effects = GetWorldEffectHooks();
    if (!effects.spawnExplosion) return;
    Matrix34 at = Matrix34Identity;
    // Row 3 of the matrix is its translation; the other rows stay the identity's.
    at.SetRow(3, owner.GetPosition());
    effects.spawnExplosion(c.m_waveName, at, c.m_waveRange, Vector3Zero, owner.GetHandle(), owner.GetTeam(),
                           0.0f);
}
}  // namespace

std::vector<Craft*> AreaWeaponTargets(const Weapon& weapon, int32_t hitCondition, bool planetRule) {
    std::vector<Craft*> out;
    GameObject* owner = weapon.GetOwnerCraft();
    if (!owner) return out;
    const float range = weapon.GetRange();
    const Vector3 at = owner->GetPosition();
    // The sphere query links its results through the grid entries, so they are copied to a list
    // that can be sorted.
    std::vector<Craft*> near;
    for (ScannerGridEntry* e = Craft::FindCraftsInSphere(at, range); e; e = e->resultLink)
        if (e->owner) near.push_back(static_cast<Craft*>(e->owner));
    std::sort(near.begin(), near.end(),
              [](const Craft* a, const Craft* b) { return a->GetHandle() < b->GetHandle(); });
    const WeaponClass& c = *weapon.GetClass();
    for (Craft* craft : near) {
        if (craft->IsDead() || craft == owner) continue;
        // A craft that is neither hostile nor friendly to the owner passes under either condition.
        if (hitCondition == 1 && owner->IsHostileTo(*craft)) continue;
        if (hitCondition == 2 && owner->IsFriendlyTo(*craft)) continue;
        // A planet needs both planet flags set, while another craft needs m_targetEnemyPlanetsOnly
        // clear; with that flag set and m_targetEnemyPlanets clear, nothing passes.
        if (planetRule && !(craft->IsPlanet() ? c.m_targetEnemyPlanetsOnly && c.m_targetEnemyPlanets
                                              : !c.m_targetEnemyPlanetsOnly))
            continue;
        // The distance is taken between positions, so a craft whose hull reaches into the range
        // but whose position lies outside it is dropped.
        if ((craft->GetPosition() - at).LengthSquared() > double(range) * range) continue;
        out.push_back(craft);
    }
    return out;
}

// --- area-effect cannon ---

AreaEffectCannonClass::AreaEffectCannonClass() { m_kindTag = MakeKindTag("ARCA"); }

AreaEffectCannonClass::AreaEffectCannonClass(const AreaEffectCannonClass& base, ParameterDB& file)
    : ToggleWeaponClass(base, file) {
    ReadTargeting(file, m_targeting, base.m_targeting);
    int32_t wave = 0;
    file.GetInt("waveEffect", wave, base.m_waveEffect ? 1 : 0);
    m_waveEffect = wave != 0;
    file.GetString("waveName", m_waveName, sizeof(m_waveName), base.m_waveName);
    // An absent "waveRange" takes this class's "range" from the file, or m_range when that is
    // absent too; the base's wave range is not inherited.
    float range = m_range;
    file.GetFloat("range", range, m_range);
    file.GetFloat("waveRange", m_waveRange, range);
}

ObjectClass* AreaEffectCannonClass::DeriveFromOdf(ParameterDB& file) {
    return new AreaEffectCannonClass(*this, file);
}

Weapon* AreaEffectCannonClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new AreaEffectCannon(this, owner, hardpoints, false);
}

void AreaEffectCannon::Simulate(float dt) {
    GameObject* owner = GetOwnerCraft();
    if (!owner) return;
    const bool ready = UpdateTimers(dt);
    if (!m_triggered || !ready) {
        m_triggered = false;
        return;
    }
    PlayFireSound();
    const auto& c = static_cast<const AreaEffectCannonClass&>(*m_class);
    if (c.m_waveEffect) SpawnAreaWave(c, *owner);
    int32_t shots = 0;
    for (Craft* craft : AreaWeaponTargets(*this, c.m_targeting.hitCondition, true)) {
        // Only shots fired count toward the limit: a craft for which no hardpoint is found leaves
        // room for a later one.
        if (shots >= c.m_targeting.maxTargets) break;
        SetTargetHandle(craft);
        if (const Hardpoint* h = BestHardpointForObject(craft)) {
            ++shots;
            FireHit(h->first, false);
        }
    }
    if (!c.m_waveEffect && shots == 0) {
        // Nobody in reach: one shot at a random point at full range in the
        // owner's horizontal plane.
        const float x = g_syncRandom ? g_syncRandom->RandSigned() : 1.0f;
        const float z = g_syncRandom ? g_syncRandom->RandSigned() : 0.0f;
        Vector3 d(x, 0.0f, z);
        const double length = d.Length();
        // Scaled to length one so that the point lies at full range: draws of 0.3 and 0.4 have
        // length 0.5, become 0.6 and 0.8, and at range 100 land 60 and 80 away. Two zero draws
        // fall back to the x axis.
        d = length > 0.0 ? d * static_cast<float>(1.0 / length) : Vector3(1.0f, 0.0f, 0.0f);
        const Vector3 point = owner->GetPosition() + d * GetRange();
        if (const Hardpoint* h = BestHardpointForPoint(point)) {
            Matrix34 frame;
            // This call is needed for the hardpoint's position, from which the direction to the
            // point is taken; ShotFrame then fills the frame that the shot uses.
            HardpointFrame(h->first, frame);
            ShotFrame(h->first, point - frame.GetRow(3), frame);
            FireAtPoint(point, h->first, frame, false);
        }
    }
    // One delay per trigger, however many shots went out, even none.
    AddShotDelay(false);
    m_triggered = false;
}

void AreaEffectCannon::FireHit(Quarn3D_Node* hardpoint, bool local) {
    Matrix34 frame;
    ShotFrame(hardpoint, AimDirection(hardpoint, m_ordnanceClass ? m_ordnanceClass->m_shotSpeed : 0.0f),
              frame);
    if (GameObject* target = GetTargetCraft()) FireAtObject(target, hardpoint, frame, local);
}

// --- area-effect missile ---

AreaEffectMissileClass::AreaEffectMissileClass() { m_kindTag = MakeKindTag("ARMI"); }

AreaEffectMissileClass::AreaEffectMissileClass(const AreaEffectMissileClass& base, ParameterDB& file)
    : WeaponClass(base, file) {
    ReadTargeting(file, m_targeting, base.m_targeting);
}

ObjectClass* AreaEffectMissileClass::DeriveFromOdf(ParameterDB& file) {
    return new AreaEffectMissileClass(*this, file);
}

Weapon* AreaEffectMissileClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new AreaEffectMissile(this, owner, hardpoints, false);
}

void AreaEffectMissile::Simulate(float dt) {
    if (!GetOwnerCraft()) return;
    const bool ready = UpdateTimers(dt);
    if (!m_triggered || !ready) {
        m_triggered = false;
        return;
    }
    PlayFireSound();
    const auto& c = static_cast<const AreaEffectMissileClass&>(*m_class);
    // The cannon's planet rule is its own.
    int32_t shots = 0;
    for (Craft* craft : AreaWeaponTargets(*this, c.m_targeting.hitCondition, false)) {
        if (shots >= c.m_targeting.maxTargets) break;
        SetTargetHandle(craft);
        if (const Hardpoint* h = BestHardpointForObject(craft)) {
            ++shots;
            FireHit(h->first, false);
        }
    }
    AddShotDelay(false);
    m_triggered = false;
}

void AreaEffectMissile::FireHit(Quarn3D_Node* hardpoint, bool local) {
    GameObject* target = GetTargetCraft();
    if (!target) return;
    Matrix34 frame;
    // The missile leaves along the hardpoint's own frame; unlike in the cannon's FireHit, no aim
    // direction is worked out.
    HardpointFrame(hardpoint, frame);
    FireAtObject(target, hardpoint, frame, local);
}
