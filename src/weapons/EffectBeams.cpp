/*
 * Rates, loads and runs a dozen special ordnance kinds. A record is derived from a parameter file,
 * answers rating calls through one table keyed by its kind tag, and makes the ordnance when the
 * weapon fires. In flight, most kinds hand their target to a single action that attaches timed
 * effects or credits a hit and then removes the ordnance. The table's tags, the records and the
 * ordnance types must stay paired, because the code casts from the general type to the kind's own
 * without a check.
 */
#include "weapons/EffectBeams.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "rules/Race.h"
#include "rules/ScannerGrid.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "terrain/BlackHole.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/SpecialObjectEffect.h"
#include "weapons/SpecialObjectEffectKinds.h"
#include "weapons/SpecialSituation.h"
#include "weapons/TrackingBeams.h"
#include "weapons/WeaponClass.h"

using namespace ordnance_kinds;

namespace {

Craft* AsCraft(GameObject* o) { return o && o->IsCraft() ? static_cast<Craft*>(o) : nullptr; }
// Anything that is not a craft counts as having no crew, so the crew limits further down also turn
// away non-craft targets.
float MaxCrew(const GameObject& o) { return o.IsCraft() ? static_cast<const Craft&>(o).GetMaxCrew() : 0.0f; }
float Crew(const GameObject& o) { return o.IsCraft() ? static_cast<const Craft&>(o).GetCrew() : 0.0f; }
bool Derelict(const GameObject& o) { return o.IsCraft() && static_cast<const Craft&>(o).IsDerelict(); }
bool IsStarbase(const GameObject& o) {
    return o.IsCraft() && static_cast<const Craft&>(o).GetCraftClass().m_isStarbase;
}
// Each call takes a number from the generator, so the ratings below test their conditions first
// and draw only when they will use the result.
float RandomHalf() { return RandomFor(false).RandScaled(0.5f); }

// --- the ratings: one row per kind ---

struct RatingInput {
    SpecialSituation& s;
    GameObject* target;
    const WeaponClass& weapon;
    const OrdnanceClass& record;
};
using RateFn = float (*)(const RatingInput&);

// The shields the friends around the rating craft lack: 1 - H / M over the
// crafts in the weapon's range, summed in handle order.
float ShieldDeficit(const RatingInput& in) {
    GameObject* own = in.s.craft;
    if (!own || in.s.friendlyCount <= 0 || in.s.hostileCount <= 0) return 0.0f;
    std::vector<Craft*> near;
    // The sphere query hands back a list linked through its entries. Dead crafts and those not
    // friendly to the rating craft are left out.
    for (ScannerGridEntry* e = Craft::FindCraftsInSphere(own->GetTransformPosition(), in.weapon.m_range); e;
         e = e->resultLink) {
        auto* c = static_cast<Craft*>(e->owner);
        if (c && !c->IsDead() && own->IsFriendlyTo(*c)) near.push_back(c);
    }
    // Float sums depend on the order of their terms. Sorting by handle gives the same total
    // however the query happened to order its results.
    std::sort(near.begin(), near.end(),
              [](const Craft* a, const Craft* b) { return a->GetHandle() < b->GetHandle(); });
    float most = 0.0f, held = 0.0f;
    for (const Craft* c : near) {
        most += c->GetShieldMax();
        held += c->GetShieldStrength();
    }
    // No crafts near, or none with shields, would divide by zero. Otherwise, crafts holding 50 of
    // 100 and 250 of 300 give 1 - 300 / 400 = 0.25.
    return most == 0.0f ? 0.0f : 1.0f - held / most;
}

float RateClairvoyance(const RatingInput& in) {
    return in.s.hostileCount > 0 && in.s.nearestHostileDistance > 1000.0f ? 1.0f : 0.0f;
}
// Needs three hostiles. An attack total of 4 adds 0.4 to the random part, and the sum is not
// capped.
float RateHoloEmitter(const RatingInput& in) {
    return in.s.hostileCount < 3 ? 0.0f : RandomHalf() + in.s.hostileAttackTotal * 0.1f;
}
float RatePsionic(const RatingInput& in) {
    if (in.s.hostileCount <= 0) return 0.0f;
    // The division is between integers, so the result is 0 or 1 and nothing between: 2 hostiles
    // against 2 friends give 2 / 3 = 0, while 5 against 2 give 5 / 3 = 1. The added 1 keeps the
    // divisor above zero when there are no friends.
    return float(std::min(1, in.s.hostileCount / (in.s.friendlyCount + 1)));
}
// Counts friends as the condition but scales with the hostiles: with four friends, an attack total
// of 2 rates 0.5.
float RateDeathChant(const RatingInput& in) {
    return in.s.friendlyCount < 4 ? 0.0f : in.s.hostileAttackTotal * 0.25f;
}
float RateOverdriveSituation(const RatingInput& in) { return in.s.hostileCount > 0 ? 0.5f : 0.25f; }
float RatePsychonic(const RatingInput& in) {
    if (!in.target || Derelict(*in.target) || MaxCrew(*in.target) < 15.0f) return 0.0f;
    // The crew term is zero at 200, adds 0.5 at 700 and takes off 0.1 at 100, so small crews lower
    // the random part.
    return std::min(1.0f, RandomHalf() + (Crew(*in.target) - 200.0f) * 0.001f);
}
float RateHalf(const RatingInput&) { return 0.5f; }
float RateNever(const RatingInput&) { return 0.0f; }
float RateRepairTeam(const RatingInput& in) {
    // The cast holds because the table pairs this function with the repair team's tag alone;
    // another row using it would read a member its record lacks.
    const float returned = static_cast<const ConRepairTeamClass&>(in.record).m_shieldsReturned;
    if (!in.target || in.target->GetHullHealth() < 100.0f) return 0.0f;
    const float fraction = in.target->GetShieldFraction();
    if (fraction >= returned) return 0.0f;
    // The further the shields are below the limit, the higher the rating: with a limit of 0.5 and
    // shields at 0.2, 0.3 is added to the random part.
    return RandomHalf() + (returned - fraction);
}
float RateWarpCore(const RatingInput& in) {
    return in.s.hostileCount < 2 ? 0.0f : RandomHalf() + in.s.hostileAttackTotal * 0.1f;
}
float RateWarpCoreSituation(const RatingInput& in) {
    // A black hole near the rating craft outranks any number of hostiles, whose best is 1.0.
    // Without one, the rating climbs 0, 0.33, 0.66 and reaches 1.0 at three hostiles.
    if (in.s.craft && FindBlackHoleNear(in.s.craft->GetTransformPosition(), 160000.0f)) return 1.2f;
    return in.s.hostileCount > 2 ? 1.0f : 0.33f * float(in.s.hostileCount);
}
float RateRemodulation(const RatingInput& in) {
    // The 0.5 is an amount of shield, not a share: ShieldDeficit divides the same value by the
    // maximum. Only a craft hit recently and with its shields all but gone passes, and its class's
    // own value is then the rating.
    if (!in.target || !in.target->IsCraft() || in.target->GetShieldStrength() > 0.5f ||
        !in.target->WasHitWithin(1.0f))
        return 0.0f;
    return static_cast<const Craft&>(*in.target).GetCraftClass().m_intrinsicValue;
}

// A null entry keeps the family's rating.
struct RatingRow {
    OrdnanceKindTag tag;
    RateFn target;
    RateFn situation;
};
// The first function answers RateTarget, the second RateSituation. A new kind works without a row,
// but then has only the family's ratings.
const RatingRow kRatings[] = {
    {ClairvoyanceClass::kTag, RateClairvoyance, RateClairvoyance},
    {HoloEmitterClass::kTag, RateHoloEmitter, nullptr},
    {PsionicInsanityClass::kTag, RatePsionic, RatePsionic},
    {DeathChantClass::kTag, RateDeathChant, nullptr},
    {PlasmaOverdriveClass::kTag, nullptr, RateOverdriveSituation},
    {PsychonicBlastClass::kTag, RatePsychonic, nullptr},
    {ContainmentBreachClass::kTag, RateHalf, nullptr},
    {ConShieldEmitterClass::kTag, ShieldDeficit, nullptr},
    {SkarnEnergyEmitterClass::kTag, RateNever, nullptr},
    {ConRepairTeamClass::kTag, RateRepairTeam, nullptr},
    {WarpCoreOverloadClass::kTag, RateWarpCore, RateWarpCoreSituation},
    {ShieldRemodulationClass::kTag, RateRemodulation, nullptr},
};

const RatingRow* RowOf(OrdnanceKindTag tag) {
    for (const RatingRow& r : kRatings)
        if (r.tag == tag) return &r;
    return nullptr;
}

float Rate(const OrdnanceClass& record, bool situation, SpecialSituation& s, GameObject* target,
           const WeaponClass& weapon) {
    const RatingRow* row = RowOf(record.m_kindTag);
    // A missing row and a null entry end the same way, in the family's rating.
    const RateFn fn = row ? (situation ? row->situation : row->target) : nullptr;
    if (!fn) {
        // The class is named in the call to switch off virtual dispatch. A plain call would land
        // in the kind's override, which calls Rate again, without end.
        return situation ? record.OrdnanceClass::RateSituation(s, target, weapon)
                         : record.OrdnanceClass::RateTarget(s, target, weapon);
    }
    return fn(RatingInput{s, target, weapon, record});
}

}  // namespace

