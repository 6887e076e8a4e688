// The chance of a regular shot to hit its target: a weighted mean of the
// attacker's sensors, the target's size and speed, the distance and, for
// torpedoes, the class's chance against the target's class.
#include "core/LConfigValue.h"
#include "object/Upgrade.h"
#include "object/CraftClass.h"
#include "object/EngineSystem.h"
#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "weapons/Weapon.h"

// Turns the state of an attacker and its target into a hit chance, with one formula in
// GetHitChance and another for beams in BeamHitChance. Both take the attacker, the squared
// distance, D and S from CommonTerms, return 1 at point-blank range, then weigh in their own size
// and speed terms and divide by the sum of the weights. Any boost from the owner's weapon system
// is added after that division, and a chance above the locked-on threshold becomes 1. The weights
// are globals that the registrars tie to configuration names.
int cfg_CalcChanceToHit = 1;
float cfg_HardCodedChanceToHit = 1.0f;
int cfg_maxSpeedToHitCalculation = 250;
float cfg_vexonAccuracySensorWeight = 0.35f;
float cfg_vexonAccuracySensorCounterWeight = 0.25f;
float cfg_vexonAccuracySizeWeight = 0.1f;
float cfg_vexonAccuracySpeedWeight = 0.15f;
float cfg_vexonAccuracyDistanceWeight = 0.2f;
float cfg_vexonAccuracyODFChanceWeight = 0.2f;
float cfg_vexonPointBlankRange = 225.0f;
float cfg_vorlanceAccuracySensorWeight = 0.35f;
float cfg_vorlanceAccuracySensorCounterWeight = 0.25f;
float cfg_vorlanceAccuracySizeWeight = 0.1f;
float cfg_vorlanceAccuracySpeedWeight = 0.15f;
float cfg_vorlanceAccuracyDistanceWeight = 0.2f;
float cfg_vorlancePointBlankRange = 225.0f;

namespace {
using R = LConfigValue::Registrar;
const char* const kWeapon = "Source/Weapon/Weapon";
const char* const kCannon = "Source/Weapon/Cannon";
// The default given here repeats the variable's initializer above, so a change to one needs the
// same change to the other.
R s_c1("cfg_CalcChanceToHit", kWeapon, &cfg_CalcChanceToHit, 1, true);
R s_c2("cfg_HardCodedChanceToHit", kWeapon, &cfg_HardCodedChanceToHit, 1.0f, true);
R s_c3("cfg_maxSpeedToHitCalculation", kWeapon, &cfg_maxSpeedToHitCalculation, 250, true);
R s_c4("cfg_vexonAccuracySensorWeight", kWeapon, &cfg_vexonAccuracySensorWeight, 0.35f, true);
R s_c5("cfg_vexonAccuracySensorCounterWeight", kWeapon, &cfg_vexonAccuracySensorCounterWeight, 0.25f, true);
R s_c6("cfg_vexonAccuracySizeWeight", kWeapon, &cfg_vexonAccuracySizeWeight, 0.1f, true);
R s_c7("cfg_vexonAccuracySpeedWeight", kWeapon, &cfg_vexonAccuracySpeedWeight, 0.15f, true);
R s_c8("cfg_vexonAccuracyDistanceWeight", kWeapon, &cfg_vexonAccuracyDistanceWeight, 0.2f, true);
R s_c9("cfg_vexonAccuracyODFChanceWeight", kWeapon, &cfg_vexonAccuracyODFChanceWeight, 0.2f, true);
R s_c10("cfg_vexonPointBlankRange", kWeapon, &cfg_vexonPointBlankRange, 225.0f, true);
R s_c11("cfg_vorlanceAccuracySensorWeight", kCannon, &cfg_vorlanceAccuracySensorWeight, 0.35f, true);
R s_c12("cfg_vorlanceAccuracySensorCounterWeight", kCannon, &cfg_vorlanceAccuracySensorCounterWeight, 0.25f,
        true);
R s_c13("cfg_vorlanceAccuracySizeWeight", kCannon, &cfg_vorlanceAccuracySizeWeight, 0.1f, true);
R s_c14("cfg_vorlanceAccuracySpeedWeight", kCannon, &cfg_vorlanceAccuracySpeedWeight, 0.15f, true);
R s_c15("cfg_vorlanceAccuracyDistanceWeight", kCannon, &cfg_vorlanceAccuracyDistanceWeight, 0.2f, true);
R s_c16("cfg_vorlancePointBlankRange", kCannon, &cfg_vorlancePointBlankRange, 225.0f, true);

// Only a craft's class may be cast to CraftClass; anything else counts as size 1, which gives a
// size term of 0.25.
int32_t ShipSize(const GameObject& o) {
    return o.IsCraft() ? static_cast<const CraftClass&>(o.GetClass()).m_shipSize : 1;
}

// The terms both formulas share; false when the target is no game object
// or the attacker is gone.
struct Terms {
    GameObject* attacker = nullptr;
    // Squared distance between the two centres, kept squared so that the point-blank tests need no
    // root.
    double d2 = 0.0;
    float distance = 0.0f;  // D
    float sensors = 0.0f;   // S
};

// Fills t for both formulas. On false the remaining fields keep their zeros, and the callers
// answer with a chance of 0.
bool CommonTerms(const Weapon& weapon, GameObject* target, Terms& t) {
    t.attacker = weapon.GetOwnerCraft();
    if (!target || !(target->m_kindFlags & Entity::KIND_GAME_OBJECT) || !t.attacker) return false;
    t.d2 = Vector3DistanceSquared(t.attacker->GetPosition(), target->GetPosition());
    // Both radii extend the range. With range 900 and radii of 50 the reach is 1000, so a target
    // 500 away gives D = 1 - 0.25 = 0.75. Past the reach D turns negative and lowers the chance.
    const double reach = double(weapon.GetRange()) + target->GetRadius() + t.attacker->GetRadius();
    t.distance = reach > 0.0 ? static_cast<float>(1.0 - t.d2 / (reach * reach)) : 0.0f;
    const ShipSystem* sensors = t.attacker->GetSystem(SYSTEM_SENSORS);
    // A sensor level of 1000 gives S = 0.5; an attacker without sensors gets 0.
    t.sensors = sensors ? static_cast<float>(sensors->m_level) / 2000.0f : 0.0f;
    return true;
}

const EngineSystem* Engines(const GameObject& o) {
    return static_cast<const EngineSystem*>(o.GetSystem(SYSTEM_ENGINES));
}

}  // namespace

