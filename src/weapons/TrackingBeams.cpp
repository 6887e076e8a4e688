/*
 * Defines beams that are tied to a ship's hardpoint, plus the classes that read their settings
 * from a parameter file and make them. A class is derived through DeriveFromOdf, rates or accepts
 * targets, and hands out a beam through NewOrdnance. Each Simulate then looks up owner and, where
 * it has one, target afresh and calls Remove when one it needs is gone. The target-following beams
 * refresh m_startPos and m_endPos before acting, because range tests, model scaling and drawing
 * read those two points. What a beam does to its target leaves it as an effect, as damage or as a
 * flag on its weapon.
 */
#include "weapons/TrackingBeams.h"

#include <cmath>

#include "core/LLog.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "render/Quarn3D_Sprite.h"
#include "rules/Race.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/SpecialObjectEffect.h"
#include "weapons/SpecialObjectEffectKinds.h"
#include "weapons/SpecialSituation.h"
#include "weapons/ToggleWeapon.h"
#include "weapons/Weapon.h"

using namespace ordnance_kinds;

namespace {

// Gives 0 for anything that is not a craft, so a crew test also rejects objects that cannot be
// cast to Craft.
float MaxCrew(const GameObject& o) { return o.IsCraft() ? static_cast<const Craft&>(o).GetMaxCrew() : 0.0f; }
bool Derelict(const GameObject& o) { return o.IsCraft() && static_cast<const Craft&>(o).IsDerelict(); }
// Accepts null and returns null for it and for non-craft, so callers test the result before
// reading class flags.
const CraftClass* CraftClassOf(const GameObject* o) {
    return o && o->IsCraft() ? &static_cast<const CraftClass&>(o->GetClass()) : nullptr;
}

// A zero or broken length scale would stretch the model to infinity.
void CheckScales(const ParameterDB& file, float& lengthScale, float& radiusScale) {
    // NaN compares false with everything, so "<= 0" alone would let it through; the finite test
    // has to stand beside it.
    if (!std::isfinite(lengthScale) || lengthScale <= 0.0f) {
        LWARN("%s: \"lengthScale\" must be above 0; 5 taken\n", file.FileName());
        lengthScale = 5.0f;
    }
    // Only a non-finite radius is replaced, and without a warning; the length is stricter because
    // ScaleModel divides by it.
    if (!std::isfinite(radiusScale)) radiusScale = 2.5f;
}

// The tracked beam geometry: from the owner's hardpoint to the end, the
// ordnance looking along it.
void Track(Ordnance& beam, GameObject& owner, Vector3& startPos, const Vector3& endPos) {
    // startPos is written here for the caller, so Track has to run before anything that measures
    // the beam.
    owner.GetNodeWorldPosition(startPos, beam.GetHardpoint());
    beam.SetPosition(startPos);
    const Vector3 span = endPos - startPos;
    // A beam of zero length has no direction to look along; it keeps its last orientation and only
    // its position is updated.
    if (span.LengthSquared() > 0.0) {
        Matrix34 look;
        Matrix34LookDirection(look, startPos, span);
        beam.SetTransform(look);
    }
}

// Stretches the model along its z axis to cover the gap: with a span of 100 and a lengthScale of 5
// the z scale is 20. lengthScale must not be 0, which CheckScales sees to when a class is read.
void ScaleModel(Entity& beam, const Vector3& startPos, const Vector3& endPos, float radiusScale,
                float lengthScale) {
    beam.SetScaled(true);
    beam.SetScale(Vector3(radiusScale, radiusScale, float((endPos - startPos).Length()) / lengthScale));
}

}  // namespace

bool DrawClassBeamSprite(const OrdnanceClass& c, const Vector3& start, const Vector3& end) {
    Quarn3D_Sprite* sprite = FindSprite(c.m_sprite);
    if (!sprite) return false;
    sprite->SetColor(Quarn3D_Color(c.m_shotColor.x, c.m_shotColor.y, c.m_shotColor.z));
    sprite->DrawBeam(start, end, c.m_radius, c.m_radius);
    return true;
}

// --- the bore ---

SkarnBoreClass::SkarnBoreClass() : BeamClass(kTag) {}