// Each key falls back to the base record's value, so a derived file need only name the modifiers
// it changes.
void HyperModifiers::Read(ParameterDB& file, const HyperModifiers& base) {
    file.GetFloat("FireModifier", fire, base.fire);
    file.GetFloat("RepairModifier", repair, base.repair);
    file.GetFloat("TurnModifier", turn, base.turn);
    file.GetFloat("DamageModifier", damage, base.damage);
    file.GetFloat("SpeedModifier", speed, base.speed);
    file.GetFloat("HitModifier", hit, base.hit);
}

// --- the records ---

#define PALISADE_EFFECT_RECORD(Name, Family)                                                            \
    Name##Class::Name##Class() : Family(kTag) {}                                                        \
    ObjectClass* Name##Class::DeriveFromOdf(ParameterDB& file) { return new Name##Class(*this, file); } \
    float Name##Class::RateTarget(SpecialSituation& s, GameObject* t, const WeaponClass& w) const {     \
        return Rate(*this, false, s, t, w);                                                             \
    }                                                                                                   \
    float Name##Class::RateSituation(SpecialSituation& s, GameObject* t, const WeaponClass& w) const {  \
        return Rate(*this, true, s, t, w);                                                              \
    }

// Each line makes the default constructor, DeriveFromOdf and both ratings. The reading constructor
// and NewOrdnance are written by hand further down, so a new kind needs those too.
PALISADE_EFFECT_RECORD(Clairvoyance, BeamClass)
PALISADE_EFFECT_RECORD(HoloEmitter, BeamClass)
PALISADE_EFFECT_RECORD(PsionicInsanity, BeamClass)
PALISADE_EFFECT_RECORD(PlasmaOverdrive, BeamClass)
PALISADE_EFFECT_RECORD(PsychonicBlast, BeamClass)
PALISADE_EFFECT_RECORD(ContainmentBreach, BeamClass)
PALISADE_EFFECT_RECORD(ConShieldEmitter, BeamClass)
PALISADE_EFFECT_RECORD(SkarnEnergyEmitter, BeamClass)
PALISADE_EFFECT_RECORD(ConRepairTeam, BeamClass)
PALISADE_EFFECT_RECORD(WarpCoreOverload, BeamClass)
PALISADE_EFFECT_RECORD(ShieldRemodulation, BeamClass)
#undef PALISADE_EFFECT_RECORD

