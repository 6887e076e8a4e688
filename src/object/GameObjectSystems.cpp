// Game object queries and orders on the ship systems and the energy split.
#include <cmath>

#include "core/LConfigValue.h"
#include "object/Captain.h"
#include "object/EnergyDistribution.h"
#include "object/EngineSystem.h"
#include "object/GameObject.h"
#include "object/Craft.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"

// An index outside 0..SYSTEM_COUNT-1 and an empty slot both answer null, so callers need a single
// null check for either case.
ShipSystem* GameObject::GetSystem(int32_t index) const {
    return index >= 0 && index < SYSTEM_COUNT ? m_systems[index] : nullptr;
}

bool GameObject::IsDamaged() const {
    for (const ShipSystem* s : m_systems)
        if (s && s->m_health < s->m_maxHealth) return true;
    return false;
}

// Only the flag changes here, not the health. The system is handed back so the caller can go on
// with it; null means the object has none at that index.
ShipSystem* GameObject::SetSystemPermanentlyDisabled(int32_t index, bool on) {
    ShipSystem* s = GetSystem(index);
    if (s) s->m_permanentlyDisabled = on;
    return s;
}

bool GameObject::IsSystemWorking(int32_t index) const {
    const ShipSystem* s = GetSystem(index);
    return s && s->IsFunctional();
}

// Without a hull system this answers 1.0, while GetHullHealth and GetMaxHull answer 0. Dividing
// those two is therefore no substitute for this call.
float GameObject::GetHullFraction() const {
    const ShipSystem* h = m_systems[SYSTEM_HULL];
    return h ? h->GetHealthFraction() : 1.0f;
}
float GameObject::GetHullHealth() const {
    return m_systems[SYSTEM_HULL] ? m_systems[SYSTEM_HULL]->m_health : 0.0f;
}
float GameObject::GetMaxHull() const {
    return m_systems[SYSTEM_HULL] ? m_systems[SYSTEM_HULL]->m_maxHealth : 0.0f;
}

// Lowered shields count as 0 here, yet GetShieldStrength still reports their stored points.
float GameObject::GetShieldFraction() const {
    const ShieldSystem* s = static_cast<const ShieldSystem*>(m_systems[SYSTEM_SHIELDS]);
    return s && !s->m_shieldsDown ? s->GetPoolFraction() : 0.0f;
}
float GameObject::GetShieldStrength() const {
    const ShieldSystem* s = static_cast<const ShieldSystem*>(m_systems[SYSTEM_SHIELDS]);
    return s ? s->m_shieldHitPoints : 0.0f;
}
float GameObject::GetShieldMax() const {
    const ShieldSystem* s = static_cast<const ShieldSystem*>(m_systems[SYSTEM_SHIELDS]);
    return s ? s->m_maxShieldHitPoints : 0.0f;
}

void GameObject::SetEnergyDistribution(float engines, float weapons, float shields) {
    if (!m_energy) return;
    float factor = 1.0f;
    // Dedicated repair drains a share of the energy the player asks for.
    const Craft* craft = IsCraft() && m_IsCurrentlyFocusEntity ? dynamic_cast<const Craft*>(this) : nullptr;
    if (craft && craft->m_dedicatedRepairCount > 0) {
        Craft::ScaleEnergyForDedicatedRepair(engines, weapons, shields);
        factor *= cfg_DedicatedRepairEnergyDrain;
    }
    // The comparison has to come before SetTarget below stores the new split, or there would be no
    // change left for the captain to announce.
    if (m_energy->TargetDiffers(engines, weapons, shields) && IsCraft() && m_IsCurrentlyFocusEntity) {
        // The threshold shrinks with the repair drain, so a full setting is still recognised: a
        // drain of 0.5 lowers it from 0.67 to 0.335.
        const float threshold = factor * 0.67f;
        // The first match wins, in the order engines, weapons, shields. With no drain, 0.7/0.2/0.1
        // gives "fullengine" and an even split of 0.33 each gives "divertenergy".
        const char* line = engines >= threshold   ? "fullengine"
                           : weapons >= threshold ? "fullweapon"
                           : shields >= threshold ? "fullshield"
                                                  : "divertenergy";
        PlayCaptainVoice(VoiceEventFromName(line));
    }
    m_energy->SetTarget(engines, weapons, shields);
}

void GameObject::SetEnergyMarker(float x, float y) {
    if (!m_energy) return;
    m_energy->m_marker[0] = x;
    m_energy->m_marker[1] = y;
}

void GameObject::CopyEnergyTarget(const float* split) {
    if (m_energy && split) m_energy->SetTarget(split[0], split[1], split[2]);
}

// A setting of exactly 1.0 is still full impulse; only values above it count as warp.
bool GameObject::IsAtWarp() const {
    const EngineSystem* e = static_cast<const EngineSystem*>(m_systems[SYSTEM_ENGINES]);
    return e && e->GetSpeedSetting() > 1.0f;
}

LCONFIG_DEFINE_FLOAT(cfgTOO_CLOSE_TO_WARP, 1500.0f, true);
LCONFIG_DEFINE_FLOAT(cfg_minWarpSpeed, 2000.0f, true);

// The distance grows in proportion to the warp speed: with the defaults, a warp speed of 4000
// gives 1500 * 4000 / 2000 = 3000. A configured minimum of 0 skips the division and answers the
// plain distance.
float GameObject::GetTooCloseToWarpDistance() const {
    if (cfg_minWarpSpeed == 0.0f) return cfgTOO_CLOSE_TO_WARP;
    const EngineSystem* e = static_cast<const EngineSystem*>(m_systems[SYSTEM_ENGINES]);
    // Without engines there is no warp speed, so every move is worth one
    // the warp request will not honour anyway.
    return cfgTOO_CLOSE_TO_WARP * (e ? e->GetWarpSpeed() : 0.0f) / cfg_minWarpSpeed;
}

void GameObject::SetImpulseSpeed(float speed) {
    if (!IsCraft()) return;
    if (EngineSystem* e = static_cast<EngineSystem*>(m_systems[SYSTEM_ENGINES])) e->SetSpeedSetting(speed);
    // A craft under direct control hands the same setting to the physics
    // ship.
    const Craft* self = dynamic_cast<const Craft*>(this);
    if (!self || !self->m_mirror) return;
    GameObject* current = GetCurrent();
    // Without the test against this, a craft that is its own current object would call itself.
    if (!current || current == this || !current->IsCraft()) return;
    const EngineSystem* theirs = static_cast<const EngineSystem*>(current->GetSystem(SYSTEM_ENGINES));
    // The nested call sets the other craft's engines and runs the same hand-over for it; a setting
    // that already matches ends the chain here.
    if (theirs && theirs->GetSpeedSetting() != speed) current->SetImpulseSpeed(speed);
}