float Weapon::GetHitChance(GameObject* target) const {
    // The fixed chance is returned before the target is looked at, so it holds even for a null
    // target. BeamHitChance does not consult this switch.
    if (cfg_CalcChanceToHit == 0) return cfg_HardCodedChanceToHit;
    Terms t;
    if (!CommonTerms(*this, target, t)) return 0.0f;
    if (t.d2 < double(cfg_vexonPointBlankRange) * cfg_vexonPointBlankRange) return 1.0f;
    const float size = static_cast<float>(ShipSize(*target)) / 4.0f;
    float speed = 1.0f;
    if (Engines(*target)) {
        const float m = static_cast<float>(cfg_maxSpeedToHitCalculation);
        // A target at 125 against a limit of 250 gives 0.5. One faster than the limit gives a
        // negative term, and a limit of 0 gives 0 instead of a division by zero.
        speed = m != 0.0f ? (m - target->GetSpeed()) / m : 0.0f;
    }
    // Starts from the table's default, which stands when Find has no entry to write for the
    // target's class.
    float odf = m_class->m_hitChance.GetDefault();
    m_class->m_hitChance.Find(static_cast<int32_t>(target->GetClass().GetOdfId().Get()), odf);
    const float ws = cfg_vexonAccuracySensorWeight, wc = cfg_vexonAccuracySensorCounterWeight;
    const float wz = cfg_vexonAccuracySizeWeight, wv = cfg_vexonAccuracySpeedWeight;
    const float wd = cfg_vexonAccuracyDistanceWeight, wo = cfg_vexonAccuracyODFChanceWeight;
    // The sensor share runs from wc at S = 0 to ws at S = 1. With the default weights, S, speed
    // and size at 0.5, D at 0.75 and odf at 0.6, the sum is 0.05 + 0.12 + 0.075 + 0.05 + 0.15 +
    // 0.25 = 0.695, over weights that add up to 1.
    float chance = ((ws - wc) * t.sensors + wo * odf + wv * speed + wz * size + wd * t.distance + wc) /
                   (wo + wv + wd + ws + wz);
    const WeaponSystem* ws_ = GetOwnerWeaponSystem();
    if (IsLauncher()) {
        // The owner's homing upgrades apply to the sum; without one the sum itself.
        chance = (ws_ ? ws_->m_torpedoBoost : 0.0f) + chance;
        const GameObject* owner = ws_ ? ws_->GetOwner() : nullptr;
        if (const UpgradeHandler* upgrades = owner ? owner->GetUpgradeHandler() : nullptr)
            chance = upgrades->Evaluate("vexonHomingUpgrade", chance);
    }
    if (ws_ && chance > cfg_vexonLockedOnPercentage) return 1.0f;
    return chance;
}

float BeamHitChance(const Weapon& weapon, GameObject* target) {
    Terms t;
    if (!CommonTerms(weapon, target, t)) return 0.0f;
    if (t.d2 < double(cfg_vorlancePointBlankRange) * cfg_vorlancePointBlankRange) return 1.0f;
    // Averages the sizes of both ships: an attacker of size 4 and a target of size 2 give (1 +
    // 0.5) / 2 = 0.75.
    const float size =
        (static_cast<float>(ShipSize(*t.attacker)) / 4.0f + static_cast<float>(ShipSize(*target)) / 4.0f) *
        0.5f;
    float speed = 1.0f;
    if (const EngineSystem* e = Engines(*target)) {
        const float top = e->GetMaxSpeed(1.0e9f, true);
        // Measured against the target's own top speed, not a configured limit: 60 out of 80 gives
        // f = 0.75 and a speed term of 0.25. A top speed of 0 counts as standing still.
        float f = top > 0.0f ? target->GetSpeed() / top : 0.0f;
        f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
        speed = 1.0f - f;
    }
    const float ws = cfg_vorlanceAccuracySensorWeight, wc = cfg_vorlanceAccuracySensorCounterWeight;
    const float wz = cfg_vorlanceAccuracySizeWeight, wv = cfg_vorlanceAccuracySpeedWeight;
    const float wd = cfg_vorlanceAccuracyDistanceWeight;
    float chance =
        ((ws - wc) * t.sensors + wv * speed + wz * size + wd * t.distance + wc) / (wv + wd + ws + wz);
    const WeaponSystem* weapons = weapon.GetOwnerWeaponSystem();
    // Added after the division, so a boost of 0.1 raises the chance by a full 0.1 whatever the
    // weights are.
    chance += weapons ? weapons->m_beamBoost : 0.0f;
    if (weapons && chance > cfg_vorlanceLockedOnPercentage) return 1.0f;
    return chance;
}