// Settings the file leaves out come from the base class. The built-in class holds a lengthScale of
// 0, so a file derived straight from it without that setting ends up with 5 through CheckScales.
SkarnBoreClass::SkarnBoreClass(const SkarnBoreClass& base, ParameterDB& file) : BeamClass(base, file) {
    file.GetFloat("attackRange", m_attackRange, base.m_attackRange);
    file.GetFloat("lengthScale", m_lengthScale, base.m_lengthScale);
    file.GetFloat("radiusScale", m_radiusScale, base.m_radiusScale);
    CheckScales(file, m_lengthScale, m_radiusScale);
    // A range of 0 makes Drain end the beam at any distance above 0, whereas a NaN would make its
    // comparison false and never end it.
    if (!std::isfinite(m_attackRange)) m_attackRange = 0.0f;
}

ObjectClass* SkarnBoreClass::DeriveFromOdf(ParameterDB& file) { return new SkarnBoreClass(*this, file); }

Ordnance* SkarnBoreClass::NewOrdnance(bool local) { return new SkarnBore(*this, local); }

// The order matters: the null test comes first, and the crew test drops non-craft before the race
// is looked at. An object without a race is refused.
bool SkarnBoreClass::CanTarget(GameObject*, GameObject* target, const Vector3&) const {
    return target && MaxCrew(*target) > 0.0f && target->m_race && target->m_race->canBeCommandeered &&
           !Derelict(*target);
}

// Flat rating: 0.5 for any acceptable victim, 0 for a hero ship, a derelict or a maximum crew
// below 1. It is stricter on crew than CanTarget, which takes anything above 0, but does not look
// at the race.
float SkarnBoreClass::RateTarget(SpecialSituation&, GameObject* target, const WeaponClass&) const {
    const CraftClass* c = CraftClassOf(target);
    if (!target || (c && c->m_isHero) || MaxCrew(*target) < 1.0f || Derelict(*target)) return 0.0f;
    return 0.5f;
}

SkarnBore::SkarnBore(SkarnBoreClass& boreClass, bool local) : Beam(boreClass, local) {}

// Track has to come before Drain, which measures and scales the beam from the two end points set
// here. The life timer is only counted down in this step; the endings decided here are a lost
// owner or target and, in Drain, the range.
void SkarnBore::Simulate(float dt) {
    GameObject* owner = GetOwnerCraft();
    GameObject* target = GetTargetObject();
    if (!owner || !owner->IsCraft() || !target || !target->IsCraft()) {
        Remove();
        return;
    }
    MarkTargetSeen();
    m_endPos = target->GetPosition();
    Track(*this, *owner, m_startPos, m_endPos);
    m_lifeTimer -= dt;
    Drain(*target);
}

void SkarnBore::Drain(GameObject& target) {
    CreditHit();
    const SkarnBoreClass& c = GetBoreClass();
    // Measured from the hardpoint to the target's centre, so the target's radius gives no extra
    // reach. The hit has already been credited in the step that ends the beam.
    if ((m_startPos - m_endPos).Length() > double(c.m_attackRange)) {
        Remove();
        return;
    }
    ScaleModel(*this, m_startPos, m_endPos, c.m_radiusScale, c.m_lengthScale);
    // Present in the victim's list for one effect pass: the crew drain of
    // this cycle.
    auto* drain = new VampireEffect(&target, GetOwnerHandle(), 6, false, false, c.m_specialValue);
    drain->SetWeaponClass(m_weaponClass);
}

// The model was already scaled in Drain, so drawing needs nothing more.
void SkarnBore::Render(Quarn3D_Camera* camera) { Entity::Render(camera); }

// --- the hologram generator's beam ---

HoloGeneratorClass::HoloGeneratorClass() : BeamClass(kTag) {}

HoloGeneratorClass::HoloGeneratorClass(const HoloGeneratorClass& base, ParameterDB& file)
    : BeamClass(base, file) {
    m_lengthScale = base.m_lengthScale;
    m_radiusScale = base.m_radiusScale;
    file.GetFloat("lengthScale", m_lengthScale, base.m_lengthScale);
    file.GetFloat("radiusScale", m_radiusScale, base.m_radiusScale);
    CheckScales(file, m_lengthScale, m_radiusScale);
}

ObjectClass* HoloGeneratorClass::DeriveFromOdf(ParameterDB& file) {
    return new HoloGeneratorClass(*this, file);
}

Ordnance* HoloGeneratorClass::NewOrdnance(bool local) { return new HoloGenerator(*this, local); }

// Rates the situation, not the target: it takes at least three hostiles. Four with an attack total
// of 10 give 2.0, while two give 0 whatever their strength.
float HoloGeneratorClass::RateTarget(SpecialSituation& s, GameObject*, const WeaponClass&) const {
    return s.hostileCount > 2 ? s.hostileAttackTotal * 0.2f : 0.0f;
}

HoloGenerator::HoloGenerator(HoloGeneratorClass& holoClass, bool local) : Beam(holoClass, local) {}