DeathChantClass::DeathChantClass() { m_kindTag = kTag; }
// The death chant has the same members written out, because its family is OrdnanceClass and its
// tag is set in the constructor's body, not passed to the family.
ObjectClass* DeathChantClass::DeriveFromOdf(ParameterDB& file) { return new DeathChantClass(*this, file); }
float DeathChantClass::RateTarget(SpecialSituation& s, GameObject* t, const WeaponClass& w) const {
    return Rate(*this, false, s, t, w);
}
float DeathChantClass::RateSituation(SpecialSituation& s, GameObject* t, const WeaponClass& w) const {
    return Rate(*this, true, s, t, w);
}

ClairvoyanceClass::ClairvoyanceClass(const ClairvoyanceClass& base, ParameterDB& file)
    : BeamClass(base, file) {}
HoloEmitterClass::HoloEmitterClass(const HoloEmitterClass& base, ParameterDB& file) : BeamClass(base, file) {}
PsionicInsanityClass::PsionicInsanityClass(const PsionicInsanityClass& base, ParameterDB& file)
    : BeamClass(base, file) {}
DeathChantClass::DeathChantClass(const DeathChantClass& base, ParameterDB& file) : OrdnanceClass(base, file) {
    m_modifiers.Read(file, base.m_modifiers);
}
PlasmaOverdriveClass::PlasmaOverdriveClass(const PlasmaOverdriveClass& base, ParameterDB& file)
    : BeamClass(base, file) {
    m_modifiers.Read(file, base.m_modifiers);
}
PsychonicBlastClass::PsychonicBlastClass(const PsychonicBlastClass& base, ParameterDB& file)
    : BeamClass(base, file) {
    // Falls back to 0 and not to the base's share, so a derived file that omits the key kills no
    // crew.
    file.GetFloat("percentage", m_percentage, 0.0f);
    // A share outside 0..1 would kill more crew than there is or raise it.
    if (!(m_percentage >= 0.0f && m_percentage <= 1.0f)) {
        // The test above is written as a negation so that a NaN, which fails every comparison, is
        // caught as well. 1.5 becomes 1, while -0.2 and NaN become 0.
        const float clamped = m_percentage > 1.0f ? 1.0f : 0.0f;
        LWARN("%s: \"percentage\" %g is not a share of 0..1; %g taken\n", file.FileName(),
              double(m_percentage), double(clamped));
        m_percentage = clamped;
    }
}
ContainmentBreachClass::ContainmentBreachClass(const ContainmentBreachClass& base, ParameterDB& file)
    : BeamClass(base, file) {}
