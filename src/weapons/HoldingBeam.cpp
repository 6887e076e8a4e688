/*
 * Runs two beams that stay on a target while switched on, each with a class record that reads its
 * settings, judges targets and creates the beam. Every Simulate fetches owner and target anew,
 * removes the beam if either is gone, and otherwise moves both ends of it. The holding beam then
 * passes the target to Hold, which pins it to the transform stored on the first step and starts
 * the disabling and boarding effects. The converter instead tests the line against the target's
 * shield and creates or moves one glow, whose handle it keeps until it is destroyed.
 */
#include "weapons/HoldingBeam.h"

#include <algorithm>
#include <cmath>

#include "core/LLog.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "object/WorldEffectHooks.h"
#include "render/Quarn3D_Sprite.h"
#include "rules/Race.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/SpecialObjectEffect.h"
#include "weapons/SpecialObjectEffectKinds.h"
#include "weapons/SpecialSituation.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

using namespace ordnance_kinds;

namespace {

constexpr int32_t kShieldGlowEffect = 2;

// Null for a null object as well as for anything that is not a craft, so callers need to test only
// the result.
const CraftClass* CraftClassOf(const GameObject* o) {
    return o && o->IsCraft() ? &static_cast<const CraftClass&>(o->GetClass()) : nullptr;
}

// Objects that are not craft report a maximum crew of 0, which is how the target checks below rule
// them out.
float MaxCrew(const GameObject& o) { return o.IsCraft() ? static_cast<const Craft&>(o).GetMaxCrew() : 0.0f; }
float Crew(const GameObject& o) { return o.IsCraft() ? static_cast<const Craft&>(o).GetCrew() : 0.0f; }

// Current over maximum crew; 1 without a maximum.
float CrewFraction(const GameObject& o) {
    const float most = MaxCrew(o);
    return most > 0.0f ? Crew(o) / most : 1.0f;
}

// The hardpoint's world position, the look along the beam and the scaled
// model that spans it (the tracking beams' shared geometry).
void TrackBeam(Ordnance& beam, GameObject& owner, const Vector3& endPos, Vector3& startPos, float radiusScale,
               float lengthScale) {
    owner.GetNodeWorldPosition(startPos, beam.GetHardpoint());
    beam.SetPosition(startPos);
    const Vector3 span = endPos - startPos;
    Matrix34 look;
    Matrix34LookDirection(look, startPos, span);
    beam.SetTransform(look);
    beam.SetScaled(true);
    // The third axis is stretched to cover the span: a span of 300 with a lengthScale of 5 gives a
    // factor of 60.
    beam.SetScale(Vector3(radiusScale, radiusScale, float(span.Length()) / lengthScale));
}

// Call this after both keys are read. TrackBeam divides by lengthScale, so zero, negative and
// non-finite values are replaced; radiusScale only multiplies and has to be finite.
void ReadScales(const ParameterDB& file, float& lengthScale, float& radiusScale) {
    if (!std::isfinite(lengthScale) || lengthScale <= 0.0f) {
        LWARN("%s: \"lengthScale\" must be above 0; 5 taken\n", file.FileName());
        lengthScale = 5.0f;
    }
    if (!std::isfinite(radiusScale)) radiusScale = 2.5f;
}

}  // namespace

// --- the holding beam ---

HoldingBeamClass::HoldingBeamClass() { m_kindTag = kTag; }

HoldingBeamClass::HoldingBeamClass(const HoldingBeamClass& base, ParameterDB& file)
    : BeamToggleClass(base, file) {
    file.GetFloat("targetRange", m_targetRange, 60.0f);
    file.GetFloat("lengthScale", m_lengthScale, base.m_lengthScale);
    file.GetFloat("radiusScale", m_radiusScale, base.m_radiusScale);
    file.GetFloat("boardingSize", m_boardingSize, base.m_boardingSize);
    file.GetFloat("boardingInterval", m_boardingInterval, base.m_boardingInterval);
    file.GetFloat("boardingDelay", m_boardingDelay, base.m_boardingDelay);
    ReadScales(file, m_lengthScale, m_radiusScale);
    // Hold converts this size to an integer and compares it with the owner's crew, so NaN,
    // infinity and negative sizes become 0 here.
    if (!std::isfinite(m_boardingSize) || m_boardingSize < 0.0f) m_boardingSize = 0.0f;
}

ObjectClass* HoldingBeamClass::DeriveFromOdf(ParameterDB& file) { return new HoldingBeamClass(*this, file); }

Ordnance* HoldingBeamClass::NewOrdnance(bool local) { return new HoldingBeam(*this, local); }