// Aims first, then tests the target, so a beam that has lost its target is still placed along its
// last end point before it is removed. Contact comes before the life test, so even a beam in its
// last step can still reach its target.
void HoloGenerator::Simulate(float dt) {
    GameObject* owner = GetOwnerCraft();
    if (!owner) {
        Remove();
        return;
    }
    owner->GetNodeWorldPosition(m_startPos, m_hardpoint);
    SetPosition(m_startPos);
    m_lifeTimer -= dt;
    GameObject* target = GetTargetObject();
    if (target) m_endPos = target->GetPosition();
    const Vector3 span = m_endPos - m_startPos;
    if (span.LengthSquared() > 0.0) {
        Matrix34 look;
        Matrix34LookDirection(look, m_startPos, span);
        SetTransform(look);
    }
    if (!target) {
        Remove();
        return;
    }
    if (!m_hasHit) Contact(target);
    // Contact removes the beam when it refuses the target; leaving here avoids a second Remove
    // from the life test.
    if (IsDead()) return;
    if (m_lifeTimer < 0.0f) Remove();
}

// The flag is set before the tests, so a beam gets one contact whether or not it succeeds. HasHit
// therefore does not mean success; that is shown by HitTarget on the weapon, which is set only if
// the weapon is still live and is a HoloGenWeapon.
void HoloGenerator::Contact(GameObject* target) {
    m_hasHit = true;
    GameObject* owner = GetOwnerCraft();
    const CraftClass* c = CraftClassOf(target);
    // A null class means the target is not a craft, and the starbase test is then passed over. A
    // target that already carries a timed hologram effect is refused, as is one of the beam's own
    // team.
    if (!target || target->IsDead() || !owner || (c && c->m_isStarbase) || FindTimedHoloEffect(target) ||
        target->GetTeam() == m_team_number) {
        Remove();
        return;
    }
    CreditHit();
    // The weapon makes the disguise once it knows the beam got there.
    if (auto* weapon = dynamic_cast<HoloGenWeapon*>(GetLiveWeapon())) weapon->HitTarget = true;
}

// Unlike the bore, this beam is scaled at drawing time, from the end points left by the last
// Simulate.
void HoloGenerator::Render(Quarn3D_Camera* camera) {
    const HoloGeneratorClass& c = GetHoloClass();
    ScaleModel(*this, m_startPos, m_endPos, c.m_radiusScale, c.m_lengthScale);
    Entity::Render(camera);
}

// The contact flag is kept so that a loaded beam does not make its contact a second time. Load
// reads in the same order, base record first.
bool HoloGenerator::Save(FileWriter& w) const {
    return Beam::Save(w) && FileWriteBool(w, m_hasHit, "hasHit");
}

bool HoloGenerator::Load(FileReader& r) { return Beam::Load(r) && FileReadBool(r, m_hasHit); }

// --- the clairvoyant link ---

ClairvoyantLinkClass::ClairvoyantLinkClass() : BeamClass(kTag) {}

ClairvoyantLinkClass::ClairvoyantLinkClass(const ClairvoyantLinkClass& base, ParameterDB& file)
    : BeamClass(base, file) {
    // The fallback is 120 and not the base class's value, so a derived file has to state its own
    // duration to differ.
    file.GetFloat("effectDuration", m_effectDuration, 120.0f);
    if (!std::isfinite(m_effectDuration)) m_effectDuration = 120.0f;
}

ObjectClass* ClairvoyantLinkClass::DeriveFromOdf(ParameterDB& file) {
    return new ClairvoyantLinkClass(*this, file);
}

Ordnance* ClairvoyantLinkClass::NewOrdnance(bool local) { return new ClairvoyantLink(*this, local); }

// Handle 0 stands for no strongest target, so it is ruled out before the comparison.
float ClairvoyantLinkClass::RateTarget(SpecialSituation& s, GameObject* target, const WeaponClass&) const {
    return target && s.strongestShieldTarget != 0 && target->GetHandle() == s.strongestShieldTarget ? 1.0f
                                                                                                    : 0.0f;
}

ClairvoyantLink::ClairvoyantLink(ClairvoyantLinkClass& linkClass, bool local) : Beam(linkClass, local) {}