ConShieldEmitterClass::ConShieldEmitterClass(const ConShieldEmitterClass& base, ParameterDB& file)
    : BeamClass(base, file) {}
SkarnEnergyEmitterClass::SkarnEnergyEmitterClass(const SkarnEnergyEmitterClass& base, ParameterDB& file)
    : BeamClass(base, file) {}
ConRepairTeamClass::ConRepairTeamClass(const ConRepairTeamClass& base, ParameterDB& file)
    : BeamClass(base, file) {
    file.GetFloat("shieldsReturned", m_shieldsReturned, 0.5f);
    // A NaN limit would pass the comparison in RateRepairTeam and make the rating NaN too; an
    // infinite one would make it infinite.
    if (!std::isfinite(m_shieldsReturned)) m_shieldsReturned = 0.5f;
}
// The owner and the position play no part. Derelict is false for anything that is not a craft, so
// such targets pass.
bool ConRepairTeamClass::CanTarget(GameObject*, GameObject* target, const Vector3&) const {
    return target && !Derelict(*target);
}
WarpCoreOverloadClass::WarpCoreOverloadClass(const WarpCoreOverloadClass& base, ParameterDB& file)
    : BeamClass(base, file) {}
ShieldRemodulationClass::ShieldRemodulationClass(const ShieldRemodulationClass& base, ParameterDB& file)
    : BeamClass(base, file) {}