bool HoldingBeamClass::CanTarget(GameObject* owner, GameObject* target, const Vector3&) const {
    // Tests the maximum crew, not the current one, so a ship whose crew is gone still qualifies.
    return target && owner && MaxCrew(*target) > 0.0f && target->m_race &&
           target->m_race->canBeCommandeered && target->IsHostileTo(*owner);
}

float HoldingBeamClass::RateTarget(SpecialSituation& s, GameObject* target, const WeaponClass&) const {
    const CraftClass* c = CraftClassOf(target);
    if (!target || !c || c->m_isHero || MaxCrew(*target) < 0.01f) return 0.0f;
    const GameObject* own = s.craft;
    // An owner short of crew by its own race's measure rates every target 0, as it has none to
    // spare for boarding.
    if (own && own->m_race && CrewFraction(*own) < own->m_race->crewRedStatus) return 0.0f;
    // Fewer crew, a higher value and stronger shields rate higher. Crew 60 of 100, value 10 and
    // shields at 0.8 give (1 - 0.5) * 10 * 0.8 = 4. The 0.1 keeps a fully crewed ship above zero,
    // while one without shields rates 0.
    return (1.0f - (CrewFraction(*target) - 0.1f)) * c->m_intrinsicValue * target->GetShieldFraction();
}

HoldingBeam::HoldingBeam(HoldingBeamClass& holdingClass, bool local) : BeamToggle(holdingClass, local) {}

void HoldingBeam::Simulate(float dt) {
    GameObject* owner = GetOwnerCraft();
    GameObject* target = GetTargetObject();
    if (!owner || !target) {
        Remove();
        return;
    }
    m_endPos = target->GetPosition();
    const HoldingBeamClass& c = GetHoldingClass();
    TrackBeam(*this, *owner, m_endPos, m_startPos, c.m_radiusScale, c.m_lengthScale);
    m_lifeTimer -= dt;
    // Counted down before Hold, which tests it in the same step; on the first step Hold replaces
    // it with the boarding delay.
    m_boardingTimer -= dt;
    Hold(*target);
}

// The checks run before any effect starts, so a target that died, turned friendly or slipped out
// of reach is not disabled, boarded or moved on that step.
bool HoldingBeam::Hold(GameObject& target) {
    GameObject* owner = GetOwnerCraft();
    if (!owner || !target.IsCraft() || target.IsDead() || target.IsDying() || target.IsFriendlyTo(*owner)) {
        Stop();
        return false;
    }
    CreditHit();
    const HoldingBeamClass& c = GetHoldingClass();
    // The first step fixes where the target will be held and starts the wait for the first party;
    // later parties follow at the boarding interval.
    if (m_firstHit) {
        m_targetTransform = target.GetMatrix();
        m_firstHit = false;
        m_boardingTimer = c.m_boardingDelay;
    }
    const float range = m_weaponClass ? m_weaponClass->m_range : 0.0f;
    // Gap between the hulls, not the centres: centres 500 apart with radii of 40 and 60 leave 400.
    // A weapon range of 300 reaches 399, so that hold breaks. Without a weapon class the range is
    // 0 and any gap breaks it.
    const float surface = float((target.GetPosition() - owner->GetPosition()).Length()) - target.GetRadius() -
                          owner->GetRadius();
    if (surface > range * kReachFactor) {
        Stop();
        return false;
    }
    // One effect a cycle, each lasting one effect pass: the engines stay down.
    new Disable(&target, SYSTEM_ENGINES, true, false);
    // The owner needs five more crew than the party's size: a party of 10 goes only with 15 or
    // more aboard.
    if (m_boardingTimer < 0.0f && MaxCrew(target) > 0.0f && c.m_boardingSize + 5.0f <= Crew(*owner)) {
        new BoardingParty(&target, owner->GetHandle(), 0.0f, int32_t(c.m_boardingSize), nullptr, -1, true);
        m_boardingTimer = c.m_boardingInterval;
    }
    // Writes back position and orientation together on every step, undoing whatever movement the
    // target made since the last one.
    target.SetTransform(m_targetTransform);
    return true;
}

void HoldingBeam::Render(Quarn3D_Camera* camera) { Entity::Render(camera); }

bool HoldingBeam::Save(FileWriter& w) const {
    // Load reads these in the same order, so a field added here must be added there at the same
    // place.
    return BeamToggle::Save(w) && FileWriteFloat(w, m_boardingTimer, "boardingTimer") &&
           FileWriteMatrix(w, m_targetTransform, "m_targetTransform") &&
           FileWriteBool(w, m_firstHit, "m_firstHit");
}