// Runs in two phases. While life is left the link follows the target and strikes it in each step;
// afterwards it stays on, undrawn, and keeps the shared sight alive until the target changes team
// or becomes derelict, or until owner or target is lost.
void ClairvoyantLink::Simulate(float dt) {
    GameObject* owner = GetOwnerCraft();
    GameObject* target = GetTargetObject();
    if (!owner || !target) {
        Remove();
        return;
    }
    if (m_lifeTimer > 0.0f) {
        owner->GetNodeWorldPosition(m_startPos, m_hardpoint);
        SetPosition(m_startPos);
        // The impact point is in the target's own space; taking it through the target's matrix
        // keeps the beam on the same spot of the hull as the ship moves and turns.
        m_endPos = Apply(target->GetMatrix(), m_impact.point);
        m_lifeTimer -= dt;
        Strike(*target);
        // The strike may have killed the target, so no sight effect may be hung on it after this.
        if (target->IsDead()) {
            Remove();
            return;
        }
    }
    // -1 means not yet recorded. The team is taken once, in the first step, and later steps
    // compare against it.
    if (m_targetTeam < 0) m_targetTeam = target->GetTeam();
    LineOfSightEffect* sight = nullptr;
    // Looks for a sight effect the owner's team already has on this target, so that several links
    // of one team share one effect and do not pile up new ones.
    for (SpecialObjectEffect* e : target->GetEffects()) {
        auto* l = dynamic_cast<LineOfSightEffect*>(e);
        if (l && l->mOwnerTeam == owner->GetTeam()) {
            sight = l;
            break;
        }
    }
    if (!sight) sight = new LineOfSightEffect(target, GetOwnerHandle(), kVisionHold, true, false, true);
    // Only ever lengthens: 0.2 left becomes 0.5, while 10 left stays 10. Renewed in each step, the
    // sight runs out about half a second after the link stops.
    if (sight->mTimeLeft < kVisionHold) sight->mTimeLeft = kVisionHold;
    if (target->GetTeam() != m_targetTeam || Derelict(*target)) Remove();
}

void ClairvoyantLink::Strike(GameObject& target) {
    CreditHit();
    ApplyDamage(&target, nullptr);
    PlayHitSound(&target);
}

void ClairvoyantLink::Render(Quarn3D_Camera*) {
    // The holding phase is not drawn, though the link still exists.
    if (m_lifeTimer > 0.0f) DrawClassBeamSprite(*m_class, m_startPos, m_endPos);
}

bool ClairvoyantLink::Save(FileWriter& w) const {
    return Beam::Save(w) && FileWriteInt(w, m_targetTeam, "m_targetTeam");
}

bool ClairvoyantLink::Load(FileReader& r) {
    int32_t team = -1;
    if (!Beam::Load(r) || !FileReadInts(r, &team, 4)) return false;
    // -1 is valid, as a link saved before its first step has no team yet. The value goes through a
    // local, so a refused record leaves the member unchanged.
    if (team < -1 || team > 8) {
        LERROR("ClairvoyantLink: a saved link's \"m_targetTeam\" %d is not a team: refused\n", team);
        return false;
    }
    m_targetTeam = team;
    return true;
}

// --- the point-defence laser ---

PointDefenseLaserBeamClass::PointDefenseLaserBeamClass() { m_kindTag = kTag; }

PointDefenseLaserBeamClass::PointDefenseLaserBeamClass(const PointDefenseLaserBeamClass& base,
                                                       ParameterDB& file)
    : OrdnanceClass(base, file) {}

ObjectClass* PointDefenseLaserBeamClass::DeriveFromOdf(ParameterDB& file) {
    return new PointDefenseLaserBeamClass(*this, file);
}

Ordnance* PointDefenseLaserBeamClass::NewOrdnance(bool local) {
    return new PointDefenseLaserBeam(*this, local);
}

PointDefenseLaserBeam::PointDefenseLaserBeam(PointDefenseLaserBeamClass& laserClass, bool local)
    : Ordnance(laserClass, local) {
    // The streak is the weapon's picture of an interception already made.
    m_kindFlags |= KIND_WEAPON_NOT_TOLD;
}

// Only ages the streak; it does no damage and follows no target.
void PointDefenseLaserBeam::Simulate(float dt) {
    m_lifeTimer -= dt;
    if (m_lifeTimer <= 0.0f) Remove();
}

void PointDefenseLaserBeam::Render(Quarn3D_Camera*) {
    // Without its ship nothing is drawn; the streak's own step ends it when
    // its life runs out (drawing changes no simulated state).
    GameObject* owner = GetOwnerCraft();
    if (!owner) return;
    // The start is looked up at each drawing, so the streak stays on the moving ship while its far
    // end remains at the fixed target location.
    Vector3 start;
    owner->GetNodeWorldPosition(start, m_hardpoint);
    DrawClassBeamSprite(*m_class, start, m_targetLocationPos);
}