Ordnance* ClairvoyanceClass::NewOrdnance(bool local) { return new Clairvoyance(*this, local); }
Ordnance* HoloEmitterClass::NewOrdnance(bool local) { return new HoloEmitter(*this, local); }
Ordnance* PsionicInsanityClass::NewOrdnance(bool local) { return new PsionicInsanity(*this, local); }
Ordnance* DeathChantClass::NewOrdnance(bool local) { return new DeathChant(*this, local); }
Ordnance* PlasmaOverdriveClass::NewOrdnance(bool local) { return new PlasmaOverdrive(*this, local); }
Ordnance* PsychonicBlastClass::NewOrdnance(bool local) { return new PsychonicBlast(*this, local); }
Ordnance* ContainmentBreachClass::NewOrdnance(bool local) { return new ContainmentBreach(*this, local); }
Ordnance* ConShieldEmitterClass::NewOrdnance(bool local) { return new ConShieldEmitter(*this, local); }
Ordnance* SkarnEnergyEmitterClass::NewOrdnance(bool local) { return new SkarnEnergyEmitter(*this, local); }
// The record is a beam's, but what it makes is a plain ordnance that removes itself in its first
// step.
Ordnance* ConRepairTeamClass::NewOrdnance(bool local) { return new ConRepairTeam(*this, local); }
// This kind and the next need no type of their own: SpriteBeam keeps the beam's behaviour and
// changes only the drawing.
Ordnance* WarpCoreOverloadClass::NewOrdnance(bool local) { return new SpriteBeam(*this, local); }
Ordnance* ShieldRemodulationClass::NewOrdnance(bool local) { return new SpriteBeam(*this, local); }

// --- the steps ---

void EffectBeam::Simulate(float dt) {
    GameObject* target = GetTargetObject();
    if (target) {
        // Act is called every step for as long as there is a target and the beam has not been
        // removed. An Act that returns without Remove is therefore a retry, and the life timer
        // does not move meanwhile.
        Act(*target);
        return;
    }
    if (!WaitsForTarget()) {
        Remove();
        return;
    }
    // The life runs down while the target is awaited.
    m_lifeTimer -= dt;
    if (m_lifeTimer <= 0.0f) Remove();
}

// Hands the effect the owner's handle and uses no owner pointer, so it needs no owner test.
void Clairvoyance::Act(GameObject& target) {
    auto* sight = new LineOfSightEffect(&target, GetOwnerHandle(), 1.0f, false, false, false);
    sight->SetWeaponClass(m_weaponClass);
    Remove();
}

void HoloEmitter::Act(GameObject& target) {
    GameObject* owner = GetOwnerCraft();
    // The owner is tested first, as its class and team are read below. A starbase, a target
    // already disguised or one of the beam's own team uses up the beam without a hit being
    // credited.
    if (!owner || IsStarbase(target) || FindTimedHoloEffect(&target) || target.GetTeam() == m_team_number) {
        Remove();
        return;
    }
    CreditHit();
    const float duration = m_class->m_specialValue;
    // The target is given the firing ship's class id and team for the duration.
    auto* holo = new TimedHoloEffect(&target, owner->GetClass().GetOdfId(), duration, false, false,
                                     owner->GetTeam(), 1);
    holo->SetWeaponClass(m_weaponClass);
    target.SetCommand(AiCmdInfo(CMD_STOP));
    Remove();
}

// Puts up to three effects of equal duration on the target: the rabid state, the change of side
// and the insanity itself. A race that is not affected gets none of them, yet the beam is still
// spent.
void PsionicInsanity::Act(GameObject& target) {
    // A planet or a crewless ship: tried again next step.
    if (target.IsPlanet() || MaxCrew(target) < 1.0f) return;
    if (target.m_race && target.m_race->affectedByPsionicInsanity) {
        const float duration = m_class->m_specialValue;
        auto* rabid = new TimedGoRabid(&target, duration, true, false);
        rabid->SetWeaponClass(m_weaponClass);
        // The firing ship's side takes it over (without an owner the change
        // would hand it to no side at all).
        new TimedChangeTeam(&target, GetOwnerHandle(), duration, true, true, 2);
        // An insanity already running is reused and its time set afresh, so a second hit restarts
        // the duration and does not add to it.
        TimedPsionicInsanity* insanity = FindTimedPsionicInsanity(&target);
        if (!insanity) insanity = new TimedPsionicInsanity(&target);
        insanity->mTimeLeft = duration;
    }
    Remove();
}