bool HoldingBeam::Load(FileReader& r) {
    // Read into locals first, so that a refused record leaves the timer, transform and flag of
    // this beam untouched.
    Matrix34 held;
    float timer = 0.0f;
    bool first = true;
    if (!(BeamToggle::Load(r) && FileReadFloat(r, timer) && FileReadMatrix(r, held) &&
          FileReadBool(r, first)))
        return false;
    bool finite = std::isfinite(timer);
    for (int32_t row = 0; row < 4; ++row) finite = finite && IsFinite(held.GetRow(row));
    if (!finite) {
        LERROR("Ordnance: a saved holding beam of %s holds a field that is not finite: refused\n",
               m_class->GetOdfId().GetName());
        return false;
    }
    m_boardingTimer = timer;
    m_targetTransform = held;
    // Without the saved flag, a loaded beam would take a new holding transform and start the
    // boarding delay again.
    m_firstHit = first;
    return true;
}

// --- the energy-shield converter ---

EnergyShieldConverterClass::EnergyShieldConverterClass() { m_kindTag = kTag; }

EnergyShieldConverterClass::EnergyShieldConverterClass(const EnergyShieldConverterClass& base,
                                                       ParameterDB& file)
    : BeamToggleClass(base, file) {}

ObjectClass* EnergyShieldConverterClass::DeriveFromOdf(ParameterDB& file) {
    return new EnergyShieldConverterClass(*this, file);
}

Ordnance* EnergyShieldConverterClass::NewOrdnance(bool local) {
    return new EnergyShieldConverter(*this, local);
}

// Only planets are refused; a call without a target passes, and RateTarget likewise gives it 1.
bool EnergyShieldConverterClass::CanTarget(GameObject*, GameObject* target, const Vector3&) const {
    return !(target && target->IsPlanet());
}

float EnergyShieldConverterClass::RateTarget(SpecialSituation&, GameObject* target,
                                             const WeaponClass&) const {
    if (target && (FindTimedHoloEffect(target) || target->IsCloaking() || target->IsPlanet())) return 0.0f;
    return 1.0f;
}

EnergyShieldConverter::EnergyShieldConverter(EnergyShieldConverterClass& converterClass, bool local)
    : BeamToggle(converterClass, local) {}

EnergyShieldConverter::~EnergyShieldConverter() { DestroyShieldHitVia(m_glow); }

bool EnergyShieldConverter::TestShield(GameObject& target) {
    ImpactRecord impact;
    Vector3 hit;
    // m_endPos is both input and result: callers set it to the target's position first, or the
    // test would run only as far as the old contact point.
    if (!(target.IsCraft() && WorkingShield(target) &&
          IntersectShield(target, m_startPos, m_endPos, impact, hit)))
        return false;
    m_endPos = hit;
    return true;
}

void EnergyShieldConverter::MakeGlow(GameObject& target) {
    // An existing glow is never replaced. While none has been made, Simulate tries again on each
    // step.
    if (m_glow >= 0 || !TestShield(target)) return;
    m_glow = ShieldHitAtWorldPoint(target, m_endPos, kShieldGlowEffect, -1.0f, 1);
}

void EnergyShieldConverter::Simulate(float dt) {
    GameObject* owner = GetOwnerCraft();
    GameObject* target = GetTargetObject();
    if (!owner || !target) {
        Remove();
        return;
    }
    owner->GetNodeWorldPosition(m_startPos, m_hardpoint);
    SetPosition(m_startPos);
    m_lifeTimer -= dt;
    // Aims at the target's centre again each step; if the shield is not met, the beam ends there
    // and an existing glow is left where it was.
    m_endPos = target->GetPosition();
    if (m_glow < 0) {
        MakeGlow(*target);
    } else if (TestShield(*target)) {
        MoveShieldHitToWorldPoint(m_glow, *target, m_endPos);
    }
}

void EnergyShieldConverter::SetImpactInfo(const ImpactRecord& impact) {
    Ordnance::SetImpactInfo(impact);
    // The impact point is relative to the target, so the target's matrix turns it into a world
    // position.
    if (GameObject* target = GetTargetObject()) m_endPos = Apply(target->GetMatrix(), impact.point);
}

void EnergyShieldConverter::Render(Quarn3D_Camera*) {
    Quarn3D_Sprite* sprite = FindSprite(m_class->m_sprite);
    if (!sprite) return;
    const Vector3& c = m_class->m_shotColor;
    sprite->SetColor(Quarn3D_Color(c.x, c.y, c.z));
    sprite->DrawBeam(m_startPos, m_endPos, m_class->m_radius, m_class->m_radius);
}

bool EnergyShieldConverter::Load(FileReader& r) {
    if (!BeamToggle::Load(r)) return false;
    // The glow handle is not saved, so it is made anew once the base has read its part. Failing to
    // make one does not fail the load.
    if (GameObject* target = GetTargetObject()) MakeGlow(*target);
    return true;
}