// Leaves the target untouched. The hit is credited only if a target turns up before the life runs
// out.
void ContainmentBreach::Act(GameObject&) {
    CreditHit();
    Remove();
}

void ConShieldEmitter::Act(GameObject& target) {
    GameObject* owner = GetOwnerCraft();
    if (!owner) {
        Remove();
        return;
    }
    // A friendly target ends the beam without credit. With any other nothing is done, and the test
    // is made again next step.
    if (owner->IsFriendlyTo(target)) Remove();
}

void SkarnEnergyEmitter::Act(GameObject& target) {
    GameObject* owner = GetOwnerCraft();
    if (!owner) {
        Remove();
        return;
    }
    // The friendly target is the one that earns the credit here; with any other the beam stays and
    // tests again next step.
    if (!owner->IsFriendlyTo(target)) return;
    CreditHit();
    Remove();
}

// Not a beam, so it has its own copy of the waiting in EffectBeam::Simulate. Apply always removes
// it, so the chant works at most once.
void DeathChant::Simulate(float dt) {
    if (GameObject* target = GetTargetObject()) {
        Apply(*target);
        return;
    }
    m_lifeTimer -= dt;
    if (m_lifeTimer <= 0.0f) Remove();
}

void DeathChant::Apply(GameObject& target) {
    // A planet takes no modifiers and earns no credit, but the chant is spent on it all the same.
    if (!target.IsPlanet()) {
        CreditHit();
        const HyperModifiers& m = static_cast<const DeathChantClass&>(*m_class).m_modifiers;
        auto* hyper = new TimedHyper(&target, m_class->m_specialValue, m.fire, m.repair, m.turn, m.damage,
                                     m.speed, m.hit, false, false);
        hyper->SetWeaponClass(m_weaponClass);
    }
    Remove();
}

// Does all its work on the firing ship during set-up and needs no target. The base's Init comes
// first, before the owner and the record are used, and the removal follows whether or not there
// was an owner.
void PlasmaOverdrive::Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) {
    Beam::Init(hardpoint, transform, weapon, local);
    if (GameObject* owner = GetOwnerCraft()) {
        const HyperModifiers& m = static_cast<const PlasmaOverdriveClass&>(*m_class).m_modifiers;
        new TimedHyper(owner, m_class->m_specialValue, m.fire, m.repair, m.turn, m.damage, m.speed, m.hit,
                       false, false);
    }
    Remove();
}

void PsychonicBlast::Simulate(float dt) {
    GameObject* target = GetTargetObject();
    // The flag lets the crew be struck once only. Without it a share of 0.25 would be taken every
    // step, bringing a crew of 200 to 150, then 112.5 and so on.
    if (target && !m_alreadyEffected) {
        Craft* craft = AsCraft(target);
        if (craft && craft->GetMaxCrew() >= 1.0f && craft->GetCrew() < 1.0f) {
            craft->RemoveCrew(craft->GetCrew());
            CreditHit();
        }
        if (craft)
            craft->RemoveCrew(static_cast<const PsychonicBlastClass&>(*m_class).m_percentage *
                              craft->GetCrew());
        CreditHit();
        m_alreadyEffected = true;
    }
    // Runs in every step, with or without a target, so the ordinary beam goes on after the crew
    // has been struck.
    Beam::Simulate(dt);
}

void PsychonicBlast::Render(Quarn3D_Camera*) { DrawClassBeamSprite(*m_class, m_startPos, m_endPos); }

bool PsychonicBlast::Save(FileWriter& w) const {
    // Saved so that a blast loaded in mid-flight does not take its share of the crew again. Load
    // must read in this same order, the base's part first.
    return Beam::Save(w) && FileWriteBool(w, m_alreadyEffected, "m_alreadyEffected");
}

bool PsychonicBlast::Load(FileReader& r) { return Beam::Load(r) && FileReadBool(r, m_alreadyEffected); }

// The look is the only difference from a plain beam; the strike is inherited unchanged.
void SpriteBeam::Render(Quarn3D_Camera*) { DrawClassBeamSprite(*m_class, m_startPos, m_endPos); }
